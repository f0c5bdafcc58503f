/* The host's core library as the channels see it: channel base classes,
 * child creation and lookup, the render count, the host object and the
 * file saver and loader. Records here cross the host boundary byte for
 * byte; their layouts are pinned below. Plain C headers only: this file is
 * compiled into the plug-ins. */
#ifndef CORVANE_H
#define CORVANE_H

#include <stddef.h>
#include <stdint.h>

#include "guid.h"
#include "plugin_export.h"

/* Describes a channel type to the host: 132 bytes, little-endian. */
struct TypeDescriptor {
    char typeName[80]; /* 8-bit text, NUL-terminated */
    GUID typeGuid;
    GUID baseTypeGuid; /* type the channel class is a kind of */
    int32_t valueA;
    int32_t valueB;
    int32_t valueC;
    int32_t valueD;
    bool flagA;
    /* 3 bytes of padding, zero in static storage */

    /* Sets typeGuid to the null GUID and valueA..D, flagA to 1, 43, 1, 0,
     * false; leaves typeName and baseTypeGuid as they are. */
    TypeDescriptor() : typeGuid(GUID_Null), valueA(1), valueB(43), valueC(1), valueD(0), flagA(false) {}
};
static_assert(sizeof(TypeDescriptor) == 132, "TypeDescriptor must be 132 bytes");
static_assert(offsetof(TypeDescriptor, typeName) == 0x00, "TypeDescriptor layout");
static_assert(offsetof(TypeDescriptor, typeGuid) == 0x50, "TypeDescriptor layout");
static_assert(offsetof(TypeDescriptor, baseTypeGuid) == 0x60, "TypeDescriptor layout");
static_assert(offsetof(TypeDescriptor, valueA) == 0x70, "TypeDescriptor layout");
static_assert(offsetof(TypeDescriptor, valueB) == 0x74, "TypeDescriptor layout");
static_assert(offsetof(TypeDescriptor, valueC) == 0x78, "TypeDescriptor layout");
static_assert(offsetof(TypeDescriptor, valueD) == 0x7C, "TypeDescriptor layout");
static_assert(offsetof(TypeDescriptor, flagA) == 0x80, "TypeDescriptor layout");

/* Declares one entry of a channel's operand children; 264 bytes, passed by
 * value to Kel_Channel::SetChildCreateType. */
struct ChildCreation {
    TypeDescriptor childType; /* type of the accepted children */
    int32_t valueE;
    bool flagB;
    bool flagC;
    char label[102]; /* NUL-terminated */
    GUID guidC;
    int32_t valueF;
    int32_t valueG;
};
static_assert(sizeof(ChildCreation) == 264, "ChildCreation must be 264 bytes");
static_assert(offsetof(ChildCreation, childType) == 0x00, "ChildCreation layout");
static_assert(offsetof(ChildCreation, valueE) == 0x84, "ChildCreation layout");
static_assert(offsetof(ChildCreation, flagB) == 0x88, "ChildCreation layout");
static_assert(offsetof(ChildCreation, flagC) == 0x89, "ChildCreation layout");
static_assert(offsetof(ChildCreation, label) == 0x8A, "ChildCreation layout");
static_assert(offsetof(ChildCreation, guidC) == 0xF0, "ChildCreation layout");
static_assert(offsetof(ChildCreation, valueF) == 0x100, "ChildCreation layout");
static_assert(offsetof(ChildCreation, valueG) == 0x104, "ChildCreation layout");

/* What GetChannelType answers: the type the host recorded at creation. */
struct ChannelType {
    GUID typeGuid;
    GUID baseTypeGuid;
};
static_assert(sizeof(ChannelType) == 32, "ChannelType layout");
static_assert(offsetof(ChannelType, baseTypeGuid) == 16, "ChannelType layout");

class Kel_Channel;
class Kel_ChannelGroup;
class Kel_List;
struct ChildInfo;
struct Kel_ChannelState;
struct KelFileSaverState;
struct KelFileLoaderState;
struct PluginHostState;

/* The host object handed to every plug-in object through DllInterface. */
class CORVANE_API PluginHost {
public:
    /* The shared object of GUID `id` (instance `index`). The channels ask
     * for GUID_OdeService, instance 0, and use the answer untested. */
    void* GetSharedObject(GUID id, int index);

    PluginHostState* m_State; /* host-private */
};

/* First base of every plug-in object: the object's address is its
 * DllInterface's. */
class CORVANE_API DllInterface {
public:
    /* m_Host is valid once this constructor has run. */
    DllInterface();
    DllInterface(const DllInterface& other);
    DllInterface& operator=(const DllInterface& other);
    virtual ~DllInterface();

    PluginHost* m_Host;
};
static_assert(sizeof(DllInterface) == 2 * sizeof(void*), "DllInterface: vtable pointer then m_Host");

/* Writes one channel's blocks: SaveTag, SaveBlockSize and SaveDataToFile,
 * in that order, make one block. Their answers are not used. */
class CORVANE_API KelFileSaver {
public:
    /* Four characters. */
    int SaveTag(const char* tag);
    /* Size in bytes of the data that follows. */
    int SaveBlockSize(unsigned long size);
    int SaveDataToFile(const void* data, unsigned long length);

    KelFileSaverState* m_State; /* host-private */
};

/* Reads one channel's blocks in order; the block at hand is the next one
 * of the channel being loaded, never one of the next channel. */
class CORVANE_API KelFileLoader {
public:
    /* True when the block at hand bears `tag` (four characters). */
    bool GetInfoIfTag(char* tag);
    /* Copies the data of the block at hand, as saved, to `destination` and
     * moves on to the next block. The loader is not told how much room
     * there is: the caller must have room for the whole block. */
    void CopyTagDataToPointer(void* destination);

    KelFileLoaderState* m_State; /* host-private */
};

/* Base of every channel. The virtual order below is the host's ABI. */
class CORVANE_API Kel_Channel : public DllInterface {
public:
    Kel_Channel();
    Kel_Channel(const Kel_Channel& other);
    Kel_Channel& operator=(const Kel_Channel& other);
    ~Kel_Channel() override;

    virtual void CallChannel();
    virtual void OneTimeInitialize();
    virtual void DoEvent(int event, unsigned long data);
    virtual ChannelType GetChannelType();
    /* Writes the host's own channel data (type, name, children). */
    virtual bool SaveChannel(KelFileSaver& saver);
    /* Reads the host's own channel data; false when it is missing or bad. */
    virtual bool LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group);
    virtual void SetChannelInterfaceType(int type);
    virtual Kel_Channel* GetChannelFromChannel(Kel_Channel* channel, ChildInfo* info);
    virtual unsigned long GetTimeStamp();
    virtual void SetTimeStamp();
    virtual void DoDependencyInit(Kel_List* list);

    /* The channel's displayed name (copied). */
    void SetChannelName(const char* name);
    /* Number of child-creation entries; called before the entries are set. */
    void SetChildCreationCount(int count);
    /* Fills entry `index` of the child-creation entries. */
    void SetChildCreateType(ChildCreation record, int index);
    /* The `index`-th child (0-based) of type GUID `type`, or null. Which
     * children match a type, and in which order, is the host's concern. */
    Kel_Channel* GetChildFromLinkGuid(GUID type, int index);

    Kel_ChannelState* m_State; /* host-private */

protected:
    /* True means compute a new value; false, keep the last one. */
    bool CheckRenderCount();
};
static_assert(sizeof(Kel_Channel) == 3 * sizeof(void*), "Kel_Channel: DllInterface then m_State");
static_assert(sizeof(PluginHost) == sizeof(void*) && offsetof(PluginHost, m_State) == 0, "PluginHost layout");
static_assert(sizeof(KelFileSaver) == sizeof(void*) && offsetof(KelFileSaver, m_State) == 0, "KelFileSaver layout");
static_assert(sizeof(KelFileLoader) == sizeof(void*) && offsetof(KelFileLoader, m_State) == 0, "KelFileLoader layout");

#if defined(_MSC_VER)
/* The MSVC layouts in bytes: the virtual table pointer, m_Host, m_State,
 * each one pointer (8 bytes on x64, 4 on x86). */
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winvalid-offsetof"
#endif
#if defined(_WIN64)
static_assert(sizeof(DllInterface) == 16 && offsetof(DllInterface, m_Host) == 8, "DllInterface layout (x64)");
static_assert(sizeof(Kel_Channel) == 24 && offsetof(Kel_Channel, m_State) == 16, "Kel_Channel layout (x64)");
#elif defined(_M_IX86)
static_assert(sizeof(DllInterface) == 8 && offsetof(DllInterface, m_Host) == 4, "DllInterface layout (x86)");
static_assert(sizeof(Kel_Channel) == 12 && offsetof(Kel_Channel, m_State) == 8, "Kel_Channel layout (x86)");
#else
#error "no MSVC layout pinned for this architecture"
#endif
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#endif

#if defined(_WIN32)
/* Sizes and time stamps are the platform's unsigned long, which decorated
 * names spell as such: 32 bits on Windows. */
static_assert(sizeof(unsigned long) == 4, "unsigned long is 32 bits on Windows");
#endif

#endif
