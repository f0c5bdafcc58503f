// Channel files: saving and loading real files, the blocks channels see,
// refusing malformed input with its byte offset, and the committed sample.
#include "channel_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "corvane_host.h"
#include "test_channels.h"

using corvane::Host;
using corvane::JournalEntry;
using Call = corvane::JournalEntry::Call;
using namespace corvane_test;
using namespace testing_support;

namespace {

// Drives a real Host through saving and loading, in memory and on disk, and compares the results
// with bytes assembled by hand. The fixture gives each test its own host with the test types
// registered and a temporary folder. Successful loads are checked by looking channels up again,
// since a load replaces the scene; failed ones by comparing a Scene taken before with one taken
// after. The malformed cases are mostly one well-formed pair of channels with a single field
// changed, so their expected offsets depend on that pair's exact layout.
constexpr GUID kUnknown = {0xDEADBEEF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};

// Reads through stream buffer iterators, which skip no whitespace, so the bytes come back exactly.
// A file that cannot be opened gives an empty result and no error.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a failed load must leave exactly as it was.
struct Scene {
    // Compared as pointers, so a load that fails but rebuilds equal channels at other addresses
    // still counts as a change.
    std::vector<Kel_Channel*> channels;
    std::vector<std::string> names;
    // The children of each channel, at the same index as in `channels`, in link order and with
    // duplicates kept.
    std::vector<std::vector<Kel_Channel*>> links;
    std::vector<int32_t> values;

    static Scene Of(const Host& host) {
        Scene scene;
        scene.channels = host.Channels();
        for (Kel_Channel* channel : scene.channels) {
            scene.names.push_back(corvane::ChannelName(*channel));
            scene.links.push_back(host.Children(channel));
            // Channels that are no ValueChannel are recorded as 0, which keeps `values` in step
            // with `channels`.
            auto* value = dynamic_cast<ValueChannel*>(channel);
            scene.values.push_back(value != nullptr ? value->value : 0);
        }
        return scene;
    }
    bool operator==(const Scene& other) const {
        return channels == other.channels && names == other.names && links == other.links && values == other.values;
    }
};

class ChannelFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The types must be known before a test creates or loads a channel by GUID.
        RegisterTestTypes(host);
        std::string pattern = ::testing::TempDir() + "corvane-files-XXXXXX";
        // mkdtemp replaces the six X's in place, so `pattern` holds the folder's real name only
        // after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // `type` has to be one whose factory makes a ValueChannel, such as kValueType or kLeafType,
    // because the cast is unchecked. The tests create plain and probe channels through the host
    // directly.
    ValueChannel* Add(const GUID& type, const char* name, int32_t value) {
        auto* channel = static_cast<ValueChannel*>(host.Create(type));
        EXPECT_NE(channel, nullptr);
        channel->SetChannelName(name);
        channel->value = value;
        return channel;
    }
    // Gives the first match in the host's order, or null when no channel has the name. Tests use
    // it after a load, when pointers taken earlier no longer stand for the scene's channels.
    Kel_Channel* Named(const std::string& name) const {
        for (Kel_Channel* channel : host.Channels()) {
            if (name == corvane::ChannelName(*channel)) return channel;
        }
        return nullptr;
    }
    // "A" (a value channel holding 7) linked to "B" (a leaf holding 8).
    void AddPair() {
        ValueChannel* a = Add(kValueType, "A", 7);
        ValueChannel* b = Add(kLeafType, "B", 8);
        ASSERT_TRUE(host.Link(a, b));
    }
    // The same two channels written by hand.
    static Bytes PairRecordA(const std::vector<uint32_t>& links = {1}) {
        // Links are stored as positions in the file, so the default {1} points to B, the second
        // record.
        return Record({Block("KCHN", HostData(kValueType, kValueType, "A", links)), Block("TEST", Int32Data(7))});
    }
    static Bytes PairRecordB(const std::vector<uint32_t>& links = {}) {
        // The type and base type differ here: B is a leaf whose base is the value type, while A
        // names the value type for both.
        return Record({Block("KCHN", HostData(kLeafType, kValueType, "B", links)), Block("TEST", Int32Data(8))});
    }

    // GoogleTest builds a new fixture object for each test, so no channels, journal entries or
    // failure switches carry over.
    Host host;
    std::string folder;
};

// ---- Round trips -------------------------------------------------------------

TEST_F(ChannelFiles, ASmallTreeComesBackFromARealFile) {
    ValueChannel* root = Add(kValueType, "Root", 7);
    ValueChannel* left = Add(kLeafType, "Left", -5);
    ValueChannel* right = Add(kLeafType, "Right", 1234567);
    Kel_Channel* plain = host.Create(kPlainType);
    plain->SetChannelName("Plain");
    ASSERT_TRUE(host.Link(root, left));
    ASSERT_TRUE(host.Link(root, right));
    ASSERT_TRUE(host.Link(left, plain));
    // Plain now hangs under both Left and Root. The file has to hold it once and link to it twice,
    // which is why four channels and not five are expected after the load.
    ASSERT_TRUE(host.Link(root, plain));

    const std::string path = folder + "/scene.kel";
    // The zero byte and 0xFF show that the application's data is kept by length, and not as text
    // that ends at a NUL.
    const Bytes extra = {'f', 'p', 's', '=', '2', '5', 0, 0xFF};
    std::string error;
    ASSERT_TRUE(host.Save(path, &error, extra)) << error;
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

    // Into a scene that already holds something: it is replaced.
    Add(kValueType, "Old", 99);
    Bytes extraBack;
    ASSERT_TRUE(host.Load(path, &error, &extraBack)) << error;
    EXPECT_EQ(extraBack, extra);
    ASSERT_EQ(host.Channels().size(), 4u);
    EXPECT_EQ(Named("Old"), nullptr);

    auto* root2 = static_cast<ValueChannel*>(Named("Root"));
    auto* left2 = static_cast<ValueChannel*>(Named("Left"));
    auto* right2 = static_cast<ValueChannel*>(Named("Right"));
    Kel_Channel* plain2 = Named("Plain");
    // Casting the null that Named gives for a missing channel yields null again, so this one check
    // covers all four before they are used.
    ASSERT_TRUE(root2 && left2 && right2 && plain2);
    EXPECT_EQ(host.Channels(), (std::vector<Kel_Channel*>{root2, left2, right2, plain2}));  // file order
    EXPECT_EQ(root2->value, 7);
    EXPECT_EQ(left2->value, -5);
    EXPECT_EQ(right2->value, 1234567);
    EXPECT_TRUE(SameGuid(host.TypeOf(left2).typeGuid, kLeafType));
    EXPECT_TRUE(SameGuid(host.TypeOf(left2).baseTypeGuid, kValueType));
    EXPECT_TRUE(SameGuid(host.TypeOf(plain2).typeGuid, kPlainType));
    EXPECT_EQ(host.Children(root2), (std::vector<Kel_Channel*>{left2, right2, plain2}));
    EXPECT_EQ(host.Children(left2), (std::vector<Kel_Channel*>{plain2}));
    // Leaves are found under their base type, in link order.
    EXPECT_EQ(root2->GetChildFromLinkGuid(kValueType, 1), right2);
}

TEST_F(ChannelFiles, SavedBytesFollowTheDocumentedLayout) {
    AddPair();
    Bytes saved;
    std::string error;
    ASSERT_TRUE(host.SaveToBytes(&saved, &error, {1, 2, 3})) << error;
    // The expected file comes from the test helpers and not from the host's saver, so saver and
    // loader cannot drift together unnoticed. The three extra bytes push the first record from
    // byte 24 to byte 27.
    EXPECT_EQ(saved, File({PairRecordA(), PairRecordB()}, {1, 2, 3}));

    ASSERT_TRUE(host.SaveToBytes(&saved, &error)) << error;
    // Without application data the block's tag and size are still written, with a size of 0, so
    // the records start at byte 24.
    EXPECT_EQ(saved, File({PairRecordA(), PairRecordB()}));
}

TEST_F(ChannelFiles, SavingReplacesAnExistingFileAndFailsCleanlyWhereItCannotWrite) {
    AddPair();
    const std::string path = folder + "/scene.kel";
    // The temporary stream is closed at the end of this statement, so the old content is on disk
    // before the save begins.
    std::ofstream(path) << "an older file, much longer than the new one will be ............................"
                           "................................................................................";
    std::string error;
    ASSERT_TRUE(host.Save(path, &error)) << error;
    Bytes saved;
    ASSERT_TRUE(host.SaveToBytes(&saved, &error));
    // Compares the whole file with the bytes saved to memory, so both ways of saving must give the
    // same result and nothing of the old content may remain.
    EXPECT_EQ(ReadFile(path), saved);

    // Saving does not create missing folders, and the message has to name the path that failed.
    EXPECT_FALSE(host.Save(folder + "/missing/scene.kel", &error));
    EXPECT_NE(error.find("missing/scene.kel"), std::string::npos) << error;
    EXPECT_FALSE(host.Load(folder + "/none.kel", &error));
    EXPECT_NE(error.find("none.kel"), std::string::npos) << error;
    EXPECT_FALSE(host.Load(folder, &error));  // a folder is no file
}

// ---- What channels see ---------------------------------------------------------

TEST_F(ChannelFiles, JournalShowsTheBlocksEachChannelSavesAndLoads) {
    Add(kValueType, "A", 7);
    host.SetJournalling(true);
    Bytes saved;
    std::string error;
    ASSERT_TRUE(host.SaveToBytes(&saved, &error)) << error;
    // Taken before the load, which puts another object in this place; the journal tells the saving
    // channel from the loaded one by its pointer.
    const Kel_Channel* saver = host.Channels()[0];
    const size_t hostData = 40 + 1;  // two GUIDs, name length, "A", link count
    ASSERT_TRUE(host.LoadFromBytes(saved, &error)) << error;
    const Kel_Channel* loaded = host.Channels()[0];

    // One expected journal entry. `number` is a byte count for sizes and data, 1 for a tag that
    // matched, and 0 for SaveTag, which has nothing to count.
    struct Expected {
        Call call;
        const Kel_Channel* channel;
        const char* text;
        int64_t number;
    };
    // Saving goes tag, size, data; loading goes tag check, size, copy. In both directions the
    // host's "KCHN" block comes before the channel's own "TEST" block.
    const Expected expected[] = {
        {Call::SaveTag, saver, "KCHN", 0},
        {Call::SaveBlockSize, saver, "KCHN", static_cast<int64_t>(hostData)},
        {Call::SaveDataToFile, saver, "KCHN", static_cast<int64_t>(hostData)},
        {Call::SaveTag, saver, "TEST", 0},
        {Call::SaveBlockSize, saver, "TEST", 4},
        {Call::SaveDataToFile, saver, "TEST", 4},
        {Call::GetInfoIfTag, loaded, "KCHN", 1},
        {Call::GetTagDataSize, loaded, "KCHN", static_cast<int64_t>(hostData)},
        {Call::CopyTagDataToPointer, loaded, "KCHN", static_cast<int64_t>(hostData)},
        {Call::GetInfoIfTag, loaded, "TEST", 1},
        {Call::GetTagDataSize, loaded, "TEST", 4},
        {Call::CopyTagDataToPointer, loaded, "TEST", 4},
    };
    const std::vector<JournalEntry>& journal = host.Journal();
    // Fatal, because the loop indexes `expected` by the journal's length.
    ASSERT_EQ(journal.size(), std::size(expected));
    for (size_t i = 0; i < journal.size(); ++i) {
        SCOPED_TRACE(i);
        // Compared by name, so that a failure prints the calls as words.
        EXPECT_STREQ(corvane::CallName(journal[i].call), corvane::CallName(expected[i].call));
        EXPECT_EQ(journal[i].channel, expected[i].channel);
        EXPECT_EQ(journal[i].text, expected[i].text);
        EXPECT_EQ(journal[i].number, expected[i].number);
    }
}

TEST_F(ChannelFiles, TheBlockAtHandNeverReachesIntoTheNextChannelsRecord) {
    // A probe with nothing of its own, followed by a channel with a "TEST"
    // block; then a probe that does have one.
    const Bytes bytes =
        File({Record({Block("KCHN", HostData(kProbeType, kProbeType, "bare probe", {}))}),
              Record({Block("KCHN", HostData(kValueType, kValueType, "next", {})), Block("TEST", Int32Data(1))}),
              Record({Block("KCHN", HostData(kProbeType, kProbeType, "probe", {})), Block("TEST", Int32Data(2))})});
    std::string error;
    ASSERT_TRUE(host.LoadFromBytes(bytes, &error)) << error;
    ASSERT_EQ(host.Channels().size(), 3u);

    // Channels keep file order, so index 0 is the bare probe and index 2 the one with a block,
    // which is what makes the unchecked casts valid. With its record used up, the bare probe must
    // match no tag and see a size of 0, although more records follow.
    const auto* bare = static_cast<ProbeChannel*>(host.Channels()[0]);
    EXPECT_FALSE(bare->matchesExact);
    EXPECT_FALSE(bare->matchesBare);
    EXPECT_EQ(bare->sizeAtHand, 0u);

    const auto* probe = static_cast<ProbeChannel*>(host.Channels()[2]);
    EXPECT_TRUE(probe->matchesExact);
    EXPECT_TRUE(probe->matchesBare);  // four characters without a NUL
    EXPECT_FALSE(probe->matchesShorter);
    EXPECT_FALSE(probe->matchesLower);
    EXPECT_FALSE(probe->matchesEmpty);
    EXPECT_FALSE(probe->matchesNull);
    EXPECT_EQ(probe->sizeAtHand, 4u);
}

// ---- Failing saves -----------------------------------------------------------------

TEST_F(ChannelFiles, AFailedBaseSaveKeepsTheChannelFromWritingItsOwnBlock) {
    AddPair();
    // A marker byte: a failed save must leave the caller's buffer alone, neither cleared nor
    // partly filled.
    Bytes saved = {0xAB};
    std::string error;
    host.SetFailBaseSave(true);
    host.SetJournalling(true);
    EXPECT_FALSE(host.SaveToBytes(&saved, &error));
    EXPECT_NE(error.find("channel 0 \"A\""), std::string::npos) << error;
    EXPECT_EQ(saved, Bytes{0xAB});  // untouched
    // No tag at all may appear, neither the host's "KCHN" nor the channel's "TEST", so a channel
    // has to stop as soon as its base part reports failure.
    for (const JournalEntry& entry : host.Journal()) EXPECT_NE(entry.call, Call::SaveTag);

    host.SetFailBaseSave(false);
    EXPECT_TRUE(host.SaveToBytes(&saved, &error)) << error;
}

TEST_F(ChannelFiles, MalformedBlocksFailTheSave) {
    struct Case {
        const char* name;
        // Runs while the channel is being saved and makes its calls on the saver directly, so each
        // case can break the order of tag, size and data in its own way.
        std::function<void(KelFileSaver&)> script;
        const char* reason;
    };
    const int32_t word = 0;
    const Case cases[] = {
        {"three-character tag", [](KelFileSaver& s) { s.SaveTag("TES"); }, "not four characters"},
        {"five-character tag", [](KelFileSaver& s) { s.SaveTag("TESTS"); }, "not four characters"},
        {"no tag", [](KelFileSaver& s) { s.SaveTag(nullptr); }, "no tag"},
        {"data short of its size",
         [&](KelFileSaver& s) {
             s.SaveTag("TEST");
             s.SaveBlockSize(4);
             s.SaveDataToFile(&word, 3);
         },
         "declared 4 bytes but got 3"},
        {"data beyond its size",
         [&](KelFileSaver& s) {
             s.SaveTag("TEST");
             s.SaveBlockSize(2);
             s.SaveDataToFile(&word, 4);
         },
         "declared 2 bytes but got 4"},
        {"short block followed by another",
         [&](KelFileSaver& s) {
             s.SaveTag("TEST");
             s.SaveBlockSize(4);
             // The first block is still owed its 4 bytes when the next tag arrives, so the message
             // has to be about the first block.
             s.SaveTag("NEXT");
         },
         "declared 4 bytes but got 0"},
        {"data without a tag", [&](KelFileSaver& s) { s.SaveDataToFile(&word, 4); }, "without a tag and size"},
        {"size without a tag", [](KelFileSaver& s) { s.SaveBlockSize(4); }, "without a tag"},
        {"tag without a size", [](KelFileSaver& s) { s.SaveTag("TEST"); }, "no size"},
        {"two tags",
         [](KelFileSaver& s) {
             s.SaveTag("TEST");
             s.SaveTag("MORE");
         },
         "got no size"},
        {"size beyond 32 bits",
         [](KelFileSaver& s) {
             s.SaveTag("TEST");
             // Cut to 32 bits, 0x100000000 would become 0 and pass for an empty block, so the size
             // must be checked before it is narrowed.
             s.SaveBlockSize(0x100000000ul);
         },
         "more than a block can hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's channel, whose script would otherwise run again in this
        // save. The loop walks a copy because destroying a channel changes the host's own list.
        for (Kel_Channel* channel : std::vector<Kel_Channel*>(host.Channels())) host.Destroy(channel);
        auto* channel = new ScriptedChannel;
        channel->script = c.script;
        // The host takes the type it is told, whatever the object's class. That is enough here, as
        // these channels are never loaded back.
        host.Adopt(channel, kPlainType, kPlainType);
        Bytes saved;
        std::string error;
        EXPECT_FALSE(host.SaveToBytes(&saved, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        // The buffer stays empty even though some scripts had begun a block before the failure.
        EXPECT_TRUE(saved.empty());
    }
}

// Saves only its own block, without the host's channel data.
class BaselessChannel : public Kel_Channel {
public:
    // Returns true and writes a well-formed block, as a size of 0 calls for no data. The one thing
    // wrong is the missing call to the base class, so the failure has to come from the host's own
    // check.
    bool SaveChannel(KelFileSaver& saver) override {
        saver.SaveTag("TEST");
        saver.SaveBlockSize(0);
        return true;
    }
};

TEST_F(ChannelFiles, AChannelThatSkipsTheHostsDataFailsTheSave) {
    host.Adopt(new BaselessChannel, kPlainType, kPlainType);
    Bytes saved;
    std::string error;
    EXPECT_FALSE(host.SaveToBytes(&saved, &error));
    EXPECT_NE(error.find("did not save the host's channel data first"), std::string::npos) << error;
}

// ---- Failing loads -----------------------------------------------------------------

TEST_F(ChannelFiles, AFailedBaseLoadStopsTheChannelBeforeItsOwnBlock) {
    // The host's data names its type, then ends: no name, no links.
    Bytes cut = HostData(kValueType, kValueType, "", {});
    // Keeps the two 16-byte GUIDs and drops the name length and link count, 4 bytes each, leaving
    // 32 of the minimum 40. The type can still be read, so the channel is created and the refusal
    // comes from its base load.
    cut.resize(32);
    const Bytes bytes = File({Record({Block("KCHN", cut), Block("TEST", Int32Data(5))})});
    host.SetJournalling(true);
    std::string error;
    EXPECT_FALSE(host.LoadFromBytes(bytes, &error));
    EXPECT_NE(error.find("refused its data"), std::string::npos) << error;
    EXPECT_NE(error.find("fewer than the 40"), std::string::npos) << error;
    for (const JournalEntry& entry : host.Journal()) {
        // Asking for "KCHN" is expected here, since the base part has to read its block to find it
        // too short. Only the question for "TEST" would show that the channel carried on.
        EXPECT_FALSE(entry.call == Call::GetInfoIfTag && entry.text == "TEST");
    }

    // On request, before the loader is asked anything at all.
    host.ClearJournal();
    host.SetFailBaseLoad(true);
    EXPECT_FALSE(host.LoadFromBytes(File({PairRecordA(), PairRecordB()}), &error));
    EXPECT_NE(error.find("on request"), std::string::npos) << error;
    for (const JournalEntry& entry : host.Journal()) {
        EXPECT_NE(entry.call, Call::GetInfoIfTag);
        EXPECT_NE(entry.call, Call::CopyTagDataToPointer);
    }
    host.SetFailBaseLoad(false);
    // The same bytes load once the switch is off, so nothing but the request caused the failure.
    EXPECT_TRUE(host.LoadFromBytes(File({PairRecordA(), PairRecordB()}), &error)) << error;
}

// `make` is a plain function pointer, so the lambdas in the table may capture nothing. The bytes
// are built when the test runs and not when the table is set up.
struct MalformedCase {
    const char* name;
    Bytes (*make)();
    size_t offset;  // the first byte offset the message names
    const char* reason;
};

// The well-formed pair: record 0 ("A", linked to 1) at byte 24, its link
// index at byte 81; record 1 ("B") at byte 97, where its link would sit at
// byte 154.
Bytes Pair() {
    return File({Record({Block("KCHN", HostData(kValueType, kValueType, "A", {1})), Block("TEST", Int32Data(7))}),
                 Record({Block("KCHN", HostData(kLeafType, kValueType, "B", {})), Block("TEST", Int32Data(8))})});
}
// Overwrites the four bytes from `offset` on and leaves the file's length at 166 bytes, so
// `offset` may be at most 162.
Bytes Patched(size_t offset, uint32_t value) {
    Bytes bytes = Pair();
    PatchU32(&bytes, offset, value);
    return bytes;
}
// `offset` must lie below 166, the length of the pair.
Bytes WithByte(size_t offset, uint8_t value) {
    Bytes bytes = Pair();
    bytes[offset] = value;
    return bytes;
}

// Offsets name the field at fault and not always the changed byte: changing byte 27 spoils the tag
// that starts at 24. The oversized values also guard the arithmetic: a record size of 0xFFFFFFF0
// added to its start at byte 32 would wrap to 16 in 32 bits and seem to fit. A record size of 68
// in place of 65 leaves 3 bytes after the last block, too few for another header, hence the
// refusal at 97.
const MalformedCase kMalformed[] = {
    {"empty file", [] { return Bytes{}; }, 0, "magic number"},
    {"wrong magic number", [] { return WithByte(1, 'X'); }, 0, "magic number"},
    {"unknown version", [] { return Patched(8, 2); }, 8, "format version 2"},
    {"absurd channel count", [] { return Patched(12, 0xFFFFFFFF); }, 12, "more than a file may hold"},
    {"count that cannot fit", [] { return Patched(12, 1000); }, 12, "cannot fit"},
    {"count short of the records", [] { return Patched(12, 1); }, 97, "follow the last channel record"},
    {"count beyond the records", [] { return Patched(12, 3); }, 166, "ends inside its header"},
    {"application block tag", [] { return WithByte(16, 'x'); }, 16, "\"XTRA\""},
    {"application block past the end", [] { return Patched(20, 1000); }, 20, "past the end of the file"},
    {"record tag", [] { return WithByte(27, 'X'); }, 24, "expected the tag \"CHAN\""},
    {"record past the end", [] { return Patched(28, 0xFFFFFFF0); }, 28, "past the end of the file"},
    {"record cut inside a block header", [] { return Patched(28, 68); }, 97, "block header is cut short"},
    {"block past its record", [] { return Patched(36, 1000); }, 36, "past the end of the record"},
    {"record not led by the host's data", [] { return WithByte(32, 'X'); }, 32, "not with the host's channel data"},
    {"host data too short to name a type", [] { return File({Record({Block("KCHN", Bytes(15, 0))})}); }, 36,
     "too short to name"},
    {"empty record", [] { return File({Record({})}); }, 32, "empty"},
    {"unknown type", [] { return File({Record({Block("KCHN", HostData(kUnknown, kUnknown, "", {}))})}); }, 24,
     "no plug-in or factory"},
    {"link out of range", [] { return Patched(81, 7); }, 81, "links to channel 7, but the file has 2"},
    {"link to itself", [] { return Patched(81, 0); }, 81, "links to itself"},
    {"cycle",
     [] {
         // Both records leave out the "TEST" block. Record 0 takes 8 + 8 + 45 = 61 bytes, so
         // record 1 starts at 85, and its link back to channel 0 sits at byte 142. That second
         // link is the one that closes the cycle.
         return File({Record({Block("KCHN", HostData(kValueType, kValueType, "A", {1}))}),
                      Record({Block("KCHN", HostData(kLeafType, kValueType, "B", {0}))})});
     },
     // record 1 starts at 24 + 8 + 8 + 45; its link index 57 bytes further
     24 + 61 + 57, "closes a cycle"},
    // The host's data itself is the channel's base part to refuse.
    {"name past the host data", [] { return Patched(72, 100); }, 24, "refused its data (byte 72:"},
    {"link count not matching", [] { return Patched(77, 5); }, 24, "refused its data (byte 77:"},
    {"NUL in the name", [] { return WithByte(76, 0); }, 24, "NUL"},
    {"links beyond the bound",
     [] {
         // 257 links, all to channel 1. Their number agrees with the stored count and repeated
         // links are allowed, so only the bound is broken.
         const std::vector<uint32_t> links(corvane::kMaxLinksPerChannel + 1, 1);
         return File({Record({Block("KCHN", HostData(kValueType, kValueType, "A", links))}),
                      Record({Block("KCHN", HostData(kLeafType, kValueType, "B", {}))})});
     },
     24, "(byte 77: the channel has 257 links, more than the 256 a channel may have)"},
};

// ChannelFiles already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class MalformedFiles : public ChannelFiles, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedFiles, AreRefusedWithTheByteOffsetAndLeaveTheSceneAsItWas) {
    AddPair();
    // A third channel makes the scene differ from the two-channel files, so a partly applied load
    // cannot pass for the old scene.
    Add(kValueType, "C", 3);
    const Scene before = Scene::Of(host);
    std::string error;
    Bytes extra = {9};
    EXPECT_FALSE(host.LoadFromBytes(GetParam().make(), &error, &extra));
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. The colon is needed too: without it an expected offset of 8 would also accept "byte
    // 81:".
    EXPECT_EQ(error.rfind("byte " + std::to_string(GetParam().offset) + ":", 0), 0u) << error;
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    EXPECT_TRUE(Scene::Of(host) == before);
    // The application's data is an output like the scene and may change only when the load
    // succeeds.
    EXPECT_EQ(extra, Bytes{9});
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedFiles, ::testing::ValuesIn(kMalformed),
                         [](const ::testing::TestParamInfo<MalformedCase>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c != '\0'; ++c) {
                                 // GoogleTest allows only letters, digits and underscores in a
                                 // test name, so "empty file" becomes "emptyfile". Case names must
                                 // therefore still differ once spaces and punctuation are gone.
                                 // The cast is needed because isalnum is undefined for negative
                                 // values.
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             }
                             return name;
                         });

// As many links as a channel may have go through a file and back; a channel
// with one more is not saved, as no host would load the file.
TEST_F(ChannelFiles, LinksUpToTheBoundAreSavedAndOneMoreFailsTheSave) {
    ValueChannel* a = Add(kValueType, "A", 7);
    ValueChannel* b = Add(kLeafType, "B", 8);
    // The same two channels are linked 256 times over, so each repeated link has to be kept and
    // counted on its own.
    for (uint32_t i = 0; i < corvane::kMaxLinksPerChannel; ++i) ASSERT_TRUE(host.Link(a, b));
    Bytes bytes;
    std::string error;
    ASSERT_TRUE(host.SaveToBytes(&bytes, &error)) << error;
    ASSERT_TRUE(host.LoadFromBytes(bytes, &error)) << error;
    EXPECT_EQ(host.Children(Named("A")).size(), size_t{corvane::kMaxLinksPerChannel});
    // Looked up by name, because the load replaced the channels that `a` and `b` pointed to. This
    // is link number 257.
    ASSERT_TRUE(host.Link(Named("A"), Named("B")));
    Bytes more = {1};
    EXPECT_FALSE(host.SaveToBytes(&more, &error));
    // The bound is spelled out as 256 here and in the malformed case for too many links, so a
    // change to kMaxLinksPerChannel has to be followed in both messages.
    EXPECT_EQ(error, "channel 0 \"A\" (type " + corvane::GuidToString(kValueType) +
                         ") has 257 links, more than the 256 a channel file may hold for a channel");
    EXPECT_EQ(more, Bytes{1});
}

TEST_F(ChannelFiles, TheWellFormedPairLoads) {
    // The malformed cases above are this file with one thing wrong.
    std::string error;
    ASSERT_TRUE(host.LoadFromBytes(Pair(), &error)) << error;
    ASSERT_EQ(host.Channels().size(), 2u);
    EXPECT_EQ(host.Children(host.Channels()[0]), (std::vector<Kel_Channel*>{host.Channels()[1]}));
}

TEST_F(ChannelFiles, ATruncatedFileFailsAtEveryLength) {
    AddPair();
    Bytes full;
    std::string error;
    ASSERT_TRUE(host.SaveToBytes(&full, &error, {'x', 'y'}));
    const Scene before = Scene::Of(host);
    // Covers lengths 0 to 167 of a 168-byte file. At length 99 the cut falls exactly between the
    // two records (24 + 2 + 73), where only the channel count in the header shows that something
    // is missing.
    for (size_t length = 0; length < full.size(); ++length) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(length));
        error.clear();
        EXPECT_FALSE(host.LoadFromBytes(cut, &error)) << length;
        EXPECT_EQ(error.rfind("byte ", 0), 0u) << length << ": " << error;
    }
    EXPECT_TRUE(Scene::Of(host) == before);
}

TEST_F(ChannelFiles, ChangedBytesAreEitherLoadedOrRefusedNeverMisread) {
    ValueChannel* root = Add(kValueType, "Root", 7);
    ValueChannel* leaf = Add(kLeafType, "Leaf", 8);
    ASSERT_TRUE(host.Link(root, leaf));
    host.Create(kProbeType)->SetChannelName("Probe");
    Bytes good;
    std::string error;
    ASSERT_TRUE(host.SaveToBytes(&good, &error, {'e'}));
    for (size_t offset = 0; offset < good.size(); ++offset) {
        // Flips the lowest bit, the highest bit and then all bits, which gives a small change, a
        // large one and the complement.
        for (const uint8_t flip : {0x01, 0x80, 0xFF}) {
            Bytes bad = good;
            bad[offset] = static_cast<uint8_t>(bad[offset] ^ flip);
            // Taken anew for each attempt, since a changed file that was accepted has replaced the
            // scene. `good` stays the same throughout, so the damage never adds up.
            const Scene before = Scene::Of(host);
            error.clear();
            if (host.LoadFromBytes(bad, &error)) {
                // Whatever was accepted can be saved again.
                Bytes again;
                EXPECT_TRUE(host.SaveToBytes(&again, &error)) << offset << ": " << error;
            } else {
                EXPECT_FALSE(error.empty()) << offset;
                EXPECT_TRUE(Scene::Of(host) == before) << offset;
            }
        }
    }
}

// ---- The committed sample ----------------------------------------------------------

// Root (value 7) linked to Left (a leaf, -5) and Right (a leaf, 1234567);
// Left linked to Plain; application block "frame-rate=25".
const std::string kSamplePath = std::string(SOURCE_DIR) + "/tests/data/golden/host-sample.kel";
const Bytes kSampleExtra = {'f', 'r', 'a', 'm', 'e', '-', 'r', 'a', 't', 'e', '=', '2', '5'};

TEST_F(ChannelFiles, TheCommittedSampleStillLoads) {
    // Setting the variable, even to an empty value, rewrites the sample first. The checks below
    // then run on the file just written, and the load replaces the channels created here, so they
    // are not counted twice.
    if (std::getenv("CORVANE_WRITE_GOLDEN") != nullptr) {
        ValueChannel* root = Add(kValueType, "Root", 7);
        ValueChannel* left = Add(kLeafType, "Left", -5);
        ValueChannel* right = Add(kLeafType, "Right", 1234567);
        Kel_Channel* plain = host.Create(kPlainType);
        plain->SetChannelName("Plain");
        ASSERT_TRUE(host.Link(root, left) && host.Link(root, right) && host.Link(left, plain));
        std::string error;
        ASSERT_TRUE(host.Save(kSamplePath, &error, kSampleExtra)) << error;
    }
    std::string error;
    Bytes extra;
    ASSERT_TRUE(host.Load(kSamplePath, &error, &extra)) << error;
    EXPECT_EQ(extra, kSampleExtra);
    ASSERT_EQ(host.Channels().size(), 4u);
    const std::vector<Kel_Channel*>& channels = host.Channels();
    // In file order, which is the order in which the channels were created.
    const char* names[] = {"Root", "Left", "Right", "Plain"};
    const GUID types[] = {kValueType, kLeafType, kLeafType, kPlainType};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(corvane::ChannelName(*channels[i]), names[i]);
        EXPECT_TRUE(SameGuid(host.TypeOf(channels[i]).typeGuid, types[i]));
    }
    EXPECT_EQ(static_cast<ValueChannel*>(channels[0])->value, 7);
    EXPECT_EQ(static_cast<ValueChannel*>(channels[1])->value, -5);
    EXPECT_EQ(static_cast<ValueChannel*>(channels[2])->value, 1234567);
    EXPECT_EQ(host.Children(channels[0]), (std::vector<Kel_Channel*>{channels[1], channels[2]}));
    EXPECT_EQ(host.Children(channels[1]), (std::vector<Kel_Channel*>{channels[3]}));
    EXPECT_TRUE(host.Children(channels[2]).empty());

    // This build still writes the sample byte for byte.
    Bytes again;
    ASSERT_TRUE(host.SaveToBytes(&again, &error, extra)) << error;
    // Compares with the file on disk, with the loaded application data passed back in, so a change
    // to the format shows here even if saving and loading still agree with each other.
    EXPECT_EQ(again, ReadFile(kSamplePath));
}

}  // namespace
