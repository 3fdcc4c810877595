#include "age/crypto_library.h"

#include <gcrypt.h>

#include <cstdarg>
#include <mutex>

namespace qerith::age {
namespace {

// X25519 through gcry_ecc_mul_point came with 1.9; 1.10 is what Debian 12 ships and what the
// format's tests run against.
constexpr const char* kRequiredVersion = "1.10.0";
// The pool for key schedules and derived keys: a few kilobytes per open file and thread; it
// grows by this much again when a job needs more.
constexpr int kSecureMemoryBytes = 64 * 1024;

// libgcrypt writes notes and warnings to the standard error stream (on Windows, for instance,
// a hint about the system's disk statistics that its random gatherer reads). This program keeps
// no diagnostic log and its command line's output is its own, so they go nowhere; errors reach
// the caller as results of the calls that failed.
void DiscardMessage(void*, int, const char*, va_list) {}

std::mutex& StartLock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

// In builds with AddressSanitizer only: libgcrypt keeps pointers to some of its allocations (the
// jitter entropy collector's memory, for random bytes for long-term keys) inside its secure
// memory pool, a mapping that LeakSanitizer does not scan, so at the process's end they look
// lost. They are held until then, by design; leaks of this program's own code are still told.
#if defined(__SANITIZE_ADDRESS__)
#define QERITH_LEAK_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QERITH_LEAK_SANITIZER 1
#endif
#endif
#ifdef QERITH_LEAK_SANITIZER
extern "C" const char* __lsan_default_suppressions() { return "leak:libgcrypt.so\n"; }
#endif

CryptoLibrary::CryptoLibrary() {
  std::lock_guard<std::mutex> hold(StartLock());
  if (!gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) {
    gcry_set_log_handler(DiscardMessage, nullptr);
#ifdef QERITH_KERNEL_RANDOM
    // Random bytes straight from the kernel's generator. libgcrypt's own generator also stirs a
    // quick sample of the process's statistics into its pool each time a hash or a cipher is
    // opened, which makes every HMAC several times dearer: for a folder of small files to
    // ".age", half of each file's own work besides its scalar multiplications. Only before the
    // version check may the generator be chosen.
    gcry_control(GCRYCTL_SET_PREFERRED_RNG_TYPE, GCRY_RNG_TYPE_SYSTEM);
#endif
    // Must come first of the rest: it starts libgcrypt's subsystems.
    if (gcry_check_version(kRequiredVersion) == nullptr) {
      readiness_ = Status(Problem::LibraryFailure, std::string("libgcrypt ") + gcry_check_version(nullptr) +
                                                       " is older than " + kRequiredVersion);
      return;
    }
    // Where memory cannot be locked libgcrypt would warn on every start; the pool is used
    // anyway, which is what this program wants.
    gcry_control(GCRYCTL_DISABLE_SECMEM_WARN);
    gcry_control(GCRYCTL_INIT_SECMEM, kSecureMemoryBytes, 0);
    gcry_control(GCRYCTL_AUTO_EXPAND_SECMEM, kSecureMemoryBytes, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  } else if (gcry_check_version(kRequiredVersion) == nullptr) {
    readiness_ = Status(Problem::LibraryFailure,
                        std::string("libgcrypt started elsewhere in this process is older than ") + kRequiredVersion);
  }
  version_ = gcry_check_version(nullptr);
}

}  // namespace qerith::age
