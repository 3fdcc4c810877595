/*
 * An open-addressing table maps each digest to a chain of entries linked by index, appended at the
 * tail to keep insertion order.
 */
#include "engine/digest_positions.h"

namespace qerith {

std::size_t DigestPositions::Find(const Key& key) const {
  // Sizes are powers of two: with 1024 slots the mask is 1023, and probing wraps from 1023 to 0.
  const std::size_t mask = slots_.size() - 1;
  // Digests are uniformly distributed already: their own bits make a good hash.
  std::size_t at = static_cast<std::size_t>(key[0] ^ (key[1] >> 7)) & mask;
  while (slots_[at].head != kNone && slots_[at].key != key) at = (at + 1) & mask;
  return at;
}

void DigestPositions::Grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, Slot{});
  for (const Slot& slot : old) {
    if (slot.head != kNone) slots_[Find(slot.key)] = slot;
  }
}

std::size_t DigestPositions::Count(const Key& key) const { return slots_.empty() ? 0 : slots_[Find(key)].count; }

void DigestPositions::Add(const Key& key, std::size_t position) {
  // Half the slots stay free, so Find's probing ends: with 512 of 1024 used, the next Add doubles
  // the table, even for a known key.
  if ((used_ + 1) * 2 > slots_.size()) Grow();
  const auto index = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back({position, kNone});
  Slot& slot = slots_[Find(key)];
  if (slot.head == kNone) {
    slot.key = key;
    slot.head = index;
    ++used_;
  } else {
    entries_[slot.tail].next = index;
  }
  slot.tail = index;
  ++slot.count;
}

}  // namespace qerith
