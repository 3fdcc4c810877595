#pragma once
// Automation objects driven by the names of their properties and methods (IDispatch), and the
// variants that carry their arguments and results.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/windows_api.h"
#include <oaidl.h>

namespace qerith::platform::win32 {

// A variant that owns what it holds (a string, an object) and clears it when it goes.
class Variant {
 public:
  Variant();
  ~Variant();
  Variant(Variant&& other) noexcept;
  Variant& operator=(Variant&& other) noexcept;
  Variant(const Variant&) = delete;
  Variant& operator=(const Variant&) = delete;

  static Variant Boolean(bool value);
  static Variant Integer(long value);
  static Variant String(std::wstring_view value);

  VARIANT* get() { return &value_; }
  const VARIANT& operator*() const { return value_; }
  // The held string, or the empty string for anything else (empty, null).
  std::wstring AsString() const;
  // The held number; nullopt when it holds none.
  std::optional<long> AsInteger() const;
  // Takes the held object out (its reference passes to the caller); nullptr when it holds none.
  IDispatch* TakeObject();

 private:
  VARIANT value_;
};

// A reference to an automation object; copies add a reference.
class DispatchObject {
 public:
  DispatchObject() = default;
  explicit DispatchObject(IDispatch* adopted) : object_(adopted) {}  // takes over the reference
  ~DispatchObject();
  DispatchObject(const DispatchObject& other);
  DispatchObject& operator=(const DispatchObject& other);
  DispatchObject(DispatchObject&& other) noexcept;
  DispatchObject& operator=(DispatchObject&& other) noexcept;

  // A new object of the registered class `progId`; empty when it cannot be created.
  static DispatchObject Create(const wchar_t* progId);

  explicit operator bool() const { return object_ != nullptr; }

  bool Put(const wchar_t* property, Variant value) const;
  // A property's value, or a method's result; arguments in their written order.
  std::optional<Variant> Get(const wchar_t* name, std::initializer_list<Variant*> arguments = {}) const;
  std::optional<Variant> Call(const wchar_t* method, std::initializer_list<Variant*> arguments = {}) const;
  // An object-valued property or result; empty when there is none.
  DispatchObject ObjectProperty(const wchar_t* name, std::initializer_list<Variant*> arguments = {}) const;

 private:
  std::optional<Variant> Invoke(const wchar_t* name, WORD kind, std::initializer_list<Variant*> arguments) const;

  IDispatch* object_ = nullptr;
};

}  // namespace qerith::platform::win32
