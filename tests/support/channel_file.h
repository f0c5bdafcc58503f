// Channel files taken apart into channel records and tagged blocks, and put
// back together, so that a test can look at or change one channel's blocks.
// The framing: a 24-byte header (magic, version, channel count, "XTRA" and
// the application block's size) and that block, then per channel "CHAN", a
// 32-bit size and the channel's blocks, each a 4-byte tag, a 32-bit size
// and the data; all little-endian.
#ifndef CHANNEL_FILE_H
#define CHANNEL_FILE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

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

inline void AppendLe32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// False for bytes that are not framed as above.
inline bool ParseChannelFile(const std::vector<uint8_t>& bytes, ChannelFile* file) {
    if (bytes.size() < 24) return false;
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

inline std::vector<uint8_t> BlockBytes(const FileBlock& block) {
    std::vector<uint8_t> out(block.tag.begin(), block.tag.end());
    AppendLe32(out, static_cast<uint32_t>(block.data.size()));
    out.insert(out.end(), block.data.begin(), block.data.end());
    return out;
}

inline std::vector<uint8_t> WriteChannelFile(const ChannelFile& file) {
    std::vector<uint8_t> out = file.header;
    const uint32_t count = static_cast<uint32_t>(file.records.size());
    for (int i = 0; i < 4; ++i) out[12 + i] = static_cast<uint8_t>(count >> (8 * i));
    for (const FileRecord& record : file.records) {
        std::vector<uint8_t> blocks;
        for (const FileBlock& block : record.blocks) {
            const std::vector<uint8_t> b = BlockBytes(block);
            blocks.insert(blocks.end(), b.begin(), b.end());
        }
        out.insert(out.end(), {'C', 'H', 'A', 'N'});
        AppendLe32(out, static_cast<uint32_t>(blocks.size()));
        out.insert(out.end(), blocks.begin(), blocks.end());
    }
    return out;
}

}  // namespace testing_support

#endif
