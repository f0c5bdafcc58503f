/* The info value channel object and its 15 operations. */
#include "Tev_ODE_InfoValue.h"

#include <math.h>

#include "child_creation.h"
#include "dispatch_table.h"
#include "float_rules.h"
#include "module_frame.h"
#include "weak_type_info.h"

#if defined(_MSC_VER)
/* The MSVC C++ ABI never reuses a base's tail padding: m_OperationType
 * follows the float channel's 40 bytes, then m_ODEService at 48 (x64); on
 * x86 the float channel's 24 bytes, m_ODEService at 28. */
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winvalid-offsetof"
#endif
#if defined(_WIN64)
static_assert(sizeof(Tev_ODE_InfoValue) == 56, "Tev_ODE_InfoValue: the float channel, m_OperationType, m_ODEService");
static_assert(offsetof(Tev_ODE_InfoValue, m_OperationType) == 40, "Tev_ODE_InfoValue layout");
static_assert(offsetof(Tev_ODE_InfoValue, m_ODEService) == 48, "Tev_ODE_InfoValue layout");
#elif defined(_M_IX86)
static_assert(sizeof(Tev_ODE_InfoValue) == 32,
              "Tev_ODE_InfoValue: the float channel, m_OperationType, m_ODEService (x86)");
static_assert(offsetof(Tev_ODE_InfoValue, m_OperationType) == 24, "Tev_ODE_InfoValue layout (x86)");
static_assert(offsetof(Tev_ODE_InfoValue, m_ODEService) == 28, "Tev_ODE_InfoValue layout (x86)");
#else
#error "no MSVC layout pinned for this architecture"
#endif
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#elif defined(__GNUC__)
/* The Itanium C++ ABI places m_OperationType in the float channel's tail
 * padding (at 36 on 64-bit), then m_ODEService. */
static_assert(sizeof(Tev_ODE_InfoValue) == sizeof(Kel_Channel) + 12 + 4 + sizeof(void*),
              "Tev_ODE_InfoValue: m_OperationType then m_ODEService, behind the float channel's fields");
#endif

const PluginDefinition g_PluginDefinition = {"ODE Info Value", GUID_OdeInfoValue, GUID_FloatChannel};

/* Loadable into a host built without RTTI. */
PLUGIN_WEAK_BASE_TYPE_INFO(_ZTI16Tev_FloatChannel);

/* Null, as for an exhausted allocator, when the float channel library
 * cannot be bound (Windows: the base class's functions are bound on first
 * use). */
Kel_Channel* CreatePluginChannel() {
    if (!PluginImportsBound()) return nullptr;
    return PLUGIN_NEW_NOTHROW(Tev_ODE_InfoValue);
}

namespace {

char s_OperationTag[] = "NAOT";

constexpr uint32_t kLastOperation = static_cast<uint32_t>(InfoOperation::Last);

/* Formed in double and rounded once, so components whose squares leave the
 * float range still give the right length. Squares of floats cannot
 * overflow a double and the sum adds no opposite infinities, so only the
 * rounding could trap: RoundToFloat works on the bits. */
inline float Length(Vector v) {
    const double x = v.x, y = v.y, z = v.z;
    return RoundToFloat(sqrt((z * z + y * y) + x * x));
}

/* Each row stores its result and returns it, or returns the stored value
 * unchanged when it stops early. */
inline float Store(Tev_ODE_InfoValue& self, float result) { return self.m_FloatValue = result; }

/* Which part of a vector a row answers. */
enum Part { kX, kY, kZ, kLength };

template <Part part>
inline float PartOf(Vector v) {
    return part == kX ? v.x : part == kY ? v.y : part == kZ ? v.z : Length(v);
}

/* Rows 0 to 2: a query about the object channel's handle. */
template <float (OdeService::*Query)(int32_t)>
float ObjectRow(Tev_ODE_InfoValue& self) {
    Kel_Channel* object = self.GetChildFromLinkGuid(GUID_OdeObject, 0);
    /* Without a service there is nothing to ask: the last value stays. */
    if (object == nullptr || self.m_ODEService == nullptr) return self.m_FloatValue;
    const int32_t handle = static_cast<OdeObjectChannel*>(object)->GetObjectHandle();
    return Store(self, (self.m_ODEService->*Query)(handle));
}

/* Row 3: the service's count, rounded to the nearest float. */
float CountRow(Tev_ODE_InfoValue& self) {
    if (self.m_ODEService == nullptr) return self.m_FloatValue;
    return Store(self, static_cast<float>(self.m_ODEService->QueryServiceCount()));
}

/* Rows 4 to 7 and 12 to 14: one of the body channel's vectors, asked for
 * without GetBody, so also while the channel has no body. */
template <Vector (OdeBodyChannel::*GetVector)(), Part part>
float BodyRow(Tev_ODE_InfoValue& self) {
    Kel_Channel* body = self.GetChildFromLinkGuid(GUID_OdeBody, 0);
    if (body == nullptr) return self.m_FloatValue;
    return Store(self, PartOf<part>((static_cast<OdeBodyChannel*>(body)->*GetVector)()));
}

/* Rows 8 to 11: the body's vector for a point read from the vector
 * channel; both lookups come first, the point before GetBody. */
template <Part part>
float PointRow(Tev_ODE_InfoValue& self) {
    Kel_Channel* bodyChannel = self.GetChildFromLinkGuid(GUID_OdeBody, 0);
    Kel_Channel* pointChannel = self.GetChildFromLinkGuid(GUID_VectorChannel, 0);
    if (bodyChannel == nullptr || pointChannel == nullptr) return self.m_FloatValue;
    OdeBodyChannel* body = static_cast<OdeBodyChannel*>(bodyChannel);
    const Vector point = static_cast<VectorChannel*>(pointChannel)->GetVector();
    if (body->GetBody() == nullptr) return self.m_FloatValue;
    return Store(self, PartOf<part>(body->GetPointVector(point)));
}

/* One function per operation: a single bounds test and an indirect call.
 * Filled by name, and checked at compile time to leave no gap. */
using OperationFunction = float (*)(Tev_ODE_InfoValue&);
using OperationTable = DispatchTable<InfoOperation, OperationFunction, kLastOperation + 1>;
constexpr OperationTable MakeOperationTable() {
    OperationTable t{};
    t.Fill(InfoOperation::ObjectFloatA, ObjectRow<&OdeService::QueryObjectFloatA>);
    t.Fill(InfoOperation::ObjectFloatB, ObjectRow<&OdeService::QueryObjectFloatB>);
    t.Fill(InfoOperation::ObjectFloatC, ObjectRow<&OdeService::QueryObjectFloatC>);
    t.Fill(InfoOperation::ServiceCount, CountRow);
    t.Fill(InfoOperation::BodyVectorALength, BodyRow<&OdeBodyChannel::GetBodyVectorA, kLength>);
    t.Fill(InfoOperation::BodyVectorBLength, BodyRow<&OdeBodyChannel::GetBodyVectorB, kLength>);
    t.Fill(InfoOperation::BodyVectorCLength, BodyRow<&OdeBodyChannel::GetBodyVectorC, kLength>);
    t.Fill(InfoOperation::BodyVectorDLength, BodyRow<&OdeBodyChannel::GetBodyVectorD, kLength>);
    t.Fill(InfoOperation::PointVectorLength, PointRow<kLength>);
    t.Fill(InfoOperation::PointVectorX, PointRow<kX>);
    t.Fill(InfoOperation::PointVectorY, PointRow<kY>);
    t.Fill(InfoOperation::PointVectorZ, PointRow<kZ>);
    t.Fill(InfoOperation::BodyVectorAX, BodyRow<&OdeBodyChannel::GetBodyVectorA, kX>);
    t.Fill(InfoOperation::BodyVectorAY, BodyRow<&OdeBodyChannel::GetBodyVectorA, kY>);
    t.Fill(InfoOperation::BodyVectorAZ, BodyRow<&OdeBodyChannel::GetBodyVectorA, kZ>);
    return t;
}
constexpr OperationTable kOperations = MakeOperationTable();
static_assert(kOperations.Complete(), "every operation has its function");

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
    /* Where the host tells the block's size, only one that fits is taken. */
    if (loader.GetInfoIfTag(s_OperationTag) && PluginBlockFits(loader, sizeof m_OperationType)) {
        loader.CopyTagDataToPointer(&m_OperationType);
    }
    return true;
}

float Tev_ODE_InfoValue::GetFloat() {
    if (!CheckRenderCount()) return m_FloatValue;
    /* Unsigned: every negative number lies above the last operation. */
    const uint32_t operation = static_cast<uint32_t>(m_OperationType);
    if (operation > kLastOperation) return m_FloatValue;
    return kOperations.run[operation](*this);
}

void Tev_ODE_InfoValue::SetOperationType(int type) { m_OperationType = type; }

int Tev_ODE_InfoValue::GetOperationType() { return m_OperationType; }
