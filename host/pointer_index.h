// Places of channels (or any objects) by address, in one flat table sized
// once: no node per entry, and lookups in the order the objects were made
// read the table in order.
#ifndef CHANNEL_HOST_POINTER_INDEX_H
#define CHANNEL_HOST_POINTER_INDEX_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace chost {

class PointerIndex {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    // Room for `count` addresses; more are not taken.
    explicit PointerIndex(size_t count = 0) : count_(count) {
        size_t slots = 16;
        while (slots < count + count / 3 + 1) slots *= 2;  // at most three quarters full
        keys_.assign(slots, nullptr);
        places_.assign(slots, kNone);
    }

    // Records `place` for `key` unless it has one; a null key is never taken.
    void Insert(const void* key, uint32_t place) {
        if (key == nullptr || size_ == count_) return;
        const size_t at = Slot(key);
        if (keys_[at] != nullptr) return;
        keys_[at] = key;
        places_[at] = place;
        ++size_;
    }
    // The place of `key`, or kNone.
    uint32_t Find(const void* key) const {
        if (key == nullptr) return kNone;
        const size_t at = Slot(key);
        return keys_[at] == key ? places_[at] : kNone;
    }

private:
    // Objects made one after another lie a few dozen bytes apart: within
    // each 4 KiB of addresses the slot follows the address, and the windows
    // are spread over the table.
    size_t Slot(const void* key) const {
        const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(key));
        const size_t mask = keys_.size() - 1;
        size_t at = size_t(((bits >> 4) & 0xFF) + (bits >> 12) * 0x9E3779B97F4A7C15ull) & mask;
        while (keys_[at] != nullptr && keys_[at] != key) at = (at + 1) & mask;
        return at;
    }

    std::vector<const void*> keys_;  // null for an empty slot
    std::vector<uint32_t> places_;
    size_t count_;
    size_t size_ = 0;
};

}  // namespace chost

#endif
