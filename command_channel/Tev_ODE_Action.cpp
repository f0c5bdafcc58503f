/* The command channel object and its 16 commands. */
#include "Tev_ODE_Action.h"

#include "child_creation.h"
#include "dispatch_table.h"
#include "float_channel.h"
#include "float_rules.h"
#include "module_frame.h"
#include "ode_body_functions.h"
#include "weak_type_info.h"

static_assert(sizeof(dReal) == sizeof(double), "the channels hand doubles to ODE");
static_assert(sizeof(Tev_ODE_Action) == sizeof(Kel_Channel) + 2 * sizeof(void*),
              "Tev_ODE_Action: m_ODEAction (padded) then m_ODEService");
#if defined(_MSC_VER)
/* The same under the MSVC C++ ABI: on x64 Kel_Channel's 24 bytes,
 * m_ODEAction at 24, m_ODEService at 32; on x86 Kel_Channel's 12 bytes,
 * m_ODEAction at 12, m_ODEService at 16. */
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winvalid-offsetof"
#endif
#if defined(_WIN64)
static_assert(sizeof(Tev_ODE_Action) == 40, "Tev_ODE_Action layout (x64)");
static_assert(offsetof(Tev_ODE_Action, m_ODEAction) == 24, "Tev_ODE_Action layout");
static_assert(offsetof(Tev_ODE_Action, m_ODEService) == 32, "Tev_ODE_Action layout");
#elif defined(_M_IX86)
static_assert(sizeof(Tev_ODE_Action) == 20, "Tev_ODE_Action layout (x86)");
static_assert(offsetof(Tev_ODE_Action, m_ODEAction) == 12, "Tev_ODE_Action layout (x86)");
static_assert(offsetof(Tev_ODE_Action, m_ODEService) == 16, "Tev_ODE_Action layout (x86)");
#else
#error "no MSVC layout pinned for this architecture"
#endif
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#endif

const PluginDefinition g_PluginDefinition = {"ODE Command", GUID_OdeCommand, GUID_OdeCommand};

/* Loadable into a host built without RTTI. */
PLUGIN_WEAK_BASE_TYPE_INFO(_ZTI11Kel_Channel);

Kel_Channel* CreatePluginChannel() { return PLUGIN_NEW_NOTHROW(Tev_ODE_Action); }

namespace {

char s_OperandsTag[] = "OAOT";

constexpr uint32_t kLastCommand = static_cast<uint32_t>(OdeCommand::Last);

inline VectorChannel* AsVector(Kel_Channel* channel) { return static_cast<VectorChannel*>(channel); }
inline OdeBodyChannel* AsBody(Kel_Channel* channel) { return static_cast<OdeBodyChannel*>(channel); }
inline Tev_FloatChannel* AsFloat(Kel_Channel* channel) { return static_cast<Tev_FloatChannel*>(channel); }

/* Commands 0 to 3: every lookup first, then the vector, then the body's
 * handle (asked twice: once to test, once for ODE). */
template <OdeVectorFunction F>
void BodyVectorCommand(Tev_ODE_Action& self) {
    Kel_Channel* body = self.GetChildFromLinkGuid(GUID_OdeBody, 0);
    Kel_Channel* first = self.GetChildFromLinkGuid(GUID_VectorChannel, 0);
    if (body == nullptr || first == nullptr) return;
    const Vector vector = AsVector(first)->GetVector();
    if (AsBody(body)->GetBody() == nullptr) return;
    OdeBodyAdd<F>(AsBody(body)->GetBody(), vector.x, vector.y, vector.z);
}

/* Commands 4 to 7: as 0 to 3, with vector operand 1 as the point at which
 * the force acts. */
template <OdePointFunction F>
void BodyPointCommand(Tev_ODE_Action& self) {
    Kel_Channel* body = self.GetChildFromLinkGuid(GUID_OdeBody, 0);
    Kel_Channel* first = self.GetChildFromLinkGuid(GUID_VectorChannel, 0);
    Kel_Channel* second = self.GetChildFromLinkGuid(GUID_VectorChannel, 1);
    if (body == nullptr || first == nullptr || second == nullptr) return;
    const Vector force = AsVector(first)->GetVector();
    const Vector point = AsVector(second)->GetVector();
    if (AsBody(body)->GetBody() == nullptr) return;
    OdeBodyAddAtPoint<F>(AsBody(body)->GetBody(), force.x, force.y, force.z, point.x, point.y, point.z);
}

/* Command 13: one element (index from float operand 0, value from float
 * operand 1) or every element (value from float operand 0, read anew for
 * each element; the count is read again after every element). */
void ElementCommand(Tev_ODE_Action& self) {
    Kel_Channel* valueOrIndex = self.GetChildFromLinkGuid(GUID_FloatChannel, 0);
    Kel_Channel* value = self.GetChildFromLinkGuid(GUID_FloatChannel, 1);
    Kel_Channel* bodyChannel = self.GetChildFromLinkGuid(GUID_OdeBody, 0);
    if (bodyChannel == nullptr || valueOrIndex == nullptr) return;
    OdeBodyChannel* body = AsBody(bodyChannel);

    if (value != nullptr) {
        const int32_t index = FloatToInteger(AsFloat(valueOrIndex)->GetFloat());
        OdeBodyElement* element = body->GetElement(index);
        if (element == nullptr) return;
        element->m_ElementValue = AsFloat(value)->GetFloat();
        return;
    }

    if (body->GetElementCount() <= 0) return;
    int32_t index = 0;
    do {
        OdeBodyElement* element = body->GetElement(index);
        if (element != nullptr) element->m_ElementValue = AsFloat(valueOrIndex)->GetFloat();
        ++index; /* cannot overflow: index < count <= INT32_MAX before it */
    } while (index < body->GetElementCount());
}

/* Commands 8 to 12, 14 and 15 read their operand, then hand it to the
 * service. Without a service they do nothing, as with every other missing
 * object on this path. */
void ServiceVectorCommand(Tev_ODE_Action& self) {
    Kel_Channel* vector = self.GetChildFromLinkGuid(GUID_VectorChannel, 0);
    if (vector == nullptr) return;
    const Vector value = AsVector(vector)->GetVector();
    if (self.m_ODEService != nullptr) self.m_ODEService->SetServiceVector(value);
}

template <void (OdeService::*SetFloat)(float)>
void ServiceFloatCommand(Tev_ODE_Action& self) {
    Kel_Channel* operand = self.GetChildFromLinkGuid(GUID_FloatChannel, 0);
    if (operand == nullptr) return;
    const float value = AsFloat(operand)->GetFloat();
    if (self.m_ODEService != nullptr) (self.m_ODEService->*SetFloat)(value);
}

void ServiceIntegerCommand(Tev_ODE_Action& self) {
    Kel_Channel* operand = self.GetChildFromLinkGuid(GUID_FloatChannel, 0);
    if (operand == nullptr) return;
    const float value = AsFloat(operand)->GetFloat();
    if (self.m_ODEService != nullptr) self.m_ODEService->SetServiceInteger(FloatToInteger(value));
}

/* One function per command: a single bounds test and an indirect call,
 * rather than a chain of tests shared by all commands. Filled by name, and
 * checked at compile time to leave no command without its function. */
using CommandFunction = void (*)(Tev_ODE_Action&);
using CommandTable = DispatchTable<OdeCommand, CommandFunction, kLastCommand + 1>;
constexpr CommandTable MakeCommandTable() {
    CommandTable t{};
    t.Fill(OdeCommand::AddForce, BodyVectorCommand<OdeVectorFunction::AddForce>);
    t.Fill(OdeCommand::AddTorque, BodyVectorCommand<OdeVectorFunction::AddTorque>);
    t.Fill(OdeCommand::AddRelForce, BodyVectorCommand<OdeVectorFunction::AddRelForce>);
    t.Fill(OdeCommand::AddRelTorque, BodyVectorCommand<OdeVectorFunction::AddRelTorque>);
    t.Fill(OdeCommand::AddForceAtPos, BodyPointCommand<OdePointFunction::AddForceAtPos>);
    t.Fill(OdeCommand::AddForceAtRelPos, BodyPointCommand<OdePointFunction::AddForceAtRelPos>);
    t.Fill(OdeCommand::AddRelForceAtPos, BodyPointCommand<OdePointFunction::AddRelForceAtPos>);
    t.Fill(OdeCommand::AddRelForceAtRelPos, BodyPointCommand<OdePointFunction::AddRelForceAtRelPos>);
    t.Fill(OdeCommand::SetServiceVector, ServiceVectorCommand);
    t.Fill(OdeCommand::SetServiceFloatA, ServiceFloatCommand<&OdeService::SetServiceFloatA>);
    t.Fill(OdeCommand::SetServiceInteger, ServiceIntegerCommand);
    t.Fill(OdeCommand::SetServiceFloatB, ServiceFloatCommand<&OdeService::SetServiceFloatB>);
    t.Fill(OdeCommand::SetServiceFloatC, ServiceFloatCommand<&OdeService::SetServiceFloatC>);
    t.Fill(OdeCommand::SetElementValue, ElementCommand);
    t.Fill(OdeCommand::SetServiceFloatD, ServiceFloatCommand<&OdeService::SetServiceFloatD>);
    t.Fill(OdeCommand::SetServiceFloatE, ServiceFloatCommand<&OdeService::SetServiceFloatE>);
    return t;
}
constexpr CommandTable kCommands = MakeCommandTable();
static_assert(kCommands.Complete(), "every command has its function");

}  // namespace

Tev_ODE_Action::Tev_ODE_Action() : Kel_Channel() {
    SetChannelName("ODE Command");
    SetChildCreationCount(1);
    SetChildCreateType(MakeAnyTypeChildCreation("Type depends on setting!", "ODE Operands", 2), 0);
    m_ODEAction = 0;
    m_ODEService = static_cast<OdeService*>(m_Host->GetSharedObject(GUID_OdeService, 0));
}

Tev_ODE_Action::Tev_ODE_Action(const Tev_ODE_Action& other)
    : Kel_Channel(other), m_ODEAction(other.m_ODEAction), m_ODEService(other.m_ODEService) {}

Tev_ODE_Action& Tev_ODE_Action::operator=(const Tev_ODE_Action& other) {
    Kel_Channel::operator=(other);
    m_ODEAction = other.m_ODEAction;
    m_ODEService = other.m_ODEService;
    return *this;
}

Tev_ODE_Action::~Tev_ODE_Action() {}

void Tev_ODE_Action::CallChannel() {
    /* Unsigned: every negative number lies above the last command. */
    const uint32_t command = static_cast<uint32_t>(m_ODEAction);
    if (command > kLastCommand) return;
    kCommands.run[command](*this);
}

bool Tev_ODE_Action::SaveChannel(KelFileSaver& saver) {
    if (!Kel_Channel::SaveChannel(saver)) return false;
    saver.SaveTag(s_OperandsTag);
    saver.SaveBlockSize(sizeof m_ODEAction);
    saver.SaveDataToFile(&m_ODEAction, sizeof m_ODEAction);
    return true;
}

bool Tev_ODE_Action::LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) {
    if (!Kel_Channel::LoadChannel(loader, group)) return false;
    /* The loader copies a block whole: where the host tells the block's
     * size, one of any other size leaves the number as it was. */
    if (loader.GetInfoIfTag(s_OperandsTag) && PluginBlockFits(loader, sizeof m_ODEAction)) {
        loader.CopyTagDataToPointer(&m_ODEAction);
    }
    return true;
}

void Tev_ODE_Action::SetODEAction(int action) { m_ODEAction = action; }

int Tev_ODE_Action::GetODEAction() { return m_ODEAction; }
