// Helpers of the tests against the minimal host: which file a symbol is
// mapped from, channels made by a plug-in's InitDLL, and the host's blocks.
#ifndef MINIMAL_HOST_SUPPORT_H
#define MINIMAL_HOST_SUPPORT_H

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "minimal_host.h"
#include "shared_library.h"

namespace testing_support {

inline const std::string kMinimalHostLibrary = std::string(MINIMAL_HOST_DIR) + "/libCorvane.so";

// Asks dladdr which mapped library holds the address, so the answer is the file a symbol was
// really bound to. A null address or one outside the mapped files gives "(not mapped)", which then
// shows in the failed comparison.
inline std::string MappedFile(void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "(not mapped)";
    return std::filesystem::weakly_canonical(info.dli_fname).string();
}

// Returns null when either export is missing. Otherwise the caller owns the channel, whose type
// and base type are recorded with the host only after InitDLL has built it.
inline Kel_Channel* Create(const SharedLibrary& library) {
    auto getType = library.FunctionNamed<TypeDescriptor* (*)()>("GetType");
    auto initDll = library.FunctionNamed<Kel_Channel* (*)()>("InitDLL");
    if (getType == nullptr || initDll == nullptr) return nullptr;
    Kel_Channel* channel = initDll();
    MhSetChannelType(channel, getType()->typeGuid, getType()->baseTypeGuid);
    return channel;
}

// Lays out one saved block: four tag characters without terminator, the size in little-endian
// order, then the payload. A 4-byte number under "OAOT" takes 4 + 4 + 4 = 12 bytes, the size
// stored as 04 00 00 00.
inline std::vector<unsigned char> Block(const char* tag, const void* data, uint32_t size) {
    std::vector<unsigned char> bytes(tag, tag + 4);
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<unsigned char>(size >> (8 * i)));
    const auto* at = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), at, at + size);
    return bytes;
}

inline std::vector<unsigned char> Join(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The host's own block: the channel's name.
inline std::vector<unsigned char> HostBlock(const Kel_Channel* channel) {
    const char* name = MhChannelName(channel);
    return Block("MHCH", name, static_cast<uint32_t>(std::strlen(name)));
}

}  // namespace testing_support

#endif
