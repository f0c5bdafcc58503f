// Saving and loading the operation number in block "NAOT", behind the host's
// own channel data, through the stand-in host's channel files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "info_fixture.h"

namespace {

using Call = corvane::JournalEntry::Call;
using ::testing::HasSubstr;

uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t at) {
    return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
           static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

struct Block {
    std::string tag;
    size_t offset;  // of the tag in the file
    std::vector<uint8_t> data;
};

// The blocks of each channel record: a 24-byte header ending in the size of
// the application block, then per channel "CHAN", its size and its blocks,
// each a tag, a 32-bit little-endian size and the data.
std::vector<std::vector<Block>> ChannelRecords(const std::vector<uint8_t>& bytes) {
    std::vector<std::vector<Block>> records;
    if (bytes.size() < 24) return records;
    size_t at = 24 + ReadU32(bytes, 20);
    while (at + 8 <= bytes.size()) {
        const size_t end = at + 8 + ReadU32(bytes, at + 4);
        std::vector<Block> blocks;
        for (size_t b = at + 8; b + 8 <= end;) {
            const size_t size = ReadU32(bytes, b + 4);
            blocks.push_back({std::string(bytes.begin() + b, bytes.begin() + b + 4), b,
                              std::vector<uint8_t>(bytes.begin() + b + 8, bytes.begin() + b + 8 + size)});
            b += 8 + size;
        }
        records.push_back(blocks);
        at = end;
    }
    return records;
}

std::vector<std::string> Tags(const std::vector<Block>& blocks) {
    std::vector<std::string> tags;
    for (const Block& block : blocks) tags.push_back(block.tag);
    return tags;
}

// Saves the host's channel data and then, if asked, a "NAOT" block of any
// size: files that the info value channel did not write itself. Adopted
// under the info value type, so that loading makes a real info channel.
class BlockWriter final : public Kel_Channel {
public:
    BlockWriter(bool withBlock, std::vector<uint8_t> data) : withBlock_(withBlock), data_(std::move(data)) {}
    bool SaveChannel(KelFileSaver& saver) override {
        if (!Kel_Channel::SaveChannel(saver)) return false;
        if (withBlock_) {
            saver.SaveTag("NAOT");
            saver.SaveBlockSize(data_.size());
            saver.SaveDataToFile(data_.data(), data_.size());
        }
        return true;
    }

private:
    bool withBlock_;
    std::vector<uint8_t> data_;
};

class InfoValuePersistence : public info_fixture::InfoValueHost {
protected:
    std::vector<uint8_t> Save() {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(host.SaveToBytes(&bytes, &error)) << error;
        return bytes;
    }

    // The file holds only what the writer saves.
    std::vector<uint8_t> SaveWriter(bool withBlock, std::vector<uint8_t> data) {
        host.Destroy(info);
        info = nullptr;
        host.Adopt(new BlockWriter(withBlock, std::move(data)), GUID_OdeInfoValue, GUID_FloatChannel);
        return Save();
    }

    // The one info value channel that a load made.
    Tev_ODE_InfoValue* Loaded() const {
        Tev_ODE_InfoValue* found = nullptr;
        for (Kel_Channel* channel : host.Channels()) {
            if (!GuidEqual(host.TypeOf(channel).typeGuid, GUID_OdeInfoValue)) continue;
            EXPECT_EQ(found, nullptr) << "more than one info value channel";
            found = static_cast<Tev_ODE_InfoValue*>(channel);
        }
        EXPECT_NE(found, nullptr);
        return found;
    }

    std::vector<std::string> TagsAskedFor() const {
        std::vector<std::string> tags;
        for (const corvane::JournalEntry& entry : host.Journal())
            if (entry.call == Call::GetInfoIfTag) tags.push_back(entry.text);
        return tags;
    }
};

struct NumberCase {
    const char* name;
    int32_t number;
    std::vector<uint8_t> bytes;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.number; }

class InfoValueSavedNumber : public InfoValuePersistence, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(InfoValueSavedNumber, FollowsTheHostDataAsTagSizeAndFourBytes) {
    info->SetOperationType(GetParam().number);
    Forget();
    const std::vector<uint8_t> bytes = Save();

    const auto records = ChannelRecords(bytes);
    ASSERT_EQ(records.size(), 1u);
    // The host's data straight away, then ours: the float channel base's own
    // block is passed over.
    ASSERT_THAT(Tags(records[0]), ::testing::ElementsAre("KCHN", "NAOT"));
    const size_t at = records[0][1].offset;
    std::vector<uint8_t> expected = {'N', 'A', 'O', 'T', 0x04, 0x00, 0x00, 0x00};
    expected.insert(expected.end(), GetParam().bytes.begin(), GetParam().bytes.end());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + 12), expected);
    EXPECT_EQ(at + 12, bytes.size()) << "nothing follows the block";

    std::vector<std::string> calls;
    for (const corvane::JournalEntry& entry : host.Journal()) {
        if (entry.channel != info) continue;
        calls.push_back(std::string(corvane::CallName(entry.call)) + " " +
                        (entry.call == Call::SaveTag ? entry.text : std::to_string(entry.number)));
    }
    EXPECT_THAT(calls, ::testing::ElementsAre("SaveTag KCHN", ::testing::StartsWith("SaveBlockSize "),
                                              ::testing::StartsWith("SaveDataToFile "), "SaveTag NAOT",
                                              "SaveBlockSize 4", "SaveDataToFile 4"));
}

TEST_P(InfoValueSavedNumber, ReadsBackIntoANewChannelThatHasItsOwnService) {
    info->SetOperationType(GetParam().number);
    const std::vector<uint8_t> bytes = Save();
    std::string error;
    ASSERT_TRUE(host.LoadFromBytes(bytes, &error)) << error;
    Tev_ODE_InfoValue* loaded = Loaded();
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, info);
    EXPECT_EQ(loaded->GetOperationType(), GetParam().number);
    EXPECT_EQ(loaded->m_ODEService, &service);
}

INSTANTIATE_TEST_SUITE_P(Numbers, InfoValueSavedNumber,
                         ::testing::Values(NumberCase{"Four", 4, {0x04, 0x00, 0x00, 0x00}},
                                           NumberCase{"MinusOne", -1, {0xFF, 0xFF, 0xFF, 0xFF}},
                                           NumberCase{"Fifteen", 15, {0x0F, 0x00, 0x00, 0x00}},
                                           NumberCase{"Lowest", INT32_MIN, {0x00, 0x00, 0x00, 0x80}}),
                         [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

TEST_F(InfoValuePersistence, LoadingWithoutTheBlockSucceedsAndKeepsTheNumber) {
    const std::vector<uint8_t> bytes = SaveWriter(false, {});
    Forget();
    std::string error;
    ASSERT_TRUE(host.LoadFromBytes(bytes, &error)) << error;
    Tev_ODE_InfoValue* loaded = Loaded();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetOperationType(), 0);
    EXPECT_THAT(TagsAskedFor(), ::testing::ElementsAre("KCHN", "NAOT"));
}

TEST_F(InfoValuePersistence, FailedBaseLoadFailsWithoutAskingForTheBlock) {
    info->SetOperationType(9);
    const std::vector<uint8_t> bytes = Save();
    host.SetFailBaseLoad(true);
    Forget();
    std::string error;
    EXPECT_FALSE(host.LoadFromBytes(bytes, &error));
    EXPECT_THAT(error, HasSubstr("refused its data"));
    EXPECT_THAT(TagsAskedFor(), ::testing::Not(::testing::Contains("NAOT")));
    host.SetFailBaseLoad(false);
}

TEST_F(InfoValuePersistence, FailedBaseSaveFailsAndWritesNothingOfItsOwn) {
    info->SetOperationType(4);
    host.SetFailBaseSave(true);
    Forget();
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(host.SaveToBytes(&bytes, &error));
    // "did not save": SaveChannel itself answered false.
    EXPECT_THAT(error, HasSubstr("did not save"));
    for (const corvane::JournalEntry& entry : host.Journal()) EXPECT_NE(entry.text, "NAOT");
    host.SetFailBaseSave(false);
}

// A "NAOT" block of any other size is passed over: the number stays, and
// nothing behind the 4-byte field is written (the service pointer follows it
// in the object).
class InfoValueOddBlock : public InfoValuePersistence, public ::testing::WithParamInterface<size_t> {};

TEST_P(InfoValueOddBlock, LeavesTheNumberAndEverythingAroundIt) {
    const std::vector<uint8_t> bytes = SaveWriter(true, std::vector<uint8_t>(GetParam(), 0x5A));
    std::string error;
    ASSERT_TRUE(host.LoadFromBytes(bytes, &error)) << error;
    Tev_ODE_InfoValue* loaded = Loaded();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetOperationType(), 0);
    EXPECT_EQ(loaded->m_ODEService, &service);
    // Still a working channel.
    service.serviceCount = 6;
    loaded->SetOperationType(3);
    host.AdvanceRenderCount();
    EXPECT_EQ(loaded->GetFloat(), 6.0f);
}

INSTANTIATE_TEST_SUITE_P(Sizes, InfoValueOddBlock, ::testing::Values(0u, 3u, 5u, 8u, size_t{1} << 20),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "Bytes" + std::to_string(info.param);
                         });

}  // namespace
