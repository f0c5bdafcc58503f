// Private to the host library: the state behind the m_State pointers of the
// boundary classes, the host's own state, and the channel file's framing.
#ifndef CORVANE_INTERNAL_H
#define CORVANE_INTERNAL_H

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "corvane.h"
#include "corvane_host.h"

namespace corvane {

// ---- Small arrays ------------------------------------------------------------

// A growable array of plain values that keeps its first N in place, so that
// the usual few cost no allocation and sit beside whatever holds the array.
// The subset of std::vector's interface that the host uses.
template <typename T, uint32_t N>
class InlineArray {
    static_assert(std::is_trivially_copyable_v<T>, "values are moved as bytes");

public:
    InlineArray() = default;
    InlineArray(const InlineArray& other) { Assign(other.data_, other.size_); }
    InlineArray& operator=(const InlineArray& other) {
        if (this != &other) Assign(other.data_, other.size_);
        return *this;
    }
    ~InlineArray() { Release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    T& back() { return data_[size_ - 1]; }

    void clear() { size_ = 0; }
    void reserve(size_t wanted) {
        if (wanted > capacity_) Grow(wanted);
    }
    void push_back(const T& value) {
        if (size_ == capacity_) Grow(size_t{capacity_} * 2);
        data_[size_++] = value;
    }
    void pop_back() { --size_; }
    // New values are left as they are: the host fills them.
    void resize(size_t wanted) {
        reserve(wanted);
        size_ = static_cast<uint32_t>(wanted);
    }
    T* erase(T* at) { return erase(at, at + 1); }
    T* erase(T* first, T* last) {
        std::memmove(static_cast<void*>(first), last, static_cast<size_t>(end() - last) * sizeof(T));
        size_ -= static_cast<uint32_t>(last - first);
        return first;
    }
    void swap(InlineArray& other) {
        InlineArray held(other);
        other = *this;
        *this = held;
    }

private:
    void Assign(const T* values, size_t count) {
        size_ = 0;
        reserve(count);
        if (count != 0) std::memcpy(static_cast<void*>(data_), values, count * sizeof(T));
        size_ = static_cast<uint32_t>(count);
    }
    void Grow(size_t wanted) {
        if (wanted > UINT32_MAX / 2) throw std::bad_alloc();
        T* grown = static_cast<T*>(std::malloc(wanted * sizeof(T)));
        if (grown == nullptr) throw std::bad_alloc();
        if (size_ != 0) std::memcpy(static_cast<void*>(grown), data_, size_t{size_} * sizeof(T));
        Release();
        data_ = grown;
        capacity_ = static_cast<uint32_t>(wanted);
    }
    void Release() {
        if (data_ != inline_) std::free(data_);
        data_ = inline_;
        capacity_ = N;
    }

    T* data_ = inline_;
    uint32_t size_ = 0;
    uint32_t capacity_ = N;
    T inline_[N];
};

// ---- Channel types -----------------------------------------------------------

// A channel's type and base type as the host recorded them. Each pair is
// kept once, process-wide, and named by its place in that table, so that a
// link carries 4 bytes of its child's types instead of 32.
struct TypePair {
    GUID type;
    GUID baseType;
};
// The table; its place may change when a pair is added, never on a lookup.
extern const TypePair* g_typePairs;
// The pair's place, added when new (0 is the pair of null GUIDs).
uint32_t InternTypes(const GUID& type, const GUID& baseType);

// A channel's child-creation entries as places in a process-wide table of
// the distinct entries declared (all the channels of a plug-in declare the
// same ones): 4 bytes in each state instead of 264. Entries are compared as
// bytes, padding included; place 0 is the all-zero entry. The table only
// grows, as the type pairs' does.
uint32_t InternChildCreation(const ChildCreation& record);
// Stays where it is for the life of the process.
const ChildCreation& ChildCreationAt(uint32_t place);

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

// ---- Owned channels ------------------------------------------------------------

// A set of addresses, open-addressed in one flat table: an ownership test
// reads one or two cache lines and an insertion allocates only when the
// table doubles, where a node-based set allocates per element and scatters
// its nodes over the heap.
class PointerSet {
public:
    PointerSet() = default;
    PointerSet(const PointerSet&) = delete;
    PointerSet& operator=(const PointerSet&) = delete;

    size_t count(const void* key) const;
    void insert(const void* key);
    void erase(const void* key);
    void clear();
    // Room for `count` keys in all without growing.
    void reserve(size_t count);

private:
    size_t Slot(const void* key) const;  // where key is, or the empty slot that ends its run
    void Rehash(size_t slots);           // into `slots` slots, a power of two

    std::vector<const void*> slots_;  // null for empty; size a power of two, or 0
    size_t size_ = 0;
};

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
    PointerSet owned;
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

namespace corvane {
struct StateBlock;
}

// The evaluation reads the first cache line only (the links, each with its
// child's types, and the render-count bookkeeping), so it comes first and
// the state starts a cache line. States live in the host's pool of them
// (NewChannelState), in the order their channels were made: a scan over a
// scene's channels in that order reads them one after the other.
struct alignas(64) Kel_ChannelState {
    // A link with its child's type and base type beside it (as their place
    // in the table of type pairs), so that a lookup reads this state and
    // the small table only, never the children themselves. The types are
    // the child's, taken when it was linked; the host records a channel's
    // types before it can be linked, and a copy assignment that changes them
    // refreshes every link to it (Host::Impl::RefreshLinkTypes).
    struct Link {
        Kel_Channel* child;  // not owned
        uint32_t types;      // into corvane::g_typePairs
    };
    static Link LinkTo(Kel_Channel* child) { return Link{child, child->m_State->types}; }
    // No render count is this large (it advances by one a frame).
    static constexpr uint64_t kNeverComputed = UINT64_MAX;

    // Read on every evaluation: two links in place, more on the heap.
    corvane::InlineArray<Link, 2> links;  // in link order
    uint64_t lastRenderCount = kNeverComputed;
    corvane::Host::Impl* owner = nullptr;

    std::string name;
    corvane::InlineArray<uint32_t, 2> childCreation;  // corvane::InternChildCreation's places
    GUID type = GUID_Null;
    GUID baseType = GUID_Null;
    uint32_t types = 0;  // the pair (type, baseType) in corvane::g_typePairs
    // FindCycle's marks: the walk that last reached this channel (below), and
    // whether it is on that walk's current path.
    bool onPath = false;
    unsigned long timeStamp = 0;
    uint64_t walk = 0;
    // Indices into the file's channel table, set by loading and turned into
    // links by the host once every channel of the file exists; null
    // otherwise (apart, as only a file's load needs them).
    struct PendingLinks {
        std::vector<uint32_t> indices;
        size_t offset = 0;  // of the first index in the file, for messages
    };
    std::unique_ptr<PendingLinks> pendingLinks;
    corvane::StateBlock* block = nullptr;  // of the pool, where it lives

    void SetTypes(const GUID& typeGuid, const GUID& baseTypeGuid) {
        type = typeGuid;
        baseType = baseTypeGuid;
        types = corvane::InternTypes(typeGuid, baseTypeGuid);
    }
};
static_assert(sizeof(corvane::InlineArray<Kel_ChannelState::Link, 2>) + 2 * sizeof(void*) <= 64,
              "what the evaluation reads fits the state's first cache line");
// Three lines a channel: a scene of a million bodies has three million.
static_assert(sizeof(void*) != 8 || sizeof(Kel_ChannelState) <= 192, "a state is three cache lines");

namespace corvane {
// The host's pool of channel states: fixed-size slots in blocks, handed out
// in order, so that channels made one after the other have their states
// side by side. Throws std::bad_alloc as new would.
Kel_ChannelState* NewChannelState();
void DeleteChannelState(Kel_ChannelState* state);
}  // namespace corvane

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
