/* The command channel object and its 16 commands. */
#include "Tev_ODE_Action.h"

#include <ode/ode.h>
#include <string.h>

#include "child_creation.h"
#include "float_channel.h"
#include "float_to_integer.h"
#include "module_frame.h"

static_assert(sizeof(dReal) == sizeof(double), "the channels hand doubles to ODE");
static_assert(sizeof(Tev_ODE_Action) == sizeof(Kel_Channel) + 2 * sizeof(void*),
              "Tev_ODE_Action: m_ODEAction (padded) then m_ODEService");

const PluginDefinition g_PluginDefinition = {"ODE Command", GUID_OdeCommand, GUID_OdeCommand};

Kel_Channel* CreatePluginChannel() { return PLUGIN_NEW_NOTHROW(Tev_ODE_Action); }

namespace {

char s_OperandsTag[] = "OAOT";

enum Command : uint32_t {
    kAddForce = 0,
    kAddTorque = 1,
    kAddRelForce = 2,
    kAddRelTorque = 3,
    kAddForceAtPos = 4,
    kAddForceAtRelPos = 5,
    kAddRelForceAtPos = 6,
    kAddRelForceAtRelPos = 7,
    kServiceVector = 8,
    kServiceFloatA = 9,
    kServiceInteger = 10,
    kServiceFloatB = 11,
    kServiceFloatC = 12,
    kElementValue = 13,
    kServiceFloatD = 14,
    kServiceFloatE = 15,
    kLastCommand = 15,
};

inline VectorChannel* AsVector(Kel_Channel* channel) { return static_cast<VectorChannel*>(channel); }
inline OdeBodyChannel* AsBody(Kel_Channel* channel) { return static_cast<OdeBodyChannel*>(channel); }
inline Tev_FloatChannel* AsFloat(Kel_Channel* channel) { return static_cast<Tev_FloatChannel*>(channel); }

/* Commands 0 to 7: every lookup first, then the vectors, then the body's
 * handle (asked twice: once to test, once for ODE). */
void RunBodyCommand(Kel_Channel& self, uint32_t command) {
    const bool atPoint = command >= kAddForceAtPos;
    Kel_Channel* body = self.GetChildFromLinkGuid(GUID_OdeBody, 0);
    Kel_Channel* first = self.GetChildFromLinkGuid(GUID_VectorChannel, 0);
    Kel_Channel* second = atPoint ? self.GetChildFromLinkGuid(GUID_VectorChannel, 1) : nullptr;
    if (body == nullptr || first == nullptr || (atPoint && second == nullptr)) return;

    const Vector force = AsVector(first)->GetVector();
    Vector point = {0.0f, 0.0f, 0.0f};
    if (atPoint) point = AsVector(second)->GetVector();
    if (AsBody(body)->GetBody() == nullptr) return;
    dBodyID id = AsBody(body)->GetBody();

    const dReal fx = force.x, fy = force.y, fz = force.z;
    const dReal px = point.x, py = point.y, pz = point.z;
    switch (command) {
        case kAddForce: dBodyAddForce(id, fx, fy, fz); break;
        case kAddTorque: dBodyAddTorque(id, fx, fy, fz); break;
        case kAddRelForce: dBodyAddRelForce(id, fx, fy, fz); break;
        case kAddRelTorque: dBodyAddRelTorque(id, fx, fy, fz); break;
        case kAddForceAtPos: dBodyAddForceAtPos(id, fx, fy, fz, px, py, pz); break;
        case kAddForceAtRelPos: dBodyAddForceAtRelPos(id, fx, fy, fz, px, py, pz); break;
        case kAddRelForceAtPos: dBodyAddRelForceAtPos(id, fx, fy, fz, px, py, pz); break;
        default: dBodyAddRelForceAtRelPos(id, fx, fy, fz, px, py, pz); break;
    }
}

/* Command 13: one element (index from float operand 0, value from float
 * operand 1) or every element (value from float operand 0, read anew for
 * each element; the count is read again after every element). */
void RunElementCommand(Kel_Channel& self) {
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

/* Commands 8 to 12, 14 and 15. Without a service they do nothing, as with
 * every other missing object on this path. */
void RunServiceCommand(Kel_Channel& self, OdeService* service, uint32_t command) {
    if (command == kServiceVector) {
        Kel_Channel* vector = self.GetChildFromLinkGuid(GUID_VectorChannel, 0);
        if (vector == nullptr) return;
        const Vector value = AsVector(vector)->GetVector();
        if (service != nullptr) service->SetServiceVector(value);
        return;
    }
    Kel_Channel* operand = self.GetChildFromLinkGuid(GUID_FloatChannel, 0);
    if (operand == nullptr) return;
    const float value = AsFloat(operand)->GetFloat();
    if (service == nullptr) return;
    switch (command) {
        case kServiceFloatA: service->SetServiceFloatA(value); break;
        case kServiceInteger: service->SetServiceInteger(FloatToInteger(value)); break;
        case kServiceFloatB: service->SetServiceFloatB(value); break;
        case kServiceFloatC: service->SetServiceFloatC(value); break;
        case kServiceFloatD: service->SetServiceFloatD(value); break;
        default: service->SetServiceFloatE(value); break;
    }
}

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
    if (command <= kAddRelForceAtRelPos) {
        RunBodyCommand(*this, command);
    } else if (command == kElementValue) {
        RunElementCommand(*this);
    } else {
        RunServiceCommand(*this, m_ODEService, command);
    }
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
    /* The loader copies a block whole: only a block that fits the field is
     * taken; one of any other size leaves the number as it was. */
    if (loader.GetInfoIfTag(s_OperandsTag) && loader.GetTagDataSize() == sizeof m_ODEAction) {
        loader.CopyTagDataToPointer(&m_ODEAction);
    }
    return true;
}

void Tev_ODE_Action::SetODEAction(int action) { m_ODEAction = action; }

int Tev_ODE_Action::GetODEAction() { return m_ODEAction; }
