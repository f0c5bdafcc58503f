/* Running the shared cases: a scene of real ODE bodies in the minimal host
 * per case, the plug-ins' channels made by their InitDLL, every call
 * logged. */
#include "case_runner.h"

#include <math.h>
#include <string.h>
#include <xmmintrin.h>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "case_channels.h"
#include "command_cases.h"
#include "hostile_cases.h"
#include "info_value_cases.h"
#include "minimal_host.h"

namespace {

const double kAtOrigin[3] = {0, 0, 0};
// The last numbers are valid numbers themselves, so the hostile groups run Last + 1 of them,
// counting from 0.
const int kLastCommandNumber = static_cast<int>(OdeCommand::Last);
const int kLastOperationNumber = static_cast<int>(InfoOperation::Last);
const double kUnitBox[3] = {1, 1, 1};
// Lists of expected calls end with a null, so a lone null expects an empty log: not even an
// operand lookup.
const char* const kNoCalls[] = {NULL};

// Works on arrays only; a pointer would give the size of the pointer instead. The result is an int
// because the case indices are.
#define CASE_COUNT(table) static_cast<int>(sizeof(table) / sizeof((table)[0]))
// A scene may own at most this many plug-in channels. Raise it before a case makes more, since Own
// registers and deletes only those that fit.
#define CASE_MAX_OWNED 8

/* One case's world: the minimal world service without gravity, the logged
 * service registered with the host, and the plug-in channels the case made
 * (deleted with the scene, before the world). */
struct Scene {
    // The scene must be the first object of a case. Companions declared after it register with a
    // host that is already reset, and they are destroyed while the ODE world holding their bodies
    // still exists.
    explicit Scene(const CaseHost& caseHost, bool registerService = true)
        : host(caseHost), log(), world(), service(world, log), owned(), ownedCount(0) {
        // Clears what an earlier case left in the host. The cases without a service depend on
        // this, because they expect a channel to find none.
        MhReset();
        CaseLogClear(log);
        dWorldSetGravity(world.m_World, 0, 0, 0);
        // The logged service is registered before a case can make a plug-in channel. When it is
        // not registered it still exists, so a case can check that its m_Settings stayed 0.
        if (registerService) MhSetSharedObject(GUID_OdeService, &service);
    }
    // Deletes the channels in the reverse order of their making. Members are destroyed only after
    // this body has run, so the service and the world are still there for the channels'
    // destructors.
    ~Scene() {
        while (ownedCount > 0) delete owned[--ownedCount];
        MhReset();
    }

    // Takes over a channel made by the plug-in and tells the host its type, without which operand
    // lookups could not match it. Null passes straight through, so a failed InitDLL shows up once,
    // in Made, and not as a crash here.
    Kel_Channel* Own(Kel_Channel* channel, const GUID& type, const GUID& baseType) {
        if (channel == NULL || ownedCount == CASE_MAX_OWNED) return channel;
        owned[ownedCount++] = channel;
        MhSetChannelType(channel, type, baseType);
        return channel;
    }
    Tev_ODE_Action* NewCommand(int32_t command) {
        Tev_ODE_Action* channel =
            static_cast<Tev_ODE_Action*>(Own(host.newCommand(), GUID_OdeCommand, GUID_OdeCommand));
        if (channel != NULL) channel->SetODEAction(command);
        return channel;
    }
    Tev_ODE_InfoValue* NewInfo(int32_t operation) {
        // An info value has its own type but the float channel as its base type. A case that
        // resets the host midway has to register the same pair again.
        Tev_ODE_InfoValue* channel =
            static_cast<Tev_ODE_InfoValue*>(Own(host.newInfoValue(), GUID_OdeInfoValue, GUID_FloatChannel));
        if (channel != NULL) channel->SetOperationType(operation);
        return channel;
    }
    Tev_FloatChannel* NewFloat(float value) {
        Tev_FloatChannel* channel =
            static_cast<Tev_FloatChannel*>(Own(host.newFloat(), GUID_FloatChannel, GUID_FloatChannel));
        if (channel != NULL) channel->SetFloat(value);
        return channel;
    }

    /* One evaluation, logged from its first host call to its last. */
    void Evaluate(Tev_ODE_Action* command) {
        // The order matters: the log is emptied first, then the host's calls are hooked, then the
        // channel runs. Calls made while the scene was set up therefore never appear in the
        // expected lists.
        CaseLogClear(log);
        CaseLogHostCalls(log);
        command->CallChannel();
        // Takes the hook away again, so host calls made by later checks or by the next set-up are
        // not added to the log.
        MhSetCallHook(NULL, NULL);
    }
    /* One evaluation in a new render count. */
    float Evaluate(Tev_ODE_InfoValue* info) {
        // Info values compute at most once in a render count, so a reading that should be fresh
        // needs a new count. It is advanced before the log is cleared and so leaves no entry.
        MhAdvanceRenderCount();
        return EvaluateInThisCount(info);
    }
    // Used directly when the count must stay the same, to see the channel keep its value, or when
    // the caller has already advanced it.
    float EvaluateInThisCount(Tev_ODE_InfoValue* info) {
        CaseLogClear(log);
        CaseLogHostCalls(log);
        const float value = info->GetFloat();
        MhSetCallHook(NULL, NULL);
        return value;
    }

    const CaseHost& host;
    // Declaration order is construction order here: the service takes references to the log and
    // the world, so both must stand before it. Destruction runs the other way, service first.
    CaseLog log;
    MhWorldService world;
    CaseService service;
    Kel_Channel* owned[CASE_MAX_OWNED];
    int ownedCount;

private:
    // Declared without a body to forbid copying: a copy would delete the owned channels a second
    // time, and its service would still refer to the first scene's log and world.
    Scene(const Scene&);
    Scene& operator=(const Scene&);
};

// Reports a failure only when the channel is null; otherwise the check is skipped by the short
// circuit. Every case returns on false, since its next step would call through the null pointer.
bool Made(const CaseHost& host, const void* channel, const char* name) {
    return channel != NULL || CaseCheck(host, false, "%s: InitDLL made no channel", name);
}

// The order of linking matters: a lookup such as Lookup(Float,0) counts the operands of one type
// in the order they were linked. With 0.1 and then 7 linked, float operand 0 is 0.1, whatever
// other types stand between.
bool Link(Kel_Channel* parent, Kel_Channel* child) { return MhLink(parent, child) != 0; }

// A tolerance of 0 accepts equal finite numbers only. NaN fails with any tolerance, and so do two
// equal infinities, because their difference is NaN.
bool Near(double actual, double expected, double tolerance) { return fabs(actual - expected) <= tolerance; }

bool CheckVector(const CaseHost& host, const dReal* actual, const double* expected, double tolerance, const char* name,
                 const char* what) {
    const bool passed = Near(actual[0], expected[0], tolerance) && Near(actual[1], expected[1], tolerance) &&
                        Near(actual[2], expected[2], tolerance);
    return CaseCheck(host, passed, "%s: %s (%.9g, %.9g, %.9g), expected (%.9g, %.9g, %.9g)", name, what, actual[0],
                     actual[1], actual[2], expected[0], expected[1], expected[2]);
}

// The tolerance is relative: an expected 10 allows 3e-6, an expected 0 allows nothing.
bool CheckClose(const CaseHost& host, float actual, double expected, const char* name, const char* what) {
    /* The companions round ODE's doubles to float: a few parts in 10^7,
     * exact zeros where the motion has no component. */
    return CaseCheck(host, Near(actual, expected, 3e-7 * fabs(expected)), "%s: %s %.9g, expected %.9g", name, what,
                     static_cast<double>(actual), expected);
}

// Compares bit patterns, so 0 and -0 differ and a NaN can match itself. Both the returned value
// and the one kept in the channel are checked, since a row could answer correctly without storing,
// or the reverse.
bool CheckStored(const CaseHost& host, Tev_ODE_InfoValue* info, float value, float expected, const char* name) {
    return CaseCheck(host, CaseBits(value) == CaseBits(expected) && CaseBits(info->m_FloatValue) == CaseBits(expected),
                     "%s: answers %.9g and keeps %.9g, expected %.9g", name, static_cast<double>(value),
                     static_cast<double>(info->m_FloatValue), static_cast<double>(expected));
}

void NameText(char* buffer, size_t size, const char* text) {
    // CaseAppendText adds to the text already there, so the buffer has to be made an empty string
    // first. The size must be at least 1.
    buffer[0] = '\0';
    CaseAppendText(buffer, size, text);
}

/* A number in a case name: letters and digits only. */
void AppendNameNumber(char* buffer, size_t size, int64_t number) {
    // A sign is not allowed in a name, so -5 becomes Minus5. The number is 64 bits wide so that
    // even the lowest int32_t, -2147483648, can be negated without overflow.
    if (number < 0) CaseAppendText(buffer, size, "Minus");
    CaseAppendNumber(buffer, size, number < 0 ? -number : number);
}

void NameNumber(char* buffer, size_t size, const char* prefix, int64_t number) {
    NameText(buffer, size, prefix);
    AppendNameNumber(buffer, size, number);
}

/* ---- Commands ----------------------------------------------------------- */

void UnselectedName(int i, char* buffer, size_t size) { NameNumber(buffer, size, "Number", kUnselectedCommands[i]); }

// Links a body, two vectors and two floats, so a command that did act would find its operands. The
// log must stay empty all the same, which means the number is turned down before any lookup.
void RunUnselected(int i, const CaseHost& host) {
    char name[64];
    UnselectedName(i, name, sizeof name);
    Scene scene(host);
    CaseBodyChannel body(scene.world, scene.log, kUnitBox, 2.0, kAtOrigin);
    CaseVectorChannel v0(scene.log, "v0", Vector{1, 2, 3});
    CaseVectorChannel v1(scene.log, "v1", Vector{4, 5, 6});
    Tev_ODE_Action* command = scene.NewCommand(kUnselectedCommands[i]);
    if (!Made(host, command, name)) return;
    Link(command, &body);
    Link(command, &v0);
    Link(command, &v1);
    Link(command, scene.NewFloat(1.0f));
    Link(command, scene.NewFloat(2.0f));

    scene.Evaluate(command);
    CaseCheckCalls(host, scene.log, kNoCalls, name);
    CheckVector(host, dBodyGetForce(body.m_Body), kAtOrigin, 0, name, "force");
    // The number itself is not corrected or reset: GetODEAction still answers what was set.
    CaseCheck(host, scene.service.m_Settings == 0 && command->GetODEAction() == kUnselectedCommands[i],
              "%s: no service setting, the number kept", name);
}

void BodyCommandName(int i, char* buffer, size_t size) { NameText(buffer, size, kBodyCommandCases[i].name); }

void RunBodyCommand(int i, const CaseHost& host) {
    const BodyCommandCase& c = kBodyCommandCases[i];
    Scene scene(host);
    const double offCentre[3] = {1, 2, 3};
    // Turned cases also move the body off the origin, so a point taken relative to the body and
    // one taken in the world give different torques.
    CaseBodyChannel body(scene.world, scene.log, kUnitBox, 2.0, c.turned ? offCentre : kAtOrigin);
    if (c.turned) {
        // ODE orders a quaternion w, x, y, z, and the square root of 0.5 is the cosine and sine of
        // 45 degrees, half the turn. The body's x axis then points along the world's y, so a force
        // taken in the wrong frame shows in the result.
        const dQuaternion quarterTurnAboutZ = {sqrt(0.5), 0, 0, sqrt(0.5)};
        dBodySetQuaternion(body.m_Body, quarterTurnAboutZ);
    }
    CaseVectorChannel v0(scene.log, "v0", c.operand0);
    CaseVectorChannel v1(scene.log, "v1", c.operand1);
    Tev_ODE_Action* command = scene.NewCommand(c.command);
    if (!Made(host, command, c.name)) return;
    Link(command, &body);
    Link(command, &v0);
    Link(command, &v1);

    scene.Evaluate(command);
    // No step has been taken, so ODE's accumulators still hold just what the command added.
    CheckVector(host, dBodyGetForce(body.m_Body), c.force, 1e-12, c.name, "force (N)");
    CheckVector(host, dBodyGetTorque(body.m_Body), c.torque, 1e-12, c.name, "torque (N m)");
}

void ForceWidenedName(int, char* buffer, size_t size) { NameText(buffer, size, "ForceComponentsArriveWidenedExactly"); }

void RunForceWidened(int, const CaseHost& host) {
    const char* name = "ForceComponentsArriveWidenedExactly";
    Scene scene(host);
    CaseBodyChannel body(scene.world, scene.log, kUnitBox, 2.0, kAtOrigin);
    // 0.1f is not the double 0.1 but about 0.1000000015. The expected values are widened from
    // these same floats and compared with tolerance 0, so any arithmetic on the way to ODE would
    // show. 3e38f lies close to the largest float.
    const Vector force = {0.1f, -1e-7f, 3e38f};
    CaseVectorChannel v0(scene.log, "v0", force);
    Tev_ODE_Action* command = scene.NewCommand(0);
    if (!Made(host, command, name)) return;
    Link(command, &body);
    Link(command, &v0);
    scene.Evaluate(command);
    const double expected[3] = {force.x, force.y, force.z};
    CheckVector(host, dBodyGetForce(body.m_Body), expected, 0, name, "force (N)");
}

void BodyCallsName(int i, char* buffer, size_t size) {
    NameNumber(buffer, size, "Command", kBodyCommandCalls[i].command);
}

void RunBodyCalls(int i, const CaseHost& host) {
    const BodyCommandCallsCase& c = kBodyCommandCalls[i];
    char name[64];
    BodyCallsName(i, name, sizeof name);
    Scene scene(host);
    CaseBodyChannel body(scene.world, scene.log, kUnitBox, 2.0, kAtOrigin);
    // A second real body serves as the answer to the first GetBody. If the command pushed the body
    // it had only tested, the force would land here.
    CaseBodyChannel other(scene.world, scene.log, kUnitBox, 2.0, kAtOrigin);
    CaseVectorChannel v0(scene.log, "v0", Vector{1, 0, 0});
    CaseVectorChannel v1(scene.log, "v1", Vector{0, 1, 0});
    Tev_ODE_Action* command = scene.NewCommand(c.command);
    if (!Made(host, command, name)) return;
    Link(command, &body);
    Link(command, &v0);
    // Commands below 4 are run with one vector, so the expected calls of those rows hold no second
    // one.
    if (c.command >= 4) Link(command, &v1);

    /* The first answer is only tested; the second goes to ODE. */
    body.AnswerBodies(other.m_Body, body.m_Body);
    scene.Evaluate(command);
    CaseCheckCalls(host, scene.log, c.calls, name);
    const dReal* pushedForce = dBodyGetForce(body.m_Body);
    const dReal* pushedTorque = dBodyGetTorque(body.m_Body);
    // The two pointers lead into the body's own accumulators, which are cleared further down, so
    // the answer has to be worked out now.
    const bool pushed = pushedForce[0] != 0 || pushedForce[1] != 0 || pushedForce[2] != 0 || pushedTorque[0] != 0 ||
                        pushedTorque[1] != 0 || pushedTorque[2] != 0;
    CaseCheck(host, pushed, "%s: the body of the second GetBody is pushed", name);
    CheckVector(host, dBodyGetForce(other.m_Body), kAtOrigin, 0, name, "force on the body of the first GetBody");
    CheckVector(host, dBodyGetTorque(other.m_Body), kAtOrigin, 0, name, "torque on the body of the first GetBody");

    /* Without a body: the vectors are read, GetBody asked once, ODE never
     * called (a null body would abort the process). */
    dBodySetForce(body.m_Body, 0, 0, 0);
    // The first evaluation left a push behind. Without clearing it, the zero checks below could
    // not tell whether the second evaluation pushed the body.
    dBodySetTorque(body.m_Body, 0, 0, 0);
    body.AnswerBodies(NULL, NULL);
    scene.Evaluate(command);
    char without[80];
    NameText(without, sizeof without, name);
    CaseAppendText(without, sizeof without, " without a body");
    CaseCheckCalls(host, scene.log, c.callsWithoutBody, without);
    CheckVector(host, dBodyGetForce(body.m_Body), kAtOrigin, 0, without, "force");
    CheckVector(host, dBodyGetTorque(body.m_Body), kAtOrigin, 0, without, "torque");
}

void MissingOperandName(int i, char* buffer, size_t size) { NameText(buffer, size, kMissingOperandCases[i].name); }

// Leaves out the body, one vector or both. The expected calls show how far the command gets before
// it gives up, and neither accumulator may change.
void RunMissingOperand(int i, const CaseHost& host) {
    const MissingOperandCase& c = kMissingOperandCases[i];
    Scene scene(host);
    CaseBodyChannel body(scene.world, scene.log, kUnitBox, 2.0, kAtOrigin);
    CaseVectorChannel v0(scene.log, "v0", Vector{1, 0, 0});
    CaseVectorChannel v1(scene.log, "v1", Vector{0, 1, 0});
    Tev_ODE_Action* command = scene.NewCommand(c.command);
    if (!Made(host, command, c.name)) return;
    if (c.body) Link(command, &body);
    if (c.vectors > 0) Link(command, &v0);
    if (c.vectors > 1) Link(command, &v1);

    scene.Evaluate(command);
    // A row may fill all four entries and then has no null of its own, so the list is copied and
    // closed with a fifth. A shorter row ends at its first null.
    const char* calls[5] = {c.calls[0], c.calls[1], c.calls[2], c.calls[3], NULL};
    CaseCheckCalls(host, scene.log, calls, c.name);
    CheckVector(host, dBodyGetForce(body.m_Body), kAtOrigin, 0, c.name, "force");
    CheckVector(host, dBodyGetTorque(body.m_Body), kAtOrigin, 0, c.name, "torque");
}

void TwoPushesName(int i, char* buffer, size_t size) {
    // The cast cuts off the fraction, so 0.5 is added first to round to the nearest microsecond: a
    // step of 0.01 s gives 10000.
    NameNumber(buffer, size, "StepOfMicroseconds", static_cast<int64_t>(kTwoPushStepSizes[i] * 1e6f + 0.5f));
}

void RunTwoPushes(int i, const CaseHost& host) {
    char name[64];
    TwoPushesName(i, name, sizeof name);
    Scene scene(host);
    const double mass = 2.0;
    CaseBodyChannel body(scene.world, scene.log, kUnitBox, mass, kAtOrigin);
    CaseVectorChannel v0(scene.log, "v0", Vector{3, 0, -1.5f});
    Tev_ODE_Action* command = scene.NewCommand(0);
    if (!Made(host, command, name)) return;
    Link(command, &body);
    Link(command, &v0);
    // Set on the world directly, past the logged service, because the step is part of the set-up
    // and not of the command. It is read back below so that the expected velocity uses the double
    // the world really steps with.
    scene.world.SetServiceFloatA(kTwoPushStepSizes[i]);
    const double dt = scene.world.m_StepSize;

    scene.Evaluate(command);
    scene.Evaluate(command);
    // Two pushes of (3, 0, -1.5) must add up. A command that replaced the force would leave (3, 0,
    // -1.5).
    const double twice[3] = {6, 0, -3};
    CheckVector(host, dBodyGetForce(body.m_Body), twice, 1e-12, name, "force before the step (N)");
    scene.world.Step();
    // Velocity gained is force times step over mass: with a step of 0.01 s, x is 6 * 0.01 / 2 =
    // 0.03 m/s.
    const double velocity[3] = {6 * dt / mass, 0, -3 * dt / mass};
    CheckVector(host, dBodyGetLinearVel(body.m_Body), velocity, 1e-12, name, "velocity after the step (m/s)");
    // ODE empties the accumulators at the end of a step, so a push lasts for one step and has to
    // be evaluated again for the next.
    CheckVector(host, dBodyGetForce(body.m_Body), kAtOrigin, 0, name, "force after the step");
}

void ServiceVectorName(int i, char* buffer, size_t size) {
    NameText(buffer, size, i == 0 ? "GravityFromTheVectorWithoutBody" : "WithoutVectorOperandCallsNothing");
}

void RunServiceVector(int i, const CaseHost& host) {
    char name[64];
    ServiceVectorName(i, name, sizeof name);
    Scene scene(host);
    CaseVectorChannel gravity(scene.log, "v0", Vector{0.5f, -2.0f, 9.75f});
    CaseBodyChannel falling(scene.world, scene.log, kUnitBox, 1.0, kAtOrigin);
    Tev_ODE_Action* command = scene.NewCommand(8);
    if (!Made(host, command, name)) return;
    if (i == 0) {
        Link(command, &gravity);
    } else {
        // A float stands in for the vector, so the command has an operand, but not of the type it
        // looks up.
        Link(command, scene.NewFloat(1.0f));
    }
    scene.Evaluate(command);
    if (i == 0) {
        const char* const calls[] = {"Lookup(Vector,0)", "v0.GetVector", "service.SetServiceVector", NULL};
        CaseCheckCalls(host, scene.log, calls, name);
        /* A body at rest gains g h in one step. */
        scene.world.m_StepSize = 0.01;
        scene.world.Step();
        // The gravity (0.5, -2, 9.75) times 0.01 s. Its components differ in size and sign, so a
        // swapped or negated one would show.
        const double velocity[3] = {0.005, -0.02, 0.0975};
        CheckVector(host, dBodyGetLinearVel(falling.m_Body), velocity, 1e-9, name, "velocity after a step (m/s)");
    } else {
        const char* const calls[] = {"Lookup(Vector,0)", NULL};
        CaseCheckCalls(host, scene.log, calls, name);
        CaseCheck(host, scene.service.m_Settings == 0, "%s: no service setting", name);
    }
}

void ServiceFloatName(int i, char* buffer, size_t size) {
    // Each table row gives two cases, the even one with its float and the odd one without: case 5
    // is row 2 without a float.
    const int row = i / 2;
    NameText(buffer, size, kServiceFloatCases[row].setter);
    CaseAppendText(buffer, size, i % 2 == 0 ? "FromFloatOperand0" : "WithoutFloatOperand");
}

// Checks one setter at a time: with floats 0.1 and 7 linked, the service must get the first and
// only that setter may be called. The odd cases link a vector instead and must stop after the
// failed lookup.
void RunServiceFloat(int i, const CaseHost& host) {
    const ServiceFloatCase& c = kServiceFloatCases[i / 2];
    const bool withFloat = i % 2 == 0;
    char name[64];
    ServiceFloatName(i, name, sizeof name);
    Scene scene(host);
    // The scene starts without gravity. It is switched on here so that the step size set by
    // command 9 can be seen in the speed of a falling body.
    dWorldSetGravity(scene.world.m_World, 0, 0, -9.81);
    const double above[3] = {0, 0, 10};
    CaseBodyChannel falling(scene.world, scene.log, kUnitBox, 1.0, above);
    CaseVectorChannel v0(scene.log, "v0", Vector{1, 2, 3});
    Tev_ODE_Action* command = scene.NewCommand(c.command);
    if (!Made(host, command, name)) return;
    if (withFloat) {
        Link(command, scene.NewFloat(0.1f));
        Link(command, scene.NewFloat(7.0f));
    } else {
        Link(command, &v0);
    }
    scene.Evaluate(command);
    if (!withFloat) {
        const char* const calls[] = {"Lookup(Float,0)", NULL};
        CaseCheckCalls(host, scene.log, calls, name);
        CaseCheck(host, scene.service.m_Settings == 0, "%s: no service setting", name);
        return;
    }
    char setter[48];
    NameText(setter, sizeof setter, "service.");
    CaseAppendText(setter, sizeof setter, c.setter);
    const char* const calls[] = {"Lookup(Float,0)", setter, NULL};
    CaseCheckCalls(host, scene.log, calls, name);
    // The world service keeps the last float of each setter in a slot of its own, so a value sent
    // to the wrong setter is not found here.
    const float kept = scene.world.m_LastFloat[c.slot];
    CaseCheck(host, kept == 0.1f, "%s: the service received %.9g, expected 0.1", name, static_cast<double>(kept));
    if (c.command == 9) {
        /* The step size: a body at rest falls at g h after one step. */
        scene.world.Step();
        // The 0.1f is widened, not written as 0.1: the two differ by about 1.5e-9, which times
        // 9.81 is far more than the tolerance of 1e-12.
        const double velocity[3] = {0, 0, -9.81 * static_cast<double>(0.1f)};
        CheckVector(host, dBodyGetLinearVel(falling.m_Body), velocity, 1e-12, name, "velocity after a step (m/s)");
    }
}

// Each setter is run with each value. A case index divided by the number of values gives the
// setter, and the remainder gives the value.
const int kPassedFloatCount = CASE_COUNT(kServiceFloatCases) * CASE_COUNT(kPassedFloats);

void PassedFloatName(int i, char* buffer, size_t size) {
    NameText(buffer, size, kServiceFloatCases[i / CASE_COUNT(kPassedFloats)].setter);
    CaseAppendText(buffer, size, "_");
    CaseAppendText(buffer, size, kPassedFloats[i % CASE_COUNT(kPassedFloats)].name);
}

void RunPassedFloat(int i, const CaseHost& host) {
    const ServiceFloatCase& c = kServiceFloatCases[i / CASE_COUNT(kPassedFloats)];
    const uint32_t bits = kPassedFloats[i % CASE_COUNT(kPassedFloats)].bits;
    char name[64];
    PassedFloatName(i, name, sizeof name);
    Scene scene(host);
    Tev_ODE_Action* command = scene.NewCommand(c.command);
    if (!Made(host, command, name)) return;
    Link(command, scene.NewFloat(CaseFloatOfBits(bits)));
    scene.Evaluate(command);
    // Bits are compared because a NaN is unequal to itself and -0 equals 0, so an ordinary
    // comparison would reject the first and miss a lost sign in the second.
    const uint32_t kept = CaseBits(scene.world.m_LastFloat[c.slot]);
    CaseCheck(host, kept == bits, "%s: the service received bits %08X, expected %08X", name, kept, bits);
}

void IntegerName(int i, char* buffer, size_t size) { NameText(buffer, size, kIntegerCases[i].name); }

// Covers command 10, the float operand turned into an integer. The result is checked twice: in the
// log, as the service received it, and in the world, as it was passed on.
void RunInteger(int i, const CaseHost& host) {
    const IntegerCase& c = kIntegerCases[i];
    Scene scene(host);
    Tev_ODE_Action* command = scene.NewCommand(10);
    if (!Made(host, command, c.name)) return;
    Link(command, scene.NewFloat(CaseFloatOfBits(c.valueBits)));
    scene.Evaluate(command);
    char setter[48];
    // Integers are logged with their value, so the expected entry is put together as text, for
    // example service.SetServiceInteger(3).
    NameText(setter, sizeof setter, "service.SetServiceInteger(");
    CaseAppendNumber(setter, sizeof setter, c.expected);
    CaseAppendText(setter, sizeof setter, ")");
    const char* const calls[] = {"Lookup(Float,0)", setter, NULL};
    CaseCheckCalls(host, scene.log, calls, c.name);
    CaseCheck(host, scene.world.m_LastInteger == c.expected, "%s: the service keeps %d, expected %d", c.name,
              scene.world.m_LastInteger, c.expected);
}

void ElementName(int i, char* buffer, size_t size) { NameText(buffer, size, kElementCases[i].name); }

void RunElement(int i, const CaseHost& host) {
    const ElementCase& c = kElementCases[i];
    Scene scene(host);
    CaseBodyChannel body(scene.world, scene.log, kUnitBox, 1.0, kAtOrigin);
    CaseGuardedElement elements[CASE_MAX_ELEMENTS];
    for (int e = 0; e < CASE_MAX_ELEMENTS; ++e) {
        CaseGuard(elements[e]);
        // The slot answers null, but the record itself stays guarded and is checked below like the
        // others, so its expected value has to be the guard's -1.
        body.m_Elements[e] = e == c.nullAt ? NULL : &elements[e].element;
    }
    body.m_ElementSlots = c.slots;
    // Both counts are copied whatever countCount says. GetElementCount looks only at the first
    // countCount of them, and with 0 it answers the slots.
    body.m_CountCount = c.countCount;
    body.m_Counts[0] = c.counts[0];
    body.m_Counts[1] = c.counts[1];
    Tev_ODE_Action* command = scene.NewCommand(13);
    if (!Made(host, command, c.name)) return;
    // The floats are linked before the body and only if the case has them. A second float without
    // a first would become float operand 0.
    if (c.hasFirst) Link(command, scene.NewFloat(c.first));
    if (c.hasSecond) Link(command, scene.NewFloat(c.second));
    if (c.body) Link(command, &body);

    scene.Evaluate(command);
    CaseCheckCalls(host, scene.log, c.calls, c.name);
    // Checks all five records and not just the slots in use, so a write beyond the count is caught
    // too. A record the command should leave alone still holds -1.
    for (int e = 0; e < CASE_MAX_ELEMENTS; ++e) {
        const float value = elements[e].element.m_ElementValue;
        CaseCheck(host, value == c.written[e] && CaseOnlyValueTouched(elements[e]),
                  "%s: element %d holds %.9g, expected %.9g, its other bytes untouched", c.name, e,
                  static_cast<double>(value), static_cast<double>(c.written[e]));
    }
}

void NewNumberName(int, char* buffer, size_t size) {
    NameText(buffer, size, "ANewCommandNumberActsAtTheNextEvaluation");
}

void RunNewNumber(int, const CaseHost& host) {
    const char* name = "ANewCommandNumberActsAtTheNextEvaluation";
    Scene scene(host);
    Tev_ODE_Action* command = scene.NewCommand(9);
    if (!Made(host, command, name)) return;
    Link(command, scene.NewFloat(3.0f));
    scene.Evaluate(command);
    // The same channel with the same operand now gets another number. The second evaluation clears
    // the log first, so the list below holds its calls alone, and a command remembered from the
    // first would show as SetServiceFloatA.
    command->SetODEAction(10);
    scene.Evaluate(command);
    const char* const calls[] = {"Lookup(Float,0)", "service.SetServiceInteger(3)", NULL};
    CaseCheckCalls(host, scene.log, calls, name);
}

// The commands that end in a service setter. Number 13 is missing because it writes to the
// elements of a body channel.
const int32_t kServiceCommands[] = {8, 9, 10, 11, 12, 14, 15};

void WithoutServiceName(int i, char* buffer, size_t size) { NameNumber(buffer, size, "Command", kServiceCommands[i]); }

/* The host answered null for the service: the channel keeps null and its
 * service commands do nothing (a call through null would end the process). */
void RunWithoutService(int i, const CaseHost& host) {
    char name[64];
    WithoutServiceName(i, name, sizeof name);
    Scene scene(host, false);
    CaseVectorChannel v0(scene.log, "v0", Vector{1, 2, 3});
    Tev_ODE_Action* command = scene.NewCommand(kServiceCommands[i]);
    if (!Made(host, command, name)) return;
    // Both a vector and a float are linked, so a missing operand cannot be the reason why nothing
    // is set.
    Link(command, &v0);
    Link(command, scene.NewFloat(2.0f));
    scene.Evaluate(command);
    CaseCheck(host, command->m_ODEService == NULL && scene.service.m_Settings == 0,
              "%s: holds no service and sets nothing", name);
}

/* ---- Info values ---------------------------------------------------------- */

/* The scene of the row table (info_value_cases.h). */
struct RowScene {
    // Builds a scene in which every operand an info row can ask for is present. No step is taken,
    // so the velocities stay as set and the added force is still in the accumulator when it is
    // read.
    explicit RowScene(Scene& scene)
        : body(scene.world, scene.log, kUnitBox, kRowSceneMass, kRowScenePosition),
          point(scene.log, "point", Vector{kRowScenePoint[0], kRowScenePoint[1], kRowScenePoint[2]}),
          object(scene.log, body.m_Handle),
          info(scene.NewInfo(0)) {
        dBodySetLinearVel(body.m_Body, kRowSceneVelocity[0], kRowSceneVelocity[1], kRowSceneVelocity[2]);
        dBodySetAngularVel(body.m_Body, kRowSceneSpin[0], kRowSceneSpin[1], kRowSceneSpin[2]);
        dBodyAddForce(body.m_Body, kRowSceneForce[0], kRowSceneForce[1], kRowSceneForce[2]);
        // A channel that was not made leaves the scene unlinked. The caller finds the null through
        // Made before it uses `info`.
        if (info == NULL) return;
        Link(info, &body);
        Link(info, &point);
        Link(info, &object);
        // Put in as a marker, so that a row which computes nothing can be told from one which
        // stored a result.
        info->m_FloatValue = kStoredValue;
    }
    // The body must be declared before the object channel, which is built from the body's handle.
    CaseBodyChannel body;
    CaseVectorChannel point;
    CaseObjectChannel object;
    Tev_ODE_InfoValue* info;
};

void InfoRowName(int i, char* buffer, size_t size) { NameNumber(buffer, size, "Row", kInfoRows[i].row); }

void RunInfoRow(const InfoRowCase& c, bool bodyless, const CaseHost& host, const char* name) {
    Scene scene(host);
    RowScene rows(scene);
    if (!Made(host, rows.info, name)) return;
    // The expected call lists name the handle in their text, as in QueryObjectFloatA(1), so they
    // hold only while the scene's body is the first one.
    CaseCheck(host, rows.body.m_Handle == 1, "%s: the body's handle is 1", name);
    // The body channel stays linked and only its GetBody answers null. The row must then still
    // make the same calls and give the same value as with a body.
    if (bodyless) rows.body.AnswerBodies(NULL, NULL);
    rows.info->SetOperationType(c.row);
    const float value = scene.Evaluate(rows.info);
    CaseCheckCalls(host, scene.log, c.calls, name);
    CheckStored(host, rows.info, value, c.value, name);
}

void RunInfoRowCase(int i, const CaseHost& host) {
    char name[64];
    InfoRowName(i, name, sizeof name);
    RunInfoRow(kInfoRows[i], false, host, name);
}

void BodylessName(int i, char* buffer, size_t size) { NameNumber(buffer, size, "Row", kBodylessRows[i]); }

// The number in kBodylessRows is used both as an index into kInfoRows and as the row's name, so
// that table has to keep row n at index n.
void RunBodyless(int i, const CaseHost& host) {
    char name[64];
    BodylessName(i, name, sizeof name);
    CaseAppendText(name, sizeof name, " without a body");
    RunInfoRow(kInfoRows[kBodylessRows[i]], true, host, name);
}

void ClosedGateName(int i, char* buffer, size_t size) { NameNumber(buffer, size, "Number", kClosedGateNumbers[i]); }

// Evaluates twice in one render count. The second evaluation has another number and all its
// operands, and must still stop at the render count check and answer the stored value.
void RunClosedGate(int i, const CaseHost& host) {
    char name[64];
    ClosedGateName(i, name, sizeof name);
    Scene scene(host);
    RowScene rows(scene);
    if (!Made(host, rows.info, name)) return;
    rows.info->SetOperationType(15);
    scene.Evaluate(rows.info); /* takes this render count's computation */
    rows.info->SetOperationType(kClosedGateNumbers[i]);
    // The first evaluation may have written its own result, so the marker goes in after it.
    rows.info->m_FloatValue = kStoredValue;
    const float value = scene.EvaluateInThisCount(rows.info);
    const char* const calls[] = {"CheckRenderCount", NULL};
    CaseCheckCalls(host, scene.log, calls, name);
    CheckStored(host, rows.info, value, kStoredValue, name);
}

void UnknownName(int i, char* buffer, size_t size) { NameNumber(buffer, size, "Number", kUnknownOperations[i]); }

// Here the render count is new, so the channel is allowed to compute. It is the number that stops
// it, before any operand is looked up.
void RunUnknown(int i, const CaseHost& host) {
    char name[64];
    UnknownName(i, name, sizeof name);
    Scene scene(host);
    RowScene rows(scene);
    if (!Made(host, rows.info, name)) return;
    rows.info->SetOperationType(kUnknownOperations[i]);
    const float value = scene.Evaluate(rows.info);
    const char* const calls[] = {"CheckRenderCount", NULL};
    CaseCheckCalls(host, scene.log, calls, name);
    CheckStored(host, rows.info, value, kStoredValue, name);
    CaseCheck(host, rows.info->GetOperationType() == kUnknownOperations[i], "%s: the number kept", name);
}

void InfoMissingName(int i, char* buffer, size_t size) { NameText(buffer, size, kInfoMissingCases[i].name); }

void RunInfoMissing(int i, const CaseHost& host) {
    const InfoMissingCase& c = kInfoMissingCases[i];
    Scene scene(host);
    CaseBodyChannel body(scene.world, scene.log, kUnitBox, 1.0, kAtOrigin);
    // A speed of 5 m/s, so a row that computed in spite of the missing operand has something to
    // change the stored value with.
    dBodySetLinearVel(body.m_Body, 3, 4, 0);
    CaseVectorChannel point(scene.log, "point", Vector{1, 2, 3});
    CaseObjectChannel object(scene.log, body.m_Handle);
    Tev_ODE_InfoValue* info = scene.NewInfo(c.row);
    if (!Made(host, info, c.name)) return;
    if (c.object) Link(info, &object);
    if (c.body) Link(info, &body);
    if (c.vector) Link(info, &point);
    info->m_FloatValue = kStoredValue;
    const float value = scene.Evaluate(info);
    const char* calls[5] = {c.calls[0], c.calls[1], c.calls[2], c.calls[3], NULL};
    CaseCheckCalls(host, scene.log, calls, c.name);
    CheckStored(host, info, value, kStoredValue, c.name);
}

void PointRowName(int i, char* buffer, size_t size) { NameNumber(buffer, size, "Row", kPointRows[i]); }

// The point rows look up their operands and find a body channel without a body. The previous value
// must stay, where a zero would pass for a real reading.
void RunPointRowWithoutBody(int i, const CaseHost& host) {
    char name[64];
    PointRowName(i, name, sizeof name);
    Scene scene(host);
    RowScene rows(scene);
    if (!Made(host, rows.info, name)) return;
    rows.body.AnswerBodies(NULL, NULL);
    rows.info->SetOperationType(kPointRows[i]);
    const float value = scene.Evaluate(rows.info);
    CaseCheckCalls(host, scene.log, kPointRowCallsWithoutBody, name);
    CheckStored(host, rows.info, value, kStoredValue, name);
}

// NaN is the one float value that is unequal to itself. This needs a build in which the compiler
// keeps to the rules for NaN.
bool IsNaN(float value) { return value != value; }

/* Units in the last place between two finite floats of one sign. */
uint32_t UlpsApart(float a, float b) {
    // For floats of one sign, neighbouring values have neighbouring bit patterns, so the
    // difference counts the steps between them: 1.0 is 3F800000 and the next float 3F800001, one
    // step apart. The larger is taken first to keep the unsigned subtraction from wrapping.
    const uint32_t x = CaseBits(a), y = CaseBits(b);
    return x > y ? x - y : y - x;
}

void LengthName(int i, char* buffer, size_t size) { NameText(buffer, size, kLengthCases[i].name); }

void RunLength(int i, const CaseHost& host) {
    const LengthCase& c = kLengthCases[i];
    Scene scene(host);
    CaseBodyChannel body(scene.world, scene.log, kUnitBox, 1.0, kAtOrigin);
    // ODE takes doubles, and every float widens to a double exactly, so the channel gets the
    // case's own components back.
    dBodySetLinearVel(body.m_Body, CaseFloatOfBits(c.x), CaseFloatOfBits(c.y), CaseFloatOfBits(c.z));
    Tev_ODE_InfoValue* info = scene.NewInfo(4);
    if (!Made(host, info, c.name)) return;
    Link(info, &body);
    const float value = scene.Evaluate(info);
    const float expected = CaseFloatOfBits(c.length);
    bool passed;
    if (IsNaN(expected)) {
        // Any NaN will do here, since the bits of a computed NaN are not fixed.
        passed = IsNaN(value) && IsNaN(info->m_FloatValue);
    } else if (c.exact) {
        passed = CaseBits(value) == c.length && CaseBits(info->m_FloatValue) == c.length;
    } else {
        // An inexact length may be up to 4 steps off, but the kept value must be the answered one
        // to the bit.
        passed = UlpsApart(value, expected) <= 4 && CaseBits(info->m_FloatValue) == CaseBits(value);
    }
    CaseCheck(host, passed, "%s: length %.9g (bits %08X), expected %.9g (bits %08X)", c.name,
              static_cast<double>(value), CaseBits(value), static_cast<double>(expected), c.length);
}

void OtherLengthName(int i, char* buffer, size_t size) { NameNumber(buffer, size, "Row", kOtherLengthRows[i]); }

void RunOtherLength(int i, const CaseHost& host) {
    char name[64];
    OtherLengthName(i, name, sizeof name);
    Scene scene(host);
    CaseBodyChannel body(scene.world, scene.log, kUnitBox, 1.0, kAtOrigin);
    // The square, 1e40, is beyond the largest float of about 3.4e38, while the length itself,
    // about 1.41e20, fits. A sum of squares held in floats would answer infinity.
    const float huge = 1e20f;
    dBodySetAngularVel(body.m_Body, huge, 0, huge);
    dBodySetPosition(body.m_Body, huge, 0, huge);
    dBodyAddForce(body.m_Body, huge, 0, huge);
    // The huge vector is put behind every source at once, the given point velocity included, so
    // whichever one the row reads leads to the same length.
    body.m_PointGiven = true;
    body.m_Point = Vector{huge, 0, huge};
    CaseVectorChannel point(scene.log, "point", Vector{0, 0, 0});
    Tev_ODE_InfoValue* info = scene.NewInfo(kOtherLengthRows[i]);
    if (!Made(host, info, name)) return;
    Link(info, &body);
    Link(info, &point);
    const float value = scene.Evaluate(info);
    const float expected = CaseFloatOfBits(0x60F553B3u); /* sqrt(2) 1e20 */
    CaseCheck(host, UlpsApart(value, expected) <= 4, "%s: length %.9g, expected %.9g (finite)", name,
              static_cast<double>(value), static_cast<double>(expected));
}

const int kComponentCount = CASE_COUNT(kComponentRows) * CASE_COUNT(kComponentValues);

void ComponentName(int i, char* buffer, size_t size) {
    NameNumber(buffer, size, "Row", kComponentRows[i / CASE_COUNT(kComponentValues)]);
    CaseAppendText(buffer, size, "_");
    CaseAppendText(buffer, size, kComponentValues[i % CASE_COUNT(kComponentValues)].name);
}

// Sends special values through the rows that answer one component. The value must come out with
// the same bits, because nothing needs to be computed on it.
void RunComponent(int i, const CaseHost& host) {
    const int32_t row = kComponentRows[i / CASE_COUNT(kComponentValues)];
    const float component = CaseFloatOfBits(kComponentValues[i % CASE_COUNT(kComponentValues)].bits);
    char name[64];
    ComponentName(i, name, sizeof name);
    Scene scene(host);
    CaseBodyChannel body(scene.world, scene.log, kUnitBox, 1.0, kAtOrigin);
    CaseVectorChannel point(scene.log, "point", Vector{0, 0, 0});
    // The other two components keep their own values, so reading the wrong axis answers one of
    // those and not the value under test.
    Vector v = {1, -2, 3};
    // Rows 9 to 11 are x, y and z of the point's velocity, rows 12 to 14 those of the body's: rows
    // 10 and 13 both give axis 1.
    const int axis = row <= 11 ? row - 9 : row - 12;
    (axis == 0 ? v.x : axis == 1 ? v.y : v.z) = component;
    if (row <= 11) {
        body.m_PointGiven = true;
        body.m_Point = v;
    } else {
        /* Through the real body: float to double and back keeps every bit. */
        dBodySetLinearVel(body.m_Body, v.x, v.y, v.z);
    }
    Tev_ODE_InfoValue* info = scene.NewInfo(row);
    if (!Made(host, info, name)) return;
    Link(info, &body);
    Link(info, &point);
    const float value = scene.Evaluate(info);
    CaseCheck(host, CaseBits(value) == CaseBits(component) && CaseBits(info->m_FloatValue) == CaseBits(component),
              "%s: bits %08X, expected %08X", name, CaseBits(value), CaseBits(component));
}

void CountName(int i, char* buffer, size_t size) { NameNumber(buffer, size, "Count", kCountCases[i].count); }

// Row 3 is evaluated with no operand linked, and its list has no lookup: the count comes from the
// service alone and is then turned into a float.
void RunCount(int i, const CaseHost& host) {
    char name[64];
    CountName(i, name, sizeof name);
    Scene scene(host);
    scene.service.m_CountGiven = true;
    scene.service.m_Count = kCountCases[i].count;
    Tev_ODE_InfoValue* info = scene.NewInfo(3);
    if (!Made(host, info, name)) return;
    info->m_FloatValue = kStoredValue;
    const float value = scene.Evaluate(info);
    const char* const calls[] = {"CheckRenderCount", "service.QueryServiceCount", NULL};
    CaseCheckCalls(host, scene.log, calls, name);
    CheckStored(host, info, value, kCountCases[i].value, name);
}

// Rows 0 to 2 are the ones that query by handle, and each is run with every handle.
const int kHandleCount = 3 * CASE_COUNT(kHandles);

void HandleName(int i, char* buffer, size_t size) {
    NameNumber(buffer, size, "Row", i / CASE_COUNT(kHandles));
    CaseAppendText(buffer, size, "_Handle");
    AppendNameNumber(buffer, size, kHandles[i % CASE_COUNT(kHandles)]);
}

void RunHandle(int i, const CaseHost& host) {
    const int32_t row = i / CASE_COUNT(kHandles);
    const int32_t handle = kHandles[i % CASE_COUNT(kHandles)];
    char name[64];
    HandleName(i, name, sizeof name);
    Scene scene(host);
    RowScene rows(scene);
    if (!Made(host, rows.info, name)) return;
    // Replaces the handle of the real body. Many values may belong to no body at all, so the
    // answer is not checked, just that the handle reaches the query unchanged.
    rows.object.m_Handle = handle;
    rows.info->SetOperationType(row);
    scene.Evaluate(rows.info);
    // Indexed by the row, so row 0 must ask A, row 1 B and row 2 C.
    const char* const queries[] = {"QueryObjectFloatA", "QueryObjectFloatB", "QueryObjectFloatC"};
    char query[48];
    NameText(query, sizeof query, "service.");
    CaseAppendText(query, sizeof query, queries[row]);
    CaseAppendText(query, sizeof query, "(");
    CaseAppendNumber(query, sizeof query, handle);
    CaseAppendText(query, sizeof query, ")");
    const char* const calls[] = {"CheckRenderCount", "Lookup(Object,0)", "object.GetObjectHandle", query, NULL};
    CaseCheckCalls(host, scene.log, calls, name);
}

// The position of a name selects the branch in RunInfoScenario, and position 2 also leaves the
// service unregistered. Keep the order in step with both.
const char* const kInfoScenarios[] = {"LastValueOutlivesAMissingOperandAndANewNumber",
                                      "ComputesAgainInEveryRenderCount",
                                      "WithoutServiceTheServiceRowsKeepTheLastValue"};

void InfoScenarioName(int i, char* buffer, size_t size) { NameText(buffer, size, kInfoScenarios[i]); }

// Three scenarios about the value an info channel keeps between evaluations, each reusing one
// channel for several readings. The row scene's velocity is (3, 4, 12), so its speed is 13.
void RunInfoScenario(int i, const CaseHost& host) {
    const char* name = kInfoScenarios[i];
    Scene scene(host, i != 2);
    RowScene rows(scene);
    Tev_ODE_InfoValue* info = rows.info;
    if (!Made(host, info, name)) return;
    if (i == 0) {
        info->SetOperationType(4);
        const float first = scene.Evaluate(info);
        MhReset(); /* unlinks every operand */
        // The reset also affects what the host knows about the channel, so its types are given
        // again before it is evaluated. The operands are not linked again, which is what rows 0
        // and 13 then run into.
        MhSetChannelType(info, GUID_OdeInfoValue, GUID_FloatChannel);
        info->SetOperationType(0);
        const float second = scene.Evaluate(info);
        info->SetOperationType(13);
        const float third = scene.Evaluate(info);
        // An unknown number, after two rows with missing operands: it must keep the 13 as well.
        info->SetOperationType(-1);
        const float fourth = scene.Evaluate(info);
        CaseCheck(host,
                  first == 13.0f && second == 13.0f && third == 13.0f && fourth == 13.0f && info->m_FloatValue == 13.0f,
                  "%s: %.9g, then %.9g, %.9g and %.9g, expected 13 throughout", name, static_cast<double>(first),
                  static_cast<double>(second), static_cast<double>(third), static_cast<double>(fourth));
    } else if (i == 1) {
        info->SetOperationType(12);
        const float first = scene.Evaluate(info);
        dBodySetLinearVel(rows.body.m_Body, -8, 4, 12);
        // The body now moves at -8, but the count has not advanced, so the channel must answer the
        // old 3.
        const float sameCount = scene.EvaluateInThisCount(info);
        const float next = scene.Evaluate(info);
        CaseCheck(host, first == 3.0f && sameCount == 3.0f && next == -8.0f,
                  "%s: %.9g, %.9g in the same render count, %.9g in the next; expected 3, 3, -8", name,
                  static_cast<double>(first), static_cast<double>(sameCount), static_cast<double>(next));
    } else {
        CaseCheck(host, info->m_ODEService == NULL, "%s: the channel holds no service", name);
        // Row 13 needs no service and leaves 4 in the channel, a value different from the 13 that
        // row 4 answers at the end.
        info->SetOperationType(13);
        const float before = scene.Evaluate(info);
        bool kept = before == 4.0f;
        for (int32_t row = 0; row <= 3; ++row) {
            info->SetOperationType(row);
            // `kept` stands last, so every row is evaluated even after one has failed.
            kept = scene.Evaluate(info) == 4.0f && info->m_FloatValue == 4.0f && kept;
        }
        info->SetOperationType(4);
        const float after = scene.Evaluate(info);
        CaseCheck(host, kept && after == 13.0f && scene.service.m_Settings == 0,
                  "%s: rows 0 to 3 keep 4, row 4 then answers %.9g (expected 13)", name, static_cast<double>(after));
    }
}

void PushedBoxName(int i, char* buffer, size_t size) {
    NameNumber(buffer, size, "StepOfMicroseconds", static_cast<int64_t>(kPushStepSizes[i] * 1e6f + 0.5f));
}

/* The box of kPushStepSizes, pushed by a command channel and read by an
 * info value channel through every row. */
void RunPushedBox(int i, const CaseHost& host) {
    char name[64];
    PushedBoxName(i, name, sizeof name);
    Scene scene(host);
    const double size[3] = {2.0, 1.0, 0.5}, position[3] = {0, 0, 10};
    CaseBodyChannel body(scene.world, scene.log, size, 3.0, position);
    CaseVectorChannel force(scene.log, "v0", Vector{0, 6, 0});
    CaseVectorChannel at(scene.log, "v1", Vector{1, 0, 10});
    CaseVectorChannel point(scene.log, "point", Vector{0, 0, 0});
    CaseObjectChannel object(scene.log, body.m_Handle);
    // Command 4 pushes at a point: the force (0, 6, 0) acts at (1, 0, 10), 1 m beside the centre,
    // and so adds a torque of 6 N m about z.
    Tev_ODE_Action* push = scene.NewCommand(4);
    Tev_ODE_InfoValue* info = scene.NewInfo(0);
    if (!Made(host, push, name) || !Made(host, info, name)) return;
    Link(push, &body);
    Link(push, &force);
    Link(push, &at);
    Link(info, &body);
    Link(info, &point);
    Link(info, &object);
    // The step goes straight to the world. The expected values below are all built on the step
    // read back from it, and so hold for every step size in the table.
    scene.world.SetServiceFloatA(kPushStepSizes[i]);
    const double h = scene.world.m_StepSize;

    struct Reading {
        int32_t row;
        double expected;
        const char* what;
    };
    scene.Evaluate(push);
    const Reading before[] = {{4, 0, "speed at rest (m/s)"},
                              {7, 6, "force accumulated for the step (N)"},
                              {6, 10, "distance from the origin (m)"}};
    for (const Reading& r : before) {
        // Each reading gets a new render count from Evaluate; without it, the second row would
        // answer the first one's value.
        info->SetOperationType(r.row);
        CheckClose(host, scene.Evaluate(info), r.expected, name, r.what);
    }
    scene.world.Step();
    // After the step the centre stands at y = 2 h h, because ODE moves the body with its new
    // velocity. The point is set 1 m beyond it along y, so the spin adds a velocity along x only.
    point.m_Vector = Vector{0, static_cast<float>(2 * h * h + 1), 10};
    // The mass is 3 kg, so 6 N give 2 m/s² and a speed of 2 h. The inertia about z is 3 / 12 * (2²
    // + 1²) = 1.25, so 6 N m give a spin of 4.8 h. At the point the spin adds -4.8 h along x, and
    // the square root of 4.8² + 2² is 5.2. The energy is half of 3 * (2 h)², which is 6 h h.
    const Reading after[] = {
        {7, 0, "force after the step (N)"},
        {4, 2 * h, "speed (m/s)"},
        {12, 0, "velocity x (m/s)"},
        {13, 2 * h, "velocity y (m/s)"},
        {14, 0, "velocity z (m/s)"},
        {5, 4.8 * h, "spin rate (rad/s)"},
        {6, sqrt(100 + 4 * h * h * h * h), "distance from the origin (m)"},
        {8, 5.2 * h, "point speed (m/s)"},
        {9, -4.8 * h, "point velocity x (m/s)"},
        {10, 2 * h, "point velocity y (m/s)"},
        {11, 0, "point velocity z (m/s)"},
        {0, 3, "mass (kg)"},
        {1, 6 * h * h, "linear kinetic energy (J)"},
        {2, 10, "height (m)"},
        {3, 1, "bodies"},
    };
    for (const Reading& r : after) {
        info->SetOperationType(r.row);
        CheckClose(host, scene.Evaluate(info), r.expected, name, r.what);
    }
}

// Each entry holds a group's name, its number of cases, and the functions that name and run case
// i, with i from 0 to the number less one. A case function that is not entered here is not run,
// and a wrong number reads past its table.
const CaseGroup kGroups[] = {
    {"Command.UnselectedNumber", CASE_COUNT(kUnselectedCommands), UnselectedName, RunUnselected},
    {"Command.BodyAccumulators", CASE_COUNT(kBodyCommandCases), BodyCommandName, RunBodyCommand},
    {"Command.ForceWidened", 1, ForceWidenedName, RunForceWidened},
    {"Command.BodyCalls", CASE_COUNT(kBodyCommandCalls), BodyCallsName, RunBodyCalls},
    {"Command.MissingBodyOperand", CASE_COUNT(kMissingOperandCases), MissingOperandName, RunMissingOperand},
    {"Command.TwoPushesBeforeAStep", CASE_COUNT(kTwoPushStepSizes), TwoPushesName, RunTwoPushes},
    {"Command.ServiceVector", 2, ServiceVectorName, RunServiceVector},
    {"Command.ServiceFloat", 2 * CASE_COUNT(kServiceFloatCases), ServiceFloatName, RunServiceFloat},
    {"Command.ServiceFloatBits", kPassedFloatCount, PassedFloatName, RunPassedFloat},
    {"Command.ServiceInteger", CASE_COUNT(kIntegerCases), IntegerName, RunInteger},
    {"Command.ElementValues", CASE_COUNT(kElementCases), ElementName, RunElement},
    {"Command.NewNumber", 1, NewNumberName, RunNewNumber},
    {"Command.WithoutService", CASE_COUNT(kServiceCommands), WithoutServiceName, RunWithoutService},
    {"InfoValue.Rows", CASE_COUNT(kInfoRows), InfoRowName, RunInfoRowCase},
    {"InfoValue.BodylessRows", CASE_COUNT(kBodylessRows), BodylessName, RunBodyless},
    {"InfoValue.ClosedGate", CASE_COUNT(kClosedGateNumbers), ClosedGateName, RunClosedGate},
    {"InfoValue.UnknownNumber", CASE_COUNT(kUnknownOperations), UnknownName, RunUnknown},
    {"InfoValue.MissingOperand", CASE_COUNT(kInfoMissingCases), InfoMissingName, RunInfoMissing},
    {"InfoValue.PointRowWithoutBody", CASE_COUNT(kPointRows), PointRowName, RunPointRowWithoutBody},
    {"InfoValue.Length", CASE_COUNT(kLengthCases), LengthName, RunLength},
    {"InfoValue.OtherLengthRows", CASE_COUNT(kOtherLengthRows), OtherLengthName, RunOtherLength},
    {"InfoValue.Component", kComponentCount, ComponentName, RunComponent},
    {"InfoValue.ServiceCount", CASE_COUNT(kCountCases), CountName, RunCount},
    {"InfoValue.Handle", kHandleCount, HandleName, RunHandle},
    {"InfoValue.Scenario", CASE_COUNT(kInfoScenarios), InfoScenarioName, RunInfoScenario},
    {"Both.PushedBox", CASE_COUNT(kPushStepSizes), PushedBoxName, RunPushedBox},
};


/* ---- Hostile operands under the program's floating-point environment ---- */

CaseFloatingPoint s_FloatingPoint = {NULL, NULL, NULL};

/* The MXCSR's control bits (masks, rounding, flush-to-zero) in the low
 * half, the x87 control word in the high half. */
uint32_t FloatingPointControls() {
    uint16_t x87 = 0;
    __asm__ volatile("fnstcw %0" : "=m"(x87));
    // The mask drops the six lowest MXCSR bits, which are the sticky exception flags: an
    // evaluation that raises one has not changed the controls. With the usual 1F80 and 037F the
    // result is 037F1F80.
    return (_mm_getcsr() & 0xFFC0u) | static_cast<uint32_t>(x87) << 16;
}

/* Invalid (bit 0), divide-by-zero (2) and overflow (3) of the MXCSR and of
 * the x87 status word (the x87 ones moved up by 8). */
uint32_t RaisedFlags() {
    uint16_t x87 = 0;
    __asm__ volatile("fnstsw %0" : "=m"(x87));
    // Binary 1101. Denormal, underflow and inexact are left out, since ordinary rounding raises
    // inexact all the time. An x87 overflow, bit 3, comes out as 0800.
    const uint32_t watched = 0x0Du;
    return (_mm_getcsr() & watched) | (static_cast<uint32_t>(x87) & watched) << 8;
}

/* Around one evaluation: the controls come back as set, no flag is raised
 * (where an exception is unmasked, it would have trapped instead). */
struct Watched {
    // Make this the last object before the evaluation, so that the set-up still runs under the
    // normal environment. No flags are cleared here, so `enter` has to leave them clear, and the
    // controls are read after it because it may change them.
    Watched() : controls(0) {
        if (s_FloatingPoint.enter != NULL) s_FloatingPoint.enter(s_FloatingPoint.context);
        controls = FloatingPointControls();
    }
    void Check(const CaseHost& host, const char* name) {
        // Controls and flags are read before anything else, since leaving the environment or
        // formatting the message could change both.
        const uint32_t after = FloatingPointControls();
        const uint32_t raised = RaisedFlags();
        if (s_FloatingPoint.leave != NULL) s_FloatingPoint.leave(s_FloatingPoint.context);
        CaseCheck(host, after == controls && raised == 0,
                  "%s: controls %08X after the evaluation (%08X before), flags %04X raised", name, after, controls,
                  raised);
    }
    uint32_t controls;
};

const int kHostileValueCount = CASE_COUNT(kHostileValues);

// The case index counts through all values for number 0, then all for number 1, and so on; the
// remainder picks the value.
void HostileName(const char* prefix, int number, int i, char* buffer, size_t size) {
    NameNumber(buffer, size, prefix, number);
    CaseAppendText(buffer, size, "_");
    CaseAppendText(buffer, size, kHostileValues[i % kHostileValueCount].name);
}

void HostileCommandName(int i, char* buffer, size_t size) {
    HostileName("Command", i / kHostileValueCount, i, buffer, size);
    const uint32_t bits = kHostileValues[i % kHostileValueCount].bits;
    // The name tells which cases run with a body channel that answers null. RunHostileCommand asks
    // the same function, so name and run agree.
    if (!HostileReachesOde(i / kHostileValueCount, bits)) CaseAppendText(buffer, size, "_WithoutBody");
}

/* Every operand of the command hostile: both vectors (h, -h, h), both
 * floats h; three elements for command 13. */
void RunHostileCommand(int i, const CaseHost& host) {
    const int32_t number = i / kHostileValueCount;
    const uint32_t bits = kHostileValues[i % kHostileValueCount].bits;
    char name[80];
    HostileCommandName(i, name, sizeof name);
    Scene scene(host);
    const float h = CaseFloatOfBits(bits);
    CaseBodyChannel body(scene.world, scene.log, kUnitBox, 2.0, kAtOrigin);
    CaseGuardedElement elements[3];
    // No counts are given, so GetElementCount answers 3 each time.
    body.m_ElementSlots = 3;
    for (int k = 0; k < 3; ++k) {
        CaseGuard(elements[k]);
        body.m_Elements[k] = &elements[k].element;
    }
    // Where the value must not get into ODE, the command still reads its hostile vectors but finds
    // no body to push.
    if (!HostileReachesOde(number, bits)) body.AnswerBodies(NULL, NULL);
    CaseVectorChannel v0(scene.log, "v0", Vector{h, -h, h});
    CaseVectorChannel v1(scene.log, "v1", Vector{h, -h, h});
    Tev_ODE_Action* command = scene.NewCommand(number);
    if (!Made(host, command, name)) return;
    Link(command, &body);
    Link(command, &v0);
    Link(command, &v1);
    Link(command, scene.NewFloat(h));
    Link(command, scene.NewFloat(h));
    // Everything is made and linked by now, so the evaluation is all that runs between this line
    // and the check. What the command did with the values is not checked here.
    Watched watched;
    scene.Evaluate(command);
    watched.Check(host, name);
}

void HostileOperationName(int i, char* buffer, size_t size) {
    HostileName("Row", i / kHostileValueCount, i, buffer, size);
}

/* Every vector the row may read (the body's four, the point vector, the
 * vector operand) (h, -h, h); the object queries answer h. */
void RunHostileOperation(int i, const CaseHost& host) {
    const int32_t row = i / kHostileValueCount;
    const float h = CaseFloatOfBits(kHostileValues[i % kHostileValueCount].bits);
    char name[80];
    HostileOperationName(i, name, sizeof name);
    Scene scene(host);
    // The service answers h itself, so the rows that query an object get the hostile value without
    // the world computing with it.
    scene.service.m_AnswerGiven = true;
    scene.service.m_Answer = h;
    CaseBodyChannel body(scene.world, scene.log, kUnitBox, 1.0, kAtOrigin);
    dBodySetLinearVel(body.m_Body, h, -h, h);
    dBodySetAngularVel(body.m_Body, h, -h, h);
    dBodySetPosition(body.m_Body, h, -h, h);
    dBodySetForce(body.m_Body, h, -h, h);
    body.m_PointGiven = true;
    body.m_Point = Vector{h, -h, h};
    CaseVectorChannel point(scene.log, "point", Vector{h, -h, h});
    CaseObjectChannel object(scene.log, body.m_Handle);
    Tev_ODE_InfoValue* info = scene.NewInfo(row);
    if (!Made(host, info, name)) return;
    Link(info, &body);
    Link(info, &point);
    Link(info, &object);
    // Advanced by hand, and before the watch begins. The usual Evaluate would do it under the
    // watched environment, while without it the row might not compute.
    MhAdvanceRenderCount();
    Watched watched;
    scene.EvaluateInThisCount(info);
    watched.Check(host, name);
}

// The cases are all numbers from 0 to the last, each with every hostile value. A new last number
// in either enumeration extends its group without a change here.
const CaseGroup kHostileGroups[] = {
    {"Hostile.Command", (kLastCommandNumber + 1) * kHostileValueCount, HostileCommandName, RunHostileCommand},
    {"Hostile.Operation", (kLastOperationNumber + 1) * kHostileValueCount, HostileOperationName, RunHostileOperation},
};

}  // namespace

int CaseGroupCount() { return CASE_COUNT(kGroups); }

// `group` must lie from 0 to CaseGroupCount() - 1 and is not checked. The reference stays good for
// the whole run, since the table is constant and static.
const CaseGroup& CaseGroupAt(int group) { return kGroups[group]; }

int HostileGroupCount() { return CASE_COUNT(kHostileGroups); }

const CaseGroup& HostileGroupAt(int group) { return kHostileGroups[group]; }

// To be called before the hostile groups run. The structure is copied, but its context is only a
// pointer and must stay valid while they run. A null `enter` or `leave` is skipped.
void CaseSetFloatingPoint(const CaseFloatingPoint& floatingPoint) { s_FloatingPoint = floatingPoint; }
