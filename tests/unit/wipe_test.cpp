// Secrets are wiped when they go: the stores survive the optimizer, which otherwise drops writes
// into an object whose life ends. Each case builds the secret in storage of its own, ends its
// life, and looks at the bytes it left there.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "engine/rc4.h"
#include "text/text.h"
#include "text/wipe.h"

namespace qerith {
namespace {

// Storage that outlives the object built in it, so that what the object left can be read.
template <typename T>
struct Storage {
  alignas(T) unsigned char bytes[sizeof(T)];
  bool Holds(std::string_view secret) const {
    const std::string_view all(reinterpret_cast<const char*>(bytes), sizeof bytes);
    return all.find(secret) != std::string_view::npos;
  }
  bool AllZero() const {
    return std::all_of(std::begin(bytes), std::end(bytes), [](unsigned char b) { return b == 0; });
  }
};

TEST(Wipe, AKeyLeavesNoneOfItsBytesBehind) {
  // Short enough to live inside the object itself rather than on the heap.
  const std::string secret = "k3y!";
  Storage<CipherKey> storage;
  auto* key = new (storage.bytes) CipherKey(secret);
  ASSERT_TRUE(storage.Holds(secret));
  key->~CipherKey();
  EXPECT_FALSE(storage.Holds(secret));

  // A key moved away wipes what the moved-from one held.
  auto* from = new (storage.bytes) CipherKey(secret);
  CipherKey to(std::move(*from));
  EXPECT_EQ(to.bytes(), secret);
  EXPECT_FALSE(storage.Holds(secret));
  from->~CipherKey();
}

TEST(Wipe, ACipherStateIsZeroOnceItGoes) {
  Storage<Rc4> storage;
  auto* rc4 = new (storage.bytes) Rc4(CipherKey("30516948"));
  std::uint8_t byte = 0;
  rc4->Process(&byte, &byte, 1);
  ASSERT_FALSE(storage.AllZero());
  rc4->~Rc4();
  EXPECT_TRUE(storage.AllZero());
}

TEST(Wipe, AStringIsWipedBeyondItsLength) {
  std::string text = "a secret of some length, on the heap";
  const char* buffer = text.data();
  text.resize(3);  // what was cut off stays in the buffer until wiped
  WipeString(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(text.data(), buffer) << "wiping gave up the buffer instead of wiping it";
  EXPECT_TRUE(std::all_of(buffer, buffer + text.capacity(), [](char c) { return c == 0; }));
}

}  // namespace
}  // namespace qerith
