/* A host without a double-precision ODE: loads the two plug-ins (folder in
 * name order, plain LoadLibraryA) into the minimal host core with no ODE in
 * the process, or with a single-precision-like DLL exporting ODE's names
 * loaded first, and checks that both load and make channels, that a body
 * channel with a body (a stand-in handle over plain bytes) is left untouched
 * by commands 0 to 7, and that nothing is called in the single-precision
 * DLL. With `no-float-library` the float channel library is nowhere: the
 * info value plug-in still loads and its InitDLL answers null. run-no-ode.sh
 * counts the debug strings, each of which must appear once.
 *
 *   no_ode_host.exe PLUGIN_FOLDER [SINGLE_PRECISION_DLL | no-float-library]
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

/* A body channel whose handle points at bytes of its own: ODE never made
 * it, so any call into an ODE with it would be seen in the bytes (or
 * crash). */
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
    Check(module != NULL, "%s loads with LoadLibraryA(full path) (error %lu)", file, GetLastError());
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

void CheckBodyCommands(InitDllFunction newCommand) {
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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        Print("usage: no_ode_host PLUGIN_FOLDER [SINGLE_PRECISION_DLL | no-float-library]\n");
        return 2;
    }
    Section("Loading without a double-precision ODE");
    HMODULE single = NULL;
    const bool noFloatLibrary = argc == 3 && strcmp(argv[2], "no-float-library") == 0;
    if (argc == 3 && !noFloatLibrary) {
        single = LoadLibraryA(argv[2]);
        Check(single != NULL, "the single-precision stand-in %s loads first", argv[2]);
    }
    MhSetSharedObject(GUID_OdeService, NULL);
    const InitDllFunction newInfoValue =
        LoadAndRegister(argv[1], "3F8E2B61-C947-4A05-B6D3-81E4F2A07C95.dll", !noFloatLibrary);
    const InitDllFunction newCommand = LoadAndRegister(argv[1], "7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18.dll", true);
    if (newCommand != NULL && newInfoValue != NULL) CheckBodyCommands(newCommand);
    if (single != NULL) {
        CallCount calls = reinterpret_cast<CallCount>(ExportedSymbol(single, "SinglePrecisionOdeCalls"));
        Check(calls != NULL && calls() == 0, "nothing was called in the single-precision DLL");
    }
    MhReset();
    Print("no-ODE host: %d checks, %d failed\n", CheckCount(), FailureCount());
    return FailureCount();
}
