#pragma once
// Positions in a text, grouped by the 128-bit digest found there, kept in the order they were
// added: a flat hash table of chains, cheap enough to build over a million records at the start
// of every job.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qerith {

class DigestPositions {
 public:
  using Key = std::array<std::uint64_t, 2>;

  void Add(const Key& key, std::size_t position);
  std::size_t Count(const Key& key) const;
  // The first and the last position added under the key; only for keys with a count.
  std::size_t First(const Key& key) const { return entries_[slots_[Find(key)].head].position; }
  std::size_t Last(const Key& key) const { return entries_[slots_[Find(key)].tail].position; }
  // Calls visit(position) for every position added under the key, in the order added, until it
  // returns false.
  template <typename Visit>
  void ForEach(const Key& key, Visit visit) const {
    if (slots_.empty()) return;
    for (std::uint32_t at = slots_[Find(key)].head; at != kNone; at = entries_[at].next) {
      if (!visit(entries_[at].position)) return;
    }
  }

 private:
  static constexpr std::uint32_t kNone = 0xffffffffu;
  struct Entry {
    std::size_t position;
    std::uint32_t next;
  };
  struct Slot {
    Key key{};
    std::uint32_t head = kNone;  // kNone: the slot is free
    std::uint32_t tail = kNone;
    std::uint32_t count = 0;
  };
  std::size_t Find(const Key& key) const;  // the key's slot, or the free slot where it would go
  void Grow();

  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

}  // namespace qerith
