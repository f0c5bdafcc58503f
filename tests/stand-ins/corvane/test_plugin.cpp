// A minimal channel plug-in for the host's loader tests, built under several
// file names (once without InitDLL, once with one that gives no channel) to
// be accepted or refused.
#include <new>

#include "corvane.h"
#include "plugin_export.h"

namespace {

// The build gives each variant its number: type C0FFEE00-0000-4000-8000-00000000000N.
constexpr GUID kType = {0xC0FFEE00, 0x0000, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, TEST_PLUGIN_SERIAL}};

class PluginChannel : public Kel_Channel {
public:
    PluginChannel() { SetChannelName("Plugin Channel"); }
};

TypeDescriptor s_Descriptor;

}  // namespace

extern "C" PLUGIN_EXPORT TypeDescriptor* GetType() {
    static const char kName[] = "Test Plugin";
    for (size_t i = 0; i < sizeof kName; ++i) s_Descriptor.typeName[i] = kName[i];
    s_Descriptor.typeGuid = kType;
    s_Descriptor.baseTypeGuid = kType;
    return &s_Descriptor;
}

#if defined(TEST_PLUGIN_NULL_INIT_DLL)
extern "C" PLUGIN_EXPORT Kel_Channel* InitDLL() { return nullptr; }
#elif !defined(TEST_PLUGIN_WITHOUT_INIT_DLL)
extern "C" PLUGIN_EXPORT Kel_Channel* InitDLL() { return new (std::nothrow) PluginChannel; }
#endif
