#pragma once
// What went wrong in reading or writing an age file, as a value that keeps its cause: the kind,
// which callers act on (a wrong passphrase ends a job, a damaged file is reported and kept), and
// a short English detail for reports and tests.
#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace qerith::age {

enum class Problem {
  None,
  NotAgeFile,          // starts neither with an age header nor with armor
  UnknownVersion,      // an age header of a version other than v1
  DamagedArmor,        // armor that breaks its strict form
  DamagedHeader,       // a header that breaks the format, or a stanza that must be rejected
  TruncatedHeader,     // the input ends inside the header or the payload's nonce
  PassphraseRequired,  // a passphrase-protected file, and no passphrase given
  WrongPassphrase,     // the passphrase does not open the file's scrypt stanza
  NoMatchingIdentity,  // no stanza opens with the identities given
  WorkFactorTooHigh,   // an scrypt work factor above the limit this program computes
  HeaderMacMismatch,   // the file key opened, but the header was changed
  DamagedPayload,      // a chunk fails to authenticate, or data follows the final chunk
  TruncatedPayload,    // the input ends before the final chunk
  InvalidKey,          // a recipient, identity or passphrase not in its valid form
  UnsupportedKey,      // a valid key of a type this program does not implement
  InvalidName,         // a name to seal that is not a plain file name
  LibraryFailure,      // the cryptographic library failed (not started, out of memory)
};

// The name of a kind, for reports and test output.
const char* ProblemName(Problem problem);

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  Status(Problem problem, std::string detail) : problem_(problem), detail_(std::move(detail)) {}

  bool ok() const { return problem_ == Problem::None; }
  Problem problem() const { return problem_; }
  const std::string& detail() const { return detail_; }
  // "<kind>: <detail>", or "ok".
  std::string Describe() const;

 private:
  Problem problem_ = Problem::None;
  std::string detail_;
};

// A value or the Status that says why there is none.
template <class T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}  // NOLINT: implicit, so that `return value;` reads plainly
  Expected(Status failure) : status_(std::move(failure)) { assert(!status_.ok()); }  // NOLINT: likewise

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  Problem problem() const { return status_.problem(); }

  T& value() & {
    assert(ok());
    return *value_;
  }
  const T& value() const& {
    assert(ok());
    return *value_;
  }
  T&& value() && {
    assert(ok());
    return std::move(*value_);
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace qerith::age
