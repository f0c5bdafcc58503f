/* The minimal host's companions over real ODE. */
#include "minimal_companions.h"

#include <string.h>

namespace {

// Narrows ODE's dReal components to float and copies them out, so the result stays as it was when
// ODE's own storage changes. Only the first three elements are read, which lets a padded dVector3
// be passed too.
Vector ToVector(const dReal* v) {
    Vector out = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
    return out;
}

}  // namespace

// Until SetServiceFloatA is called, a step lasts 1/60 s. The empty initializers zero the kept
// floats and the body table.
MhWorldService::MhWorldService()
    : m_World(dWorldCreate()), m_StepSize(1.0 / 60.0), m_LastInteger(0), m_LastFloat(), m_Bodies(), m_BodyCount(0) {
    dWorldSetGravity(m_World, 0, 0, -9.81);
}

// ODE destroys the bodies of a world along with it, while MhBodyChannel destroys its own body, so
// body channels must be destroyed before their service.
MhWorldService::~MhWorldService() { dWorldDestroy(m_World); }

// Unlike B to E, this value is kept and also takes effect, from the next Step on.
void MhWorldService::SetServiceFloatA(float value) {
    m_LastFloat[0] = value;
    m_StepSize = value;
}
void MhWorldService::SetServiceVector(Vector value) { dWorldSetGravity(m_World, value.x, value.y, value.z); }
void MhWorldService::SetServiceInteger(int32_t value) { m_LastInteger = value; }
void MhWorldService::SetServiceFloatB(float value) { m_LastFloat[1] = value; }
void MhWorldService::SetServiceFloatC(float value) { m_LastFloat[2] = value; }
void MhWorldService::SetServiceFloatD(float value) { m_LastFloat[3] = value; }
void MhWorldService::SetServiceFloatE(float value) { m_LastFloat[4] = value; }

float MhWorldService::QueryObjectFloatA(int32_t handle) {
    dBodyID body = Body(handle);
    if (body == NULL) return 0.0f;
    dMass mass;
    dBodyGetMass(body, &mass);
    return static_cast<float>(mass.mass);
}

float MhWorldService::QueryObjectFloatB(int32_t handle) {
    dBodyID body = Body(handle);
    if (body == NULL) return 0.0f;
    dMass mass;
    dBodyGetMass(body, &mass);
    const dReal* v = dBodyGetLinearVel(body);
    // Half of mass times speed squared, without rotation: 2 kg moving at (3, 4, 0) gives 0.5 * 2 *
    // 25 = 25 J.
    return static_cast<float>(0.5 * mass.mass * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

float MhWorldService::QueryObjectFloatC(int32_t handle) {
    dBodyID body = Body(handle);
    return body != NULL ? static_cast<float>(dBodyGetPosition(body)[2]) : 0.0f;
}

int32_t MhWorldService::QueryServiceCount() { return m_BodyCount; }

int32_t MhWorldService::AddBody(dBodyID body) {
    const int32_t capacity = static_cast<int32_t>(sizeof m_Bodies / sizeof m_Bodies[0]);
    // A full table answers 0, a handle that Body turns into NULL and the queries into 0.
    if (m_BodyCount == capacity) return 0;
    m_Bodies[m_BodyCount++] = body;
    // The count after the increment is the handle: the first body goes into slot 0 and gets handle
    // 1.
    return m_BodyCount;
}

dBodyID MhWorldService::Body(int32_t handle) const {
    return handle >= 1 && handle <= m_BodyCount ? m_Bodies[handle - 1] : NULL;
}

// ODE clears the accumulated forces at the end of a step, so GetBodyVectorD shows only what was
// added since.
void MhWorldService::Step() { dWorldStep(m_World, m_StepSize); }

// The body is made in the service's world before it is registered. When the service's table is
// full, m_Handle stays 0, yet the body still exists and moves with each Step.
MhBodyChannel::MhBodyChannel(MhWorldService& service, double lx, double ly, double lz, double mass,
                             const double position[3])
    : OdeBodyChannel(), m_Body(dBodyCreate(service.m_World)), m_Handle(0), m_Element() {
    dMass m;
    // Takes the total mass rather than a density; the edge lengths then shape only the inertia.
    dMassSetBoxTotal(&m, mass, lx, ly, lz);
    dBodySetMass(m_Body, &m);
    dBodySetPosition(m_Body, position[0], position[1], position[2]);
    m_Handle = service.AddBody(m_Body);
    memset(&m_Element, 0, sizeof m_Element);
}

MhBodyChannel::~MhBodyChannel() { dBodyDestroy(m_Body); }

int32_t MhBodyChannel::GetElementCount() { return 1; }
OdeBodyElement* MhBodyChannel::GetElement(int32_t index) { return index == 0 ? &m_Element : NULL; }
dBodyID MhBodyChannel::GetBody() { return m_Body; }
Vector MhBodyChannel::GetBodyVectorA() { return ToVector(dBodyGetLinearVel(m_Body)); }
Vector MhBodyChannel::GetBodyVectorB() { return ToVector(dBodyGetAngularVel(m_Body)); }
Vector MhBodyChannel::GetBodyVectorC() { return ToVector(dBodyGetPosition(m_Body)); }
Vector MhBodyChannel::GetBodyVectorD() { return ToVector(dBodyGetForce(m_Body)); }

Vector MhBodyChannel::GetPointVector(Vector point) {
    // ODE writes the result into the caller's array here instead of returning a pointer.
    dVector3 velocity;
    dBodyGetPointVel(m_Body, point.x, point.y, point.z, velocity);
    return ToVector(velocity);
}

MhVectorChannel::MhVectorChannel(Vector value) : VectorChannel(), m_Vector(value) {}
Vector MhVectorChannel::GetVector() { return m_Vector; }

MhObjectChannel::MhObjectChannel(int32_t handle) : OdeObjectChannel(), m_Handle(handle) {}
int32_t MhObjectChannel::GetObjectHandle() { return m_Handle; }
