// Saved channel files with one block damaged on purpose: the cases of the
// companions' and the control channels' file tests.
#ifndef DAMAGED_BLOCKS_H
#define DAMAGED_BLOCKS_H

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "channel_file.h"

namespace companions_test {

// What is done to the first block of `tag`.
struct DamageCase {
    const char* name;
    const char* tag;
    std::function<void(std::vector<uint8_t>&)> damage;
};

template <class Field>
void Put(std::vector<uint8_t>& data, size_t offset, Field value) {
    std::memcpy(data.data() + offset, &value, sizeof value);
}

// Damages the first block of the case's tag; answers how many blocks bear
// that tag.
inline int DamageFirstBlock(testing_support::ChannelFile& file, const DamageCase& c) {
    int found = 0;
    for (auto& record : file.records) {
        for (testing_support::FileBlock& block : record.blocks) {
            if (block.tag != c.tag) continue;
            if (found++ == 0) c.damage(block.data);
        }
    }
    return found;
}

}  // namespace companions_test

#endif
