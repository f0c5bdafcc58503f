// Channel files: the saver and loader that channels write and read their
// blocks through, and the host's whole-file save and load.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "corvane_internal.h"
#include "file_io.h"

using Call = corvane::JournalEntry::Call;
namespace file = corvane::file;

// ---- Framing helpers -------------------------------------------------------

void file::AppendGuid(std::vector<uint8_t>* out, const GUID& guid) {
    AppendU32(out, guid.Data1);
    // Data2 and Data3 go out low byte first by hand, so the file does not depend on the machine's
    // byte order: a Data2 of 0x1234 is written as 34 12. ReadGuid undoes exactly this, so the two
    // must change together.
    out->push_back(static_cast<uint8_t>(guid.Data2));
    out->push_back(static_cast<uint8_t>(guid.Data2 >> 8));
    out->push_back(static_cast<uint8_t>(guid.Data3));
    out->push_back(static_cast<uint8_t>(guid.Data3 >> 8));
    AppendBytes(out, guid.Data4, sizeof guid.Data4);
}

// Reads 16 bytes from p without a check of its own. Callers make sure that many are there, as
// FrameBlocks does before it peeks at a record's type.
GUID file::ReadGuid(const uint8_t* p) {
    GUID guid;
    guid.Data1 = ReadU32(p);
    guid.Data2 = static_cast<uint16_t>(p[4] | p[5] << 8);
    guid.Data3 = static_cast<uint16_t>(p[6] | p[7] << 8);
    std::memcpy(guid.Data4, p + 8, sizeof guid.Data4);
    return guid;
}

// Makes a tag from a file fit for an error message. The four bytes may hold anything, so
// unprintable ones, quotes and backslashes become hex escapes: the bytes 43 48 00 4E come out as
// "CH\x00N". Four bytes must be readable at the pointer; no NUL is looked for.
std::string file::TagText(const void* tag) {
    const uint8_t* bytes = static_cast<const uint8_t*>(tag);
    std::string text = "\"";
    for (int i = 0; i < 4; ++i) {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F && bytes[i] != '"' && bytes[i] != '\\') {
            text += static_cast<char>(bytes[i]);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", bytes[i]);
            text += escaped;
        }
    }
    return text + "\"";
}

namespace {

std::string At(size_t offset) { return "byte " + std::to_string(offset) + ": "; }

// A tag given as a C string: at most `limit` characters, never past its NUL.
std::string TagArgument(const char* tag, size_t limit) {
    // A null tag becomes an empty string, so the journal can record the call before the caller
    // turns the null down.
    if (tag == nullptr) return {};
    size_t length = 0;
    while (length < limit && tag[length] != '\0') ++length;
    return std::string(tag, length);
}

}  // namespace

// Checks everything before it writes to out, so a refused block leaves *out as it was. The layout
// is the type at 0, the base type at 16, the name's length at 32, the name at 36, then the link
// count and four bytes a link. With a 5-byte name the count lies at 41 and the links start at 45.
// fileOffset only serves the messages, and error must not be null.
bool file::ParseHostBlock(const uint8_t* data, size_t size, size_t fileOffset, HostBlock* out, std::string* error) {
    if (size < kHostBlockFixed) {
        *error = At(fileOffset) + "the host's channel data has " + std::to_string(size) + " bytes, fewer than the " +
                 std::to_string(kHostBlockFixed) + " it always holds";
        return false;
    }
    const uint32_t nameLength = ReadU32(data + 32);
    // The size check above keeps this subtraction from wrapping. Adding to nameLength instead
    // would bring a sum that has to be checked for overflow.
    if (nameLength > size - kHostBlockFixed) {
        *error = At(fileOffset + 32) + "the channel name of " + std::to_string(nameLength) +
                 " bytes runs past the end of the host's channel data";
        return false;
    }
    const uint8_t* name = data + 36;
    // An empty name passes, since a search over zero bytes finds nothing.
    if (std::memchr(name, 0, nameLength) != nullptr) {
        *error = At(fileOffset + 36) + "the channel name holds a NUL byte";
        return false;
    }
    const size_t countOffset = 36 + static_cast<size_t>(nameLength);
    const uint32_t linkCount = ReadU32(data + countOffset);
    const size_t left = size - kHostBlockFixed - nameLength;
    if (linkCount > corvane::kMaxLinksPerChannel) {
        *error = At(fileOffset + countOffset) + "the channel has " + std::to_string(linkCount) +
                 " links, more than the " + std::to_string(corvane::kMaxLinksPerChannel) + " a channel may have";
        return false;
    }
    // The links must fill the rest of the block exactly: 12 bytes left call for a count of 3, and
    // 13 bytes match no count at all. This also ties the resize below to bytes that are really
    // there.
    if (left % 4 != 0 || linkCount != left / 4) {
        *error = At(fileOffset + countOffset) + "the link count " + std::to_string(linkCount) + " does not match the " +
                 std::to_string(left) + " bytes of links that follow";
        return false;
    }
    out->type = ReadGuid(data);
    out->baseType = ReadGuid(data + 16);
    out->name.assign(reinterpret_cast<const char*>(name), nameLength);
    out->links.resize(linkCount);
    for (uint32_t i = 0; i < linkCount; ++i) out->links[i] = ReadU32(data + countOffset + 4 + 4 * size_t{i});
    return true;
}

// ---- KelFileSaver ----------------------------------------------------------

void KelFileSaverState::Finish() {
    // Closes the block in progress. SaveTag calls this when the next block starts, and SaveToBytes
    // once the channel is done, because the last block has no tag after it to close it.
    if (phase == Phase::Size) Fail("block \"" + tag + "\" got a tag but no size");
    // Only a shortfall can show up here, since SaveDataToFile turns away anything beyond the
    // declared size. A block declared as 12 bytes that got 8 fails; one declared as 0 is complete
    // without any data call.
    if (phase == Phase::Data && written != declared) {
        Fail("block \"" + tag + "\" was declared " + std::to_string(declared) + " bytes but got " +
             std::to_string(written));
    }
    phase = Phase::Tag;
}

// First step of the order that each block follows: tag, size, data. The phase field holds the step
// that is due, and a call out of turn fails the saver. From then on the save calls return 0 and
// add nothing to the record, so a channel that ignores the result still cannot produce a file.
int KelFileSaver::SaveTag(const char* tag) {
    KelFileSaverState* s = m_State;
    if (s == nullptr) return 0;
    const std::string text = TagArgument(tag, 16);
    // Recorded before the failure test, so the journal also shows calls that are refused. The
    // other save calls keep the same order.
    if (s->host != nullptr && s->host->journalling) s->host->Record(Call::SaveTag, s->channel, GUID_Null, 0, text);
    if (s->failed) return 0;
    if (tag == nullptr) {
        s->Fail("SaveTag was given no tag");
        return 0;
    }
    // Caught here and not left to Finish, so that the message can name both the new tag and the
    // one that got no size.
    if (s->phase == KelFileSaverState::Phase::Size) {
        s->Fail("tag \"" + text + "\" follows the tag of block \"" + s->tag + "\", which got no size");
        return 0;
    }
    s->Finish();
    if (s->failed) return 0;
    // Asking for up to five characters tells a tag of four from a longer one: "ABCDE" gives 5 and
    // "ABC" gives 3. The tag therefore has to be a NUL-terminated string, unlike the one
    // GetInfoIfTag takes.
    if (TagArgument(tag, 5).size() != 4) {
        s->Fail("tag \"" + text + "\" is not four characters");
        return 0;
    }
    s->tag.assign(tag, 4);
    file::AppendBytes(&s->record, tag, 4);
    s->phase = KelFileSaverState::Phase::Size;
    return 1;
}

int KelFileSaver::SaveBlockSize(unsigned long size) {
    KelFileSaverState* s = m_State;
    if (s == nullptr) return 0;
    if (s->host != nullptr && s->host->journalling) {
        s->host->Record(Call::SaveBlockSize, s->channel, GUID_Null, static_cast<int64_t>(size), s->tag);
    }
    if (s->failed) return 0;
    if (s->phase != KelFileSaverState::Phase::Size) {
        s->Fail("a block size of " + std::to_string(size) + " came without a tag before it");
        return 0;
    }
    // Leaves room for the block's header, so that header and data together still fit in 32 bits.
    // With the 8-byte header the largest size accepted is 4294967287. The test matters where
    // unsigned long has 64 bits, as the cast below would otherwise drop the upper half.
    if (size > UINT32_MAX - file::kBlockHeaderSize) {
        s->Fail("block \"" + s->tag + "\" declares " + std::to_string(size) + " bytes, more than a block can hold");
        return 0;
    }
    // Taken before the append, so it is the offset of the size field itself within the record.
    s->sizeField = s->record.size();
    file::AppendU32(&s->record, static_cast<uint32_t>(size));
    s->declared = size;
    s->written = 0;
    s->phase = KelFileSaverState::Phase::Data;
    return 1;
}

// A block's data may come in several pieces. For a block declared as 12 bytes, calls of 8 and 4
// complete it; a further byte is reported as data without a tag, while 8 and then 5 is reported as
// 13 bytes where 12 were declared.
int KelFileSaver::SaveDataToFile(const void* data, unsigned long length) {
    KelFileSaverState* s = m_State;
    if (s == nullptr) return 0;
    if (s->host != nullptr && s->host->journalling) {
        s->host->Record(Call::SaveDataToFile, s->channel, GUID_Null, static_cast<int64_t>(length), s->tag);
    }
    if (s->failed) return 0;
    if (s->phase != KelFileSaverState::Phase::Data) {
        s->Fail(std::to_string(length) + " bytes of data came before any tag and size");
        return 0;
    }
    // Told apart from the overrun below because the likely mistake differs: here the block was
    // already full, so the channel left out the next tag and size. A call with zero bytes is let
    // through.
    if (length != 0 && s->written == s->declared) {
        s->Fail(std::to_string(length) + " bytes of data came without a tag and size of their own, after block \"" +
                s->tag + "\" was complete");
        return 0;
    }
    // written never exceeds declared, so the difference cannot wrap, whatever length the caller
    // passes.
    if (length > s->declared - s->written) {
        s->Fail("block \"" + s->tag + "\" was declared " + std::to_string(s->declared) + " bytes but got " +
                std::to_string(s->written + length));
        return 0;
    }
    // A null pointer is accepted together with a length of zero, and the append below is skipped
    // for it.
    if (data == nullptr && length != 0) {
        s->Fail("block \"" + s->tag + "\" got a null data pointer");
        return 0;
    }
    if (length != 0) file::AppendBytes(&s->record, data, length);
    s->written += length;
    return 1;
}

// ---- KelFileLoader ---------------------------------------------------------

bool KelFileLoader::GetInfoIfTag(char* tag) {
    // Only looks: the position stays where it is, so a channel can try one tag after another
    // against the same block. CopyTagDataToPointer is what moves on to the next block.
    KelFileLoaderState* s = m_State;
    if (s == nullptr) return false;
    const uint8_t* at = nullptr;
    uint32_t size = 0;
    bool matches = false;
    if (tag != nullptr && s->AtBlock(&at, &size)) {
        // Four bytes at most, and none past a NUL: the caller's text may be
        // a shorter string or a bare array of four characters.
        matches = true;
        for (int i = 0; i < 4; ++i) {
            // The NUL test comes first so that reading stops at the end of a short string. It also
            // means that a block whose tag contains a zero byte matches no text.
            if (tag[i] == '\0' || static_cast<uint8_t>(tag[i]) != at[i]) {
                matches = false;
                break;
            }
        }
    }
    if (s->host != nullptr && s->host->journalling) {
        s->host->Record(Call::GetInfoIfTag, s->channel, GUID_Null, matches ? 1 : 0, TagArgument(tag, 4));
    }
    return matches;
}

void KelFileLoader::CopyTagDataToPointer(void* destination) {
    // Copies the current block whole and steps past it. No length is passed in, so the destination
    // must have room for the full block; TagDataSize tells how much that is and has to be asked
    // first, because afterwards the next block is the current one.
    KelFileLoaderState* s = m_State;
    if (s == nullptr) return;
    const uint8_t* at = nullptr;
    uint32_t size = 0;
    uint32_t copied = 0;
    std::string tag;
    // When there is no block at hand nothing is copied or moved, and the journal gets a count of 0
    // with an empty tag.
    if (s->AtBlock(&at, &size)) {
        tag = std::string(reinterpret_cast<const char*>(at), 4);
        // Without somewhere to copy to, the block stays at hand.
        if (destination != nullptr || size == 0) {
            // An empty block may come with a null destination, which must not reach memcpy. The
            // block is still stepped over, or the loader would stay on it.
            if (size != 0) std::memcpy(destination, at + file::kBlockHeaderSize, size);
            copied = size;
            s->position += file::kBlockHeaderSize + size;
        }
    }
    if (s->host != nullptr && s->host->journalling) {
        s->host->Record(Call::CopyTagDataToPointer, s->channel, GUID_Null, copied, tag);
    }
}

// Leaves the position alone, like GetInfoIfTag. The result is 0 for an empty block as well as for
// no block at all, so the size alone does not tell a caller that the data has ended.
unsigned long corvane::TagDataSize(KelFileLoader& loader) {
    KelFileLoaderState* s = loader.m_State;
    if (s == nullptr) return 0;
    const uint8_t* at = nullptr;
    uint32_t size = 0;
    std::string tag;
    if (s->AtBlock(&at, &size)) {
        tag = std::string(reinterpret_cast<const char*>(at), 4);
    } else {
        // Set again so that the answer is 0 whatever AtBlock left in the variable.
        size = 0;
    }
    if (s->host != nullptr && s->host->journalling) {
        s->host->Record(Call::GetTagDataSize, s->channel, GUID_Null, size, tag);
    }
    return size;
}

// The same query under the symbol of `unsigned long
// KelFileLoader::GetTagDataSize()`, the member some hosts' loaders have.
// Plug-ins look it up at run time; the declared interface lacks it, so it
// is defined here by its symbol rather than as a member.
extern "C++" CORVANE_API unsigned long KelFileLoaderGetTagDataSize(KelFileLoader* loader) __asm__(
    "_ZN13KelFileLoader14GetTagDataSizeEv");
// A member function without parameters receives its object as a hidden first argument. A plain
// function that takes the loader pointer can therefore stand in for it on platforms whose C++
// calling convention passes both alike. The mangled name must match the member's signature to the
// letter, or the lookup finds nothing.
unsigned long KelFileLoaderGetTagDataSize(KelFileLoader* loader) { return corvane::TagDataSize(*loader); }

// ---- Whole files -----------------------------------------------------------

namespace corvane {
namespace {

// Messages quote at most this much of a channel's name, which may be long.
constexpr size_t kQuotedName = 64;

// Builds the text that save errors start with, such as: channel 2 "Eyes" (type ...). The index
// counts from 0 in the host's channel order, and the name part is left out when it is empty.
std::string Describe(size_t index, const Kel_Channel* channel) {
    std::string text = "channel " + std::to_string(index);
    const std::string name = corvane::ChannelName(*channel);
    if (!name.empty()) {
        text += " \"" + name.substr(0, kQuotedName) + "\"";
        if (name.size() > kQuotedName) text += " (cut after " + std::to_string(kQuotedName) + " bytes)";
    }
    return text + " (type " + GuidToString(channel->m_State->type) + ")";
}

// Returns false in every case, so a caller can set the message and leave in one statement. A null
// error is allowed and drops the text.
bool Failure(std::string* error, const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
}

// Destroys the channels of a load that did not complete.
struct StagedChannels {
    std::vector<Kel_Channel*> channels;
    bool kept = false;
    ~StagedChannels() {
        if (kept) return;
        // The newest channel goes first, the reverse of the order in which MakeChannels made them.
        for (auto it = channels.rbegin(); it != channels.rend(); ++it) delete *it;
    }
};

// One channel record of a file, checked before any channel is made.
struct RecordView {
    size_t offset;        // of the record's "CHAN" tag
    size_t blocksOffset;  // of its first block
    size_t size;          // of its blocks
    GUID type;            // peeked from the host's channel data
};

}  // namespace

// Everything is gathered in a local buffer and swapped into *out at the very end, so a failure at
// any channel leaves the caller's buffer unchanged.
bool Host::SaveToBytes(std::vector<uint8_t>* out, std::string* error, const std::vector<uint8_t>& extra) {
    Impl& h = *impl_;
    if (out == nullptr) return Failure(error, "no output buffer");
    if (h.channels.size() > file::kMaxChannels) {
        return Failure(error, std::to_string(h.channels.size()) + " channels are more than a file may hold (" +
                                  std::to_string(file::kMaxChannels) + ")");
    }
    if (extra.size() > file::kMaxFileSize) {
        return Failure(error, "the application block of " + std::to_string(extra.size()) + " bytes is too large");
    }
    // Maps each channel to its place in the file, where a link is stored as the number of the
    // linked channel's record. The numbers hold only if the loop below writes the channels in this
    // same order.
    std::unordered_map<const Kel_Channel*, uint32_t> tableIndex;
    for (size_t i = 0; i < h.channels.size(); ++i) tableIndex.emplace(h.channels[i], static_cast<uint32_t>(i));

    std::vector<uint8_t> bytes;
    file::AppendBytes(&bytes, file::kMagic, sizeof file::kMagic);
    file::AppendU32(&bytes, file::kVersion);
    file::AppendU32(&bytes, static_cast<uint32_t>(h.channels.size()));
    // The application block is written even when it is empty, because ReadHeader insists on its
    // tag at byte 16 and its size at byte 20.
    file::AppendBytes(&bytes, file::kExtraTag, 4);
    file::AppendU32(&bytes, static_cast<uint32_t>(extra.size()));
    file::AppendBytes(&bytes, extra.data(), extra.size());

    for (size_t i = 0; i < h.channels.size(); ++i) {
        Kel_Channel* channel = h.channels[i];
        // A file the loader would refuse is never written.
        if (channel->m_State->links.size() > kMaxLinksPerChannel) {
            return Failure(error, Describe(i, channel) + " has " + std::to_string(channel->m_State->links.size()) +
                                      " links, more than the " + std::to_string(kMaxLinksPerChannel) +
                                      " a channel file may hold for a channel");
        }
        // A new state for each channel, so an unfinished block or an error cannot carry over into
        // the next record. The saver keeps a pointer to it, so the state has to outlive the
        // SaveChannel call.
        KelFileSaverState state;
        state.host = &h;
        state.channel = channel;
        state.tableIndex = &tableIndex;
        KelFileSaver saver{&state};
        const bool saved = channel->SaveChannel(saver);
        // Must come before the failure test below: a last block that is cut short, or a tag with
        // no size, is noticed only here.
        state.Finish();
        const std::string reason = state.error.empty() ? "" : ": " + state.error;
        if (!saved) return Failure(error, Describe(i, channel) + " did not save" + reason);
        // Checked separately from the channel's own answer, since SaveChannel may return true
        // although one of its save calls returned 0.
        if (state.failed) return Failure(error, Describe(i, channel) + " saved a malformed block" + reason);
        // The loader learns a channel's type from this block before it can make the channel, so
        // the block has to come first. The size test keeps memcmp within the record.
        if (state.record.size() < file::kBlockHeaderSize ||
            std::memcmp(state.record.data(), file::kHostBlockTag, 4) != 0) {
            return Failure(error, Describe(i, channel) + " did not save the host's channel data first");
        }
        // The first test protects the 32-bit length field of the record. The 8 in the second is
        // the record's own header, a tag and a size.
        if (state.record.size() > UINT32_MAX || bytes.size() + 8 + state.record.size() > file::kMaxFileSize) {
            return Failure(error, Describe(i, channel) + " makes the file larger than a file may be");
        }
        file::AppendBytes(&bytes, file::kChannelTag, 4);
        file::AppendU32(&bytes, static_cast<uint32_t>(state.record.size()));
        file::AppendBytes(&bytes, state.record.data(), state.record.size());
    }
    out->swap(bytes);
    return true;
}

// ---- Loading, step by step: framing, channels, links, commit ---------------

namespace {

bool FailAt(std::string* error, size_t offset, const std::string& what) { return Failure(error, At(offset) + what); }

std::string Which(uint32_t record) { return "channel record " + std::to_string(record) + ": "; }

// Where the parts of a file lie, found before any channel is made.
struct Framing {
    uint32_t extraSize = 0;
    std::vector<RecordView> records;
};

// The header: magic number, version, channel count and application block.
bool ReadHeader(const uint8_t* p, size_t n, uint32_t* count, uint32_t* extraSize, std::string* error) {
    // Each field is read only after the length check that covers it, and a file that ends early is
    // reported at its own end: 10 bytes with the right magic number give "byte 10: the file ends
    // inside the format version". An empty file may come with a null p, which the length half of
    // the magic test keeps from being read.
    if (n > file::kMaxFileSize) {
        return FailAt(error, 0,
                      "the file has " + std::to_string(n) + " bytes, more than the " +
                          std::to_string(file::kMaxFileSize) + " a channel file may have");
    }
    if (n < sizeof file::kMagic || std::memcmp(p, file::kMagic, sizeof file::kMagic) != 0) {
        return FailAt(error, 0, "not a channel file (the magic number is missing)");
    }
    if (n < 12) return FailAt(error, n, "the file ends inside the format version");
    const uint32_t version = file::ReadU32(p + 8);
    if (version != file::kVersion) {
        return FailAt(error, 8,
                      "format version " + std::to_string(version) + " is not known (this host reads version " +
                          std::to_string(file::kVersion) + ")");
    }
    if (n < 16) return FailAt(error, n, "the file ends inside the channel count");
    *count = file::ReadU32(p + 12);
    if (*count > file::kMaxChannels) {
        return FailAt(error, 12,
                      "the channel count " + std::to_string(*count) + " is more than a file may hold (" +
                          std::to_string(file::kMaxChannels) + ")");
    }
    if (n < file::kHeaderSize) return FailAt(error, n, "the file ends inside the application block's header");
    if (std::memcmp(p + 16, file::kExtraTag, 4) != 0) {
        return FailAt(error, 16, "expected the application block \"XTRA\", found " + file::TagText(p + 16));
    }
    *extraSize = file::ReadU32(p + 20);
    // n is at least kHeaderSize by now, so the subtraction cannot wrap. ReadFraming relies on this
    // test when it adds extraSize to find the first record.
    if (*extraSize > n - file::kHeaderSize) {
        return FailAt(error, 20,
                      "the application block of " + std::to_string(*extraSize) + " bytes runs past the end of the " +
                          "file (" + std::to_string(n - file::kHeaderSize) + " bytes left)");
    }
    return true;
}

// One record's blocks: each within the record, the first the host's channel
// data, from which the record's type is peeked.
bool FrameBlocks(const uint8_t* p, uint32_t index, RecordView* record, std::string* error) {
    // Steps from header to header until the record is used up. In a record of 60 bytes, a first
    // block with 40 bytes of data takes at to 48, and a second with 4 bytes takes it to 60, which
    // ends the loop.
    const std::string which = Which(index);
    const uint8_t* blocks = p + record->blocksOffset;
    const size_t size = record->size;
    if (size == 0)
        return FailAt(error, record->blocksOffset, which + "it is empty: the host's channel data is missing");
    size_t at = 0;
    while (at < size) {
        const size_t offset = record->blocksOffset + at;
        // Catches 1 to 7 leftover bytes, which are too few for a header. It also keeps the
        // subtraction in the next size test from wrapping.
        if (size - at < file::kBlockHeaderSize) {
            return FailAt(error, offset, which + "a block header is cut short by the end of the record");
        }
        const uint32_t blockSize = file::ReadU32(blocks + at + 4);
        if (blockSize > size - at - file::kBlockHeaderSize) {
            return FailAt(error, offset + 4,
                          which + "block " + file::TagText(blocks + at) + " of " + std::to_string(blockSize) +
                              " bytes runs past the end of the record");
        }
        // Only the first block's tag matters here. Later blocks may carry any tag, as their
        // meaning is up to the channel that reads them.
        if (at == 0) {
            if (std::memcmp(blocks, file::kHostBlockTag, 4) != 0) {
                return FailAt(error, offset,
                              which + "it starts with block " + file::TagText(blocks) +
                                  ", not with the host's channel data \"KCHN\", so its type is unknown");
            }
            if (blockSize < sizeof(GUID)) {
                return FailAt(error, offset + 4,
                              which + "the host's channel data of " + std::to_string(blockSize) +
                                  " bytes is too short to name the channel's type");
            }
            record->type = file::ReadGuid(blocks + file::kBlockHeaderSize);
        }
        // Moves on by at least the header, so blocks without data cannot stall the loop. The size
        // test above keeps at from passing size, so a good record ends exactly at its last block.
        at += file::kBlockHeaderSize + blockSize;
    }
    return true;
}

// The header and the framing of every record and block. The host only peeks
// at the type in each record's first block; the rest of that block is the
// channel's base part to read and check.
bool ReadFraming(const uint8_t* p, size_t n, Framing* out, std::string* error) {
    uint32_t count = 0;
    if (!ReadHeader(p, n, &count, &out->extraSize, error)) return false;
    // Never beyond n, because ReadHeader has checked extraSize against the bytes left. The loop
    // keeps this true for each record, and the n - position differences depend on it.
    size_t position = file::kHeaderSize + out->extraSize;
    // Every record takes at least its 8-byte header: a count that cannot fit
    // is refused before anything is allocated for it.
    if (count > (n - position) / file::kBlockHeaderSize) {
        return FailAt(error, 12,
                      "the channel count " + std::to_string(count) + " cannot fit in the " +
                          std::to_string(n - position) + " bytes after the header");
    }
    // Grown as records prove good, each at least kMinRecordSize bytes of the
    // file: what a false count costs is bounded by the bytes really there.
    out->records.reserve(std::min<size_t>(count, (n - position) / file::kMinRecordSize));
    for (uint32_t i = 0; i < count; ++i) {
        // The reference is good for this round only: the next emplace_back may move the vector's
        // elements.
        RecordView& record = out->records.emplace_back();
        const std::string which = Which(i);
        record.offset = position;
        if (n - position < file::kBlockHeaderSize) {
            return FailAt(error, position, which + "the file ends inside its header");
        }
        if (std::memcmp(p + position, file::kChannelTag, 4) != 0) {
            return FailAt(error, position, which + "expected the tag \"CHAN\", found " + file::TagText(p + position));
        }
        const uint32_t size = file::ReadU32(p + position + 4);
        const size_t left = n - position - file::kBlockHeaderSize;
        // The stored size leaves out the record's own 8-byte header, which is why left leaves it
        // out too.
        if (size > left) {
            return FailAt(error, position + 4,
                          which + "its " + std::to_string(size) + " bytes run past the end of the file (" +
                              std::to_string(left) + " bytes left)");
        }
        record.blocksOffset = position + file::kBlockHeaderSize;
        record.size = size;
        if (!FrameBlocks(p, i, &record, error)) return false;
        position = record.blocksOffset + size;
    }
    // The records have to account for the whole file, so bytes after the last one are an error and
    // are not skipped.
    if (position != n) {
        return FailAt(error, position, std::to_string(n - position) + " bytes follow the last channel record");
    }
    return true;
}

// Each record's channel made and loaded from its blocks, as a new set beside
// the host's scene.
bool MakeChannels(Host::Impl& h, const uint8_t* p, const Framing& framing, StagedChannels* staged, std::string* error,
                  bool* pluginFault) {
    // With the room set aside first, push_back below does not have to allocate, so it cannot throw
    // between making a channel and handing it to staged, which would leak the channel.
    staged->channels.reserve(framing.records.size());
    for (uint32_t i = 0; i < framing.records.size(); ++i) {
        const RecordView& record = framing.records[i];
        std::string why;
        bool pluginFailed = false;
        // A null result has two meanings. If pluginFailed is set, the message carries no byte
        // offset and the caller is told through pluginFault; otherwise the error is placed at the
        // record in the file.
        Kel_Channel* channel = h.Make(record.type, &why, &pluginFailed);
        if (channel == nullptr && pluginFailed) {
            // The file is good; the plug-in is not.
            if (pluginFault != nullptr) *pluginFault = true;
            if (error != nullptr) *error = why + " for channel record " + std::to_string(i);
            return false;
        }
        if (channel == nullptr) return FailAt(error, record.offset, Which(i) + why);
        // Handed over before LoadChannel runs, so a channel that refuses its data is destroyed
        // along with the others.
        staged->channels.push_back(channel);

        // The loader reads straight from the file's bytes, without a copy, so they must stay in
        // place until LoadChannel returns. fileOffset gives the place of the record's first block
        // in the file, so that errors can be told by file position.
        KelFileLoaderState state;
        state.host = &h;
        state.channel = channel;
        state.blocks = p + record.blocksOffset;
        state.size = record.size;
        state.fileOffset = record.blocksOffset;
        KelFileLoader loader{&state};
        if (!channel->LoadChannel(loader, nullptr)) {
            return FailAt(error, record.offset,
                          Which(i) + "the channel of type " + GuidToString(record.type) + " refused its data" +
                              (state.error.empty() ? "" : " (" + state.error + ")"));
        }
    }
    return true;
}

// Links as the channels' base parts read them: in range and not to the
// channel itself; then made among the staged channels (the host's scene is
// not touched) and checked for cycles by the host's one graph check.
bool LinkStaged(const StagedChannels& staged, std::string* error) {
    // Links wait as record numbers until all channels exist, since a record may link to one that
    // comes later in the file. The first pass checks every number before the second uses any of
    // them as an index.
    const uint32_t count = static_cast<uint32_t>(staged.channels.size());
    // Stands in for channels that have no pending links. It is static so that the reference
    // returned by the lambda stays valid.
    static const Kel_ChannelState::PendingLinks kNone;
    auto pending = [&staged](uint32_t i) -> const Kel_ChannelState::PendingLinks& {
        const Kel_ChannelState::PendingLinks* links = staged.channels[i]->m_State->pendingLinks.get();
        return links != nullptr ? *links : kNone;
    };
    // A link takes four bytes in the file: if a channel's first link lies at byte 200, the one
    // with k = 3 lies at 212.
    auto linkOffset = [&pending](uint32_t i, size_t k) { return pending(i).offset + 4 * k; };
    for (uint32_t i = 0; i < count; ++i) {
        const std::vector<uint32_t>& links = pending(i).indices;
        for (size_t k = 0; k < links.size(); ++k) {
            if (links[k] >= count) {
                return FailAt(error, linkOffset(i, k),
                              Which(i) + "it links to channel " + std::to_string(links[k]) + ", but the file has " +
                                  std::to_string(count));
            }
            if (links[k] == i) return FailAt(error, linkOffset(i, k), Which(i) + "it links to itself");
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        Kel_ChannelState* state = staged.channels[i]->m_State;
        const std::vector<uint32_t>& links = pending(i).indices;
        // The order of the stored numbers is kept, so position k in links is also position k in
        // the pending numbers. The cycle message below depends on that to find the guilty link's
        // bytes.
        state->links.clear();
        state->links.reserve(links.size());
        for (const uint32_t link : links) state->links.push_back(Kel_ChannelState::LinkTo(staged.channels[link]));
    }
    CycleFound cycle;
    if (!FindCycle(staged.channels, &cycle)) {
        // The numbers are dropped only once the cycle check has passed, because linkOffset still
        // needs them to report a cycle.
        for (Kel_Channel* channel : staged.channels) channel->m_State->pendingLinks.reset();
        return true;
    }
    // Told by the link that closes it: from the last channel of the path to
    // the first.
    std::unordered_map<const Kel_Channel*, uint32_t> index;
    // The cycle comes back as channel pointers, while the message speaks of record numbers, so the
    // way back is built here, on failure only.
    for (uint32_t i = 0; i < count; ++i) index.emplace(staged.channels[i], i);
    const uint32_t parent = index.at(cycle.path.back()), child = index.at(cycle.path.front());
    // A long cycle by its ends: the first and last few channels and a count.
    constexpr size_t kEnds = 4;
    std::string round;
    for (size_t k = 0; k < cycle.path.size(); ++k) {
        // Cycles of up to eight channels are listed in full. With ten, the first four are printed,
        // then "(2 more)", and k jumps to 6 so that the last four follow. The message then repeats
        // the first channel to close the round.
        if (k == kEnds && cycle.path.size() > 2 * kEnds) {
            round += "... (" + std::to_string(cycle.path.size() - 2 * kEnds) + " more) -> ";
            k = cycle.path.size() - kEnds;
        }
        round += std::to_string(index.at(cycle.path[k])) + " -> ";
    }
    return FailAt(error, linkOffset(parent, cycle.linkIndex.back()),
                  Which(parent) + "its link to channel " + std::to_string(child) + " closes a cycle (channels " +
                      round + std::to_string(child) + ")");
}

// Replaces the host's scene by the staged channels, already linked.
void Commit(Host::Impl& h, StagedChannels* staged) {
    // The old channels have to go first: once the new ones are owned by the host as well,
    // destroying everything would take them along.
    h.DestroyAll();
    for (Kel_Channel* channel : staged->channels) h.Own(channel);
    // Tells the destructor of StagedChannels to leave the channels alone, since the host owns them
    // now.
    staged->kept = true;
}

}  // namespace

// Runs the steps in order of risk: the framing of the whole file is checked before a single
// channel is made, and the scene is replaced last. A failure before that leaves the host's scene
// and *extra as they were.
bool Host::LoadFromBytes(const std::vector<uint8_t>& bytes, std::string* error, std::vector<uint8_t>* extra,
                         bool* pluginFault) {
    // Cleared at once, so a true left over from an earlier load cannot be taken for a result of
    // this one.
    if (pluginFault != nullptr) *pluginFault = false;
    Impl& h = *impl_;
    const uint8_t* p = bytes.data();
    Framing framing;
    if (!ReadFraming(p, bytes.size(), &framing, error)) return false;
    // The old scene is untouched until every new channel has loaded and
    // their links have been checked.
    StagedChannels staged;
    // Linking needs the full set of channels, so it is skipped when making them fails. In either
    // case staged destroys what was made as the function returns.
    if (!MakeChannels(h, p, framing, &staged, error, pluginFault) || !LinkStaged(staged, error)) return false;
    Commit(h, &staged);
    // ReadHeader has made sure that the application block lies within the bytes, so the range
    // needs no further check.
    if (extra != nullptr) extra->assign(p + file::kHeaderSize, p + file::kHeaderSize + framing.extraSize);
    return true;
}

bool Host::Save(const std::string& path, std::string* error, const std::vector<uint8_t>& extra) {
    std::vector<uint8_t> bytes;
    // The bytes are complete before the file is opened, so a channel that fails to save leaves
    // whatever is at the path untouched.
    if (!SaveToBytes(&bytes, error, extra)) return false;
    // A failed save never leaves a half-written file under the real name.
    AtomicFile out(path);
    std::string why;
    if (!out.Open(&why)) return Failure(error, why);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out.Stream());
    if (!out.Commit(&why)) return Failure(error, why);
    return true;
}

bool Host::Load(const std::string& path, std::string* error, std::vector<uint8_t>* extra) {
    std::vector<uint8_t> bytes;
    // The size limit is handed to the reader too, so an oversized file is reported by its path
    // here and does not have to reach the same test in ReadHeader.
    const FileRead read = ReadBoundedFile(path, file::kMaxFileSize, true, &bytes);
    switch (read.status) {
        case FileRead::Status::kRead:
            break;
        case FileRead::Status::kCannotOpen:
            return Failure(error, "cannot open " + path + ": " + std::strerror(read.error));
        case FileRead::Status::kFolder:
        case FileRead::Status::kNotRegular:
            return Failure(error, path + " is not a regular file");
        case FileRead::Status::kTooLarge:
            return Failure(error, path + " is larger than the " + std::to_string(file::kMaxFileSize) +
                                      " bytes a channel file may have");
        case FileRead::Status::kCannotRead:
            return Failure(error, "cannot read " + path + ": " + std::strerror(read.error));
    }
    if (!LoadFromBytes(bytes, error, extra)) {
        // Each failure inside LoadFromBytes sets a message when error is given, so there is text
        // to extend: "scene: byte 0: not a channel file ..." for a path of "scene".
        if (error != nullptr) *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace corvane
