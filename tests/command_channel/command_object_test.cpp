// The command channel object: what its constructor tells the host, its
// command number, the "OAOT" block it saves and loads, and its exported copy
// operations, all in a library opened by its file name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "channel_file.h"
#include "command_channel_fixture.h"
#include "guid_text.h"
#include "record_bytes.h"
#include "shared_library.h"

namespace {

using corvane::JournalEntry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing_support::ChannelFile;
using testing_support::CommandChannelFixture;
using testing_support::FileBlock;
using testing_support::GuidFromText;
using testing_support::ParseChannelFile;
using testing_support::SpyService;
using testing_support::WriteChannelFile;

std::vector<JournalEntry> EntriesFor(const std::vector<JournalEntry>& journal, JournalEntry::Call call) {
    std::vector<JournalEntry> found;
    for (const JournalEntry& entry : journal)
        if (entry.call == call) found.push_back(entry);
    return found;
}

std::vector<std::string> TextsOf(const std::vector<JournalEntry>& entries) {
    std::vector<std::string> texts;
    for (const JournalEntry& entry : entries) texts.push_back(entry.text);
    return texts;
}

class CommandObjectTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(f_.LoadCommandLibrary()); }

    // The host's file of its channels, taken apart.
    ChannelFile SavedFile() {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(f_.host.SaveToBytes(&bytes, &error)) << error;
        ChannelFile file;
        EXPECT_TRUE(ParseChannelFile(bytes, &file));
        return file;
    }
    // Loads `file` in place of the host's channels; the command channel of
    // its only record, or null when the load failed.
    Tev_ODE_Action* LoadOnly(const ChannelFile& file, std::string* error) {
        if (!f_.host.LoadFromBytes(WriteChannelFile(file), error)) return nullptr;
        EXPECT_EQ(f_.host.Channels().size(), 1u);
        return f_.host.Channels().empty() ? nullptr : static_cast<Tev_ODE_Action*>(f_.host.Channels()[0]);
    }

    CommandChannelFixture f_;
};

// ---- Construction ---------------------------------------------------------

TEST_F(CommandObjectTest, ConstructionNamesDeclaresOneEntryThenAsksForTheService) {
    f_.host.ClearJournal();
    Tev_ODE_Action* command = f_.NewCommand();
    const std::vector<JournalEntry>& journal = f_.host.Journal();

    ASSERT_EQ(journal.size(), 4u);
    EXPECT_EQ(journal[0].call, JournalEntry::Call::SetChannelName);
    EXPECT_EQ(journal[0].text, "ODE Command");
    EXPECT_EQ(journal[1].call, JournalEntry::Call::SetChildCreationCount);
    EXPECT_EQ(journal[1].number, 1);
    EXPECT_EQ(journal[2].call, JournalEntry::Call::SetChildCreateType);
    EXPECT_EQ(journal[2].number, 0);
    EXPECT_EQ(journal[3].call, JournalEntry::Call::GetSharedObject);
    EXPECT_TRUE(GuidEqual(journal[3].guid, GuidFromText("1B93E5A7-D620-4F84-9C5E-A3072B6F18D4")));
    EXPECT_EQ(journal[3].number, 0);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(journal[i].channel, command) << "call " << i;
}

// Built optimised, where a zero fill before the record's construction could
// be dropped and leave stack bytes in the gaps.
TEST_F(CommandObjectTest, ChildCreationRecordReachesTheHostByteForByte) {
    f_.host.ClearJournal();
    f_.NewCommand();
    const std::vector<JournalEntry> entries = EntriesFor(f_.host.Journal(), JournalEntry::Call::SetChildCreateType);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].bytes,
              testing_support::AnyTypeChildCreationBytes("Type depends on setting!", "ODE Operands", 2));
}

TEST_F(CommandObjectTest, FreshChannelSelectsCommand0AndHoldsTheRegisteredService) {
    Tev_ODE_Action* command = f_.NewCommand();
    EXPECT_EQ(command->GetODEAction(), 0);
    EXPECT_EQ(command->m_ODEService, &f_.service);
}

TEST(CommandObjectWithoutService, HoldsNullWhenTheHostHasNoService) {
    CommandChannelFixture f(false);
    ASSERT_TRUE(f.LoadCommandLibrary());
    EXPECT_EQ(f.NewCommand()->m_ODEService, nullptr);
}

TEST_F(CommandObjectTest, SetODEActionStoresAnyNumberUntested) {
    Tev_ODE_Action* command = f_.NewCommand();
    for (int32_t number : {-5, 16, INT32_MIN, INT32_MAX, 15}) {
        command->SetODEAction(number);
        EXPECT_EQ(command->GetODEAction(), number);
    }
}

// ---- Saving ---------------------------------------------------------------

struct SavedNumberCase {
    const char* name;
    int32_t number;
    std::vector<uint8_t> bytes;
};
void PrintTo(const SavedNumberCase& c, std::ostream* out) { *out << c.name; }

class SavedNumberTest : public CommandObjectTest, public ::testing::WithParamInterface<SavedNumberCase> {};

TEST_P(SavedNumberTest, FollowsTheHostsDataAsOneFourByteOAOTBlock) {
    f_.NewCommand(GetParam().number);
    const ChannelFile file = SavedFile();
    ASSERT_EQ(file.records.size(), 1u);
    const std::vector<FileBlock>& blocks = file.records[0].blocks;
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0].tag, "KCHN");  // the host's own data comes first
    EXPECT_EQ(blocks[1].tag, "OAOT");
    EXPECT_EQ(blocks[1].data, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Numbers, SavedNumberTest,
                         ::testing::Values(SavedNumberCase{"MinusFive", -5, {0xFB, 0xFF, 0xFF, 0xFF}},
                                           SavedNumberCase{"Nine", 9, {0x09, 0x00, 0x00, 0x00}},
                                           SavedNumberCase{"Lowest", INT32_MIN, {0x00, 0x00, 0x00, 0x80}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CommandObjectTest, FailedBaseSaveFailsAndWritesNothingOfTheChannelsOwn) {
    f_.NewCommand(9);
    f_.host.SetFailBaseSave(true);
    f_.host.ClearJournal();
    std::vector<uint8_t> bytes;
    std::string error;

    EXPECT_FALSE(f_.host.SaveToBytes(&bytes, &error));
    // The host tells a channel that answered false from one that wrote on
    // after its base part failed.
    EXPECT_THAT(error, HasSubstr("did not save"));
    EXPECT_THAT(TextsOf(EntriesFor(f_.host.Journal(), JournalEntry::Call::SaveTag)),
                ::testing::Not(::testing::Contains("OAOT")));
    EXPECT_TRUE(EntriesFor(f_.host.Journal(), JournalEntry::Call::SaveDataToFile).empty());
}

// ---- Loading --------------------------------------------------------------

TEST_F(CommandObjectTest, NumberWrittenToAFileLoadsBack) {
    f_.NewCommand(-5);
    char folder[] = "/tmp/command-channel-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/scene.kel";
    std::string error;
    ASSERT_TRUE(f_.host.Save(path, &error)) << error;

    ASSERT_TRUE(f_.host.Load(path, &error)) << error;
    ASSERT_EQ(f_.host.Channels().size(), 1u);
    auto* loaded = static_cast<Tev_ODE_Action*>(f_.host.Channels()[0]);
    EXPECT_EQ(loaded->GetODEAction(), -5);
    EXPECT_EQ(loaded->m_ODEService, &f_.service);
    std::remove(path.c_str());
    rmdir(folder);
}

TEST_F(CommandObjectTest, LoadWithoutOAOTBlockSucceedsAndKeepsCommand0) {
    f_.NewCommand(9);
    ChannelFile file = SavedFile();
    ASSERT_EQ(file.records.size(), 1u);
    file.records[0].blocks.resize(1);  // the host's data only

    std::string error;
    Tev_ODE_Action* loaded = LoadOnly(file, &error);
    ASSERT_NE(loaded, nullptr) << error;
    EXPECT_EQ(loaded->GetODEAction(), 0);
}

TEST_F(CommandObjectTest, FailedBaseLoadFailsWithoutAskingForOAOT) {
    f_.NewCommand(9);
    ChannelFile file = SavedFile();
    ASSERT_EQ(file.records.size(), 1u);
    // The type alone: enough for the host to make the channel, too short
    // for the base part to read.
    file.records[0].blocks[0].data.resize(16);
    f_.host.ClearJournal();

    std::string error;
    EXPECT_EQ(LoadOnly(file, &error), nullptr);
    EXPECT_THAT(error, HasSubstr("refused its data"));
    EXPECT_THAT(TextsOf(EntriesFor(f_.host.Journal(), JournalEntry::Call::GetInfoIfTag)), ElementsAre("KCHN"));
}

// The field takes exactly four bytes; a block of any other size under the
// tag must leave it, its neighbour the service pointer and everything past
// the object alone (the sanitizer build sees writes past the object).
class OddBlockSizeTest : public CommandObjectTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(OddBlockSizeTest, LeavesTheNumberAndItsNeighboursAlone) {
    f_.NewCommand(9);
    ChannelFile file = SavedFile();
    ASSERT_EQ(file.records.size(), 1u);
    std::vector<uint8_t>& data = file.records[0].blocks[1].data;
    data.assign(GetParam(), 0xAA);
    if (!data.empty()) data[0] = 0x07;

    std::string error;
    Tev_ODE_Action* loaded = LoadOnly(file, &error);
    ASSERT_NE(loaded, nullptr) << error;
    EXPECT_EQ(loaded->GetODEAction(), 0);
    EXPECT_EQ(loaded->m_ODEService, &f_.service);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OddBlockSizeTest, ::testing::Values(0, 2, 3, 5, 8, 16, size_t{1} << 20));

// ---- Copies ---------------------------------------------------------------

using CopyConstructor = void (*)(Tev_ODE_Action*, const Tev_ODE_Action&);
using CopyAssignment = Tev_ODE_Action& (*)(Tev_ODE_Action*, const Tev_ODE_Action&);

class CommandCopyTest : public CommandObjectTest {
protected:
    void SetUp() override {
        CommandObjectTest::SetUp();
        ASSERT_TRUE(library_.IsOpen()) << library_.Error();
        copyConstruct_ = library_.FunctionNamed<CopyConstructor>("_ZN14Tev_ODE_ActionC1ERKS_");
        assign_ = library_.FunctionNamed<CopyAssignment>("_ZN14Tev_ODE_ActionaSERKS_");
        ASSERT_NE(copyConstruct_, nullptr);
        ASSERT_NE(assign_, nullptr);
        // A source whose service is not the one the host hands out, so that
        // a copy that asked the host again would show.
        source_ = f_.NewCommand(9);
        source_->m_ODEService = &other_;
        f_.LinkFloat(source_, "f0", 2.5f);
    }

    // Evaluates `command` and answers what reached `other_`.
    int SettingsReachingOther(Tev_ODE_Action* command) {
        const int before = other_.settings;
        command->CallChannel();
        return other_.settings - before;
    }

    testing_support::SharedLibrary library_{testing_support::PluginPath(testing_support::kCommandLibrary)};
    CopyConstructor copyConstruct_ = nullptr;
    CopyAssignment assign_ = nullptr;
    SpyService other_;
    Tev_ODE_Action* source_ = nullptr;
};

TEST_F(CommandCopyTest, CopyConstructorSharesNumberAndServiceAndCallsNoHostOperation) {
    f_.host.ClearJournal();
    auto* copy = static_cast<Tev_ODE_Action*>(::operator new(sizeof(Tev_ODE_Action)));
    copyConstruct_(copy, *source_);
    EXPECT_TRUE(f_.host.Journal().empty());
    EXPECT_EQ(copy->GetODEAction(), 9);
    EXPECT_EQ(copy->m_ODEService, &other_);
    EXPECT_EQ(SettingsReachingOther(copy), 1);  // it has the source's operands too

    delete static_cast<Kel_Channel*>(copy);
    EXPECT_EQ(source_->m_ODEService, &other_);
    EXPECT_EQ(SettingsReachingOther(source_), 1);
    EXPECT_EQ(other_.lastFloat, 2.5f);
}

TEST_F(CommandCopyTest, AssignmentSharesNumberAndServiceAndAnswersTheTarget) {
    Tev_ODE_Action* target = f_.NewCommand(3);
    f_.host.ClearJournal();
    Tev_ODE_Action& result = assign_(target, *source_);
    EXPECT_EQ(&result, target);
    EXPECT_TRUE(f_.host.Journal().empty());
    EXPECT_EQ(target->GetODEAction(), 9);
    EXPECT_EQ(target->m_ODEService, &other_);

    f_.host.Destroy(target);
    EXPECT_EQ(source_->GetODEAction(), 9);
    EXPECT_EQ(SettingsReachingOther(source_), 1);
}

}  // namespace
