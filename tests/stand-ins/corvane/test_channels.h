// Tiny channel types for the host library's tests: one that saves a "TEST"
// block behind the host's data, one that reports what its loader showed it,
// and the types they are registered under.
#ifndef CORVANE_TEST_CHANNELS_H
#define CORVANE_TEST_CHANNELS_H

#include <cstdint>
#include <cstring>
#include <functional>

#include "corvane_host.h"

namespace corvane_test {

// A type that is its own base, and a type that is a kind of it.
constexpr GUID kValueType = {0xC0A1E5A1, 0x7E57, 0x4A11, {0x80, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};
constexpr GUID kLeafType = {0xC0A1E5A2, 0x7E57, 0x4A11, {0x80, 0x02, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};
constexpr GUID kProbeType = {0xC0A1E5A3, 0x7E57, 0x4A11, {0x80, 0x03, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};
constexpr GUID kPlainType = {0xC0A1E5A4, 0x7E57, 0x4A11, {0x80, 0x04, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60}};

// Saves and loads one 4-byte value in a "TEST" block, the way the plug-in
// channels keep their selection numbers.
class ValueChannel : public Kel_Channel {
public:
    bool SaveChannel(KelFileSaver& saver) override {
        if (!Kel_Channel::SaveChannel(saver)) return false;
        saver.SaveTag("TEST");
        saver.SaveBlockSize(sizeof value);
        saver.SaveDataToFile(&value, sizeof value);
        return true;
    }
    bool LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) override {
        if (!Kel_Channel::LoadChannel(loader, group)) return false;
        char tag[] = "TEST";
        if (loader.GetInfoIfTag(tag) && corvane::TagDataSize(loader) == sizeof value)
            loader.CopyTagDataToPointer(&value);
        return true;
    }
    using Kel_Channel::CheckRenderCount;

    int32_t value = 0;
};

// After the host's data, asks about the block at hand in several ways and
// keeps the answers; copies nothing.
class ProbeChannel : public Kel_Channel {
public:
    bool LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) override {
        if (!Kel_Channel::LoadChannel(loader, group)) return false;
        char exact[] = "TEST";
        char shorter[] = "TES";
        char lower[] = "test";
        char empty[] = "";
        char bare[4] = {'T', 'E', 'S', 'T'};  // no NUL: only these four bytes may be read
        matchesExact = loader.GetInfoIfTag(exact);
        matchesShorter = loader.GetInfoIfTag(shorter);
        matchesLower = loader.GetInfoIfTag(lower);
        matchesEmpty = loader.GetInfoIfTag(empty);
        matchesNull = loader.GetInfoIfTag(nullptr);
        matchesBare = loader.GetInfoIfTag(bare);
        sizeAtHand = corvane::TagDataSize(loader);
        return true;
    }

    bool matchesExact = false;
    bool matchesShorter = false;
    bool matchesLower = false;
    bool matchesEmpty = false;
    bool matchesNull = false;
    bool matchesBare = false;
    unsigned long sizeAtHand = 12345;
};

// Saves through a script of saver calls instead of the usual block.
class ScriptedChannel : public Kel_Channel {
public:
    bool SaveChannel(KelFileSaver& saver) override {
        if (!Kel_Channel::SaveChannel(saver)) return false;
        if (script) script(saver);
        return true;
    }
    std::function<void(KelFileSaver&)> script;
};

inline void RegisterTestTypes(corvane::Host& host) {
    host.RegisterFactory(kValueType, kValueType, "Test Value", [] { return new ValueChannel; });
    host.RegisterFactory(kLeafType, kValueType, "Test Leaf", [] { return new ValueChannel; });
    host.RegisterFactory(kProbeType, kProbeType, "Test Probe", [] { return new ProbeChannel; });
    host.RegisterFactory(kPlainType, kPlainType, "Test Plain", [] { return new Kel_Channel; });
}

inline bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace corvane_test

#endif
