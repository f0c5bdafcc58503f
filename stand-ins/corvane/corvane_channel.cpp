// The channel base classes as the plug-ins see them: DllInterface,
// PluginHost and Kel_Channel, with the host's channel data in files.
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>

#include "corvane_internal.h"

using corvane::CurrentHost;
using corvane::JournalEntry;
using Call = corvane::JournalEntry::Call;

namespace {

// Entries beyond this many are not kept: a count from a confused plug-in
// must not allocate gigabytes.
constexpr int kMaxChildCreationEntries = 4096;

corvane::Host::Impl* JournallingHost() {
    corvane::Host::Impl* host = CurrentHost();
    return host != nullptr && host->journalling ? host : nullptr;
}

// Out of line, so that the evaluation paths keep a lean body when the
// journal is off.
[[gnu::noinline, gnu::cold]] void RecordEvaluation(corvane::Host::Impl* host, Call call, const Kel_Channel* channel,
                                                   const GUID& guid, int64_t number) {
    host->Record(call, channel, guid, number);
}

// A GUID as two words, compared in two instructions (memcmp here is a call
// into the C library, on every operand lookup).
struct GuidWords {
    uint64_t low;
    uint64_t high;
    bool operator==(const GuidWords& other) const { return low == other.low && high == other.high; }
};
static_assert(sizeof(GuidWords) == sizeof(GUID), "a GUID is two words");
inline GuidWords WordsOf(const GUID& guid) {
    GuidWords words;
    std::memcpy(&words, &guid, sizeof guid);
    return words;
}

// The one rule for the children a link lookup answers: a child matches the
// wanted type when its type or its base type is that type.
inline bool Matches(const GUID& type, const GUID& baseType, GuidWords wanted) {
    return WordsOf(type) == wanted || WordsOf(baseType) == wanted;
}

}  // namespace

// ---- Channel types ------------------------------------------------------------

namespace corvane {

namespace {

struct TypeKey {
    uint64_t words[4];
    bool operator==(const TypeKey& other) const { return std::memcmp(words, other.words, sizeof words) == 0; }
};
struct TypeKeyHash {
    size_t operator()(const TypeKey& key) const {
        uint64_t h = 0;
        for (uint64_t word : key.words) h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h ^ h >> 29);
    }
};
// Never destroyed: channels may outlive the library's other statics.
struct TypeTable {
    std::vector<TypePair> pairs{TypePair{GUID_Null, GUID_Null}};
    std::unordered_map<TypeKey, uint32_t, TypeKeyHash> places{{TypeKey{}, 0}};
    uint32_t last = 0;  // the pair asked for last
};
TypeTable& Types() {
    static TypeTable* table = new TypeTable;
    return *table;
}

}  // namespace

namespace {
// Until the first channel's types are recorded: nothing is allocated while
// the library is only loaded (and perhaps unloaded again).
const TypePair kNullPair = {GUID_Null, GUID_Null};
}  // namespace

const TypePair* g_typePairs = &kNullPair;

uint32_t InternTypes(const GUID& type, const GUID& baseType) {
    TypeKey key;
    static_assert(sizeof key == 2 * sizeof(GUID), "a key is the two GUIDs");
    std::memcpy(&key.words[0], &type, sizeof type);
    std::memcpy(&key.words[2], &baseType, sizeof baseType);
    TypeTable& table = Types();
    // A scene makes its channels type by type, mostly.
    const TypePair& last = table.pairs[table.last];
    if (WordsOf(last.type) == WordsOf(type) && WordsOf(last.baseType) == WordsOf(baseType)) return table.last;
    const auto found = table.places.find(key);
    if (found != table.places.end()) return table.last = found->second;
    const uint32_t place = static_cast<uint32_t>(table.pairs.size());
    table.pairs.push_back(TypePair{type, baseType});
    table.places.emplace(key, place);
    g_typePairs = table.pairs.data();
    return table.last = place;
}

// ---- Child-creation entries ----------------------------------------------------

namespace {

// Never destroyed, as the type table. A deque keeps each entry where it is.
struct ChildCreationTable {
    std::deque<ChildCreation> entries;
    std::unordered_multimap<uint64_t, uint32_t> places;  // by HashBytes of the entry
    // The places asked for last, newest first: a scene makes its channels
    // a few plug-ins in turn.
    uint32_t recent[4] = {0, 0, 0, 0};
};

uint64_t HashBytes(const ChildCreation& record) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
    uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a
    for (size_t i = 0; i < sizeof record; ++i) h = (h ^ bytes[i]) * 0x100000001b3ull;
    return h;
}

bool SameBytes(const ChildCreation& a, const ChildCreation& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

uint32_t InternInto(ChildCreationTable& table, const ChildCreation& record) {
    const uint64_t hash = HashBytes(record);
    const auto range = table.places.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (SameBytes(table.entries[it->second], record)) return it->second;
    }
    const uint32_t place = static_cast<uint32_t>(table.entries.size());
    table.entries.push_back(record);
    table.places.emplace(hash, place);
    return place;
}

ChildCreationTable& ChildCreations() {
    static ChildCreationTable* table = [] {
        auto* made = new ChildCreationTable;
        ChildCreation zero;
        std::memset(static_cast<void*>(&zero), 0, sizeof zero);
        InternInto(*made, zero);
        return made;
    }();
    return *table;
}

}  // namespace

uint32_t InternChildCreation(const ChildCreation& record) {
    ChildCreationTable& table = ChildCreations();
    uint32_t* recent = table.recent;
    size_t found = 0;
    while (found < 4 && !SameBytes(table.entries[recent[found]], record)) ++found;
    const uint32_t place = found < 4 ? recent[found] : InternInto(table, record);
    // Moved to the front; the oldest drops out when it is new.
    for (size_t i = found < 4 ? found : 3; i > 0; --i) recent[i] = recent[i - 1];
    recent[0] = place;
    return place;
}

const ChildCreation& ChildCreationAt(uint32_t place) { return ChildCreations().entries[place]; }

// ---- The pool of channel states --------------------------------------------------

// A block of state slots, with a list of its free slots threaded through
// the free slots themselves (each holds the next one's place). Blocks grow
// from a few slots (a test's handful of channels) to kMaxBlockSlots (a
// million-channel scene in some 500 blocks); a block is released with its
// last state.
struct StateBlock {
    Kel_ChannelState* slots = nullptr;
    uint32_t capacity = 0;
    uint32_t used = 0;  // slots handed out at least once, from the front
    uint32_t live = 0;
    uint32_t firstFree = 0;  // a free slot's place plus 1; 0 for none
    size_t roomIndex = 0;    // its place in Pool::room while it has a free slot
    bool hasRoom = false;
};

namespace {

constexpr uint32_t kFirstBlockSlots = 16;
constexpr uint32_t kMaxBlockSlots = 4096;

// Slots a program may not touch are poisoned for AddressSanitizer, so that a
// state used after its channel died is still reported.
#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_POOL_POISONS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_POOL_POISONS 1
#endif
#endif
#ifdef CORVANE_POOL_POISONS
extern "C" void __asan_poison_memory_region(void const volatile* addr, size_t size);
extern "C" void __asan_unpoison_memory_region(void const volatile* addr, size_t size);
void Poison(void* at, size_t size) { __asan_poison_memory_region(at, size); }
void Unpoison(void* at, size_t size) { __asan_unpoison_memory_region(at, size); }
#else
void Poison(void*, size_t) {}
void Unpoison(void*, size_t) {}
#endif

// A free slot's first bytes: the next free slot's place plus 1. They stay
// poisoned between the pool's own reads and writes.
uint32_t NextFree(Kel_ChannelState* slot) {
    uint32_t next;
    Unpoison(slot, sizeof next);
    std::memcpy(&next, static_cast<void*>(slot), sizeof next);
    Poison(slot, sizeof next);
    return next;
}
void SetNextFree(Kel_ChannelState* slot, uint32_t next) {
    Unpoison(slot, sizeof next);
    std::memcpy(static_cast<void*>(slot), &next, sizeof next);
    Poison(slot, sizeof next);
}

struct Pool {
    std::vector<StateBlock*> room;  // blocks with a free slot; the last is used first
    uint32_t blocks = 0;
    uint32_t nextSlots = kFirstBlockSlots;
};
Pool& States() {
    static Pool* pool = new Pool;  // never destroyed, as the type table
    return *pool;
}

void ListRoom(Pool& pool, StateBlock* block) {
    block->hasRoom = true;
    block->roomIndex = pool.room.size();
    pool.room.push_back(block);  // never beyond the blocks' count, reserved below
}

void UnlistRoom(Pool& pool, StateBlock* block) {
    StateBlock* last = pool.room.back();
    pool.room[block->roomIndex] = last;
    last->roomIndex = block->roomIndex;
    pool.room.pop_back();
    block->hasRoom = false;
}

}  // namespace

Kel_ChannelState* NewChannelState() {
    Pool& pool = States();
    if (pool.room.empty()) {
        auto block = std::make_unique<StateBlock>();
        block->capacity = pool.nextSlots;
        pool.room.reserve(size_t{pool.blocks} + 1);
        const size_t bytes = sizeof(Kel_ChannelState) * block->capacity;
        block->slots =
            static_cast<Kel_ChannelState*>(::operator new(bytes, std::align_val_t(alignof(Kel_ChannelState))));
        Poison(block->slots, bytes);
        ++pool.blocks;
        pool.nextSlots = std::min(kMaxBlockSlots, pool.nextSlots * 2);
        ListRoom(pool, block.release());
    }
    StateBlock* block = pool.room.back();
    uint32_t slot;
    if (block->firstFree != 0) {
        slot = block->firstFree - 1;
        block->firstFree = NextFree(&block->slots[slot]);
    } else {
        slot = block->used++;
    }
    if (++block->live == block->capacity) UnlistRoom(pool, block);
    Kel_ChannelState* at = &block->slots[slot];
    Unpoison(at, sizeof *at);
    Kel_ChannelState* state = new (at) Kel_ChannelState;
    state->block = block;
    return state;
}

void DeleteChannelState(Kel_ChannelState* state) {
    if (state == nullptr) return;
    Pool& pool = States();
    StateBlock* block = state->block;
    const uint32_t slot = static_cast<uint32_t>(state - block->slots);
    state->~Kel_ChannelState();
    Poison(state, sizeof *state);
    if (--block->live == 0) {
        // Released whole; its free slots go with it.
        if (block->hasRoom) UnlistRoom(pool, block);
        Unpoison(block->slots, sizeof(Kel_ChannelState) * block->capacity);
        ::operator delete(block->slots, std::align_val_t(alignof(Kel_ChannelState)));
        delete block;
        // The next scene starts again from small blocks once none is left.
        if (--pool.blocks == 0) pool.nextSlots = kFirstBlockSlots;
        return;
    }
    SetNextFree(state, block->firstFree);
    block->firstFree = slot + 1;
    if (!block->hasRoom) ListRoom(pool, block);
}

}  // namespace corvane

// ---- PluginHost ------------------------------------------------------------

void* PluginHost::GetSharedObject(GUID id, int index) {
    corvane::Host::Impl* host = m_State != nullptr ? m_State->host : nullptr;
    if (host == nullptr) return nullptr;
    if (host->journalling) host->Record(Call::GetSharedObject, nullptr, id, index);
    if (index != 0) return nullptr;
    for (const auto& entry : host->sharedObjects) {
        if (GuidEqual(entry.first, id)) return entry.second;
    }
    return nullptr;
}

// ---- DllInterface ----------------------------------------------------------

DllInterface::DllInterface() : m_Host(CurrentHost() != nullptr ? &CurrentHost()->plugin : nullptr) {}

DllInterface::DllInterface(const DllInterface& other) : m_Host(other.m_Host) {}

DllInterface& DllInterface::operator=(const DllInterface& other) {
    m_Host = other.m_Host;
    return *this;
}

DllInterface::~DllInterface() {}

// ---- Kel_Channel: lifetime -------------------------------------------------

Kel_Channel::Kel_Channel() : DllInterface(), m_State(corvane::NewChannelState()) {}

Kel_Channel::Kel_Channel(const Kel_Channel& other) : DllInterface(other), m_State(corvane::NewChannelState()) {
    m_State->name = other.m_State->name;
    m_State->childCreation = other.m_State->childCreation;
    m_State->links = other.m_State->links;
    m_State->SetTypes(other.m_State->type, other.m_State->baseType);
}

Kel_Channel& Kel_Channel::operator=(const Kel_Channel& other) {
    if (this == &other) return *this;
    DllInterface::operator=(other);
    // Ownership, render-count bookkeeping and the time stamp belong to this
    // object, not to what it is a copy of.
    m_State->name = other.m_State->name;
    m_State->childCreation = other.m_State->childCreation;
    m_State->links = other.m_State->links;
    const bool retyped =
        !GuidEqual(m_State->type, other.m_State->type) || !GuidEqual(m_State->baseType, other.m_State->baseType);
    m_State->SetTypes(other.m_State->type, other.m_State->baseType);
    // The copied links may point at this channel itself or at channels that
    // lead back to it; the parents' copies of this channel's types follow
    // the new ones.
    if (m_State->owner != nullptr) {
        m_State->owner->RepairLinks(this);
        if (retyped) m_State->owner->RefreshLinkTypes(this);
    }
    return *this;
}

Kel_Channel::~Kel_Channel() {
    if (m_State->owner != nullptr) m_State->owner->Forget(this);
    corvane::DeleteChannelState(m_State);
}

// ---- Kel_Channel: default virtual operations -------------------------------

void Kel_Channel::CallChannel() {}

void Kel_Channel::OneTimeInitialize() {}

void Kel_Channel::DoEvent(int, unsigned long) {}

ChannelType Kel_Channel::GetChannelType() { return ChannelType{m_State->type, m_State->baseType}; }

bool Kel_Channel::SaveChannel(KelFileSaver& saver) {
    KelFileSaverState* state = saver.m_State;
    if (state == nullptr || state->tableIndex == nullptr) return false;
    if (state->host != nullptr && state->host->failBaseSave) {
        state->Fail("the host's channel data was refused (failing base saves on request)");
        return false;
    }

    if (m_State->name.size() > UINT32_MAX - corvane::file::kHostBlockFixed ||
        m_State->links.size() > (UINT32_MAX - corvane::file::kHostBlockFixed - m_State->name.size()) / 4) {
        state->Fail("the channel's name or links do not fit a block");
        return false;
    }
    std::vector<uint8_t> data;
    data.reserve(corvane::file::kHostBlockFixed + m_State->name.size() + 4 * m_State->links.size());
    corvane::file::AppendGuid(&data, m_State->type);
    corvane::file::AppendGuid(&data, m_State->baseType);
    corvane::file::AppendU32(&data, static_cast<uint32_t>(m_State->name.size()));
    corvane::file::AppendBytes(&data, m_State->name.data(), m_State->name.size());
    corvane::file::AppendU32(&data, static_cast<uint32_t>(m_State->links.size()));
    for (const Kel_ChannelState::Link& link : m_State->links) {
        const auto found = state->tableIndex->find(link.child);
        if (found == state->tableIndex->end()) {
            state->Fail("a linked child is not among the channels being saved");
            return false;
        }
        corvane::file::AppendU32(&data, found->second);
    }

    const char tag[5] = {corvane::file::kHostBlockTag[0], corvane::file::kHostBlockTag[1],
                         corvane::file::kHostBlockTag[2], corvane::file::kHostBlockTag[3], '\0'};
    saver.SaveTag(tag);
    saver.SaveBlockSize(data.size());
    saver.SaveDataToFile(data.data(), data.size());
    return !state->failed;
}

bool Kel_Channel::LoadChannel(KelFileLoader& loader, Kel_ChannelGroup*) {
    KelFileLoaderState* state = loader.m_State;
    if (state == nullptr) return false;
    if (state->host != nullptr && state->host->failBaseLoad) {
        state->error = "the host's channel data was refused (failing base loads on request)";
        return false;
    }
    char tag[5] = {corvane::file::kHostBlockTag[0], corvane::file::kHostBlockTag[1], corvane::file::kHostBlockTag[2],
                   corvane::file::kHostBlockTag[3], '\0'};
    const size_t blockOffset = state->fileOffset + state->position;
    if (!loader.GetInfoIfTag(tag)) {
        state->error = "byte " + std::to_string(blockOffset) +
                       ": the channel's record does not start with the host's " + "channel data (block \"KCHN\")";
        return false;
    }
    const unsigned long size = corvane::TagDataSize(loader);
    std::vector<uint8_t> data(size);
    loader.CopyTagDataToPointer(data.data());

    corvane::file::HostBlock block;
    if (!corvane::file::ParseHostBlock(data.data(), data.size(), blockOffset + corvane::file::kBlockHeaderSize, &block,
                                       &state->error)) {
        return false;
    }
    // The type was recorded when the host made the channel; the file's copy
    // only chose which type to make.
    m_State->name = std::move(block.name);
    m_State->pendingLinks = std::make_unique<Kel_ChannelState::PendingLinks>();
    m_State->pendingLinks->indices = std::move(block.links);
    m_State->pendingLinks->offset =
        blockOffset + corvane::file::kBlockHeaderSize + corvane::file::kHostBlockFixed + m_State->name.size();
    return true;
}

void Kel_Channel::SetChannelInterfaceType(int) {}

Kel_Channel* Kel_Channel::GetChannelFromChannel(Kel_Channel*, ChildInfo*) { return nullptr; }

unsigned long Kel_Channel::GetTimeStamp() { return m_State->timeStamp; }

void Kel_Channel::SetTimeStamp() { ++m_State->timeStamp; }

void Kel_Channel::DoDependencyInit(Kel_List*) {}

// ---- Kel_Channel: non-virtual operations ------------------------------------

void Kel_Channel::SetChannelName(const char* name) {
    m_State->name = name != nullptr ? name : "";
    if (corvane::Host::Impl* host = JournallingHost())
        host->Record(Call::SetChannelName, this, GUID_Null, 0, m_State->name);
}

void Kel_Channel::SetChildCreationCount(int count) {
    if (corvane::Host::Impl* host = JournallingHost())
        host->Record(Call::SetChildCreationCount, this, GUID_Null, count);
    const size_t wanted = static_cast<size_t>(std::clamp(count, 0, kMaxChildCreationEntries));
    const size_t before = m_State->childCreation.size();
    m_State->childCreation.resize(wanted);
    // New entries are plain bytes to the host: all zero, padding included.
    for (size_t i = before; i < wanted; ++i) m_State->childCreation[i] = 0;
}

void Kel_Channel::SetChildCreateType(ChildCreation record, int index) {
    if (corvane::Host::Impl* host = JournallingHost()) {
        std::vector<uint8_t> bytes(sizeof record);
        std::memcpy(bytes.data(), &record, sizeof record);
        host->Record(Call::SetChildCreateType, this, GUID_Null, index, {}, std::move(bytes));
    }
    if (index < 0 || static_cast<size_t>(index) >= m_State->childCreation.size()) return;
    m_State->childCreation[static_cast<size_t>(index)] = corvane::InternChildCreation(record);
}

namespace {

[[gnu::always_inline]] inline Kel_Channel* FindChild(const Kel_ChannelState& state, GuidWords wanted, int index) {
    if (index < 0) return nullptr;
    const corvane::TypePair* pairs = corvane::g_typePairs;
    int remaining = index;
    for (const Kel_ChannelState::Link& link : state.links) {
        const corvane::TypePair& types = pairs[link.types];
        if (Matches(types.type, types.baseType, wanted)) {
            if (remaining == 0) return link.child;
            --remaining;
        }
    }
    return nullptr;
}

// Apart, so that the usual path keeps the GUID in registers.
[[gnu::noinline, gnu::cold]] Kel_Channel* FindChildJournalled(corvane::Host::Impl* host, const Kel_Channel* channel,
                                                              GUID type, int index) {
    host->Record(Call::GetChildFromLinkGuid, channel, type, index);
    return FindChild(*channel->m_State, WordsOf(type), index);
}

}  // namespace

Kel_Channel* Kel_Channel::GetChildFromLinkGuid(GUID type, int index) {
    // On every evaluation path: a plain scan of this channel's own links,
    // which sit in its state's first cache line (the children's types are
    // kept in them, as places in the small table of type pairs), nothing
    // allocated unless the journal is on.
    if (corvane::Host::Impl* host = JournallingHost()) return FindChildJournalled(host, this, type, index);
    return FindChild(*m_State, WordsOf(type), index);
}

bool Kel_Channel::CheckRenderCount() {
    // A channel's owner is the live host whenever it has one, so the live
    // host's count is the one to compare (the owner's field is not read).
    const corvane::Host::Impl* host = CurrentHost();
    const uint64_t count = host != nullptr ? host->renderCount : 0;
    const bool compute = m_State->lastRenderCount != count;
    m_State->lastRenderCount = count;
    if (corvane::Host::Impl* journal = JournallingHost()) {
        RecordEvaluation(journal, Call::CheckRenderCount, this, GUID_Null, compute ? 1 : 0);
    }
    return compute;
}

// ---- The stand-in's own queries --------------------------------------------

namespace corvane {

const char* ChannelName(const Kel_Channel& channel) { return channel.m_State->name.c_str(); }

bool LinkMatches(const ChannelType& child, const GUID& wanted) {
    return Matches(child.typeGuid, child.baseTypeGuid, WordsOf(wanted));
}

int ChildCreationCount(const Kel_Channel& channel) { return static_cast<int>(channel.m_State->childCreation.size()); }

const ChildCreation* ChildCreateType(const Kel_Channel& channel, int index) {
    if (index < 0 || static_cast<size_t>(index) >= channel.m_State->childCreation.size()) return nullptr;
    return &ChildCreationAt(channel.m_State->childCreation[static_cast<size_t>(index)]);
}

}  // namespace corvane
