// Channel files written byte by byte from the documented layout, without
// the host library: for well-formed files to compare with what the host
// saves, and for malformed ones that the host must refuse.
#ifndef CORVANE_FILE_BUILDER_H
#define CORVANE_FILE_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "guid.h"

namespace corvane_test {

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

}  // namespace corvane_test

#endif
