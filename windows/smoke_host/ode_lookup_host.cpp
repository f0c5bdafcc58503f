/* A host without ODE's companions: loads the given DLLs (stand-ins for ODE
 * DLLs that count their calls), then the two plug-ins (folder in name
 * order, plain LoadLibraryA) into the minimal host core, and runs commands
 * 0 to 7, twice each, on a body channel whose handle points at plain bytes.
 * Checks that both plug-ins load and make channels, that the body is left
 * untouched, and which DLL took the 16 calls: EXPECTED, or none of them
 * ("none"). When the plug-in folder lacks the float channel library, the
 * info value plug-in must still load and its InitDLL answer null.
 * run-ode-lookup.sh counts the debug strings.
 *
 *   ode_lookup_host.exe PLUGIN_FOLDER EXPECTED|none [DLL...]
 *
 * The exit code is the number of failed checks. */
#include <string.h>
#include <windows.h>

#include "Tev_ODE_Action.h"
#include "checks.h"
#include "minimal_host.h"
#include "plugin_module.h"

namespace {

typedef Kel_Channel* (*InitDllFunction)();
typedef int (*CallCount)();

const char kCommandFile[] = "7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18.dll";
const char kInfoValueFile[] = "3F8E2B61-C947-4A05-B6D3-81E4F2A07C95.dll";
const char kFloatFile[] = "5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.dll";
constexpr int kCallsExpected = 16; /* commands 0 to 7, twice each */

/* A body channel whose handle points at bytes of its own: no ODE made it,
 * so a call into a real ODE with it would show in the bytes (or crash). */
class BytesBody final : public OdeBodyChannel {
public:
    unsigned char bytes[512];
    int32_t GetElementCount() override { return 0; }
    OdeBodyElement* GetElement(int32_t) override { return NULL; }
    dBodyID GetBody() override { return reinterpret_cast<dBodyID>(bytes); }
    Vector GetBodyVectorA() override { return Vector{0, 0, 0}; }
    Vector GetBodyVectorB() override { return Vector{0, 0, 0}; }
    Vector GetBodyVectorC() override { return Vector{0, 0, 0}; }
    Vector GetBodyVectorD() override { return Vector{0, 0, 0}; }
    Vector GetPointVector(Vector) override { return Vector{0, 0, 0}; }
};

class FixedVector final : public VectorChannel {
public:
    Vector GetVector() override { return Vector{1.0f, 2.0f, 3.0f}; }
};

/* Loads a plug-in and makes one channel, or (`expectChannel` false) checks
 * that InitDLL answers null. */
InitDllFunction LoadAndRegister(const char* folder, const char* file, bool expectChannel) {
    HMODULE module = LoadPlugin(folder, file);
    Check(module != NULL, "%s loads with LoadLibraryA(full path)", file);
    InitDllFunction create = reinterpret_cast<InitDllFunction>(ExportedSymbol(module, "InitDLL"));
    Kel_Channel* channel = create != NULL ? create() : NULL;
    if (expectChannel) {
        Check(channel != NULL, "%s: InitDLL makes a channel", file);
    } else {
        Check(create != NULL && channel == NULL && create() == NULL, "%s: InitDLL answers null, twice", file);
    }
    delete channel;
    return create;
}

void RunBodyCommands(InitDllFunction newCommand) {
    Section("Commands 0 to 7 on a body no ODE made");
    BytesBody body;
    memset(body.bytes, 0x5A, sizeof body.bytes);
    MhSetChannelType(&body, GUID_OdeBody, GUID_OdeBody);
    FixedVector first, second;
    MhSetChannelType(&first, GUID_VectorChannel, GUID_VectorChannel);
    MhSetChannelType(&second, GUID_VectorChannel, GUID_VectorChannel);
    unsigned char expected[sizeof body.bytes];
    memset(expected, 0x5A, sizeof expected);
    for (int command = 0; command <= 7; ++command) {
        Kel_Channel* channel = newCommand();
        if (!Check(channel != NULL, "command %d: a channel", command)) continue;
        Tev_ODE_Action* action = static_cast<Tev_ODE_Action*>(channel);
        MhSetChannelType(channel, GUID_OdeCommand, GUID_OdeCommand);
        MhLink(channel, &body);
        MhLink(channel, &first);
        MhLink(channel, &second);
        action->SetODEAction(command);
        action->CallChannel();
        action->CallChannel();
        Check(memcmp(body.bytes, expected, sizeof expected) == 0, "command %d leaves the body untouched", command);
        delete channel;
    }
}

bool FileExists(const char* folder, const char* file) {
    char path[MAX_PATH];
    Format(path, sizeof path, "%s\\%s", folder, file);
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        Print("usage: ode_lookup_host PLUGIN_FOLDER EXPECTED|none [DLL...]\n");
        return 2;
    }
    const char* folder = argv[1];
    const char* expected = argv[2];
    Section("Loading");
    HMODULE stands[8] = {};
    const int count = argc - 3 < 8 ? argc - 3 : 8;
    for (int i = 0; i < count; ++i) {
        stands[i] = LoadLibraryA(argv[3 + i]);
        Check(stands[i] != NULL, "%s loads first", argv[3 + i]);
    }
    MhSetSharedObject(GUID_OdeService, NULL);
    const bool floatLibrary = FileExists(folder, kFloatFile);
    const InitDllFunction newInfoValue = LoadAndRegister(folder, kInfoValueFile, floatLibrary);
    const InitDllFunction newCommand = LoadAndRegister(folder, kCommandFile, true);
    if (newCommand != NULL && newInfoValue != NULL) RunBodyCommands(newCommand);

    Section("Which ODE the commands called");
    for (int i = 0; i < count; ++i) {
        CallCount calls = reinterpret_cast<CallCount>(ExportedSymbol(stands[i], "StandInOdeCalls"));
        const int wanted = strcmp(argv[3 + i], expected) == 0 ? kCallsExpected : 0;
        const int made = calls != NULL ? calls() : -1;
        Check(made == wanted, "%s took %d calls (%d wanted)", argv[3 + i], made, wanted);
    }
    MhReset();
    Print("ODE lookup host: %d checks, %d failed\n", CheckCount(), FailureCount());
    return FailureCount();
}
