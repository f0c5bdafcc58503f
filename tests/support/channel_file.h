// The tests' one byte model of a channel file, written from the documented
// layout without the host library: files built byte by byte (well-formed
// ones to compare with what the host saves, malformed ones that it must
// refuse), and files taken apart into channel records and tagged blocks and
// put back together, so that a test can look at or change one channel's
// blocks. The framing: a 24-byte header (magic, version, channel count,
// "XTRA" and the application block's size) and that block, then per channel
// "CHAN", a 32-bit size and the channel's blocks, each a 4-byte tag, a 32-bit
// size and the data; all little-endian.
#ifndef CHANNEL_FILE_H
#define CHANNEL_FILE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "guid.h"

namespace testing_support {

using Bytes = std::vector<uint8_t>;

inline void PutU32(Bytes* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}
inline void PutText(Bytes* out, const std::string& text) { out->insert(out->end(), text.begin(), text.end()); }
inline void PutGuid(Bytes* out, const GUID& guid) {
    PutU32(out, guid.Data1);
    for (uint16_t half : {guid.Data2, guid.Data3}) {
        out->push_back(static_cast<uint8_t>(half));
        out->push_back(static_cast<uint8_t>(half >> 8));
    }
    out->insert(out->end(), guid.Data4, guid.Data4 + 8);
}
inline void PatchU32(Bytes* bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline Bytes Block(const std::string& tag, const Bytes& data) {
    Bytes out;
    PutText(&out, tag);
    PutU32(&out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The data of the host's block "KCHN".
inline Bytes HostData(const GUID& type, const GUID& base, const std::string& name, const std::vector<uint32_t>& links) {
    Bytes out;
    PutGuid(&out, type);
    PutGuid(&out, base);
    PutU32(&out, static_cast<uint32_t>(name.size()));
    PutText(&out, name);
    PutU32(&out, static_cast<uint32_t>(links.size()));
    for (uint32_t link : links) PutU32(&out, link);
    return out;
}

inline Bytes Int32Data(int32_t value) {
    Bytes out;
    PutU32(&out, static_cast<uint32_t>(value));
    return out;
}

// One channel record: "CHAN", its size, then its blocks as given.
inline Bytes Record(const std::vector<Bytes>& blocks) {
    Bytes body;
    for (const Bytes& block : blocks) body.insert(body.end(), block.begin(), block.end());
    // Sized first: g++ 12 at -O3 otherwise warns (wrongly) that the insert
    // into an empty vector overflows it.
    Bytes out;
    out.reserve(8 + body.size());
    PutText(&out, "CHAN");
    PutU32(&out, static_cast<uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

constexpr size_t kHeaderSize = 24;

inline Bytes File(const std::vector<Bytes>& records, const Bytes& extra = {}) {
    Bytes out = {0x89, 'K', 'E', 'L', '\r', '\n', 0x1A, '\n'};
    PutU32(&out, 1);
    PutU32(&out, static_cast<uint32_t>(records.size()));
    PutText(&out, "XTRA");
    PutU32(&out, static_cast<uint32_t>(extra.size()));
    out.insert(out.end(), extra.begin(), extra.end());
    for (const Bytes& record : records) out.insert(out.end(), record.begin(), record.end());
    return out;
}


struct FileBlock {
    std::string tag;
    std::vector<uint8_t> data;
};

struct FileRecord {
    std::vector<FileBlock> blocks;
};

struct ChannelFile {
    std::vector<uint8_t> header;  // the 24 bytes and the application block; the count is rewritten
    std::vector<FileRecord> records;
};

inline uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

inline void AppendLe32(std::vector<uint8_t>& out, uint32_t value) { PutU32(&out, value); }

// False for bytes that are not framed as above.
inline bool ParseChannelFile(const std::vector<uint8_t>& bytes, ChannelFile* file) {
    if (bytes.size() < kHeaderSize) return false;
    const uint32_t count = ReadLe32(&bytes[12]);
    const uint32_t extra = ReadLe32(&bytes[20]);
    if (extra > bytes.size() - 24) return false;
    size_t at = 24 + extra;
    file->header.assign(bytes.begin(), bytes.begin() + static_cast<long>(at));
    file->records.clear();
    for (uint32_t i = 0; i < count; ++i) {
        if (bytes.size() - at < 8 || std::memcmp(&bytes[at], "CHAN", 4) != 0) return false;
        const size_t size = ReadLe32(&bytes[at + 4]);
        at += 8;
        if (size > bytes.size() - at) return false;
        const size_t end = at + size;
        FileRecord record;
        while (at < end) {
            if (end - at < 8) return false;
            FileBlock block;
            block.tag.assign(reinterpret_cast<const char*>(&bytes[at]), 4);
            const size_t length = ReadLe32(&bytes[at + 4]);
            at += 8;
            if (length > end - at) return false;
            block.data.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + length));
            at += length;
            record.blocks.push_back(std::move(block));
        }
        file->records.push_back(std::move(record));
    }
    return at == bytes.size();
}

inline std::vector<uint8_t> BlockBytes(const FileBlock& block) { return Block(block.tag, block.data); }

inline std::vector<uint8_t> WriteChannelFile(const ChannelFile& file) {
    std::vector<uint8_t> out = file.header;
    PatchU32(&out, 12, static_cast<uint32_t>(file.records.size()));
    for (const FileRecord& record : file.records) {
        std::vector<Bytes> blocks;
        for (const FileBlock& block : record.blocks) blocks.push_back(BlockBytes(block));
        const Bytes bytes = Record(blocks);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

}  // namespace testing_support

#endif
