// The stand-in host's own side: owning channels, linking operands, the
// render count, shared objects, plug-in libraries, the call journal and
// channel files. Programs and tests use this; plug-ins see only corvane.h.
#ifndef CORVANE_HOST_H
#define CORVANE_HOST_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "corvane.h"

namespace corvane {

// The most operands one channel may link to, in a channel file or in a
// scene: the channels look up at most two of a type, so this is generous,
// and it bounds what one channel record can make the host hold.
constexpr uint32_t kMaxLinksPerChannel = 256;

// One host call made by a channel (or by the loader on its behalf), in the
// order made. Recorded only while the journal is on.
struct JournalEntry {
    enum class Call {
        SetChannelName,
        SetChildCreationCount,
        SetChildCreateType,
        GetSharedObject,
        GetChildFromLinkGuid,
        CheckRenderCount,
        GetInfoIfTag,
        CopyTagDataToPointer,
        SaveTag,
        SaveBlockSize,
        SaveDataToFile,
        GetTagDataSize,
    };
    Call call;
    // The calling channel; for file calls the channel being saved or loaded;
    // null for PluginHost calls.
    const Kel_Channel* channel;
    GUID guid;  // GetSharedObject, GetChildFromLinkGuid; null otherwise
    // Index (GetSharedObject, GetChildFromLinkGuid, SetChildCreateType),
    // count (SetChildCreationCount), size or length (SaveBlockSize,
    // SaveDataToFile, GetTagDataSize, CopyTagDataToPointer: bytes copied),
    // or the answer as 1 or 0 (CheckRenderCount, GetInfoIfTag).
    int64_t number;
    std::string text;  // name (SetChannelName) or tag (saver and loader calls)
    // SetChildCreateType: the 264 bytes of the record as the host received it.
    std::vector<uint8_t> bytes;
};

// The call's name as written in the enumeration ("GetChildFromLinkGuid").
CORVANE_API const char* CallName(JournalEntry::Call call);

// GUID text: 36 characters, upper-case hexadecimal in groups of 8, 4, 4, 4
// and 12 joined by hyphens, no braces (the form of plug-in file names).
CORVANE_API std::string GuidToString(const GUID& guid);
// Reads that form (either case of hexadecimal digits); false, leaving *guid
// alone, for anything else.
CORVANE_API bool GuidFromString(const std::string& text, GUID* guid);

// What the stand-in tells beyond the declared interface: what a channel
// handed to the host, and the loader's size query.
CORVANE_API const char* ChannelName(const Kel_Channel& channel);
// True when GetChildFromLinkGuid(wanted, ...) counts a child of this type:
// its type or its base type is the wanted one.
CORVANE_API bool LinkMatches(const ChannelType& child, const GUID& wanted);
// Child-creation entries: new entries are all zero bytes; a negative count
// keeps none, and at most 4096 are kept; an index outside the count is
// ignored by SetChildCreateType and answered with null here.
CORVANE_API int ChildCreationCount(const Kel_Channel& channel);
CORVANE_API const ChildCreation* ChildCreateType(const Kel_Channel& channel, int index);
// Size in bytes of the data of the loader's block at hand, 0 when there is
// none. Also exported under the symbol of `unsigned long
// KelFileLoader::GetTagDataSize()`, which the plug-ins look up at run time
// (never import) to refuse a block that would not fit a field.
CORVANE_API unsigned long TagDataSize(KelFileLoader& loader);

// A plug-in library loaded by its file name.
struct PluginLibrary {
    std::string path;
    void* handle = nullptr;
    TypeDescriptor* (*getType)() = nullptr;
    Kel_Channel* (*initDll)() = nullptr;
    std::string typeName;
    GUID typeGuid{};
    GUID baseTypeGuid{};
};

// Makes a channel of one type. Channels made by a factory are destroyed
// through their virtual destructor.
using ChannelFactory = std::function<Kel_Channel*()>;

// The host. One lives at a time in a process: channels constructed while it
// lives get it as their m_Host. Constructing a second one while one lives
// throws std::logic_error.
class CORVANE_API Host {
public:
    Host();
    ~Host();  // destroys every channel it owns
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host* Current();
    PluginHost* Plugin();

    // Shared objects: register before creating any channel that asks.
    void RegisterSharedObject(GUID id, void* object);

    // Plug-in libraries: opened with dlopen(RTLD_NOW | RTLD_LOCAL) by path.
    // Refused (null, reason in *error) when GetType or InitDLL is missing or
    // the type GUID does not match the file name. Loaded libraries stay
    // open until the host is destroyed.
    const PluginLibrary* LoadPlugin(const std::string& path, std::string* error);
    const std::vector<std::unique_ptr<PluginLibrary>>& Plugins() const;

    // Channel types made in-process (the companions' stand-ins). Registering
    // a type again replaces its factory; a loaded plug-in of the same type
    // takes precedence.
    void RegisterFactory(GUID type, GUID baseType, const std::string& typeName, ChannelFactory factory);

    // Creates a channel of `type` through its plug-in's InitDLL or a
    // registered factory, records its type and base type, and owns it.
    // Null when the type is unknown or the allocation failed.
    Kel_Channel* Create(GUID type);
    // The same, saying why in *error when it answers null: no plug-in or
    // factory of the type, or the plug-in (named by its path) gave none.
    Kel_Channel* Create(GUID type, std::string* error);
    // Takes ownership of a channel made elsewhere (tests' spies) and records
    // its types; links it carries to channels the host does not own are
    // dropped. Null (nothing taken) when it is null or already owned.
    Kel_Channel* Adopt(Kel_Channel* channel, GUID type, GUID baseType);
    // Unlinks it everywhere and destroys it; a channel the host does not own
    // is left alone. Deleting an owned channel directly does the same.
    void Destroy(Kel_Channel* channel);
    // Room for `channels` more channels, so that creating a known number
    // grows no list.
    void Reserve(size_t channels);
    const std::vector<Kel_Channel*>& Channels() const;
    bool Owns(const Kel_Channel* channel) const;
    // The recorded type and base type; null GUIDs for a channel not owned.
    ChannelType TypeOf(const Kel_Channel* channel) const;
    // The same for Channels()[index], which is owned (index in range).
    ChannelType TypeAt(size_t index) const;

    // Appends `child` to `parent`'s operands. Refused when either is not
    // owned by this host or the link would make a cycle (self included).
    // Costs a walk over what `parent` reaches: a whole tree is linked at
    // once with LinkAll.
    bool Link(Kel_Channel* parent, Kel_Channel* child);
    // Why LinkAll refused a batch.
    struct LinkRefusal {
        enum class Reason { kNotOwned, kCycle };
        Reason reason = Reason::kNotOwned;
        size_t link = 0;  // index in the batch of the refused link
        // kCycle: the channels from the refused link's child, along links,
        // to its parent (just the channel for a link to itself).
        std::vector<Kel_Channel*> cycle;
    };
    // Appends every link of `links` (parent, child), in order, or none of
    // them: refused when an end of one is not owned by this host, or when
    // with the links already made they would make a cycle. One check of
    // the whole graph: time linear in channels plus links, whatever the
    // order of the batch and however deep the tree.
    bool LinkAll(const std::vector<std::pair<Kel_Channel*, Kel_Channel*>>& links, LinkRefusal* refusal = nullptr);
    void UnlinkAll(Kel_Channel* parent);
    // In link order; empty for a channel not owned.
    std::vector<Kel_Channel*> Children(const Kel_Channel* parent) const;
    // Calls visit(context, child, type) for each operand of `parent` in link
    // order, with the child's recorded type and base type; nothing for a
    // channel not owned. Copies nothing, where Children makes a list.
    // `visit` must not link or unlink `parent`.
    using ChildVisitor = void (*)(void* context, Kel_Channel* child, const ChannelType& type);
    void VisitChildren(const Kel_Channel* parent, ChildVisitor visit, void* context) const;
    // The same with any callable taking (Kel_Channel*, const ChannelType&).
    template <typename Visit>
    void ForEachChild(const Kel_Channel* parent, Visit&& visit) const {
        using Callable = std::remove_reference_t<Visit>;
        VisitChildren(
            parent,
            [](void* context, Kel_Channel* child, const ChannelType& type) {
                (*static_cast<Callable*>(context))(child, type);
            },
            const_cast<void*>(static_cast<const void*>(&visit)));
    }

    // The render count: advanced once per frame. Kel_Channel::CheckRenderCount
    // answers true once per channel per count.
    void AdvanceRenderCount();
    uint64_t RenderCount() const;

    // The journal of host calls.
    void SetJournalling(bool on);
    const std::vector<JournalEntry>& Journal() const;
    void ClearJournal();

    // Channel files (format in docs/channel-file-format.md). `extra` is an
    // optional application block stored in the file header area and given
    // back by Load. Save fails when any channel's SaveChannel fails.
    // Load replaces every channel of the host only when the whole file is
    // good; on failure the current channels stay as they were and *error
    // says what is wrong at which byte ("byte 81: channel record 0: ...").
    // Load reads at most 1 GiB; Save writes a temporary file beside the
    // target and renames it.
    bool SaveToBytes(std::vector<uint8_t>* out, std::string* error, const std::vector<uint8_t>& extra = {});
    // *pluginFault (when given) is set when the load failed not for the
    // bytes but because a plug-in's InitDLL gave no channel; *error then
    // begins with the plug-in's path.
    bool LoadFromBytes(const std::vector<uint8_t>& bytes, std::string* error, std::vector<uint8_t>* extra = nullptr,
                       bool* pluginFault = nullptr);
    bool Save(const std::string& path, std::string* error, const std::vector<uint8_t>& extra = {});
    bool Load(const std::string& path, std::string* error, std::vector<uint8_t>* extra = nullptr);

    // Test hook: the next saves' Kel_Channel::SaveChannel answers false.
    void SetFailBaseSave(bool fail);
    // Test hook: while set, Kel_Channel::LoadChannel answers false before it
    // reads anything, so every load fails at its first channel.
    void SetFailBaseLoad(bool fail);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace corvane

#endif
