/*
 * Turns a Problem into its fixed English name, and a Status into one line that joins that name
 * with the detail.
 */
#include "age/status.h"

namespace qerith::age {

const char* ProblemName(Problem problem) {
  // There is no default label, so compilers that check enum switches can point out an enumerator
  // without a name. The return after the switch serves values outside the enumeration.
  switch (problem) {
    case Problem::None:
      return "ok";
    case Problem::NotAgeFile:
      return "not an age file";
    case Problem::UnknownVersion:
      return "unknown version";
    case Problem::DamagedArmor:
      return "damaged armor";
    case Problem::DamagedHeader:
      return "damaged header";
    case Problem::TruncatedHeader:
      return "truncated header";
    case Problem::PassphraseRequired:
      return "passphrase required";
    case Problem::WrongPassphrase:
      return "wrong passphrase";
    case Problem::NoMatchingIdentity:
      return "no matching identity";
    case Problem::WorkFactorTooHigh:
      return "work factor too high";
    case Problem::HeaderMacMismatch:
      return "header MAC mismatch";
    case Problem::DamagedPayload:
      return "damaged payload";
    case Problem::TruncatedPayload:
      return "truncated payload";
    case Problem::InvalidKey:
      return "invalid key";
    case Problem::UnsupportedKey:
      return "unsupported key";
    case Problem::InvalidName:
      return "invalid name";
    case Problem::LibraryFailure:
      return "library failure";
  }
  return "unknown problem";
}

std::string Status::Describe() const {
  if (ok()) return "ok";
  std::string text = ProblemName(problem_);
  // The colon appears only with a detail: DamagedHeader with "bad" gives "damaged header: bad",
  // and with an empty detail just "damaged header".
  if (!detail_.empty()) text += ": " + detail_;
  return text;
}

}  // namespace qerith::age
