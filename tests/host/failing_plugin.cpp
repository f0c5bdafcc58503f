// A command plug-in, under the command library's file name, whose InitDLL
// never gives a channel: what channel-host says then is the plug-in's
// failure, never the scene's.
#include "corvane.h"
#include "guid.h"
#include "plugin_export.h"

namespace {

TypeDescriptor s_Descriptor;

}  // namespace

extern "C" PLUGIN_EXPORT TypeDescriptor* GetType() {
    static const char kName[] = "Failing Command";
    for (size_t i = 0; i < sizeof kName; ++i) s_Descriptor.typeName[i] = kName[i];
    s_Descriptor.typeGuid = GUID_OdeCommand;
    s_Descriptor.baseTypeGuid = GUID_OdeCommand;
    return &s_Descriptor;
}

extern "C" PLUGIN_EXPORT Kel_Channel* InitDLL() { return nullptr; }
