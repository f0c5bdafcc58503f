// Names to places in one flat table sized once: a lookup reads one slot of
// 8 bytes and the name it may be, where a node-based map of strings
// allocates a node per name and scatters them over the heap.
#ifndef CHANNEL_HOST_NAME_TABLE_H
#define CHANNEL_HOST_NAME_TABLE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace chost {

// The table keeps no names: a place's name is asked of the caller's
// `nameOf(place)`, which must answer the same name for a place as long as
// the table is used.
class NameTable {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    // Room for `count` names; more are not taken (Insert answers kNone).
    explicit NameTable(size_t count) : count_(count) {
        size_t slots = 16;
        while (slots < count + count / 3 + 1) slots *= 2;  // at most three quarters full
        slots_.assign(slots, Slot{0, 0});
    }

    // The most names it takes.
    size_t Capacity() const { return count_; }

    // The place given for `name` before, or kNone after recording `place`
    // for it (also when the table is full, recording nothing).
    template <typename NameOf>
    uint32_t Insert(std::string_view name, uint32_t place, const NameOf& nameOf) {
        const uint64_t hash = std::hash<std::string_view>()(name);
        size_t at = Find(name, hash, nameOf);
        if (slots_[at].place != 0) return slots_[at].place - 1;
        if (size_ == count_) return kNone;
        slots_[at] = Slot{Tag(hash), place + 1};
        ++size_;
        return kNone;
    }
    // The place of `name`, or kNone.
    template <typename NameOf>
    uint32_t Find(std::string_view name, const NameOf& nameOf) const {
        const Slot& slot = slots_[Find(name, std::hash<std::string_view>()(name), nameOf)];
        return slot.place == 0 ? kNone : slot.place - 1;
    }

private:
    struct Slot {
        uint32_t tag;    // high bits of the name's hash
        uint32_t place;  // plus one; 0 for an empty slot
    };
    static uint32_t Tag(uint64_t hash) { return uint32_t(hash >> 32); }

    // The slot of `name`, or the empty one that ends its run.
    template <typename NameOf>
    size_t Find(std::string_view name, uint64_t hash, const NameOf& nameOf) const {
        const size_t mask = slots_.size() - 1;
        const uint32_t tag = Tag(hash);
        for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
            const Slot& slot = slots_[at];
            if (slot.place == 0 || (slot.tag == tag && nameOf(slot.place - 1) == name)) return at;
        }
    }

    std::vector<Slot> slots_;
    size_t count_;
    size_t size_ = 0;
};

}  // namespace chost

#endif
