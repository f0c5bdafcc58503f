// The measurement companions. Kept out of line, in their own translation
// unit, so neither the channels nor the direct paths can see through them.
#include "bench_companions.h"

namespace bench {

// The float setters all write the single field m_Float, so the last one called wins, and the
// object queries below read it back. After SetServiceFloatB(2.0f), QueryObjectFloatA(7) returns 9,
// QueryObjectFloatB(7) returns -5 and QueryObjectFloatC(7) returns 14.
void SinkService::SetServiceFloatA(float value) { m_Float = value; }
void SinkService::SetServiceVector(Vector value) { m_Vector = value; }
void SinkService::SetServiceInteger(int32_t value) { m_Integer = value; }
void SinkService::SetServiceFloatB(float value) { m_Float = value; }
void SinkService::SetServiceFloatC(float value) { m_Float = value; }
void SinkService::SetServiceFloatD(float value) { m_Float = value; }
void SinkService::SetServiceFloatE(float value) { m_Float = value; }
float SinkService::QueryObjectFloatA(int32_t handle) { return m_Float + static_cast<float>(handle); }
float SinkService::QueryObjectFloatB(int32_t handle) { return m_Float - static_cast<float>(handle); }
float SinkService::QueryObjectFloatC(int32_t handle) { return m_Float * static_cast<float>(handle); }
int32_t SinkService::QueryServiceCount() { return m_Integer; }

// Only the upper end is clamped: 12 becomes 8 and 1 stays 1. A negative count is kept, and
// GetElement then answers null for every index.
FixedBody::FixedBody(dBodyID body, int32_t elementCount)
    : m_Body(body), m_ElementCount(elementCount < kElementCount ? elementCount : kElementCount), m_Elements() {}
int32_t FixedBody::GetElementCount() { return m_ElementCount; }
OdeBodyElement* FixedBody::GetElement(int32_t index) {
    // The limit is this body's count, not the array size: with a count of 1, index 1 gives null
    // although the array has eight slots.
    if (index < 0 || index >= m_ElementCount) return nullptr;
    return &m_Elements[index];
}
dBodyID FixedBody::GetBody() { return m_Body; }
Vector FixedBody::GetBodyVectorA() {
    // ODE returns a pointer into its own body data, so the components are copied out at once.
    const dReal* v = dBodyGetLinearVel(m_Body);
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}
// The constants have whole lengths, 3, 7 and 9 for B, C and D, which makes a length result easy to
// check.
Vector FixedBody::GetBodyVectorB() { return {1.0f, 2.0f, 2.0f}; }
Vector FixedBody::GetBodyVectorC() { return {2.0f, 3.0f, 6.0f}; }
Vector FixedBody::GetBodyVectorD() { return {4.0f, 4.0f, 7.0f}; }
// Rotating the components changes every one of them but keeps the length.
Vector FixedBody::GetPointVector(Vector point) { return {point.y, point.z, point.x}; }

ConstantVector::ConstantVector(Vector value) : m_Value(value) {}
Vector ConstantVector::GetVector() { return m_Value; }

ConstantObject::ConstantObject(int32_t handle) : m_Handle(handle) {}
int32_t ConstantObject::GetObjectHandle() { return m_Handle; }

ConstantFloat::ConstantFloat(float value) : Tev_FloatChannel() { m_FloatValue = value; }
float ConstantFloat::GetFloat() { return m_FloatValue; }

float BareFloat::GetFloat() { return m_FloatValue; }

}  // namespace bench
