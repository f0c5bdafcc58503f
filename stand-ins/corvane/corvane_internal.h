// Private to the host library: the state behind the m_State pointers of the
// boundary classes, the host's own state, and the channel file's framing.
#ifndef CORVANE_INTERNAL_H
#define CORVANE_INTERNAL_H

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "corvane.h"
#include "corvane_host.h"

namespace corvane {

// ---- Channel file framing (docs/channel-file-format.md) -------------------

namespace file {
constexpr uint8_t kMagic[8] = {0x89, 'K', 'E', 'L', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kVersion = 1;
constexpr char kExtraTag[4] = {'X', 'T', 'R', 'A'};
constexpr char kChannelTag[4] = {'C', 'H', 'A', 'N'};
// The first block of every channel record: the host's own channel data.
constexpr char kHostBlockTag[4] = {'K', 'C', 'H', 'N'};
constexpr size_t kHeaderSize = 24;      // magic, version, count, "XTRA", size
constexpr size_t kBlockHeaderSize = 8;  // tag and 32-bit size
constexpr size_t kHostBlockFixed = 40;  // two GUIDs, name length, link count
// Refused before anything is allocated for them. A scene of a million
// bodies with two channels each is 3 million channels and some 410 MB.
constexpr uint32_t kMaxChannels = 1u << 22;
constexpr uint64_t kMaxFileSize = 1ull << 30;
// The smallest good record: its header, and a host block header with the
// type.
constexpr size_t kMinRecordSize = 8 + kBlockHeaderSize + 16;

inline uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void AppendU32(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<uint8_t>(value >> shift));
}
inline void AppendBytes(std::vector<uint8_t>* out, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}
// The platform's GUID layout, written field by field so that the file does
// not depend on the host's byte order.
void AppendGuid(std::vector<uint8_t>* out, const GUID& guid);
GUID ReadGuid(const uint8_t* p);

// The host block's content, checked against its size.
struct HostBlock {
    GUID type;
    GUID baseType;
    std::string name;
    std::vector<uint32_t> links;
};
// Parses `size` bytes of a host block. On failure says what is wrong, with
// byte offsets counted from `fileOffset` (where the data starts in the file).
bool ParseHostBlock(const uint8_t* data, size_t size, size_t fileOffset, HostBlock* out, std::string* error);
std::string TagText(const void* tag);  // four bytes, unprintable ones escaped
}  // namespace file

}  // namespace corvane

struct PluginHostState {
    corvane::Host::Impl* host;
};

namespace corvane {

// ---- Host ------------------------------------------------------------------

// Hidden: nested in an exported class, it would be exported too.
struct __attribute__((visibility("hidden"))) Host::Impl {
    struct Factory {
        GUID type;
        GUID baseType;
        std::string typeName;
        ChannelFactory make;
    };

    Host* self = nullptr;
    PluginHostState pluginState{this};
    PluginHost plugin{&pluginState};
    std::vector<std::pair<GUID, void*>> sharedObjects;
    std::vector<std::unique_ptr<PluginLibrary>> plugins;
    std::vector<Factory> factories;
    std::vector<Kel_Channel*> channels;  // owned, in creation (and file) order
    // The same channels, for ownership tests in constant time: linking and
    // loading large scenes ask it once per link.
    std::unordered_set<const Kel_Channel*> owned;
    uint64_t renderCount = 0;
    bool journalling = false;
    std::vector<JournalEntry> journal;
    bool failBaseSave = false;
    bool failBaseLoad = false;

    void Record(JournalEntry::Call call, const Kel_Channel* channel, const GUID& guid, int64_t number,
                std::string text = {}, std::vector<uint8_t> bytes = {});
    bool IsOwned(const Kel_Channel* channel) const;
    // Makes a channel of `type` without owning it yet; its type and base type
    // are recorded. Null (reason in *error) when unknown or construction gave
    // null; *pluginFault tells the second, a plug-in's InitDLL giving null.
    Kel_Channel* Make(const GUID& type, std::string* error, bool* pluginFault = nullptr);
    void Own(Kel_Channel* channel);
    // Drops links of an owned channel that point outside this host or would
    // close a cycle (after a copy assignment or an adoption), and takes the
    // kept children's types afresh. Each dropped cycle costs one FindCycle.
    void RepairLinks(Kel_Channel* channel);
    // After an owned channel's types changed (a copy assignment): every
    // owned parent's copy of them follows.
    void RefreshLinkTypes(const Kel_Channel* child);
    // Called by a dying owned channel: no longer owned, linked nowhere.
    void Forget(Kel_Channel* channel);
    void DestroyAll();
};

// A cycle among operand links, as FindCycle reports it: the channels from
// the child of the link that closes it, along links, to that link's parent,
// and for each channel the place among its links of the link followed out of
// it (the last entry is the closing link's place in the parent).
struct CycleFound {
    std::vector<Kel_Channel*> path;
    std::vector<size_t> linkIndex;
};

// The one check of the operand graph, for linking, adoption, copies and
// channel files alike: a depth-first walk along links from each of `starts`
// in turn, iterative (a chain of any length costs no stack), and visiting
// each reachable channel and link once over all starts, so linear in
// channels plus links. It reads only channels reachable from `starts`. True
// (and *found filled when given) when one of them lies on a cycle.
bool FindCycle(const std::vector<Kel_Channel*>& starts, CycleFound* found);

// The live host, or null. At most one exists at a time. Read on every
// evaluation path (to see whether the journal is on), so kept inline.
extern Host::Impl* g_liveHost;
inline Host::Impl* CurrentHost() { return g_liveHost; }

}  // namespace corvane

// ---- State behind the boundary classes --------------------------------------

// The evaluation reads the first cache line only (links, owner and the
// render-count bookkeeping), so it comes first.
struct Kel_ChannelState {
    // A link with its child's type and base type beside it, so that a lookup
    // reads this one array and never the children themselves. The types are
    // copies of the child's, taken when it was linked; the host records a
    // channel's types before it can be linked, and a copy assignment that
    // changes them refreshes these copies (Host::Impl::RefreshLinkTypes).
    struct Link {
        Kel_Channel* child;  // not owned
        GUID type;
        GUID baseType;
    };
    static Link LinkTo(Kel_Channel* child) { return Link{child, child->m_State->type, child->m_State->baseType}; }

    // Read on every evaluation.
    std::vector<Link> links;  // in link order
    corvane::Host::Impl* owner = nullptr;
    uint64_t lastRenderCount = 0;
    bool hasComputed = false;

    std::string name;
    std::vector<ChildCreation> childCreation;
    GUID type = GUID_Null;
    GUID baseType = GUID_Null;
    unsigned long timeStamp = 0;
    // FindCycle's marks: the walk that last reached this channel, and whether
    // it is on that walk's current path.
    uint64_t walk = 0;
    bool onPath = false;
    // Indices into the file's channel table, set by loading and turned into
    // links by the host once every channel of the file exists.
    std::vector<uint32_t> pendingLinks;
    size_t pendingLinksOffset = 0;  // of the first index, for messages
};

struct KelFileSaverState {
    enum class Phase { Tag, Size, Data };

    corvane::Host::Impl* host = nullptr;
    const Kel_Channel* channel = nullptr;
    // Position of every channel in the file's channel table.
    const std::unordered_map<const Kel_Channel*, uint32_t>* tableIndex = nullptr;
    std::vector<uint8_t> record;  // the channel's blocks, framing included
    Phase phase = Phase::Tag;
    size_t sizeField = 0;  // where the current block's size sits in `record`
    uint64_t declared = 0;
    uint64_t written = 0;
    std::string tag;  // of the current block, for messages
    bool failed = false;
    std::string error;

    void Fail(const std::string& why) {
        if (!failed) error = why;
        failed = true;
    }
    // At the end of the channel: the last block must be complete.
    void Finish();
};

struct KelFileLoaderState {
    corvane::Host::Impl* host = nullptr;
    const Kel_Channel* channel = nullptr;
    const uint8_t* blocks = nullptr;  // the current record's blocks only
    size_t size = 0;
    size_t position = 0;    // offset of the block at hand within `blocks`
    size_t fileOffset = 0;  // where `blocks` starts in the file
    std::string error;      // why the host block was refused, if it was

    // The block at hand, when one lies fully within the record.
    bool AtBlock(const uint8_t** tag, uint32_t* dataSize) const {
        if (size - position < corvane::file::kBlockHeaderSize) return false;
        const uint32_t length = corvane::file::ReadU32(blocks + position + 4);
        if (length > size - position - corvane::file::kBlockHeaderSize) return false;
        *tag = blocks + position;
        *dataSize = length;
        return true;
    }
};

#endif
