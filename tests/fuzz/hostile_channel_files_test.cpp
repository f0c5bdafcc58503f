// Hostile channel files, made from a real file that holds one channel of
// every type: cut at every byte, with sizes, tags, links and blocks that lie.
// Each must be refused with a reason (the scene left as it was) or loaded
// as documented, and a loaded one must round-trip and run.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "channel_file.h"
#include "channel_file_check.h"
#include "scratch_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using testing_support::ChannelFile;
using testing_support::FileBlock;

const fuzzing::LibraryFolders kFolders{PLUGIN_DIR, STANDIN_DIR};

// Channel table of the file that EveryTypeHost::AddOneOfEachType saves.
enum Record : size_t { kBody, kVector, kObject, kFloat, kCommand, kInfo, kControlFloat, kControlVector, kRecordCount };

// The real file, written to disk by the host and read back.
const Bytes& RealFile() {
    // Built on first use and shared by all tests in the process. Waiting until then means the host
    // and the scratch folder are made inside a running test, where ADD_FAILURE has a test to
    // report to.
    static const Bytes bytes = [] {
        fuzzing::EveryTypeHost scene(kFolders);
        testing_support::ScratchFolder folder;
        std::string error;
        // The order matters: each step runs only if the one before it succeeded, so nothing is
        // added to a scene that did not come up and nothing is saved from a half-filled one.
        if (!scene.Error().empty() || !scene.AddOneOfEachType() ||
            !scene.Host().Save(folder.File("every-type.kel"), &error)) {
            ADD_FAILURE() << "cannot make the real file: " << scene.Error() << error;
            return Bytes{};
        }
        // The bytes are copied out before the scratch folder goes out of scope.
        return testing_support::ReadBytes(folder.File("every-type.kel"));
    }();
    return bytes;
}

// Parses afresh on each call, so a test may change the result without affecting the next one. The
// record count is checked because the enumerators above are used directly as indexes into the
// records.
ChannelFile Parsed() {
    ChannelFile file;
    EXPECT_TRUE(testing_support::ParseChannelFile(RealFile(), &file));
    EXPECT_EQ(file.records.size(), size_t{kRecordCount});
    return file;
}

// Overwrites four bytes in place, lowest first: 0x00000102 becomes 02 01 00 00. Nothing is
// resized, so offset + 4 must lie within the bytes.
void PutLe32(Bytes* bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The host's channel data of a record, with its link list replaced.
void SetLinks(ChannelFile* file, size_t record, const std::vector<uint32_t>& links) {
    // Relies on the host's data being the record's first block.
    Bytes& data = file->records[record].blocks[0].data;
    // The name's length is at offset 32 and the name itself starts at 36, with the link list
    // straight after it.
    const uint32_t nameLength = testing_support::ReadLe32(&data[32]);
    // Cuts off the old list. With a name of 3 characters 39 bytes remain, and one new link brings
    // the block to 39 + 4 + 4 = 47 bytes.
    data.resize(36 + nameLength);
    testing_support::AppendLe32(data, static_cast<uint32_t>(links.size()));
    for (uint32_t link : links) testing_support::AppendLe32(data, link);
}

// Returns the first block with the tag, as a pointer into the file that holds only until that
// record's blocks are added to or removed.
FileBlock* BlockTagged(ChannelFile* file, size_t record, const std::string& tag) {
    for (FileBlock& block : file->records[record].blocks) {
        if (block.tag == tag) return &block;
    }
    ADD_FAILURE() << "record " << record << " has no block " << tag;
    // A stand-alone empty block lets callers write through the result even after the failure has
    // been recorded, so the test ends with a message and not a crash.
    static FileBlock none;
    return &none;
}

// Replaces the content of one block and writes the file again, so the fault lies in what the block
// says. Tests of false sizes patch the raw bytes instead.
Bytes WithBlockData(size_t record, const std::string& tag, Bytes data) {
    ChannelFile file = Parsed();
    BlockTagged(&file, record, tag)->data = std::move(data);
    return testing_support::WriteChannelFile(file);
}

// The links are indexes into the file's channel table, and they are written unchecked so that a
// test can name a channel that does not exist.
Bytes WithLinks(size_t record, const std::vector<uint32_t>& links) {
    ChannelFile file = Parsed();
    SetLinks(&file, record, links);
    return testing_support::WriteChannelFile(file);
}

// A record with these raw bytes appended to its blocks, its size grown to
// take them.
Bytes WithRecordTail(size_t record, const Bytes& tail) {
    Bytes bytes = RealFile();
    // Records begin after a 24-byte start and the application block, whose size is at offset 20.
    size_t at = 24 + testing_support::ReadLe32(&bytes[20]);
    // Each record has an 8-byte header with its size in the second half. With an empty application
    // block and a first record of size 100, the second record starts at 24 + 8 + 100 = 132.
    for (size_t i = 0; i < record; ++i) at += 8 + testing_support::ReadLe32(&bytes[at + 4]);
    const uint32_t size = testing_support::ReadLe32(&bytes[at + 4]);
    bytes.insert(bytes.begin() + static_cast<long>(at + 8 + size), tail.begin(), tail.end());
    // The size field lies before the insertion point, so its offset still holds. Without the
    // larger size the tail would be read as the start of the next record and not as part of this
    // one.
    PutLe32(&bytes, at + 4, size + static_cast<uint32_t>(tail.size()));
    return bytes;
}

Bytes Le32(uint32_t value) {
    Bytes bytes;
    testing_support::AppendLe32(bytes, value);
    return bytes;
}

// Copies the value's memory as it stands, padding included, so T must be trivially copyable.
template <class T>
Bytes RawOf(const T& value) {
    Bytes bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

// Starts from an ordinary box and applies one change, so a refusal can be put down to that change.
companions::BodyDescription BoxWith(const std::function<void(companions::BodyDescription&)>& change) {
    companions::BodyDescription box = companions::BodyDescription::Box(1, 2, 3, 4);
    change(box);
    return box;
}

// The result has two sides: a refusal is not a problem in itself. The tests want problem to be
// empty whether or not the file loads, and loaded tells which of the two happened.
fuzzing::CheckResult Check(const Bytes& bytes) {
    return fuzzing::CheckChannelFile(bytes.data(), bytes.size(), kFolders);
}

// The baseline for the tests below: if the unchanged file did not load, a refusal of an altered
// one would prove nothing.
TEST(HostileChannelFile, TheRealFileLoadsAndRoundTrips) {
    ASSERT_FALSE(RealFile().empty());
    const fuzzing::CheckResult result = Check(RealFile());
    EXPECT_EQ(result.problem, "");
    EXPECT_TRUE(result.loaded) << result.error;
}

// Covers lengths from 0, the empty file, up to one byte short of the whole.
TEST(HostileChannelFile, CutAtEveryByteIsRefused) {
    const Bytes& full = RealFile();
    for (size_t length = 0; length < full.size(); ++length) {
        const fuzzing::CheckResult result = fuzzing::CheckChannelFile(full.data(), length, kFolders);
        EXPECT_EQ(result.problem, "") << "cut at " << length;
        EXPECT_FALSE(result.loaded) << "cut at " << length;
    }
}

// Every 32-bit size of the framing: the application block's, each record's
// and each block's.
std::vector<size_t> SizeFieldOffsets(const Bytes& bytes) {
    // Walks the framing by the sizes it finds, so it must be given the unaltered file. Take an
    // empty application block and a record at 24 of size 28 holding one block of 20 bytes: the
    // offsets are 20, 28 and 36, and the next record is looked for at 24 + 8 + 28 = 60.
    std::vector<size_t> offsets{20};
    size_t at = 24 + testing_support::ReadLe32(&bytes[20]);
    while (at < bytes.size()) {
        offsets.push_back(at + 4);
        const size_t end = at + 8 + testing_support::ReadLe32(&bytes[at + 4]);
        for (size_t block = at + 8; block < end; block += 8 + testing_support::ReadLe32(&bytes[block + 4])) {
            offsets.push_back(block + 4);
        }
        at = end;
    }
    return offsets;
}

TEST(HostileChannelFile, SizesBeyondTheFileAreRefusedAndZeroSizesHandled) {
    const Bytes& good = RealFile();
    const std::vector<size_t> offsets = SizeFieldOffsets(good);
    // The application block, eight records and at least one block in each give 17 or more fields,
    // so more than 16 shows that the walk reached inside the records.
    ASSERT_GT(offsets.size(), size_t{2 * kRecordCount});
    for (const size_t offset : offsets) {
        // One more than the file's length cannot fit wherever the field stands, and the largest
        // value would wrap round if it were added to an offset in 32 bits.
        for (const uint32_t size : {uint32_t{0}, static_cast<uint32_t>(good.size() + 1), uint32_t{0xFFFFFFFF}}) {
            Bytes bad = good;
            PutLe32(&bad, offset, size);
            const fuzzing::CheckResult result = Check(bad);
            EXPECT_EQ(result.problem, "") << "size " << size << " at " << offset;
            // Whether a zero size still leaves a loadable file depends on the field it is in, so
            // for zero only the absence of a problem is required.
            if (size != 0) {
                EXPECT_FALSE(result.loaded) << "size " << size << " at " << offset;
            }
        }
    }
}

TEST(HostileChannelFile, ChannelCountsThatDisagreeWithTheRecordsAreRefused) {
    // The true count is 8, so this tries none, one too few, one too many and two counts far beyond
    // what the file could hold.
    for (const uint32_t count : {uint32_t{0}, uint32_t{kRecordCount - 1}, uint32_t{kRecordCount + 1}, uint32_t{1} << 20,
                                 uint32_t{0xFFFFFFFF}}) {
        Bytes bad = RealFile();
        // The channel count is at offset 12; the records themselves are left alone.
        PutLe32(&bad, 12, count);
        const fuzzing::CheckResult result = Check(bad);
        EXPECT_EQ(result.problem, "") << count;
        EXPECT_FALSE(result.loaded) << count;
    }
}

TEST(HostileChannelFile, TagsCutShortAreRefused) {
    // A whole header takes 8 bytes, four of tag and four of size. The loop takes the first 1 to 6
    // of these, ending within the tag, right after it or within the size.
    const Bytes header = {'O', 'A', 'O', 'T', 4, 0, 0};
    for (size_t length = 1; length < header.size(); ++length) {
        const Bytes part(header.begin(), header.begin() + static_cast<long>(length));
        // Each fragment is tried in two places: inside a record, where another block would start,
        // and at the end of the file, where another record would.
        for (const Bytes& bad : {WithRecordTail(kCommand, part), [&] {
                                     Bytes bytes = RealFile();
                                     bytes.insert(bytes.end(), part.begin(), part.end());
                                     return bytes;
                                 }()}) {
            const fuzzing::CheckResult result = Check(bad);
            EXPECT_EQ(result.problem, "") << length << " bytes of a block header";
            EXPECT_FALSE(result.loaded) << length << " bytes of a block header";
        }
    }
}

// The bytes come from a function and not from a stored vector because the table is built before
// any test runs, while making them needs the real file and may record failures.
struct Mutation {
    const char* name;
    std::function<Bytes()> make;
    bool loads;
};

const Mutation kMutations[] = {
    // Selection blocks of the wrong size are passed over (the number keeps
    // the constructor's 0); only the 4 bytes of an exact block are copied.
    {"CommandBlockOf0Bytes", [] { return WithBlockData(kCommand, "OAOT", {}); }, true},
    {"CommandBlockOf3Bytes", [] { return WithBlockData(kCommand, "OAOT", Bytes(3, 0x7F)); }, true},
    {"CommandBlockOf5Bytes", [] { return WithBlockData(kCommand, "OAOT", Bytes(5, 0x7F)); }, true},
    {"CommandBlockOf1MiB", [] { return WithBlockData(kCommand, "OAOT", Bytes(1 << 20, 0x7F)); }, true},
    {"InfoBlockOf0Bytes", [] { return WithBlockData(kInfo, "NAOT", {}); }, true},
    {"InfoBlockOf3Bytes", [] { return WithBlockData(kInfo, "NAOT", Bytes(3, 0x7F)); }, true},
    {"InfoBlockOf5Bytes", [] { return WithBlockData(kInfo, "NAOT", Bytes(5, 0x7F)); }, true},
    {"InfoBlockOf1MiB", [] { return WithBlockData(kInfo, "NAOT", Bytes(1 << 20, 0x7F)); }, true},
    {"CommandNumberMinimum", [] { return WithBlockData(kCommand, "OAOT", Le32(0x80000000)); }, true},
    {"InfoNumberMinusOne", [] { return WithBlockData(kInfo, "NAOT", Le32(0xFFFFFFFF)); }, true},
    {"EveryCommandNumberIsTheElementCommand", [] { return WithBlockData(kCommand, "OAOT", Le32(13)); }, true},
    {"InfoReadsAPointSpeed", [] { return WithBlockData(kInfo, "NAOT", Le32(8)); }, true},
    // Children outside the file, at themselves, or round in a cycle.
    {"LinkPastTheLastChannel", [] { return WithLinks(kCommand, {kRecordCount}); }, false},
    {"LinkToTheLargestIndex", [] { return WithLinks(kCommand, {0xFFFFFFFF}); }, false},
    {"LinkToItself", [] { return WithLinks(kCommand, {kCommand}); }, false},
    {"LinksInACycle",
     [] {
         // Only the body's list is replaced; the command keeps the links it was saved with.
         ChannelFile file = Parsed();
         SetLinks(&file, kBody, {kCommand});
         return testing_support::WriteChannelFile(file);
     },
     false},
    // As many links as a channel may have, to one child, load; one more
    // is refused.
    {"ManyLinksToOneChild",
     [] { return WithLinks(kCommand, std::vector<uint32_t>(corvane::kMaxLinksPerChannel, kVector)); }, true},
    {"OneLinkTooMany",
     [] { return WithLinks(kCommand, std::vector<uint32_t>(corvane::kMaxLinksPerChannel + 1, kVector)); }, false},
    {"CommandLinkedToEveryOtherType",
     [] {
         // Lists every record but the command itself, since a link to itself is refused.
         return WithLinks(kCommand, {kBody, kVector, kObject, kFloat, kInfo, kControlFloat, kControlVector});
     },
     true},
    // The host's channel data that lies about itself.
    {"NameWithANul",
     [] {
         ChannelFile file = Parsed();
         // Offset 36 is the name's first character. The length at 32 stays as it was, so the nul
         // falls inside the stated name; this needs the body to have a name of at least one
         // character.
         file.records[kBody].blocks[0].data[36] = 0;
         return testing_support::WriteChannelFile(file);
     },
     false},
    {"UnknownType",
     [] {
         ChannelFile file = Parsed();
         // Flipping all eight bits makes the byte differ from whatever was there.
         file.records[kVector].blocks[0].data[0] ^= 0xFF;
         return testing_support::WriteChannelFile(file);
     },
     false},
    {"SelectionBlockBeforeTheHostsData",
     [] {
         ChannelFile file = Parsed();
         // The host's data must come first in a record, so exchanging the two blocks is enough for
         // a refusal although both are intact.
         std::swap(file.records[kCommand].blocks[0], file.records[kCommand].blocks[1]);
         return testing_support::WriteChannelFile(file);
     },
     false},
    {"SelectionBlockTwice",
     [] {
         ChannelFile file = Parsed();
         // The second block follows the saved one. Only loading is required here; which number the
         // command ends up with is not checked.
         file.records[kCommand].blocks.push_back(FileBlock{"OAOT", Le32(7)});
         return testing_support::WriteChannelFile(file);
     },
     true},
    // The companions' and the float channel's own blocks.
    {"BodyAtNaN", [] { return WithBlockData(kBody, "BODY", RawOf(BoxWith([](auto& b) { b.position[0] = NAN; }))); },
     false},
    {"BodyOfNoSize", [] { return WithBlockData(kBody, "BODY", RawOf(BoxWith([](auto& b) { b.size[1] = 0; }))); },
     false},
    {"BodyOfUnknownShape",
     [] { return WithBlockData(kBody, "BODY", RawOf(BoxWith([](auto& b) { b.shape = companions::BodyShape(7); }))); },
     false},
    {"BodyBlockCutShort", [] { return WithBlockData(kBody, "BODY", Bytes(151, 0)); }, false},
    {"VectorOfNaNAndInfinity",
     [] {
         // Unlike a body's position, a vector's components may be NaN or infinite, so this loads
         // and the round trip has to keep them.
         const Vector v{NAN, INFINITY, -INFINITY};
         return WithBlockData(kVector, "VECV", RawOf(v));
     },
     true},
    {"VectorOfTheLargestFloats",
     [] {
         // These are the largest finite floats of either sign, so arithmetic on them while the
         // scene runs can easily overflow to infinity.
         const Vector v{3.4028235e38f, -3.4028235e38f, 3.4028235e38f};
         return WithBlockData(kVector, "VECV", RawOf(v));
     },
     true},
    {"ObjectHandleMinimum", [] { return WithBlockData(kObject, "OBJH", Le32(0x80000000)); }, true},
    {"FloatDefaultSettingNeitherTrueNorFalse",
     [] {
         Bytes data(12, 0);
         // The block has its proper 12 bytes, so the refusal comes from the setting at offset 8,
         // which is neither 0 nor 1.
         data[8] = 2;
         return WithBlockData(kFloat, "FLTV", data);
     },
     false},
    // The control channels' blocks: two terms are 48 bytes, three
    // components 24; values their setters refuse fail the load.
    {"ControlFloatBlockCutShort", [] { return WithBlockData(kControlFloat, "CTLF", Bytes(40, 0)); }, false},
    {"ControlFloatOfNaNBias",
     [] {
         ChannelFile file = Parsed();
         Bytes& data = BlockTagged(&file, kControlFloat, "CTLF")->data;
         const double nan = NAN;
         // Patches the bias within the saved block, leaving its size and other values as they
         // were. It is copied bytewise because the data is a plain byte vector, not an array of
         // doubles.
         std::memcpy(&data[8], &nan, sizeof nan);
         return testing_support::WriteChannelFile(file);
     },
     false},
    {"ControlFloatOfSeventeenTerms",
     [] {
         // The size agrees with the count: 32 + 8 * 17 = 168 bytes, just as two terms take 32 + 16
         // = 48. The refusal is therefore for the number of terms, not for a wrong length.
         Bytes data(32 + 8 * 17, 0);
         data[0] = 17;
         return WithBlockData(kControlFloat, "CTLF", data);
     },
     false},
    {"ControlVectorOfOperandSixteen",
     [] {
         ChannelFile file = Parsed();
         Bytes& data = BlockTagged(&file, kControlVector, "CTLV")->data;
         // Each of the three components takes 8 of the block's 24 bytes, so the third one starts
         // at 16.
         data[16] = 16;  // z's source
         return testing_support::WriteChannelFile(file);
     },
     false},
    {"ControlVectorWithoutItsFloat", [] { return WithLinks(kControlVector, {}); }, true},
};

// GoogleTest finds this by argument lookup and prints the name; without it a failing case would be
// shown as raw bytes.
void PrintTo(const Mutation& mutation, std::ostream* out) { *out << mutation.name; }

class HostileMutation : public ::testing::TestWithParam<Mutation> {};

TEST_P(HostileMutation, IsLoadedOrRefusedAsDocumented) {
    // The altered file is built here, within the running test, so a failure to make or parse the
    // real file is reported against this case.
    const fuzzing::CheckResult result = Check(GetParam().make());
    EXPECT_EQ(result.problem, "");
    EXPECT_EQ(result.loaded, GetParam().loads) << result.error;
    if (!result.loaded) {
        // Searching backwards from position 0 can match only at the very start, so this requires
        // the reason to begin with "byte ".
        EXPECT_EQ(result.error.rfind("byte ", 0), 0u) << result.error;
    }
}

// The names become part of the test names, so each must be unique and contain only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(RealFile, HostileMutation, ::testing::ValuesIn(kMutations),
                         [](const ::testing::TestParamInfo<Mutation>& info) { return std::string(info.param.name); });

}  // namespace
