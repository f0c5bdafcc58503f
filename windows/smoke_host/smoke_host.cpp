/* The smoke host: loads the command and info value plug-ins from a plug-in
 * folder into the minimal host core (Corvane.dll), with companions over the
 * ODE DLL, and checks what a host built with Microsoft's compiler relies
 * on: the type descriptors, the virtual tables, commands 0, 4, 9 (fed by an
 * info value channel) and 13 and operation 4 on real ODE bodies, every
 * command and operation through the shared case tables (tests/cases, run
 * on Linux too), copies made by the exported members, and the saved "OAOT"
 * and "NAOT" blocks with the host's base part failing or not.
 *
 *   smoke_host.exe PLUGIN_FOLDER [FLOAT_CHANNEL_LIBRARY | size-query]
 *
 * With size-query, Corvane.dll must be the host core's size-query build,
 * whose loader answers the size of the block at hand, and each plug-in
 * must refuse a block of another size than its field's.
 *
 * The folder holds the two plug-ins and the float channel library, loaded
 * in name order with plain LoadLibraryA calls; with the second argument,
 * that copy of the float channel library is loaded first instead. The exit
 * code is the number of failed checks (0 when all passed). */
#include <math.h>
#include <ode/ode.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "case_runner.h"
#include "checks.h"
#include "fp_checks.h"
#include "minimal_companions.h"
#include "minimal_host.h"
#include "plugin_module.h"

namespace {

// Each library is named after its GUID in text form, and the byte tables below hold the same three
// GUIDs in memory order. A GUID that changes has to change in both places, or loading passes while
// the descriptor check fails.
const char kCommandFile[] = "7A1C3E52-8B04-4D6F-9E21-3C5B7D9F0A18.dll";
const char kInfoValueFile[] = "3F8E2B61-C947-4A05-B6D3-81E4F2A07C95.dll";
const char kFloatFile[] = "5D27A9C0-1E63-4B8F-A4C7-0F92E6B3D158.dll";

// ExportedSymbol's answer is cast to these types unchecked, so they must agree by hand with what
// the libraries export; the compiler cannot notice a mismatch.
typedef TypeDescriptor* (*GetTypeFunction)();
typedef Kel_Channel* (*InitDllFunction)();

/* Where an MSVC-built host finds the channels' fields, in bytes. Names in
 * this file are written in their x64 decoration; ExportedSymbol looks up
 * the x86 one in a 32-bit build. */
struct FieldOffsets {
    size_t commandNumber;    /* Tev_ODE_Action::m_ODEAction, behind Kel_Channel */
    size_t commandService;   /* Tev_ODE_Action::m_ODEService */
    size_t floatValue;       /* Tev_FloatChannel::m_FloatValue, behind Kel_Channel */
    size_t operationNumber;  /* Tev_ODE_InfoValue::m_OperationType, behind the float channel */
    size_t operationService; /* Tev_ODE_InfoValue::m_ODEService */
};
#if defined(_WIN64)
const FieldOffsets kOffsets = {24, 32, 24, 40, 48};
#elif defined(_M_IX86)
const FieldOffsets kOffsets = {12, 16, 12, 24, 28};
#endif

/* The libraries, as loaded. */
HMODULE s_Host = NULL;
// NULL until LoadPlugins fills them. The slot tables and ExportedClass refer to these variables by
// address, not by the handle's value.
HMODULE s_Command = NULL;
HMODULE s_InfoValue = NULL;
HMODULE s_Float = NULL;
// The libraries' InitDLL factories. The checks call them without testing for NULL, so they may run
// only after LoadPlugins has answered true.
InitDllFunction s_NewCommand = NULL;
InitDllFunction s_NewInfoValue = NULL;
InitDllFunction s_NewFloat = NULL;

/* GUIDs as the host sees them in memory: Data1, Data2, Data3 little-endian,
 * then Data4's eight bytes. */
const unsigned char kOdeCommandBytes[16] = {0x52, 0x3E, 0x1C, 0x7A, 0x04, 0x8B, 0x6F, 0x4D,
                                            0x9E, 0x21, 0x3C, 0x5B, 0x7D, 0x9F, 0x0A, 0x18};
const unsigned char kOdeInfoValueBytes[16] = {0x61, 0x2B, 0x8E, 0x3F, 0x47, 0xC9, 0x05, 0x4A,
                                              0xB6, 0xD3, 0x81, 0xE4, 0xF2, 0xA0, 0x7C, 0x95};
const unsigned char kFloatChannelBytes[16] = {0xC0, 0xA9, 0x27, 0x5D, 0x63, 0x1E, 0x8F, 0x4B,
                                              0xA4, 0xC7, 0x0F, 0x92, 0xE6, 0xB3, 0xD1, 0x58};

// Shifting the value makes the byte order explicit instead of taking it from memory: 43 becomes 2B
// 00 00 00. Signed numbers are cast to uint32_t first, so -5 becomes FB FF FF FF.
void PutLe32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Each byte is widened to uint32_t before its shift. Without the casts it would be promoted to
// int, and a top byte of 0x80 or more shifted by 24 would run into the sign bit.
uint32_t GetLe32(const unsigned char* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

/* ---- Loading and the type descriptors --------------------------------- */

/* What a host that registers each plug-in as it loads it does at once:
 * asks for the type and makes (and deletes) one channel. */
void Register(HMODULE library, const char* file) {
    GetTypeFunction getType = reinterpret_cast<GetTypeFunction>(ExportedSymbol(library, "GetType"));
    InitDllFunction create = reinterpret_cast<InitDllFunction>(ExportedSymbol(library, "InitDLL"));
    Kel_Channel* channel = create != NULL ? create() : NULL;
    Check(getType != NULL && getType() != NULL && channel != NULL, "%s: GetType and InitDLL answer at once", file);
    delete channel;
}

/* The plug-in folder in name order, each library loaded with a plain
 * LoadLibraryA of its full path and registered at once, so the info value
 * library makes a channel before the float channel library is loaded. With
 * `floatFirst`, that copy of the float channel library is loaded before
 * anything else, and the copy in the folder is left alone: the plug-in
 * must take the loaded one. */
bool LoadPlugins(const char* folder, const char* floatFirst) {
    Section("Loading the plug-ins");
    s_Host = GetModuleHandleA("Corvane.dll");
    HMODULE preloaded = NULL;
    if (floatFirst != NULL) {
        char full[MAX_PATH];
        const DWORD length = GetFullPathNameA(floatFirst, sizeof full, full, NULL);
        preloaded = length != 0 && length < sizeof full ? LoadLibraryA(full) : NULL;
        Check(preloaded != NULL, "the float channel library loads first, from %s (error %lu)", floatFirst,
              GetLastError());
    }
    const char* files[3] = {kInfoValueFile, kFloatFile, kCommandFile}; /* name order */
    HMODULE* modules[3] = {&s_InfoValue, &s_Float, &s_Command};
    for (int i = 0; i < 3; ++i) {
        if (floatFirst != NULL && modules[i] == &s_Float) continue;
        *modules[i] = LoadPlugin(folder, files[i]);
        if (Check(*modules[i] != NULL, "%s loads with LoadLibraryA(full path) (error %lu)", files[i], GetLastError()))
            Register(*modules[i], files[i]);
    }

    HMODULE found = NULL;
    const int count = CountModulesNamed(kFloatFile, &found);
    Check(count == 1, "the process holds one %s (%d)", kFloatFile, count);
    if (floatFirst != NULL) {
        Check(found == preloaded, "it is the copy loaded first");
        s_Float = found;
    }
    void* constructor =
        s_InfoValue != NULL ? DelayImportTarget(s_InfoValue, kFloatFile, "??0Tev_FloatChannel@@QEAA@XZ") : NULL;
    Check(constructor != NULL && ModuleHolding(constructor) == found,
          "the info value library's base constructor resolves into that module");
    Check(s_Host != NULL && s_Float != NULL, "Corvane.dll and the float channel library are loaded");
    if (s_Command == NULL || s_InfoValue == NULL || s_Host == NULL || s_Float == NULL) return false;

    s_NewCommand = reinterpret_cast<InitDllFunction>(ExportedSymbol(s_Command, "InitDLL"));
    s_NewInfoValue = reinterpret_cast<InitDllFunction>(ExportedSymbol(s_InfoValue, "InitDLL"));
    s_NewFloat = reinterpret_cast<InitDllFunction>(ExportedSymbol(s_Float, "InitDLL"));
    return Check(s_NewCommand != NULL && s_NewInfoValue != NULL && s_NewFloat != NULL,
                 "each library exports InitDLL under its plain name");
}

// Builds the expected record byte by byte and compares it whole, so stray bytes behind the name or
// in the padding count as failures too. The base type is the class's own GUID for the command
// channel and the float channel's for the info value channel.
void CheckTypeDescriptor(HMODULE plugin, const char* file, const char* name, const unsigned char* type,
                         const unsigned char* baseType) {
    GetTypeFunction getType = reinterpret_cast<GetTypeFunction>(ExportedSymbol(plugin, "GetType"));
    if (!Check(getType != NULL, "%s exports GetType under its plain name", file)) return;
    // Two calls show that the record is a lasting one and not made anew each time. The second
    // answer is the one compared below, so a repeated call must also leave the contents intact.
    TypeDescriptor* first = getType();
    TypeDescriptor* second = getType();
    Check(first == second && ModuleOf(first) == plugin, "%s: GetType answers one record, in the library", file);

    // Layout by offset: name at 0, type at 0x50 (80), base type at 0x60 (96), valueA at 0x70
    // (112), valueB at 0x74 (116), and 12 more bytes up to 132 that the memset leaves zero.
    unsigned char expected[132];
    memset(expected, 0, sizeof expected);
    memcpy(expected, name, strlen(name)); /* the rest of the 80 bytes stay zero */
    memcpy(expected + 0x50, type, 16);
    memcpy(expected + 0x60, baseType, 16);
    PutLe32(expected + 0x70, 1);  /* valueA */
    PutLe32(expected + 0x74, 43); /* valueB; valueC, valueD, flagA and padding 0 */
    // The offsets above are written out by hand, so this ties them to the header's structure: a
    // member added there fails here rather than only as a puzzling byte difference.
    Check(sizeof(TypeDescriptor) == 132, "TypeDescriptor is 132 bytes");
    CheckBytes(second, expected, sizeof expected, "GetType's record");
}

/* ---- Virtual tables and layout ---------------------------------------- */

void CheckCommandObject(MhWorldService& service) {
    Section("Tev_ODE_Action: virtual table and layout");
    const VirtualSlot slots[] = {
        {NULL, NULL}, /* scalar deleting destructor */
        {"?CallChannel@Tev_ODE_Action@@UEAAXXZ", &s_Command},
        {"?OneTimeInitialize@Kel_Channel@@UEAAXXZ", &s_Host},
        {"?DoEvent@Kel_Channel@@UEAAXHK@Z", &s_Host},
        {"?GetChannelType@Kel_Channel@@UEAA?AUChannelType@@XZ", &s_Host},
        {"?SaveChannel@Tev_ODE_Action@@UEAA_NAEAVKelFileSaver@@@Z", &s_Command},
        {"?LoadChannel@Tev_ODE_Action@@UEAA_NAEAVKelFileLoader@@PEAVKel_ChannelGroup@@@Z", &s_Command},
        {"?SetChannelInterfaceType@Kel_Channel@@UEAAXH@Z", &s_Host},
        {"?GetChannelFromChannel@Kel_Channel@@UEAAPEAV1@PEAV1@PEAUChildInfo@@@Z", &s_Host},
        {"?GetTimeStamp@Kel_Channel@@UEAAKXZ", &s_Host},
        {"?SetTimeStamp@Kel_Channel@@UEAAXXZ", &s_Host},
        {"?DoDependencyInit@Kel_Channel@@UEAAXPEAVKel_List@@@Z", &s_Host},
        {"?SetODEAction@Tev_ODE_Action@@UEAAXH@Z", &s_Command},
        {"?GetODEAction@Tev_ODE_Action@@UEAAHXZ", &s_Command},
    };
    Kel_Channel* channel = s_NewCommand();
    if (!Check(channel != NULL, "InitDLL creates a command channel")) return;
    void* const* table = *reinterpret_cast<void* const* const*>(channel);
    Check(table == ExportedSymbol(s_Command, "??_7Tev_ODE_Action@@6B@"),
          "the object's table is the exported ??_7Tev_ODE_Action@@6B@");
    CheckVirtualTable("Tev_ODE_Action", table, s_Command, slots, static_cast<int>(sizeof slots / sizeof slots[0]));

    Tev_ODE_Action* action = static_cast<Tev_ODE_Action*>(channel);
    action->SetODEAction(0x12345678);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(channel);
    OdeService* held = NULL;
    memcpy(&held, bytes + kOffsets.commandService, sizeof held);
    Check(GetLe32(bytes + kOffsets.commandNumber) == 0x12345678u && action->GetODEAction() == 0x12345678,
          "m_ODEAction lies at %zu, behind Kel_Channel's %zu bytes", kOffsets.commandNumber, kOffsets.commandNumber);
    Check(held == &service, "m_ODEService lies at %zu and holds the host's service", kOffsets.commandService);
    Check(strcmp(MhChannelName(channel), "ODE Command") == 0, "the constructor names the channel \"ODE Command\"");
    delete channel;
}

void CheckInfoValueObject(MhWorldService& service) {
    Section("Tev_ODE_InfoValue: virtual table and layout");
    const VirtualSlot slots[] = {
        {NULL, NULL}, /* scalar deleting destructor */
        {"?CallChannel@Tev_FloatChannel@@UEAAXXZ", &s_Float},
        {"?OneTimeInitialize@Kel_Channel@@UEAAXXZ", &s_Host},
        {"?DoEvent@Kel_Channel@@UEAAXHK@Z", &s_Host},
        {"?GetChannelType@Kel_Channel@@UEAA?AUChannelType@@XZ", &s_Host},
        {"?SaveChannel@Tev_ODE_InfoValue@@UEAA_NAEAVKelFileSaver@@@Z", &s_InfoValue},
        {"?LoadChannel@Tev_ODE_InfoValue@@UEAA_NAEAVKelFileLoader@@PEAVKel_ChannelGroup@@@Z", &s_InfoValue},
        {"?SetChannelInterfaceType@Kel_Channel@@UEAAXH@Z", &s_Host},
        {"?GetChannelFromChannel@Kel_Channel@@UEAAPEAV1@PEAV1@PEAUChildInfo@@@Z", &s_Host},
        {"?GetTimeStamp@Kel_Channel@@UEAAKXZ", &s_Host},
        {"?SetTimeStamp@Kel_Channel@@UEAAXXZ", &s_Host},
        {"?DoDependencyInit@Kel_Channel@@UEAAXPEAVKel_List@@@Z", &s_Host},
        {"?GetFloat@Tev_ODE_InfoValue@@UEAAMXZ", &s_InfoValue},
        {"?GetOldFloat@Tev_FloatChannel@@UEAAMXZ", &s_Float},
        {"?SetFloat@Tev_FloatChannel@@UEAAXM@Z", &s_Float},
        {"?GetDefaultFloat@Tev_FloatChannel@@UEAAMXZ", &s_Float},
        {"?SetDefaultFloat@Tev_FloatChannel@@UEAAXM@Z", &s_Float},
        {"?GetDefaultFloatSetting@Tev_FloatChannel@@UEAA_NXZ", &s_Float},
        {"?SetDefaultFloatSetting@Tev_FloatChannel@@UEAAX_N@Z", &s_Float},
        {"?SetOperationType@Tev_ODE_InfoValue@@UEAAXH@Z", &s_InfoValue},
        {"?GetOperationType@Tev_ODE_InfoValue@@UEAAHXZ", &s_InfoValue},
    };
    Kel_Channel* channel = s_NewInfoValue();
    if (!Check(channel != NULL, "InitDLL creates an info value channel")) return;
    void* const* table = *reinterpret_cast<void* const* const*>(channel);
    Check(table == ExportedSymbol(s_InfoValue, "??_7Tev_ODE_InfoValue@@6B@"),
          "the object's table is the exported ??_7Tev_ODE_InfoValue@@6B@");
    CheckVirtualTable("Tev_ODE_InfoValue", table, s_InfoValue, slots, static_cast<int>(sizeof slots / sizeof slots[0]));

    Tev_ODE_InfoValue* info = static_cast<Tev_ODE_InfoValue*>(channel);
    info->SetOperationType(0x0BADCAFE);
    info->SetFloat(2.5f);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(channel);
    float value = 0.0f;
    memcpy(&value, bytes + kOffsets.floatValue, sizeof value);
    OdeService* held = NULL;
    memcpy(&held, bytes + kOffsets.operationService, sizeof held);
    Check(value == 2.5f, "m_FloatValue lies at %zu, behind Kel_Channel's %zu bytes", kOffsets.floatValue,
          kOffsets.floatValue);
    Check(GetLe32(bytes + kOffsets.operationNumber) == 0x0BADCAFEu && info->GetOperationType() == 0x0BADCAFE,
          "m_OperationType lies at %zu, behind the float channel's %zu bytes (no reuse of its tail padding)",
          kOffsets.operationNumber, kOffsets.operationNumber);
    Check(held == &service, "m_ODEService lies at %zu and holds the host's service", kOffsets.operationService);
    delete channel;
}

/* Deleting through slot 0 runs the destructors: the host's part unlinks
 * the channel from its parent. */
void CheckDeletion() {
    Section("Deleting through the scalar deleting destructor (slot 0)");
    // A command channel serves as parent for both children. It is deleted last, so it can still be
    // asked about its children after each of them is gone.
    Kel_Channel* parent = s_NewCommand();
    Kel_Channel* children[2] = {s_NewCommand(), s_NewInfoValue()};
    const GUID types[2] = {GUID_OdeCommand, GUID_OdeInfoValue};
    const char* names[2] = {"Tev_ODE_Action", "Tev_ODE_InfoValue"};
    for (int i = 0; i < 2; ++i) {
        // The type is set before linking because the child is looked up by this GUID afterwards.
        MhSetChannelType(children[i], types[i], types[i]);
        MhLink(parent, children[i]);
        // Finding the child first gives the later NULL its meaning: without this check, a link
        // that was never made would look like a successful unlinking.
        Check(parent->GetChildFromLinkGuid(types[i], 0) == children[i], "%s linked to a parent", names[i]);
        delete children[i];
        Check(parent->GetChildFromLinkGuid(types[i], 0) == NULL, "delete %s: its destructors ran", names[i]);
    }
    delete parent;
}

/* ---- Commands and operations on real bodies ---------------------------- */

/* A command channel of the given command, its operands linked in order. */
Tev_ODE_Action* NewCommand(int command, Kel_Channel* const* operands, int count) {
    // The order of the operands is the order of linking, and the commands tell their operands
    // apart by it where types repeat, as with command 4's force and point. The caller owns the
    // result and the operands. With a count of 0 the array is not touched and may be NULL.
    Kel_Channel* channel = s_NewCommand();
    MhSetChannelType(channel, GUID_OdeCommand, GUID_OdeCommand);
    for (int i = 0; i < count; ++i) MhLink(channel, operands[i]);
    Tev_ODE_Action* action = static_cast<Tev_ODE_Action*>(channel);
    action->SetODEAction(command);
    return action;
}

// Gives a channel the type and base type that a host would record for it. An info value channel
// gets GUID_FloatChannel as its base, matching its library's descriptor, so that it can stand
// where a float operand is wanted.
void Typed(Kel_Channel* channel, const GUID& type, const GUID& baseType) { MhSetChannelType(channel, type, baseType); }

// Passed as the position of bodies whose place does not matter to the result.
const double kOrigin[3] = {0.0, 0.0, 0.0};
// Turns gravity off, so that the velocity after a step comes from the command's force alone.
const Vector kNoGravity = {0.0f, 0.0f, 0.0f};

/* Command 0 adds the force at the centre of mass: after one step of h,
 * v = F h / m. Operation 4 then reads |v| through the body's vector A. */
void CheckForceAndSpeed() {
    // The channels on the stack are declared after the service and so are destroyed before it. The
    // two plug-in channels linked to them are deleted by hand at the end, while body and force
    // still exist.
    Section("Command 0 (add force) and operation 4 (speed) on a real body");
    MhWorldService service;
    service.SetServiceVector(kNoGravity);
    MhSetSharedObject(GUID_OdeService, &service);
    const double mass = 2.0, h = 0.01;
    MhBodyChannel body(service, 1.0, 1.0, 1.0, mass, kOrigin);
    MhVectorChannel force(Vector{4.0f, 0.0f, -2.0f});
    Typed(&body, GUID_OdeBody, GUID_OdeBody);
    Typed(&force, GUID_VectorChannel, GUID_VectorChannel);

    Kel_Channel* operands[] = {&body, &force};
    Tev_ODE_Action* command = NewCommand(0, operands, 2);
    command->CallChannel();
    // Read before Step, because ODE clears a body's accumulators when a step ends. The components
    // are small whole numbers added to zero, so exact comparison holds.
    const dReal* accumulated = dBodyGetForce(body.m_Body);
    Check(accumulated[0] == 4.0 && accumulated[1] == 0.0 && accumulated[2] == -2.0,
          "the force (4, 0, -2) N is in the body's accumulator");
    service.m_StepSize = h;
    service.Step();
    const dReal* v = dBodyGetLinearVel(body.m_Body);
    // Worked through: 4 x 0.01 / 2 = 0.02 m/s along x, and -2 x 0.01 / 2 = -0.01 m/s along z.
    CheckNear(v[0], 4.0 * h / mass, 1e-12, "v.x = F.x h / m (m/s)");
    CheckNear(v[2], -2.0 * h / mass, 1e-12, "v.z = F.z h / m (m/s)");

    Kel_Channel* info = s_NewInfoValue();
    Typed(info, GUID_OdeInfoValue, GUID_FloatChannel);
    MhLink(info, &body);
    Tev_ODE_InfoValue* speed = static_cast<Tev_ODE_InfoValue*>(info);
    speed->SetOperationType(4);
    MhAdvanceRenderCount();
    // sqrt(20) x 0.01 / 2 is about 0.02236 m/s. GetFloat answers a float, whose neighbouring
    // values lie about 2e-9 apart at this size, so the tolerance is 1e-8 here and not the 1e-12
    // used for ODE's doubles.
    const double expected = sqrt(4.0 * 4.0 + 2.0 * 2.0) * h / mass;
    CheckNear(speed->GetFloat(), expected, 1e-8, "operation 4: |v| = |F| h / m (m/s)");
    delete info;
    delete command;
}

/* Command 4 adds the force at a world point: the torque about the centre
 * of mass is (p - c) x F. A box of 2 x 1 x 1 m and 3 kg has
 * I_zz = m (lx^2 + ly^2) / 12 = 1.25 kg m^2. */
void CheckForceAtPosition() {
    // Uses a box with unequal sides placed away from the origin, so that mistaking the world point
    // for an offset from the centre would give a different torque.
    Section("Command 4 (add force at position) on a real body");
    MhWorldService service;
    service.SetServiceVector(kNoGravity);
    MhSetSharedObject(GUID_OdeService, &service);
    const double mass = 3.0, h = 0.01, position[3] = {0.5, -1.0, 2.0};
    MhBodyChannel body(service, 2.0, 1.0, 1.0, mass, position);
    MhVectorChannel force(Vector{0.0f, 6.0f, 0.0f});
    MhVectorChannel point(Vector{1.5f, -1.0f, 2.0f}); /* 1 m along x from the centre */
    Typed(&body, GUID_OdeBody, GUID_OdeBody);
    Typed(&force, GUID_VectorChannel, GUID_VectorChannel);
    Typed(&point, GUID_VectorChannel, GUID_VectorChannel);

    Kel_Channel* operands[] = {&body, &force, &point};
    Tev_ODE_Action* command = NewCommand(4, operands, 3);
    command->CallChannel();
    const dReal* torque = dBodyGetTorque(body.m_Body);
    // The arm is (1.5 - 0.5, -1 + 1, 2 - 2) = (1, 0, 0). These numbers are exact in binary, so
    // equality is fair. Like the force, the torque must be read before the step clears it.
    Check(torque[0] == 0.0 && torque[1] == 0.0 && torque[2] == 6.0, "torque (1, 0, 0) m x (0, 6, 0) N = (0, 0, 6) N m");
    service.m_StepSize = h;
    service.Step();
    const dReal* v = dBodyGetLinearVel(body.m_Body);
    const dReal* w = dBodyGetAngularVel(body.m_Body);
    CheckNear(v[1], 6.0 * h / mass, 1e-12, "v.y = F.y h / m (m/s)");
    // 6 x 0.01 / 1.25 = 0.048 rad/s. The simple formula is enough because the body starts at rest
    // and turns about one of its principal axes.
    CheckNear(w[2], 6.0 * h / 1.25, 1e-12, "w.z = tau.z h / I_zz (rad/s)");
    delete command;
}

/* Command 9 hands its float operand to the service as the step size; the
 * operand is an info value channel reading a probe body's velocity x
 * (operation 12). A body at rest then falls by g h in one step. */
void CheckStepSizeFromInfoValue() {
    // Gravity is left as the service sets it up, and the last check counts on 9.81 m/s^2 downwards
    // along z. A changed default in MhWorldService would fail here.
    Section("Command 9 (service float A: step size) fed by an info value channel");
    MhWorldService service;
    MhSetSharedObject(GUID_OdeService, &service);
    const float stepSize = 0.025f;
    MhBodyChannel probe(service, 1.0, 1.0, 1.0, 1.0, kOrigin);
    const double above[3] = {0.0, 0.0, 10.0};
    MhBodyChannel falling(service, 1.0, 1.0, 1.0, 1.0, above);
    // The float widens to ODE's double without loss and narrows back to the same float in the info
    // value channel, which is why the step size can be compared exactly below.
    dBodySetLinearVel(probe.m_Body, stepSize, 0.0, 0.0);
    Typed(&probe, GUID_OdeBody, GUID_OdeBody);

    Kel_Channel* info = s_NewInfoValue();
    Typed(info, GUID_OdeInfoValue, GUID_FloatChannel);
    // Makes a chain of two links: the command reads the info value channel, which in turn reads
    // the probe. The falling body is linked to neither and is there only to show the step size at
    // work.
    MhLink(info, &probe);
    static_cast<Tev_ODE_InfoValue*>(info)->SetOperationType(12);

    Kel_Channel* operands[] = {info};
    Tev_ODE_Action* command = NewCommand(9, operands, 1);
    MhAdvanceRenderCount();
    command->CallChannel();
    Check(service.m_StepSize == static_cast<double>(stepSize), "the service's step size is the probe's v.x, %.9g s",
          service.m_StepSize);
    service.Step();
    // With h = 0.025 the speed is -9.81 x 0.025 = -0.24525 m/s. The float constant is widened for
    // the expected value as well, so its rounding is the same on both sides.
    CheckNear(dBodyGetLinearVel(falling.m_Body)[2], -9.81 * static_cast<double>(stepSize), 1e-12,
              "a body at rest falls at g h after one step (m/s)");
    // The command goes before its operand, and the info value channel before the probe body, which
    // lives until the function returns.
    delete command;
    delete info;
}

/* Command 13 writes a float operand into the body channel's element
 * records: every element (one operand), or the one indexed by operand 0. */
void CheckElementValues() {
    // The number of operands selects the form: body and value write to all elements, while body,
    // index and value write to one. Body and value stay linked to both commands at once.
    Section("Command 13 (element values)");
    MhWorldService service;
    MhSetSharedObject(GUID_OdeService, &service);
    MhBodyChannel body(service, 1.0, 1.0, 1.0, 1.0, kOrigin);
    Typed(&body, GUID_OdeBody, GUID_OdeBody);
    Kel_Channel* value = s_NewFloat();
    Kel_Channel* index = s_NewFloat();
    Typed(value, GUID_FloatChannel, GUID_FloatChannel);
    Typed(index, GUID_FloatChannel, GUID_FloatChannel);
    static_cast<Tev_FloatChannel*>(value)->SetFloat(0.35f);
    static_cast<Tev_FloatChannel*>(index)->SetFloat(0.0f);

    Kel_Channel* every[] = {&body, value};
    Tev_ODE_Action* all = NewCommand(13, every, 2);
    all->CallChannel();
    // The value stays a float from operand to element, so equality is right even though 0.35 has
    // no exact binary form.
    Check(body.m_Element.m_ElementValue == 0.35f, "every element: m_ElementValue is %.9g",
          body.m_Element.m_ElementValue);
    // The element record also carries 216 bytes that belong to the body channel. They are expected
    // to be still zero, so a write at a wrong offset into them is caught.
    unsigned char untouched[216];
    memset(untouched, 0, sizeof untouched);
    CheckBytes(body.m_Element.m_BodyChannelData, untouched, sizeof untouched, "the body channel's own element bytes");

    // A new value, because the first command has left 0.35 in the element: repeating it would let
    // the indexed form pass without writing anything.
    static_cast<Tev_FloatChannel*>(value)->SetFloat(0.6f);
    Kel_Channel* indexed[] = {&body, index, value};
    Tev_ODE_Action* one = NewCommand(13, indexed, 3);
    one->CallChannel();
    Check(body.m_Element.m_ElementValue == 0.6f, "element 0 by index: m_ElementValue is %.9g",
          body.m_Element.m_ElementValue);
    delete one;
    delete all;
    delete index;
    delete value;
}

/* ---- Saved blocks ------------------------------------------------------ */

/* The block after the host's own, which must be the last: its tag, size
 * and data. */
bool CheckOwnBlock(const unsigned char* bytes, size_t size, const char* tag, const unsigned char data[4]) {
    // The size is tested first so that the tag and the length at bytes 4 to 7 are known to be part
    // of what was saved.
    if (!Check(size >= 8 && memcmp(bytes, "MHCH", 4) == 0, "the host's own block comes first")) return false;
    // The length field counts the data behind the 8-byte header. For a channel named "ODE Command"
    // that is 8 + 11 = 19 bytes, and the whole save comes to 19 + 12 = 31.
    const size_t own = 8 + GetLe32(bytes + 4);
    unsigned char expected[12];
    memcpy(expected, tag, 4);
    PutLe32(expected + 4, 4);
    memcpy(expected + 8, data, 4);
    // The exact size proves two things at once: the 12 bytes compared next lie inside the saved
    // data, and nothing follows them.
    if (!Check(size == own + sizeof expected, "then one block of 12 bytes, the last (%zu bytes in all)", size))
        return false;
    return CheckBytes(bytes + own, expected, sizeof expected, tag);
}

void CheckSaveAndLoad() {
    // Each class is saved, its bytes are compared, and a second channel then loads them, so an
    // error made alike in saving and loading still shows up in the bytes.
    Section("Saving and loading \"OAOT\" and \"NAOT\"");
    MhWorldService service;
    MhSetSharedObject(GUID_OdeService, &service);
    unsigned char buffer[256];
    size_t used = 0;

    // A negative number fills all four bytes, so a save that kept fewer of them or changed the
    // sign would show.
    Tev_ODE_Action* command = NewCommand(-5, NULL, 0);
    Check(MhSave(command, buffer, sizeof buffer, &used) == 1, "SaveChannel of a command channel answers true");
    const unsigned char minusFive[4] = {0xFB, 0xFF, 0xFF, 0xFF};
    CheckOwnBlock(buffer, used, "OAOT", minusFive);
    Tev_ODE_Action* loadedCommand = NewCommand(0, NULL, 0);
    // The answer is stored before the Check because C++ does not fix the order in which arguments
    // are evaluated: a load inside the call could run after the number for the message was read.
    const int commandLoaded = MhLoad(loadedCommand, buffer, used);
    Check(commandLoaded == 1 && loadedCommand->GetODEAction() == -5, "LoadChannel answers %d and reads command %d",
          commandLoaded, loadedCommand->GetODEAction());

    // The buffer is used again; MhSave sets the new length in used, and the checks below read no
    // further than that.
    Tev_ODE_InfoValue* info = static_cast<Tev_ODE_InfoValue*>(s_NewInfoValue());
    info->SetOperationType(4);
    Check(MhSave(info, buffer, sizeof buffer, &used) == 1, "SaveChannel of an info value channel answers true");
    const unsigned char four[4] = {0x04, 0x00, 0x00, 0x00};
    CheckOwnBlock(buffer, used, "NAOT", four);
    Tev_ODE_InfoValue* loadedInfo = static_cast<Tev_ODE_InfoValue*>(s_NewInfoValue());
    const int infoLoaded = MhLoad(loadedInfo, buffer, used);
    Check(infoLoaded == 1 && loadedInfo->GetOperationType() == 4, "LoadChannel answers %d and reads operation %d",
          infoLoaded, loadedInfo->GetOperationType());

    delete loadedInfo;
    delete info;
    delete loadedCommand;
    delete command;
}

/* ---- The shared case tables ---------------------------------------------- */

/* Checks of the group being run: failures are printed as they come, the
 * group gets one line. */
struct GroupTally {
    // One tally serves one group and reaches CaseResult as the untyped context pointer.
    int checks;
    int failures;
};

// Called back by the shared cases for each of their checks. It counts in the tally and does not
// call Check, so a single case does not enter the program's own totals.
void CaseResult(void* context, bool passed, const char* text) {
    GroupTally* tally = static_cast<GroupTally*>(context);
    ++tally->checks;
    if (passed) return;
    ++tally->failures;
    Print("        FAIL %s\n", text);
}

void RunSharedCases() {
    // A group counts as one check however many of its cases fail, so the exit code rises by at
    // most one for each group.
    Section("Every command and operation: the shared case tables");
    for (int g = 0; g < CaseGroupCount(); ++g) {
        const CaseGroup& group = CaseGroupAt(g);
        GroupTally tally = {0, 0};
        // The cases know nothing of this program: the factories, the reporting function and the
        // text formatter are handed to them here, which lets the same tables run under another
        // host. The tally must outlive the runs below, as the structure holds its address.
        const CaseHost host = {s_NewCommand, s_NewInfoValue, s_NewFloat, CaseResult, FormatArguments, &tally};
        for (int i = 0; i < group.count; ++i) group.run(i, host);
        // A group without any checks fails as well, so an empty table cannot pass unnoticed.
        Check(tally.failures == 0 && tally.checks > 0, "%s: %d cases, %d checks, %d failed", group.name, group.count,
              tally.checks, tally.failures);
    }
    MhReset();
}

/* ---- Copies through the exported members -------------------------------- */

/* The host's calls while a hook counts them. */
void CountCall(const char*, void* count) { ++*static_cast<int*>(count); }

/* Member functions called as functions: on x64 `this` comes first, on x86
 * it goes in ECX (__thiscall). */
#if defined(_M_IX86)
#define SMOKE_MEMBER __thiscall
#else
#define SMOKE_MEMBER
#endif
typedef void*(SMOKE_MEMBER* CopyConstructor)(void* self, const void* source);
typedef void*(SMOKE_MEMBER* Assignment)(void* self, const void* source);
typedef void(SMOKE_MEMBER* Destructor)(void* self);

// What CheckCopies needs in order to treat both classes alike: the decorated export names and the
// places of the two fields it reads from raw memory.
struct ExportedClass {
    bool command; /* Tev_ODE_Action, else Tev_ODE_InfoValue */
    const char* name;
    HMODULE* module;
    size_t size;
    const char* copyConstructor;
    const char* assignment;
    const char* destructor;
    const char* table;
    /* The channel's number and service pointer, as the class lays them out. */
    size_t numberOffset;
    // Both offsets repeat what CheckCommandObject and CheckInfoValueObject verify, so a change of
    // layout has to be made there as well.
    size_t serviceOffset;
};

// Reads the bytes instead of calling the getter, so the result does not depend on the copy having
// a working virtual table, and no channel code runs while host calls are being counted.
int32_t NumberOf(const void* channel, const ExportedClass& c) {
    int32_t number;
    memcpy(&number, static_cast<const unsigned char*>(channel) + c.numberOffset, sizeof number);
    return number;
}

// The classes offer no getter for the service that this program uses, so the offset is the way to
// it.
void* ServiceOf(const void* channel, const ExportedClass& c) {
    void* service;
    memcpy(&service, static_cast<const unsigned char*>(channel) + c.serviceOffset, sizeof service);
    return service;
}

/* A copy made by the copy constructor shares the number and the service
 * and calls no host operation; destroying it leaves the source working.
 * Assignment takes both from the source and answers its target. */
void CheckCopies(const ExportedClass& c, InitDllFunction create, int32_t number) {
    CopyConstructor copyConstructor = reinterpret_cast<CopyConstructor>(ExportedSymbol(*c.module, c.copyConstructor));
    Assignment assignment = reinterpret_cast<Assignment>(ExportedSymbol(*c.module, c.assignment));
    Destructor destructor = reinterpret_cast<Destructor>(ExportedSymbol(*c.module, c.destructor));
    void* table = ExportedSymbol(*c.module, c.table);
    if (!Check(copyConstructor != NULL && assignment != NULL && destructor != NULL && table != NULL,
               "%s exports its copy constructor, assignment, destructor and table", c.name))
        return;

    MhWorldService first, second;
    MhSetSharedObject(GUID_OdeService, &first);
    Kel_Channel* target = create();
    MhSetSharedObject(GUID_OdeService, &second);
    Kel_Channel* source = create();
    if (c.command) {
        static_cast<Tev_ODE_Action*>(source)->SetODEAction(number);
    } else {
        static_cast<Tev_ODE_InfoValue*>(source)->SetOperationType(number);
    }

    int hostCalls = 0;
    MhSetCallHook(CountCall, &hostCalls);
    void* copy = malloc(c.size);
    void* made = copy != NULL ? copyConstructor(copy, source) : NULL;
    const int32_t copiedNumber = made != NULL ? NumberOf(made, c) : 0;
    void* copiedService = made != NULL ? ServiceOf(made, c) : NULL;
    void* copiedTable = NULL;
    if (made != NULL) memcpy(&copiedTable, made, sizeof copiedTable);
    void* answer = assignment(target, source);
    MhSetCallHook(NULL, NULL);
    Check(made == copy && copiedNumber == number && copiedService == &second && copiedTable == table,
          "%s copy constructor: number %d and the source's service, the class's table", c.name, copiedNumber);
    Check(answer == target && NumberOf(target, c) == number && ServiceOf(target, c) == &second,
          "%s assignment: answers its target, which takes number %d and the source's service", c.name,
          NumberOf(target, c));
    Check(hostCalls == 0, "%s: copying calls no host operation (%d calls)", c.name, hostCalls);

    if (made != NULL) destructor(made);
    free(copy);

    /* A copy in memory the host took from the process heap, deleted
     * through the virtual destructor: the plug-in's delete frees it there. */
    HANDLE heap = GetProcessHeap();
    void* heapCopy = HeapAlloc(heap, 0, c.size);
    Kel_Channel* heapMade = heapCopy != NULL ? static_cast<Kel_Channel*>(copyConstructor(heapCopy, source)) : NULL;
    const bool allocated = heapMade != NULL && HeapValidate(heap, 0, heapCopy);
    delete heapMade;
    Check(allocated && !HeapValidate(heap, 0, heapCopy) && HeapValidate(heap, 0, NULL),
          "%s: a copy on the process heap, deleted through the virtual destructor, is freed there", c.name);
    Check(ServiceOf(source, c) == &second && NumberOf(source, c) == number,
          "%s: destroying the copy leaves the source's number and service", c.name);
    delete source;
    delete target;
    MhReset();
}

/* ---- Saving and loading with the host's base part failing ---------------- */

/* A channel of the class with its number set. */
Kel_Channel* NewNumbered(bool command, int32_t number) {
    // Type and links are left out, since these channels are only saved and loaded.
    Kel_Channel* channel = command ? s_NewCommand() : s_NewInfoValue();
    if (command) {
        static_cast<Tev_ODE_Action*>(channel)->SetODEAction(number);
    } else {
        static_cast<Tev_ODE_InfoValue*>(channel)->SetOperationType(number);
    }
    return channel;
}

// Unlike the overload for raw memory, this one asks the channel's own getter.
int32_t NumberOf(Kel_Channel* channel, bool command) {
    return command ? static_cast<Tev_ODE_Action*>(channel)->GetODEAction()
                   : static_cast<Tev_ODE_InfoValue*>(channel)->GetOperationType();
}

/* The host's own block for `channel` followed by a 4-byte block. */
size_t HostBlockThen(const Kel_Channel* channel, const char* tag, int32_t number, unsigned char* bytes) {
    // Builds by hand what the host's saver would write, followed by a chosen block, so that
    // loading can be tried with data no channel would save. A NULL tag leaves the second block
    // out. The caller provides 20 bytes plus the name's length; the name is stored without a
    // terminator.
    const char* name = MhChannelName(channel);
    const size_t length = strlen(name);
    memcpy(bytes, "MHCH", 4);
    PutLe32(bytes + 4, static_cast<uint32_t>(length));
    memcpy(bytes + 8, name, length);
    size_t used = 8 + length;
    if (tag == NULL) return used;
    memcpy(bytes + used, tag, 4);
    PutLe32(bytes + used + 4, 4);
    PutLe32(bytes + used + 8, static_cast<uint32_t>(number));
    return used + 12;
}

// Runs six steps on one channel, each relying on the number left by the one before: it starts at 7
// and must stay so until the last load brings 9.
void CheckFileFailures(bool command) {
    const char* name = command ? "Tev_ODE_Action" : "Tev_ODE_InfoValue";
    const char* tag = command ? "OAOT" : "NAOT";
    MhWorldService service;
    MhSetSharedObject(GUID_OdeService, &service);
    unsigned char bytes[256];
    size_t used = 0;

    Kel_Channel* channel = NewNumbered(command, 7);
    const size_t hostOnly = HostBlockThen(channel, NULL, 0, bytes);
    Check(MhLoad(channel, bytes, hostOnly) == 1 && NumberOf(channel, command) == 7,
          "%s: data without a %s block loads (true) and the number stays 7", name, tag);
    // Size and layout are those of a valid block and only the tag differs, so a loader that went
    // by size or position alone would take over the 9.
    const size_t otherTag = HostBlockThen(channel, "XXXX", 9, bytes);
    Check(MhLoad(channel, bytes, otherTag) == 1 && NumberOf(channel, command) == 7,
          "%s: a 4-byte block of another tag is not copied", name);

    MhSetFailures(MH_FAIL_OWN_BLOCKS);
    // Saving still answers true when the class's own block is refused, and only the host's part is
    // in the data. The result is stored first because used is also an argument of the Check, where
    // the order of evaluation is open.
    const int refused = MhSave(channel, bytes, sizeof bytes, &used);
    Check(refused == 1 && used == hostOnly, "%s: the saver refusing the %s block is not looked at (true, %zu bytes)",
          name, tag, used);

    MhSetFailures(MH_FAIL_BASE_SAVE);
    const int failedSave = MhSave(channel, bytes, sizeof bytes, &used);
    Check(failedSave == 0 && used == 0, "%s: a failed base save gives false and writes nothing (%zu bytes)", name,
          used);

    MhSetFailures(MH_FAIL_BASE_LOAD);
    // The data is complete and valid, so the failure below can only come from the host's base
    // part. The bytes are built directly and are not affected by the failure switched on above.
    const size_t withBlock = HostBlockThen(channel, tag, 9, bytes);
    int loaderCalls = 0;
    // Counting shows the order inside LoadChannel: it must give up on the base part's answer
    // before it asks for its own block. Comparing the number alone would not tell that apart from
    // reading the block and dropping it.
    MhSetCallHook(CountCall, &loaderCalls);
    const int failedLoad = MhLoad(channel, bytes, withBlock);
    MhSetCallHook(NULL, NULL);
    Check(failedLoad == 0 && NumberOf(channel, command) == 7 && loaderCalls == 0,
          "%s: a failed base load gives false, keeps the number and asks the loader nothing (%d calls)", name,
          loaderCalls);
    MhSetFailures(0);
    // The control for the step before: the same channel and bytes, with the failure switched off,
    // now give 9. This shows that the earlier load had something to reject.
    Check(MhLoad(channel, bytes, withBlock) == 1 && NumberOf(channel, command) == 9,
          "%s: the same data loads once the base part does (number 9)", name);
    delete channel;
    MhReset();
}

/* ---- The host's size query ------------------------------------------------ */

/* The host's own block for `channel`, then a `tag` block of `size` bytes
 * starting with `number` (little-endian), zeros after it. */
size_t HostBlockThenSized(const Kel_Channel* channel, const char* tag, int32_t number, size_t size,
                          unsigned char* bytes) {
    size_t used = HostBlockThen(channel, NULL, 0, bytes);
    memcpy(bytes + used, tag, 4);
    PutLe32(bytes + used + 4, static_cast<uint32_t>(size));
    memset(bytes + used + 8, 0, size);
    PutLe32(bytes + used + 8, static_cast<uint32_t>(number));
    return used + 8 + size;
}

void CountQuery(const char* operation, void* count) {
    if (strcmp(operation, "GetTagDataSize") == 0) ++*static_cast<int*>(count);
}

/* Under a host whose loader answers the size of the block at hand (the
 * size-query build of the host core), each plug-in refuses a block of 8
 * bytes and takes one of 4. That host answers only for the loader the
 * query is called on, so a query called with any other convention than the
 * member's finds another `this` and takes no block. Under the stand-in
 * host, which has no query, blocks are taken as saved (above). */
void CheckSizeQuery(bool hostAnswers) {
    Section(hostAnswers ? "The host's size query: blocks of another size refused"
                        : "The host's size query: none in this host");
    const bool exported = ExportedSymbol(s_Host, "?GetTagDataSize@KelFileLoader@@QEAAKXZ") != NULL;
    if (!Check(exported == hostAnswers, "Corvane.dll %s ?GetTagDataSize@KelFileLoader (x64 spelling)",
               hostAnswers ? "exports" : "does not export") ||
        !hostAnswers)
        return;
    for (int c = 0; c < 2; ++c) {
        const bool command = c == 0;
        const char* name = command ? "Tev_ODE_Action" : "Tev_ODE_InfoValue";
        const char* tag = command ? "OAOT" : "NAOT";
        MhWorldService service;
        MhSetSharedObject(GUID_OdeService, &service);
        Kel_Channel* channel = NewNumbered(command, 7);
        unsigned char bytes[256];
        int queries = 0;
        MhSetCallHook(CountQuery, &queries);
        const size_t wide = HostBlockThenSized(channel, tag, 9, 8, bytes);
        const int wideLoaded = MhLoad(channel, bytes, wide);
        Check(wideLoaded == 1 && NumberOf(channel, command) == 7 && queries == 1,
              "%s: an 8-byte %s block is refused, the number stays %d (%d size queries)", name, tag,
              NumberOf(channel, command), queries);
        queries = 0;
        const size_t fitting = HostBlockThenSized(channel, tag, 9, 4, bytes);
        const int fittingLoaded = MhLoad(channel, bytes, fitting);
        Check(fittingLoaded == 1 && NumberOf(channel, command) == 9 && queries == 1,
              "%s: a 4-byte %s block is taken, number %d (%d size queries)", name, tag, NumberOf(channel, command),
              queries);
        MhSetCallHook(NULL, NULL);
        delete channel;
        MhReset();
    }
}

void CheckCopiesAndFiles() {
    Section("Copies through the exported members; saving and loading when the host's part fails");
    const ExportedClass command = {true,
                                   "Tev_ODE_Action",
                                   &s_Command,
                                   sizeof(Tev_ODE_Action),
                                   "??0Tev_ODE_Action@@QEAA@AEBV0@@Z",
                                   "??4Tev_ODE_Action@@QEAAAEAV0@AEBV0@@Z",
                                   "??1Tev_ODE_Action@@UEAA@XZ",
                                   "??_7Tev_ODE_Action@@6B@",
                                   kOffsets.commandNumber,
                                   kOffsets.commandService};
    const ExportedClass info = {false,
                                "Tev_ODE_InfoValue",
                                &s_InfoValue,
                                sizeof(Tev_ODE_InfoValue),
                                "??0Tev_ODE_InfoValue@@QEAA@AEBV0@@Z",
                                "??4Tev_ODE_InfoValue@@QEAAAEAV0@AEBV0@@Z",
                                "??1Tev_ODE_InfoValue@@UEAA@XZ",
                                "??_7Tev_ODE_InfoValue@@6B@",
                                kOffsets.operationNumber,
                                kOffsets.operationService};
    CheckCopies(command, s_NewCommand, -5);
    CheckCopies(info, s_NewInfoValue, 11);
    CheckFileFailures(true);
    CheckFileFailures(false);
}

}  // namespace

int main(int argc, char** argv) {
    const bool sizeQuery = argc == 3 && strcmp(argv[2], "size-query") == 0;
    if (argc != 2 && argc != 3) {
        Print("usage: smoke_host PLUGIN_FOLDER [FLOAT_CHANNEL_LIBRARY | size-query]\n");
        return 2;
    }
    CheckInt64Helpers();
    dInitODE2(0);
    Check(dCheckConfiguration("ODE_double_precision") != 0, "ODE is the double-precision build");
    if (LoadPlugins(argv[1], argc == 3 && !sizeQuery ? argv[2] : NULL)) {
        Section("Type descriptors");
        CheckTypeDescriptor(s_Command, kCommandFile, "ODE Command", kOdeCommandBytes, kOdeCommandBytes);
        CheckTypeDescriptor(s_InfoValue, kInfoValueFile, "ODE Info Value", kOdeInfoValueBytes, kFloatChannelBytes);
        {
            MhWorldService service;
            MhSetSharedObject(GUID_OdeService, &service);
            CheckCommandObject(service);
            CheckInfoValueObject(service);
        }
        CheckDeletion();
        CheckForceAndSpeed();
        CheckForceAtPosition();
        CheckStepSizeFromInfoValue();
        CheckElementValues();
        CheckSaveAndLoad();
        MhReset();
        CheckCopiesAndFiles();
        CheckSizeQuery(sizeQuery);
        RunSharedCases();
        RunFloatingPointChecks(s_NewCommand, s_NewInfoValue, s_NewFloat);
    }
    dCloseODE();
    Print("smoke host: %d checks, %d failed\n", CheckCount(), FailureCount());
    return FailureCount();
}
