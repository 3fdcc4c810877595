#pragma once
// Windows operations bound by name at their first call. The library is loaded by name and the
// operation's address looked up and kept for every later call; nothing is bound before its
// first call is reached. System libraries come from the system folder only, never from the
// program's folder, where a file of the same name may have been planted.
#include <atomic>
#include <string>
#include <utility>

namespace qerith::platform::win32 {

enum class LibraryPlace {
  SystemFolder,        // Windows' own libraries
  ProgramFolderFirst,  // a library that the program carries: its own folder, then the system folder
};

using AnyFunction = void (*)();

// The address of `operation` in `library`, or nullptr when either cannot be found.
AnyFunction FindOperation(const char* library, const char* operation, LibraryPlace place = LibraryPlace::SystemFolder);

// What runs when an operation cannot be bound. The default shows UnboundMessage and ends the
// program; tests put their own in place, and when it returns the binding yields nullptr.
using UnboundAction = void (*)(const char* library, const char* operation);
UnboundAction SetUnboundAction(UnboundAction action);  // returns the action it replaces
std::string UnboundMessage(const char* library, const char* operation);

// FindOperation, running the unbound action when it fails.
AnyFunction BindOperation(const char* library, const char* operation, LibraryPlace place);

// One operation of one library, with the type of its pointer; called like the operation.
template <typename Pointer>
class BoundFunction {
 public:
  constexpr BoundFunction(const char* library, const char* operation, LibraryPlace place = LibraryPlace::SystemFolder)
      : library_(library), operation_(operation), place_(place) {}
  BoundFunction(const BoundFunction&) = delete;
  BoundFunction& operator=(const BoundFunction&) = delete;

  // The operation's address, bound now if this is the first request.
  Pointer Get() {
    Pointer address = address_.load(std::memory_order_acquire);
    if (address == nullptr) {
      // Two threads may bind at once; both find the same address.
      address = reinterpret_cast<Pointer>(BindOperation(library_, operation_, place_));
      address_.store(address, std::memory_order_release);
    }
    return address;
  }

  template <typename... Args>
  decltype(auto) operator()(Args&&... args) {
    return Get()(std::forward<Args>(args)...);
  }

  const char* Library() const { return library_; }
  const char* Operation() const { return operation_; }

 private:
  const char* library_;
  const char* operation_;
  LibraryPlace place_;
  std::atomic<Pointer> address_{nullptr};
};

}  // namespace qerith::platform::win32

// Declares, in a header, the operation `name` of the Windows headers as a bound function.
#define QERITH_DECLARE_OPERATION(name) extern ::qerith::platform::win32::BoundFunction<decltype(&::name)> name
// Defines it, in the library's source file.
#define QERITH_DEFINE_OPERATION(library, name) \
  constinit ::qerith::platform::win32::BoundFunction<decltype(&::name)> name { library, #name }
