// The stand-in host's own side: channel ownership and links, plug-in
// libraries, factories, shared objects, the render count and the journal.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "corvane_internal.h"

namespace corvane {

Host::Impl* g_liveHost = nullptr;

// ---- Text ------------------------------------------------------------------

const char* CallName(JournalEntry::Call call) {
    switch (call) {
        case JournalEntry::Call::SetChannelName:
            return "SetChannelName";
        case JournalEntry::Call::SetChildCreationCount:
            return "SetChildCreationCount";
        case JournalEntry::Call::SetChildCreateType:
            return "SetChildCreateType";
        case JournalEntry::Call::GetSharedObject:
            return "GetSharedObject";
        case JournalEntry::Call::GetChildFromLinkGuid:
            return "GetChildFromLinkGuid";
        case JournalEntry::Call::CheckRenderCount:
            return "CheckRenderCount";
        case JournalEntry::Call::GetInfoIfTag:
            return "GetInfoIfTag";
        case JournalEntry::Call::CopyTagDataToPointer:
            return "CopyTagDataToPointer";
        case JournalEntry::Call::SaveTag:
            return "SaveTag";
        case JournalEntry::Call::SaveBlockSize:
            return "SaveBlockSize";
        case JournalEntry::Call::SaveDataToFile:
            return "SaveDataToFile";
        case JournalEntry::Call::GetTagDataSize:
            return "GetTagDataSize";
    }
    return "?";
}

std::string GuidToString(const GUID& guid) {
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1, guid.Data2,
                  guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                  guid.Data4[6], guid.Data4[7]);
    return text;
}

bool GuidFromString(const std::string& text, GUID* guid) {
    if (text.size() != 36 || guid == nullptr) return false;
    uint8_t digits[32];
    size_t count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
            continue;
        }
        int value;
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            value = c - 'A' + 10;
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        } else {
            return false;
        }
        digits[count++] = static_cast<uint8_t>(value);
    }
    auto number = [&digits](size_t from, size_t length) {
        uint32_t value = 0;
        for (size_t i = from; i < from + length; ++i) value = value << 4 | digits[i];
        return value;
    };
    GUID parsed;
    parsed.Data1 = number(0, 8);
    parsed.Data2 = static_cast<uint16_t>(number(8, 4));
    parsed.Data3 = static_cast<uint16_t>(number(12, 4));
    for (size_t i = 0; i < 8; ++i) parsed.Data4[i] = static_cast<uint8_t>(number(16 + 2 * i, 2));
    *guid = parsed;
    return true;
}

// ---- Host::Impl ------------------------------------------------------------

void Host::Impl::Record(JournalEntry::Call call, const Kel_Channel* channel, const GUID& guid, int64_t number,
                        std::string text, std::vector<uint8_t> bytes) {
    journal.push_back(JournalEntry{call, channel, guid, number, std::move(text), std::move(bytes)});
}

bool Host::Impl::IsOwned(const Kel_Channel* channel) const {
    // By address only: a pointer that is not ours is never dereferenced.
    return channel != nullptr && owned.count(channel) != 0;
}

// ---- PointerSet --------------------------------------------------------------

namespace {
size_t HashAddress(const void* key) {
    // Channels made one after the other lie a few dozen bytes apart, and a
    // scene is built, checked and torn down in that order: within each 4 KiB
    // of addresses the slot follows the address (the low 4 bits say
    // nothing), so that those lookups walk the table in order; the windows
    // themselves are spread over the table. Windows of 16 MiB spread too
    // little: channels packed densely filled a window's range of slots
    // nearly full, and where two such ranges met, runs grew to millions.
    const uint64_t bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
    return static_cast<size_t>(((bits >> 4) & 0xFF) + (bits >> 12) * 0x9E3779B97F4A7C15ull);
}
}  // namespace

size_t PointerSet::Slot(const void* key) const {
    const size_t mask = slots_.size() - 1;
    size_t at = HashAddress(key) & mask;
    while (slots_[at] != nullptr && slots_[at] != key) at = (at + 1) & mask;
    return at;
}

size_t PointerSet::count(const void* key) const {
    if (key == nullptr || size_ == 0) return 0;
    return slots_[Slot(key)] == key ? 1 : 0;
}

void PointerSet::insert(const void* key) {
    if (key == nullptr) return;
    // At most three quarters full: runs stay short (about 2.5 slots read for
    // a key found, 8.5 for one missing, where half full reads 1.5 and 2.5),
    // and a scene of three million channels fits 4 Mi slots rather than 8.
    if (4 * (size_ + 1) > 3 * slots_.size()) Rehash(std::max<size_t>(16, 2 * slots_.size()));
    const size_t at = Slot(key);
    if (slots_[at] == key) return;
    slots_[at] = key;
    ++size_;
}

void PointerSet::reserve(size_t count) {
    size_t slots = std::max<size_t>(16, slots_.size());
    while (4 * count > 3 * slots) slots *= 2;
    if (slots != slots_.size()) Rehash(slots);
}

void PointerSet::Rehash(size_t slots) {
    std::vector<const void*> old(slots, nullptr);
    old.swap(slots_);
    for (const void* kept : old) {
        if (kept != nullptr) slots_[Slot(kept)] = kept;
    }
}

void PointerSet::erase(const void* key) {
    if (key == nullptr || size_ == 0) return;
    const size_t mask = slots_.size() - 1;
    size_t hole = Slot(key);
    if (slots_[hole] != key) return;
    slots_[hole] = nullptr;
    --size_;
    // Later members of the run that could sit in the hole move back into it,
    // so that every key stays reachable from its home slot without marks.
    for (size_t at = (hole + 1) & mask; slots_[at] != nullptr; at = (at + 1) & mask) {
        const size_t home = HashAddress(slots_[at]) & mask;
        // In the hole's place unless its home lies cyclically in (hole, at].
        const bool stays = hole < at ? (home > hole && home <= at) : (home > hole || home <= at);
        if (stays) continue;
        slots_[hole] = slots_[at];
        slots_[at] = nullptr;
        hole = at;
    }
}

void PointerSet::clear() {
    slots_.clear();
    size_ = 0;
}

bool FindCycle(const std::vector<Kel_Channel*>& starts, CycleFound* found) {
    // Marks live in the channels' own state, stamped with the walk's number,
    // so that no walk clears what an earlier one left.
    static uint64_t lastWalk = 0;
    const uint64_t walk = ++lastWalk;
    struct Step {
        Kel_Channel* channel;
        size_t next;  // the next of its links to follow
    };
    std::vector<Step> path;
    for (Kel_Channel* start : starts) {
        if (start->m_State->walk == walk) continue;
        start->m_State->walk = walk;
        start->m_State->onPath = true;
        path.push_back(Step{start, 0});
        while (!path.empty()) {
            Step& top = path.back();
            const auto& links = top.channel->m_State->links;
            if (top.next == links.size()) {
                top.channel->m_State->onPath = false;
                path.pop_back();
                continue;
            }
            const size_t k = top.next++;
            Kel_Channel* child = links[k].child;
            Kel_ChannelState* state = child->m_State;
            if (state->walk != walk) {
                state->walk = walk;
                state->onPath = true;
                path.push_back(Step{child, 0});
                continue;
            }
            if (!state->onPath) continue;
            if (found != nullptr) {
                size_t from = path.size() - 1;
                while (path[from].channel != child) --from;
                found->path.clear();
                found->linkIndex.clear();
                for (size_t i = from; i < path.size(); ++i) {
                    found->path.push_back(path[i].channel);
                    found->linkIndex.push_back(path[i].next - 1);
                }
            }
            return true;
        }
    }
    return false;
}

Kel_Channel* Host::Impl::Make(const GUID& type, std::string* error, bool* pluginFault) {
    if (pluginFault != nullptr) *pluginFault = false;
    for (const auto& plugin : plugins) {
        if (!GuidEqual(plugin->typeGuid, type)) continue;
        Kel_Channel* channel = plugin->initDll();
        if (channel == nullptr) {
            *error = plugin->path + ": its InitDLL gave no channel";
            if (pluginFault != nullptr) *pluginFault = true;
            return nullptr;
        }
        channel->m_State->SetTypes(plugin->typeGuid, plugin->baseTypeGuid);
        return channel;
    }
    for (const Factory& factory : factories) {
        if (!GuidEqual(factory.type, type)) continue;
        Kel_Channel* channel = factory.make ? factory.make() : nullptr;
        if (channel == nullptr) {
            *error = "the factory of \"" + factory.typeName + "\" gave no channel";
            return nullptr;
        }
        channel->m_State->SetTypes(factory.type, factory.baseType);
        return channel;
    }
    *error = "no plug-in or factory makes channels of type " + GuidToString(type);
    return nullptr;
}

void Host::Impl::Own(Kel_Channel* channel) {
    channel->m_State->owner = this;
    channels.push_back(channel);
    owned.insert(channel);
}

void Host::Impl::RepairLinks(Kel_Channel* channel) {
    auto& links = channel->m_State->links;
    corvane::InlineArray<Kel_ChannelState::Link, 2> kept;
    kept.reserve(links.size());
    for (const Kel_ChannelState::Link& link : links) {
        // Owned, so alive: its types can be read again (copied links may
        // carry types from before a child was copy-assigned).
        if (link.child != channel && IsOwned(link.child)) kept.push_back(Kel_ChannelState::LinkTo(link.child));
    }
    links.swap(kept);
    // Only this channel's links changed, so every cycle runs through it, and
    // a walk from it finds each with this channel first on the path: the
    // link it followed out of the channel is the one to drop.
    CycleFound cycle;
    while (FindCycle({channel}, &cycle)) links.erase(links.begin() + static_cast<std::ptrdiff_t>(cycle.linkIndex[0]));
}

void Host::Impl::RefreshLinkTypes(const Kel_Channel* child) {
    for (Kel_Channel* parent : channels) {
        for (Kel_ChannelState::Link& link : parent->m_State->links) {
            if (link.child != child) continue;
            link.types = child->m_State->types;
        }
    }
}

void Host::Impl::Forget(Kel_Channel* channel) {
    channel->m_State->owner = nullptr;
    owned.erase(channel);
    channels.erase(std::remove(channels.begin(), channels.end(), channel), channels.end());
    for (Kel_Channel* parent : channels) {
        auto& links = parent->m_State->links;
        links.erase(std::remove_if(links.begin(), links.end(),
                                   [channel](const Kel_ChannelState::Link& link) { return link.child == channel; }),
                    links.end());
    }
}

void Host::Impl::DestroyAll() {
    std::vector<Kel_Channel*> doomed;
    doomed.swap(channels);
    owned.clear();
    // Disowned and unlinked first, so that no destructor walks a channel
    // that is already gone.
    for (Kel_Channel* channel : doomed) {
        channel->m_State->owner = nullptr;
        channel->m_State->links.clear();
    }
    for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) delete *it;
}

// ---- Host ------------------------------------------------------------------

Host::Host() {
    if (g_liveHost != nullptr) throw std::logic_error("a corvane::Host already lives in this process");
    impl_ = std::make_unique<Impl>();
    impl_->self = this;
    g_liveHost = impl_.get();
}

Host::~Host() {
    impl_->DestroyAll();
    // Channels first: their code and virtual tables live in the libraries.
    for (auto it = impl_->plugins.rbegin(); it != impl_->plugins.rend(); ++it) dlclose((*it)->handle);
    impl_->plugins.clear();
    g_liveHost = nullptr;
}

Host* Host::Current() { return g_liveHost != nullptr ? g_liveHost->self : nullptr; }

PluginHost* Host::Plugin() { return &impl_->plugin; }

void Host::RegisterSharedObject(GUID id, void* object) {
    for (auto& entry : impl_->sharedObjects) {
        if (GuidEqual(entry.first, id)) {
            entry.second = object;
            return;
        }
    }
    impl_->sharedObjects.emplace_back(id, object);
}

const PluginLibrary* Host::LoadPlugin(const std::string& path, std::string* error) {
    auto refuse = [&](const std::string& why) -> const PluginLibrary* {
        if (error != nullptr) *error = path + ": " + why;
        return nullptr;
    };
    const size_t slash = path.find_last_of('/');
    std::string stem = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string suffix = ".so";
    if (stem.size() <= suffix.size() || stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return refuse("a plug-in's file name is its type GUID followed by \".so\"");
    }
    stem.resize(stem.size() - suffix.size());

    // Only a regular file is handed to dlopen, which would wait for ever on
    // a FIFO's writer; this look does not wait (O_NONBLOCK).
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return refuse(std::string("cannot open: ") + std::strerror(errno));
    struct stat info;
    const bool looked = fstat(fd, &info) == 0;
    const int lookError = errno;
    close(fd);
    if (!looked) return refuse(std::string("cannot open: ") + std::strerror(lookError));
    if (S_ISDIR(info.st_mode)) return refuse("is a folder, not a library");
    if (!S_ISREG(info.st_mode)) return refuse("is not a regular file (a FIFO or a device), so not a library");

    dlerror();
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = dlerror();
        std::string why = text != nullptr ? text : "cannot be opened";
        // The loader's reason often begins with the path: it is said once.
        if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
        return refuse(why);
    }
    auto library = std::make_unique<PluginLibrary>();
    library->path = path;
    library->handle = handle;
    library->getType = reinterpret_cast<TypeDescriptor* (*)()>(dlsym(handle, "GetType"));
    library->initDll = reinterpret_cast<Kel_Channel* (*)()>(dlsym(handle, "InitDLL"));
    auto close = [&](const std::string& why) {
        dlclose(handle);
        return refuse(why);
    };
    if (library->getType == nullptr) return close("it exports no GetType");
    if (library->initDll == nullptr) return close("it exports no InitDLL");
    const TypeDescriptor* descriptor = library->getType();
    if (descriptor == nullptr) return close("its GetType gave no type descriptor");
    const char* name = descriptor->typeName;
    library->typeName.assign(name, std::find(name, name + sizeof descriptor->typeName, '\0'));
    library->typeGuid = descriptor->typeGuid;
    library->baseTypeGuid = descriptor->baseTypeGuid;
    const std::string typeText = GuidToString(library->typeGuid);
    if (typeText != stem) return close("its type GUID " + typeText + " does not match its file name");
    for (const auto& loaded : impl_->plugins) {
        if (GuidEqual(loaded->typeGuid, library->typeGuid)) return close("type " + typeText + " is already loaded");
    }
    for (const Impl::Factory& factory : impl_->factories) {
        if (GuidEqual(factory.type, library->typeGuid)) {
            return close("type " + typeText + " is already made by a registered factory");
        }
    }
    impl_->plugins.push_back(std::move(library));
    return impl_->plugins.back().get();
}

const std::vector<std::unique_ptr<PluginLibrary>>& Host::Plugins() const { return impl_->plugins; }

void Host::RegisterFactory(GUID type, GUID baseType, const std::string& typeName, ChannelFactory factory) {
    for (Impl::Factory& existing : impl_->factories) {
        if (GuidEqual(existing.type, type)) {
            existing = Impl::Factory{type, baseType, typeName, std::move(factory)};
            return;
        }
    }
    impl_->factories.push_back(Impl::Factory{type, baseType, typeName, std::move(factory)});
}

Kel_Channel* Host::Create(GUID type) {
    std::string ignored;
    return Create(type, &ignored);
}

Kel_Channel* Host::Create(GUID type, std::string* error) {
    std::string why;
    Kel_Channel* channel = impl_->Make(type, &why);
    if (channel != nullptr) {
        impl_->Own(channel);
    } else if (error != nullptr) {
        *error = why;
    }
    return channel;
}

Kel_Channel* Host::Adopt(Kel_Channel* channel, GUID type, GUID baseType) {
    if (channel == nullptr || channel->m_State->owner != nullptr) return nullptr;
    channel->m_State->SetTypes(type, baseType);
    impl_->Own(channel);
    impl_->RepairLinks(channel);
    return channel;
}

void Host::Destroy(Kel_Channel* channel) {
    // The destructor unlinks it from every parent and disowns it.
    if (impl_->IsOwned(channel)) delete channel;
}

void Host::Reserve(size_t channels) {
    impl_->channels.reserve(impl_->channels.size() + channels);
    impl_->owned.reserve(impl_->channels.size() + channels);
}

const std::vector<Kel_Channel*>& Host::Channels() const { return impl_->channels; }

bool Host::Owns(const Kel_Channel* channel) const { return impl_->IsOwned(channel); }

ChannelType Host::TypeOf(const Kel_Channel* channel) const {
    if (!impl_->IsOwned(channel)) return ChannelType{GUID_Null, GUID_Null};
    return ChannelType{channel->m_State->type, channel->m_State->baseType};
}

ChannelType Host::TypeAt(size_t index) const {
    const Kel_ChannelState& state = *impl_->channels[index]->m_State;
    return ChannelType{state.type, state.baseType};
}

bool Host::Link(Kel_Channel* parent, Kel_Channel* child) { return LinkAll({{parent, child}}); }

bool Host::LinkAll(const std::vector<std::pair<Kel_Channel*, Kel_Channel*>>& links, LinkRefusal* refusal) {
    for (size_t i = 0; i < links.size(); ++i) {
        if (impl_->IsOwned(links[i].first) && impl_->IsOwned(links[i].second)) continue;
        if (refusal != nullptr) *refusal = LinkRefusal{LinkRefusal::Reason::kNotOwned, i, {}};
        return false;
    }
    // Made first and taken back on a refusal: the walk then sees the graph as
    // it would be. Every cycle now runs through a new link, whose parent is
    // among the starts.
    std::vector<Kel_Channel*> parents;
    parents.reserve(links.size());
    for (const auto& [parent, child] : links) {
        parent->m_State->links.push_back(Kel_ChannelState::LinkTo(child));
        parents.push_back(parent);
    }
    CycleFound cycle;
    if (!FindCycle(parents, &cycle)) return true;
    for (auto it = links.rbegin(); it != links.rend(); ++it) it->first->m_State->links.pop_back();
    if (refusal == nullptr) return false;

    // The refused link is the last new one along the cycle; the cycle is
    // told from its child round to its parent. A parent's new links follow
    // its old ones in batch order, so a link's place names its batch entry.
    std::unordered_map<const Kel_Channel*, size_t> firstNew;  // place of each parent's first new link
    std::unordered_map<const Kel_Channel*, std::vector<size_t>> batchIndex;
    for (size_t i = 0; i < links.size(); ++i) batchIndex[links[i].first].push_back(i);
    for (const auto& [parent, entries] : batchIndex)
        firstNew[parent] = parent->m_State->links.size();  // links already taken back
    const size_t n = cycle.path.size();
    size_t at = n;
    size_t batch = 0;
    for (size_t i = n; i-- > 0;) {
        const auto first = firstNew.find(cycle.path[i]);
        if (first == firstNew.end() || cycle.linkIndex[i] < first->second) continue;
        at = i;
        batch = batchIndex[cycle.path[i]][cycle.linkIndex[i] - first->second];
        break;
    }
    *refusal = LinkRefusal{LinkRefusal::Reason::kCycle, batch, {}};
    // From the refused link's child (the next channel along the cycle) to
    // its parent.
    for (size_t i = 1; i <= n; ++i) refusal->cycle.push_back(cycle.path[(at + i) % n]);
    return false;
}

void Host::UnlinkAll(Kel_Channel* parent) {
    if (impl_->IsOwned(parent)) parent->m_State->links.clear();
}

std::vector<Kel_Channel*> Host::Children(const Kel_Channel* parent) const {
    if (!impl_->IsOwned(parent)) return {};
    std::vector<Kel_Channel*> children;
    children.reserve(parent->m_State->links.size());
    for (const Kel_ChannelState::Link& link : parent->m_State->links) children.push_back(link.child);
    return children;
}

void Host::VisitChildren(const Kel_Channel* parent, ChildVisitor visit, void* context) const {
    if (!impl_->IsOwned(parent)) return;
    for (const Kel_ChannelState::Link& link : parent->m_State->links) {
        const TypePair& types = g_typePairs[link.types];
        visit(context, link.child, ChannelType{types.type, types.baseType});
    }
}

void Host::AdvanceRenderCount() { ++impl_->renderCount; }

uint64_t Host::RenderCount() const { return impl_->renderCount; }

void Host::SetJournalling(bool on) { impl_->journalling = on; }

const std::vector<JournalEntry>& Host::Journal() const { return impl_->journal; }

void Host::ClearJournal() { impl_->journal.clear(); }

void Host::SetFailBaseSave(bool fail) { impl_->failBaseSave = fail; }

void Host::SetFailBaseLoad(bool fail) { impl_->failBaseLoad = fail; }

}  // namespace corvane
