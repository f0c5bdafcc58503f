/* The info value channel object and its 15 operations. */
#include "Tev_ODE_InfoValue.h"

#include <math.h>

#include "child_creation.h"
#include "module_frame.h"

#if defined(__GNUC__)
/* The Itanium C++ ABI places m_OperationType in the float channel's tail
 * padding (at 36 on 64-bit), then m_ODEService. */
static_assert(sizeof(Tev_ODE_InfoValue) == sizeof(Kel_Channel) + 12 + 4 + sizeof(void*),
              "Tev_ODE_InfoValue: m_OperationType then m_ODEService, behind the float channel's fields");
#endif

const PluginDefinition g_PluginDefinition = {"ODE Info Value", GUID_OdeInfoValue, GUID_FloatChannel};

Kel_Channel* CreatePluginChannel() { return PLUGIN_NEW_NOTHROW(Tev_ODE_InfoValue); }

namespace {

char s_OperationTag[] = "NAOT";

enum Operation : uint32_t {
    kObjectFloatA = 0,
    kObjectFloatB = 1,
    kObjectFloatC = 2,
    kServiceCount = 3,
    kLengthA = 4,
    kLengthB = 5,
    kLengthC = 6,
    kLengthD = 7,
    kPointLength = 8,
    kPointX = 9,
    kPointY = 10,
    kPointZ = 11,
    kVectorAX = 12,
    kVectorAY = 13,
    kVectorAZ = 14,
    kLastOperation = 14,
};

/* Formed in double and rounded once, so components whose squares leave the
 * float range still give the right length. */
inline float Length(Vector v) {
    const double x = v.x, y = v.y, z = v.z;
    return static_cast<float>(sqrt((z * z + y * y) + x * x));
}

}  // namespace

Tev_ODE_InfoValue::Tev_ODE_InfoValue() : Tev_FloatChannel() {
    m_OperationType = 0;
    SetChildCreationCount(1);
    SetChildCreateType(MakeAnyTypeChildCreation("All Types", "Setting specific", 1), 0);
    m_ODEService = static_cast<OdeService*>(m_Host->GetSharedObject(GUID_OdeService, 0));
}

Tev_ODE_InfoValue::Tev_ODE_InfoValue(const Tev_ODE_InfoValue& other)
    : Tev_FloatChannel(other), m_OperationType(other.m_OperationType), m_ODEService(other.m_ODEService) {}

Tev_ODE_InfoValue& Tev_ODE_InfoValue::operator=(const Tev_ODE_InfoValue& other) {
    Tev_FloatChannel::operator=(other);
    m_OperationType = other.m_OperationType;
    m_ODEService = other.m_ODEService;
    return *this;
}

Tev_ODE_InfoValue::~Tev_ODE_InfoValue() {}

bool Tev_ODE_InfoValue::SaveChannel(KelFileSaver& saver) {
    if (!Kel_Channel::SaveChannel(saver)) return false;
    saver.SaveTag(s_OperationTag);
    saver.SaveBlockSize(sizeof m_OperationType);
    saver.SaveDataToFile(&m_OperationType, sizeof m_OperationType);
    return true;
}

bool Tev_ODE_InfoValue::LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) {
    if (!Kel_Channel::LoadChannel(loader, group)) return false;
    /* Only a block that fits the field is taken. */
    if (loader.GetInfoIfTag(s_OperationTag) && loader.GetTagDataSize() == sizeof m_OperationType) {
        loader.CopyTagDataToPointer(&m_OperationType);
    }
    return true;
}

float Tev_ODE_InfoValue::GetFloat() {
    if (!CheckRenderCount()) return m_FloatValue;
    /* Unsigned: every negative number lies above the last operation. */
    const uint32_t operation = static_cast<uint32_t>(m_OperationType);
    if (operation > kLastOperation) return m_FloatValue;

    float result;
    if (operation <= kObjectFloatC) {
        Kel_Channel* object = GetChildFromLinkGuid(GUID_OdeObject, 0);
        /* Without a service there is nothing to ask: the last value stays. */
        if (object == nullptr || m_ODEService == nullptr) return m_FloatValue;
        const int32_t handle = static_cast<OdeObjectChannel*>(object)->GetObjectHandle();
        if (operation == kObjectFloatA) {
            result = m_ODEService->QueryObjectFloatA(handle);
        } else if (operation == kObjectFloatB) {
            result = m_ODEService->QueryObjectFloatB(handle);
        } else {
            result = m_ODEService->QueryObjectFloatC(handle);
        }
    } else if (operation == kServiceCount) {
        if (m_ODEService == nullptr) return m_FloatValue;
        result = static_cast<float>(m_ODEService->QueryServiceCount());
    } else if (operation >= kPointLength && operation <= kPointZ) {
        Kel_Channel* bodyChannel = GetChildFromLinkGuid(GUID_OdeBody, 0);
        Kel_Channel* pointChannel = GetChildFromLinkGuid(GUID_VectorChannel, 0);
        if (bodyChannel == nullptr || pointChannel == nullptr) return m_FloatValue;
        OdeBodyChannel* body = static_cast<OdeBodyChannel*>(bodyChannel);
        const Vector point = static_cast<VectorChannel*>(pointChannel)->GetVector();
        if (body->GetBody() == nullptr) return m_FloatValue;
        const Vector w = body->GetPointVector(point);
        if (operation == kPointLength) {
            result = Length(w);
        } else if (operation == kPointX) {
            result = w.x;
        } else if (operation == kPointY) {
            result = w.y;
        } else {
            result = w.z;
        }
    } else {
        Kel_Channel* bodyChannel = GetChildFromLinkGuid(GUID_OdeBody, 0);
        if (bodyChannel == nullptr) return m_FloatValue;
        OdeBodyChannel* body = static_cast<OdeBodyChannel*>(bodyChannel);
        switch (operation) {
            case kLengthA: result = Length(body->GetBodyVectorA()); break;
            case kLengthB: result = Length(body->GetBodyVectorB()); break;
            case kLengthC: result = Length(body->GetBodyVectorC()); break;
            case kLengthD: result = Length(body->GetBodyVectorD()); break;
            case kVectorAX: result = body->GetBodyVectorA().x; break;
            case kVectorAY: result = body->GetBodyVectorA().y; break;
            default: result = body->GetBodyVectorA().z; break;
        }
    }
    m_FloatValue = result;
    return result;
}

void Tev_ODE_InfoValue::SetOperationType(int type) { m_OperationType = type; }

int Tev_ODE_InfoValue::GetOperationType() { return m_OperationType; }
