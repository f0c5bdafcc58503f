/* The minimal host core: the declared channel framework over a handful of
 * fixed tables, with no C++ standard library and no operating-system call
 * beyond the C runtime's malloc and free. */
#include "minimal_host.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

// Keeps the host's side of every channel in a block allocated by the channel's constructor and
// linked into one list, next to a single set of host-wide tables and switches. The control
// functions at the end fill those tables; the channel operations read them and tell the hook.
// Saving hands a channel a saver over the caller's buffer, which wants three calls per block in a
// fixed order: tag, size, data. Loading hands it a loader whose position moves past a block only
// once the block is taken. Both lay a block out as an 8-byte header followed by the data.
struct Kel_ChannelState {
    Kel_Channel* self;
    Kel_ChannelState* previous; /* every live channel, for unlinking */
    Kel_ChannelState* next;
    GUID type;
    GUID baseType;
    char name[MH_MAX_NAME];
    // Not owned. DeleteState takes a dying channel out of every such list, so lookups can follow
    // these pointers.
    Kel_Channel* children[MH_MAX_CHILDREN];
    int childCount;
    ChildCreation childCreation[MH_MAX_CHILD_CREATION];
    int childCreationCount;
    uint32_t renderCountSeen; /* 0: never asked */
    unsigned long timeStamp;
};

struct KelFileSaverState {
    unsigned char* buffer;
    size_t capacity;
    // Counts the open block's header from SaveTag on, and goes back to blockStart when the block
    // is dropped.
    size_t used;
    size_t blockStart; /* where the block being written begins */
    bool blockOpen;    /* a tag was written and the block still fits */
    bool hostBlock;    /* the block being written is the host's own */
};

struct KelFileLoaderState {
    const unsigned char* bytes;
    size_t size;
    // Offset of the next block's header. It never passes `size`, which the unsigned subtractions
    // in BlockAtHand rely on.
    size_t position;
};

namespace {

const size_t kBlockHeader = 8; /* tag, then the 32-bit size */
char s_HostTag[] = "MHCH";

struct HostState {
    void* sharedObjects[16];
    GUID sharedIds[16];
    int sharedCount;
    Kel_ChannelState* channels;
    uint32_t renderCount;
    int failures;
    MhCallHook hook;
    void* hookContext;
    // lookupType and lookupIndex mean something only while this is true.
    bool looked;
    GUID lookupType;
    int lookupIndex;
};

// The render count starts at 1 because a new channel's renderCountSeen is 0: the two differ, so
// its first CheckRenderCount answers true.
HostState s_Host = {{}, {}, 0, NULL, 1, 0, NULL, NULL, false, {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, 0};
PluginHost s_PluginHost = {NULL};

void Called(const char* operation) {
    if (s_Host.hook != NULL) s_Host.hook(operation, s_Host.hookContext);
}

bool SameGuid(const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }

// Written byte by byte, so the saved form does not depend on the machine's byte order: 258 becomes
// 02 01 00 00.
void WriteLe32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint32_t ReadLe32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

/* The block at hand: its data and size, or false when the bytes left do not
 * hold a whole block. */
bool BlockAtHand(const KelFileLoaderState* s, const unsigned char** data, size_t* size) {
    if (s == NULL || s->size - s->position < kBlockHeader) return false;
    const size_t length = ReadLe32(s->bytes + s->position + 4);
    // Compares with what is left after the header instead of adding to `length`, which could wrap.
    // With 20 bytes left a length of 12 passes and 13 is refused.
    if (length > s->size - s->position - kBlockHeader) return false;
    *data = s->bytes + s->position + kBlockHeader;
    *size = length;
    return true;
}

Kel_ChannelState* NewState(Kel_Channel* self) {
    // Zeroed memory is a valid empty state: no name, no children, null types, render count never
    // asked. When the allocation fails the channel lives on with a null m_State, which is why its
    // operations test for it.
    Kel_ChannelState* state = static_cast<Kel_ChannelState*>(calloc(1, sizeof(Kel_ChannelState)));
    if (state == NULL) return NULL;
    state->self = self;
    state->next = s_Host.channels;
    if (s_Host.channels != NULL) s_Host.channels->previous = state;
    s_Host.channels = state;
    return state;
}

void DeleteState(Kel_ChannelState* state) {
    if (state == NULL) return;
    // Any live channel may hold this one as a child, even more than once, so all lists are
    // compacted in place, keeping the order of the rest: children A, B, A become B when A goes.
    for (Kel_ChannelState* other = s_Host.channels; other != NULL; other = other->next) {
        int kept = 0;
        for (int i = 0; i < other->childCount; ++i)
            if (other->children[i] != state->self) other->children[kept++] = other->children[i];
        other->childCount = kept;
    }
    // Without a predecessor the state is the head of the list, so the head itself must move on.
    if (state->previous != NULL)
        state->previous->next = state->next;
    else
        s_Host.channels = state->next;
    if (state->next != NULL) state->next->previous = state->previous;
    free(state);
}

/* What a copy takes: the name, the types and the child-creation entries;
 * links stay with the source. */
void CopyState(Kel_ChannelState* to, const Kel_ChannelState* from) {
    // Either side may have failed to get its state; the copy then keeps what it has.
    if (to == NULL || from == NULL) return;
    to->type = from->type;
    to->baseType = from->baseType;
    memcpy(to->name, from->name, sizeof to->name);
    memcpy(static_cast<void*>(to->childCreation), from->childCreation, sizeof to->childCreation);
    to->childCreationCount = from->childCreationCount;
}

}  // namespace

/* ---- PluginHost, DllInterface --------------------------------------------- */

void* PluginHost::GetSharedObject(GUID id, int) {
    Called("GetSharedObject");
    for (int i = 0; i < s_Host.sharedCount; ++i)
        if (SameGuid(s_Host.sharedIds[i], id)) return s_Host.sharedObjects[i];
    return NULL;
}

DllInterface::DllInterface() : m_Host(&s_PluginHost) {}
DllInterface::DllInterface(const DllInterface& other) : m_Host(other.m_Host) {}
DllInterface& DllInterface::operator=(const DllInterface& other) {
    m_Host = other.m_Host;
    return *this;
}
DllInterface::~DllInterface() {}

/* ---- Kel_Channel ------------------------------------------------------------ */

Kel_Channel::Kel_Channel() : DllInterface(), m_State(NewState(this)) {}

// The copy gets a state of its own and enters the list like any new channel. It starts without
// children, with time stamp 0 and a render count never asked.
Kel_Channel::Kel_Channel(const Kel_Channel& other) : DllInterface(other), m_State(NewState(this)) {
    CopyState(m_State, other.m_State);
}

Kel_Channel& Kel_Channel::operator=(const Kel_Channel& other) {
    DllInterface::operator=(other);
    // Copying onto itself would hand memcpy overlapping ranges, which it does not allow.
    if (this != &other) CopyState(m_State, other.m_State);
    return *this;
}

Kel_Channel::~Kel_Channel() { DeleteState(m_State); }

void Kel_Channel::CallChannel() {}
void Kel_Channel::OneTimeInitialize() {}
void Kel_Channel::DoEvent(int, unsigned long) {}

ChannelType Kel_Channel::GetChannelType() {
    ChannelType type = {GUID_Null, GUID_Null};
    if (m_State != NULL) {
        type.typeGuid = m_State->type;
        type.baseTypeGuid = m_State->baseType;
    }
    return type;
}

bool Kel_Channel::SaveChannel(KelFileSaver& saver) {
    if ((s_Host.failures & MH_FAIL_BASE_SAVE) != 0 || saver.m_State == NULL) return false;
    // A channel without state saves an empty name, that is, a block of header only.
    const char* name = m_State != NULL ? m_State->name : "";
    // The terminating NUL is not saved: the name "abc" takes 8 + 3 = 11 bytes.
    const unsigned long length = static_cast<unsigned long>(strlen(name));
    // Raised only around the base's own three calls, so that MH_FAIL_OWN_BLOCKS lets this block
    // through and still refuses those a derived class writes afterwards.
    saver.m_State->hostBlock = true;
    const bool written =
        saver.SaveTag(s_HostTag) != 0 && saver.SaveBlockSize(length) != 0 && saver.SaveDataToFile(name, length) != 0;
    saver.m_State->hostBlock = false;
    return written;
}

bool Kel_Channel::LoadChannel(KelFileLoader& loader, Kel_ChannelGroup*) {
    if ((s_Host.failures & MH_FAIL_BASE_LOAD) != 0) return false;
    KelFileLoaderState* s = loader.m_State;
    const unsigned char* data = NULL;
    size_t size = 0;
    // GetInfoIfTag also fails on a loader without state, so `s` can be used below. A name of 64
    // bytes or more is refused, as 63 is the longest that leaves room for the NUL.
    if (!loader.GetInfoIfTag(s_HostTag) || !BlockAtHand(s, &data, &size) || size >= MH_MAX_NAME) return false;
    if (m_State != NULL) {
        memset(m_State->name, 0, sizeof m_State->name);
        memcpy(m_State->name, data, size);
    }
    // Moves on only after success, even for a channel that has no state to keep the name in; the
    // derived class's block must come next. A refused block stays at hand.
    s->position += kBlockHeader + size;
    return true;
}

void Kel_Channel::SetChannelInterfaceType(int) {}
Kel_Channel* Kel_Channel::GetChannelFromChannel(Kel_Channel*, ChildInfo*) { return NULL; }
unsigned long Kel_Channel::GetTimeStamp() { return m_State != NULL ? m_State->timeStamp : 0; }
// The stamp is a count of calls, not a time.
void Kel_Channel::SetTimeStamp() {
    if (m_State != NULL) ++m_State->timeStamp;
}
void Kel_Channel::DoDependencyInit(Kel_List*) {}

void Kel_Channel::SetChannelName(const char* name) {
    Called("SetChannelName");
    if (m_State == NULL) return;
    // Clearing first ends the name with a NUL even when strncpy fills all 63 bytes it may use;
    // longer names are cut there. A null name leaves it empty.
    memset(m_State->name, 0, sizeof m_State->name);
    if (name != NULL) strncpy(m_State->name, name, sizeof m_State->name - 1);
}

void Kel_Channel::SetChildCreationCount(int count) {
    Called("SetChildCreationCount");
    if (m_State == NULL) return;
    // Clamped to the table: -1 gives 0 and 9 gives 4. Entries are not cleared, so raising the
    // count again shows what they held before.
    m_State->childCreationCount = count < 0 ? 0 : count > MH_MAX_CHILD_CREATION ? MH_MAX_CHILD_CREATION : count;
}

void Kel_Channel::SetChildCreateType(ChildCreation record, int index) {
    Called("SetChildCreateType");
    // The count bounds the index, so SetChildCreationCount has to come before the entries are set.
    if (m_State == NULL || index < 0 || index >= m_State->childCreationCount) return;
    memcpy(static_cast<void*>(&m_State->childCreation[index]), &record, sizeof record);
}

Kel_Channel* Kel_Channel::GetChildFromLinkGuid(GUID type, int index) {
    // Recorded before the hook runs, so that the hook can ask MhLastLookup which child is being
    // sought.
    s_Host.looked = true;
    s_Host.lookupType = type;
    s_Host.lookupIndex = index;
    Called("GetChildFromLinkGuid");
    if (m_State == NULL) return NULL;
    for (int i = 0; i < m_State->childCount; ++i) {
        Kel_ChannelState* child = m_State->children[i]->m_State;
        if (child == NULL || !(SameGuid(child->type, type) || SameGuid(child->baseType, type))) continue;
        // The index counts matching children only: among children of types X, Y, X, index 1 for X
        // finds the third. A negative index never reaches 0 and finds nothing.
        if (index-- == 0) return m_State->children[i];
    }
    return NULL;
}

bool Kel_Channel::CheckRenderCount() {
    Called("CheckRenderCount");
    // The first call in a render count stores it and answers true; further calls answer false
    // until MhAdvanceRenderCount.
    if (m_State == NULL || m_State->renderCountSeen == s_Host.renderCount) return false;
    m_State->renderCountSeen = s_Host.renderCount;
    return true;
}

/* ---- KelFileSaver, KelFileLoader --------------------------------------------- */

int KelFileSaver::SaveTag(const char* tag) {
    Called("SaveTag");
    KelFileSaverState* s = m_State;
    // Closed before any check, so that after a refused tag the size and data calls are refused
    // too.
    s->blockOpen = false;
    if (tag == NULL || strlen(tag) != 4) return 0;
    if ((s_Host.failures & MH_FAIL_OWN_BLOCKS) != 0 && !s->hostBlock) return 0;
    if (s->capacity - s->used < kBlockHeader) return 0;
    s->blockStart = s->used;
    memcpy(s->buffer + s->used, tag, 4);
    // Reserves the size field along with the tag; SaveBlockSize fills it in, and has to do so
    // before SaveDataToFile reads it back.
    s->used += kBlockHeader;
    s->blockOpen = true;
    return 1;
}

int KelFileSaver::SaveBlockSize(unsigned long size) {
    Called("SaveBlockSize");
    KelFileSaverState* s = m_State;
    if (!s->blockOpen) return 0;
    // Widened to 64 bits first, because shifting an unsigned long by 32 is undefined where it has
    // 32 bits. With a capacity of 20 and 8 used by the header, 12 fits; 13 puts `used` back to 0.
    if ((static_cast<uint64_t>(size) >> 32) != 0 || size > s->capacity - s->used) {
        s->used = s->blockStart; /* the block cannot fit: drop it */
        s->blockOpen = false;
        return 0;
    }
    WriteLe32(s->buffer + s->blockStart + 4, static_cast<uint32_t>(size));
    return 1;
}

int KelFileSaver::SaveDataToFile(const void* data, unsigned long length) {
    Called("SaveDataToFile");
    KelFileSaverState* s = m_State;
    if (!s->blockOpen) return 0;
    // A block takes its data in one call; whatever the outcome, the next block needs a new tag.
    s->blockOpen = false;
    const size_t declared = ReadLe32(s->buffer + s->blockStart + 4);
    // The data must have exactly the declared length, or the whole block is dropped, header
    // included. A length of 0 is accepted even with null data.
    if (length != declared || (data == NULL && length != 0)) {
        s->used = s->blockStart;
        return 0;
    }
    if (length != 0) memcpy(s->buffer + s->used, data, length);
    s->used += length;
    return 1;
}

// Only looks at the block at the current position and does not move. Blocks under other tags are
// not skipped, so a channel has to ask for its blocks in the order they were saved.
bool KelFileLoader::GetInfoIfTag(char* tag) {
    Called("GetInfoIfTag");
    const unsigned char* data = NULL;
    size_t size = 0;
    if (tag == NULL || strlen(tag) != 4 || !BlockAtHand(m_State, &data, &size)) return false;
    return memcmp(m_State->bytes + m_State->position, tag, 4) == 0;
}

void KelFileLoader::CopyTagDataToPointer(void* destination) {
    Called("CopyTagDataToPointer");
    const unsigned char* data = NULL;
    size_t size = 0;
    if (destination == NULL || !BlockAtHand(m_State, &data, &size)) return;
    // The length comes from the loaded bytes, so `destination` must have room for the whole block
    // at hand.
    memcpy(destination, data, size); /* the whole block, as saved */
    m_State->position += kBlockHeader + size;
}

#if defined(MH_TAG_DATA_SIZE_QUERY)
/* A test-only build for Windows answers the size query some hosts' loaders
 * have, `unsigned long KelFileLoader::GetTagDataSize()`, under its MSVC
 * name and with the member convention (__thiscall on x86: the loader in
 * ECX). The declared interface has no such member, so it is defined here
 * as a function under the member's name. Its answer comes from the loader
 * it is called on: the size of that loader's block at hand, only for the
 * loader that MhLoad is reading with; any other `this`, as a call made
 * with the wrong convention finds, answers ULONG_MAX, which fits no field. */
#if defined(_M_IX86)
#define MH_TAG_DATA_SIZE_MEMBER __thiscall
#define MH_TAG_DATA_SIZE_NAME "?GetTagDataSize@KelFileLoader@@QAEKXZ"
#elif defined(_WIN64)
#define MH_TAG_DATA_SIZE_MEMBER
#define MH_TAG_DATA_SIZE_NAME "?GetTagDataSize@KelFileLoader@@QEAAKXZ"
#endif
// The __asm__ label sets the symbol this function is linked under, and `self` stands where a
// member call passes `this`.
extern "C++" CORVANE_API unsigned long MH_TAG_DATA_SIZE_MEMBER MhTagDataSize(KelFileLoader* self)
    __asm__(MH_TAG_DATA_SIZE_NAME);

namespace {
// Set by MhLoad just for the time of its LoadChannel call.
const KelFileLoader* s_LoaderReading = NULL;
}

unsigned long MH_TAG_DATA_SIZE_MEMBER MhTagDataSize(KelFileLoader* self) {
    Called("GetTagDataSize");
    const unsigned char* data = NULL;
    size_t size = 0;
    // The pointer is compared before it is followed, so a stray `self` is never read through.
    if (self != s_LoaderReading || !BlockAtHand(self->m_State, &data, &size)) return 0xFFFFFFFFul;
    return static_cast<unsigned long>(size);
}
#endif

/* ---- Control ------------------------------------------------------------------- */

extern "C" {

void MhReset(void) {
    // Live channels stay in the list and keep their names, child-creation entries and time stamps.
    for (Kel_ChannelState* state = s_Host.channels; state != NULL; state = state->next) {
        state->childCount = 0;
        state->type = GUID_Null;
        state->baseType = GUID_Null;
        state->renderCountSeen = 0;
    }
    // Slots at or beyond the count are not read, so the old entries need no clearing.
    s_Host.sharedCount = 0;
    s_Host.renderCount = 1;
    s_Host.failures = 0;
    s_Host.hook = NULL;
    s_Host.hookContext = NULL;
    s_Host.looked = false;
}

void MhSetSharedObject(GUID id, void* object) {
    for (int i = 0; i < s_Host.sharedCount; ++i) {
        // An id already present has its object replaced, so each id fills one slot at most.
        if (SameGuid(s_Host.sharedIds[i], id)) {
            s_Host.sharedObjects[i] = object;
            return;
        }
    }
    const int capacity = static_cast<int>(sizeof s_Host.sharedIds / sizeof s_Host.sharedIds[0]);
    // A new id is ignored once all 16 slots are taken.
    if (s_Host.sharedCount == capacity) return;
    s_Host.sharedIds[s_Host.sharedCount] = id;
    s_Host.sharedObjects[s_Host.sharedCount++] = object;
}

void MhSetChannelType(Kel_Channel* channel, GUID type, GUID baseType) {
    if (channel == NULL || channel->m_State == NULL) return;
    channel->m_State->type = type;
    channel->m_State->baseType = baseType;
}

int MhLink(Kel_Channel* parent, Kel_Channel* child) {
    if (parent == NULL || child == NULL || parent == child || parent->m_State == NULL) return 0;
    Kel_ChannelState* state = parent->m_State;
    if (state->childCount == MH_MAX_CHILDREN) return 0;
    // The same child may be linked again; it then takes another slot and counts once more in
    // GetChildFromLinkGuid.
    state->children[state->childCount++] = child;
    return 1;
}

void MhAdvanceRenderCount(void) {
    if (++s_Host.renderCount == 0) s_Host.renderCount = 1; /* 0 means never asked */
}

int MhSave(Kel_Channel* channel, unsigned char* buffer, size_t capacity, size_t* used) {
    // A null buffer counts as capacity 0, so SaveTag refuses before anything is copied. The state
    // lives on this stack frame, so a channel must not keep the saver.
    KelFileSaverState state = {buffer, buffer != NULL ? capacity : 0, 0, 0, false, false};
    KelFileSaver saver = {&state};
    const bool saved = channel != NULL && channel->SaveChannel(saver);
    // Set on failure too, so the caller sees how far the saver got.
    if (used != NULL) *used = state.used;
    return saved ? 1 : 0;
}

int MhLoad(Kel_Channel* channel, const unsigned char* bytes, size_t size) {
    KelFileLoaderState state = {bytes, bytes != NULL ? size : 0, 0};
    KelFileLoader loader = {&state};
#if defined(MH_TAG_DATA_SIZE_QUERY)
    s_LoaderReading = &loader;
#endif
    // The result is the channel's own answer; bytes left unread after its last block do not make
    // it fail.
    const int loaded = channel != NULL && channel->LoadChannel(loader, NULL) ? 1 : 0;
#if defined(MH_TAG_DATA_SIZE_QUERY)
    s_LoaderReading = NULL;
#endif
    return loaded;
}

void MhSetFailures(int failures) { s_Host.failures = failures; }

void MhSetCallHook(MhCallHook hook, void* context) {
    s_Host.hook = hook;
    s_Host.hookContext = context;
}

int MhLastLookup(GUID* type, int* index) {
    // When nothing was looked up, both outputs stay untouched.
    if (!s_Host.looked) return 0;
    if (type != NULL) *type = s_Host.lookupType;
    if (index != NULL) *index = s_Host.lookupIndex;
    return 1;
}

// Points into the channel's state: the text changes with the name and ends with the channel.
const char* MhChannelName(const Kel_Channel* channel) {
    return channel != NULL && channel->m_State != NULL ? channel->m_State->name : "";
}

int MhChildCreationCount(const Kel_Channel* channel) {
    return channel != NULL && channel->m_State != NULL ? channel->m_State->childCreationCount : 0;
}

const ChildCreation* MhChildCreateType(const Kel_Channel* channel, int index) {
    if (channel == NULL || channel->m_State == NULL || index < 0 || index >= channel->m_State->childCreationCount)
        return NULL;
    return &channel->m_State->childCreation[index];
}

}  // extern "C"
