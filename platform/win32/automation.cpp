/*
 * Drives automation objects by name: a DispatchObject turns a member's name into an identifier and
 * calls it, while Variants carry arguments in and the result out. Put, Get and Call go through
 * Invoke, which reports a missing object, an unknown name and a failed call alike as nullopt;
 * ObjectProperty then takes the object out of the result. A Variant tagged VT_EMPTY and a
 * DispatchObject with a null pointer own nothing, and moves rely on that. COM must be initialized
 * on the thread before Create is called.
 */
#include "platform/win32/automation.h"

#include <vector>

#include "platform/win32/ole32.h"
#include "platform/win32/oleaut32.h"

namespace qerith::platform::win32 {
namespace {

// The interface identifier that GetIDsOfNames and Invoke want: none.
const IID kNoInterface{};

// The length is passed on, so the text needs no terminator and may contain zeros. The result is
// null when memory runs out.
BSTR NewString(std::wstring_view text) {
  return oleaut32::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

}  // namespace

Variant::Variant() : value_{} { value_.vt = VT_EMPTY; }

Variant::~Variant() {
  if (value_.vt != VT_EMPTY) oleaut32::VariantClear(&value_);
}

// The bits are copied, so for a moment both hold the same string or object; marking the other
// VT_EMPTY leaves one owner to clear it.
Variant::Variant(Variant&& other) noexcept : value_(other.value_) { other.value_.vt = VT_EMPTY; }

Variant& Variant::operator=(Variant&& other) noexcept {
  if (this != &other) {
    if (value_.vt != VT_EMPTY) oleaut32::VariantClear(&value_);
    value_ = other.value_;
    other.value_.vt = VT_EMPTY;
  }
  return *this;
}

Variant Variant::Boolean(bool value) {
  Variant v;
  v.value_.vt = VT_BOOL;
  v.value_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
  return v;
}

Variant Variant::Integer(long value) {
  Variant v;
  v.value_.vt = VT_I4;
  v.value_.lVal = value;
  return v;
}

Variant Variant::String(std::wstring_view value) {
  Variant v;
  v.value_.bstrVal = NewString(value);
  // A null BSTR counts as an empty string, so an empty text is tagged in any case. When a longer
  // text could not be allocated, the variant stays VT_EMPTY.
  if (v.value_.bstrVal != nullptr || value.empty()) v.value_.vt = VT_BSTR;
  return v;
}

std::wstring Variant::AsString() const {
  if (value_.vt != VT_BSTR || value_.bstrVal == nullptr) return std::wstring();
  return std::wstring(value_.bstrVal, oleaut32::SysStringLen(value_.bstrVal));
}

std::optional<long> Variant::AsInteger() const {
  switch (value_.vt) {
    case VT_I4:
      return value_.lVal;
    case VT_I2:
      return value_.iVal;
    case VT_INT:
      return value_.intVal;
    case VT_UI4:
      // A long has 32 bits on Windows, so values above 2147483647 turn negative: 4294967295 comes
      // out as -1.
      return static_cast<long>(value_.ulVal);
    case VT_UI2:
      return value_.uiVal;
    default:
      return std::nullopt;
  }
}

IDispatch* Variant::TakeObject() {
  if (value_.vt != VT_DISPATCH) return nullptr;
  IDispatch* object = value_.pdispVal;
  // Without this the destructor would release the reference that the caller now owns.
  value_.vt = VT_EMPTY;
  return object;
}

DispatchObject::~DispatchObject() {
  if (object_ != nullptr) object_->Release();
}

DispatchObject::DispatchObject(const DispatchObject& other) : object_(other.object_) {
  if (object_ != nullptr) object_->AddRef();
}

DispatchObject& DispatchObject::operator=(const DispatchObject& other) {
  // The copy adds its reference before the old one is released as `copy` goes, so self-assignment
  // cannot drop the last reference.
  DispatchObject copy(other);
  std::swap(object_, copy.object_);
  return *this;
}

DispatchObject::DispatchObject(DispatchObject&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }

DispatchObject& DispatchObject::operator=(DispatchObject&& other) noexcept {
  // The old reference passes to `other` and is released when that goes.
  std::swap(object_, other.object_);
  return *this;
}

DispatchObject DispatchObject::Create(const wchar_t* progId) {
  CLSID kind{};
  if (FAILED(ole32::CLSIDFromProgID(progId, &kind))) return DispatchObject();
  void* object = nullptr;
  // Only classes served by a DLL inside this process are created.
  if (FAILED(ole32::CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IDispatch), &object))) {
    return DispatchObject();
  }
  return DispatchObject(static_cast<IDispatch*>(object));
}

std::optional<Variant> DispatchObject::Invoke(const wchar_t* name, WORD kind,
                                              std::initializer_list<Variant*> arguments) const {
  if (object_ == nullptr) return std::nullopt;
  DISPID id = 0;
  auto* names = const_cast<LPOLESTR>(name);
  if (FAILED(object_->GetIDsOfNames(kNoInterface, &names, 1, LOCALE_USER_DEFAULT, &id))) return std::nullopt;
  // Invoke takes the arguments last to first.
  std::vector<VARIANT> reversed;
  reversed.reserve(arguments.size());
  // These are plain copies that own nothing: the callers' Variants must outlive the call and still
  // clear their contents themselves. Arguments {a, b} are stored as b, a.
  for (auto it = arguments.end(); it != arguments.begin();) reversed.push_back(*(*--it)->get());
  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS parameters{};
  parameters.rgvarg = reversed.empty() ? nullptr : reversed.data();
  parameters.cArgs = static_cast<UINT>(reversed.size());
  if (kind == DISPATCH_PROPERTYPUT) {
    // A property put must name its new value with DISPID_PROPERTYPUT. That value is the last
    // argument written, so it comes first in the reversed list, where named arguments belong.
    parameters.rgdispidNamedArgs = &putId;
    parameters.cNamedArgs = 1;
  }
  Variant result;
  EXCEPINFO exception{};
  HRESULT outcome = object_->Invoke(id, kNoInterface, LOCALE_USER_DEFAULT, kind, &parameters,
                                    kind == DISPATCH_PROPERTYPUT ? nullptr : result.get(), &exception, nullptr);
  // The object may describe its failure in strings that are now ours to free.
  oleaut32::SysFreeString(exception.bstrSource);
  oleaut32::SysFreeString(exception.bstrDescription);
  oleaut32::SysFreeString(exception.bstrHelpFile);
  if (FAILED(outcome)) return std::nullopt;
  // A member that returns nothing yields a VT_EMPTY variant here, which is distinct from nullopt;
  // Put relies on this to tell success.
  return result;
}

bool DispatchObject::Put(const wchar_t* property, Variant value) const {
  return Invoke(property, DISPATCH_PROPERTYPUT, {&value}).has_value();
}

std::optional<Variant> DispatchObject::Get(const wchar_t* name, std::initializer_list<Variant*> arguments) const {
  // Both flags are given because automation servers may offer the same name as a property with
  // arguments or as a method.
  return Invoke(name, static_cast<WORD>(DISPATCH_PROPERTYGET | DISPATCH_METHOD), arguments);
}

std::optional<Variant> DispatchObject::Call(const wchar_t* method, std::initializer_list<Variant*> arguments) const {
  return Invoke(method, DISPATCH_METHOD, arguments);
}

DispatchObject DispatchObject::ObjectProperty(const wchar_t* name, std::initializer_list<Variant*> arguments) const {
  auto value = Get(name, arguments);
  // A result that is not an object gives a null pointer, and so an empty DispatchObject.
  return value ? DispatchObject(value->TakeObject()) : DispatchObject();
}

}  // namespace qerith::platform::win32
