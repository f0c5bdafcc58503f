// The channel base classes as the plug-ins see them: DllInterface,
// PluginHost and Kel_Channel, with the host's channel data in files.
#include <algorithm>
#include <cstring>

#include "corvane_internal.h"

using corvane::CurrentHost;
using corvane::JournalEntry;
using Call = corvane::JournalEntry::Call;

namespace {

// Entries beyond this many are not kept: a count from a confused plug-in
// must not allocate gigabytes.
constexpr int kMaxChildCreationEntries = 4096;

// The host that a channel's calls go to: its owner, else the live host (a
// channel under construction is not owned yet).
corvane::Host::Impl* HostOf(const Kel_ChannelState* state) {
    return state->owner != nullptr ? state->owner : CurrentHost();
}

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

}  // namespace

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

Kel_Channel::Kel_Channel() : DllInterface(), m_State(new Kel_ChannelState) {}

Kel_Channel::Kel_Channel(const Kel_Channel& other) : DllInterface(other), m_State(new Kel_ChannelState) {
    m_State->name = other.m_State->name;
    m_State->childCreation = other.m_State->childCreation;
    m_State->links = other.m_State->links;
    m_State->type = other.m_State->type;
    m_State->baseType = other.m_State->baseType;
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
    m_State->type = other.m_State->type;
    m_State->baseType = other.m_State->baseType;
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
    delete m_State;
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
    m_State->pendingLinks = std::move(block.links);
    m_State->pendingLinksOffset =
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
    for (size_t i = before; i < wanted; ++i)
        std::memset(static_cast<void*>(&m_State->childCreation[i]), 0, sizeof(ChildCreation));
}

void Kel_Channel::SetChildCreateType(ChildCreation record, int index) {
    if (corvane::Host::Impl* host = JournallingHost()) {
        std::vector<uint8_t> bytes(sizeof record);
        std::memcpy(bytes.data(), &record, sizeof record);
        host->Record(Call::SetChildCreateType, this, GUID_Null, index, {}, std::move(bytes));
    }
    if (index < 0 || static_cast<size_t>(index) >= m_State->childCreation.size()) return;
    std::memcpy(static_cast<void*>(&m_State->childCreation[static_cast<size_t>(index)]), &record, sizeof record);
}

Kel_Channel* Kel_Channel::GetChildFromLinkGuid(GUID type, int index) {
    // On every evaluation path: a plain scan of this channel's own link
    // array (the children's types are kept in it), nothing allocated unless
    // the journal is on.
    if (corvane::Host::Impl* host = JournallingHost())
        RecordEvaluation(host, Call::GetChildFromLinkGuid, this, type, index);
    if (index < 0) return nullptr;
    int remaining = index;
    for (const Kel_ChannelState::Link& link : m_State->links) {
        if (std::memcmp(&link.type, &type, sizeof type) == 0 || std::memcmp(&link.baseType, &type, sizeof type) == 0) {
            if (remaining == 0) return link.child;
            --remaining;
        }
    }
    return nullptr;
}

bool Kel_Channel::CheckRenderCount() {
    const corvane::Host::Impl* host = HostOf(m_State);
    const uint64_t count = host != nullptr ? host->renderCount : 0;
    const bool compute = !m_State->hasComputed || m_State->lastRenderCount != count;
    m_State->hasComputed = true;
    m_State->lastRenderCount = count;
    if (corvane::Host::Impl* journal = JournallingHost()) {
        RecordEvaluation(journal, Call::CheckRenderCount, this, GUID_Null, compute ? 1 : 0);
    }
    return compute;
}

// ---- The stand-in's own queries --------------------------------------------

namespace corvane {

const char* ChannelName(const Kel_Channel& channel) { return channel.m_State->name.c_str(); }

int ChildCreationCount(const Kel_Channel& channel) { return static_cast<int>(channel.m_State->childCreation.size()); }

const ChildCreation* ChildCreateType(const Kel_Channel& channel, int index) {
    if (index < 0 || static_cast<size_t>(index) >= channel.m_State->childCreation.size()) return nullptr;
    return &channel.m_State->childCreation[static_cast<size_t>(index)];
}

}  // namespace corvane
