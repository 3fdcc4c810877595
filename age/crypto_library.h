#pragma once
// The cryptographic library (libgcrypt) made ready for this process: its version checked, its
// secure memory set up (the pool where it keeps key schedules, wiped on release; locked against
// paging where the system allows it, which Windows and a user's lock limit may not), its
// messages kept off the console. The program makes one where it
// builds its objects and hands it to what encrypts or decrypts; everything in age/ that needs
// the library takes it by reference, so nothing can run before it is ready.
//
// libgcrypt is one per process, so only the first CryptoLibrary starts it; later ones (tests
// make many programs) find it started and check it as the first did. libgcrypt needs no help to
// be used from several threads since version 1.6.
#include <string>

#include "age/status.h"

namespace qerith::age {

class CryptoLibrary {
 public:
  CryptoLibrary();
  CryptoLibrary(const CryptoLibrary&) = delete;
  CryptoLibrary& operator=(const CryptoLibrary&) = delete;

  // Whether the library is ready; when not, why (a library older than the one built against,
  // or one that another part of the process started differently).
  const Status& Readiness() const { return readiness_; }
  bool Ready() const { return readiness_.ok(); }
  // The running library's version, e.g. "1.10.1".
  const std::string& Version() const { return version_; }

 private:
  Status readiness_;
  std::string version_;
};

}  // namespace qerith::age
