// The reference paths. Each does what the channel's path must do for that
// command or operation (same lookups in the same order, same null tests,
// same companion and ODE calls), and nothing that only the channel needs:
// no dispatch on a selection number, no test of the service.
#include "direct_paths.h"

#include <ode/ode.h>

#include <cmath>

#include "float_rules.h"

namespace {

// Reaches the host's protected render gate of any channel.
struct RenderGate : Kel_Channel {
    // Naming the protected member through RenderGate satisfies the access rule, and the resulting
    // member pointer applies to any Kel_Channel, so no RenderGate object is ever created.
    static bool Open(Kel_Channel& channel) { return (channel.*&RenderGate::CheckRenderCount)(); }
};

// These casts are unchecked: they rely on the GUID given to the lookup to guarantee the child's
// class, so each must be paired with the matching GUID.
inline VectorChannel* AsVector(Kel_Channel* channel) { return static_cast<VectorChannel*>(channel); }
inline OdeBodyChannel* AsBody(Kel_Channel* channel) { return static_cast<OdeBodyChannel*>(channel); }
inline Tev_FloatChannel* AsFloat(Kel_Channel* channel) { return static_cast<Tev_FloatChannel*>(channel); }

// The components are widened to double before squaring, so large floats do not overflow, and the
// sum is rounded to float once. The order z, y, x is part of the result, since another order may
// round differently. For (3, 4, 0) it forms (0 + 16) + 9 = 25 and returns 5.
inline float Length(Vector v) {
    const double x = v.x, y = v.y, z = v.z;
    return static_cast<float>(std::sqrt((z * z + y * y) + x * x));
}

}  // namespace

namespace direct {

void AddForce(Kel_Channel& self, OdeService*) {
    Kel_Channel* body = self.GetChildFromLinkGuid(GUID_OdeBody, 0);
    Kel_Channel* force = self.GetChildFromLinkGuid(GUID_VectorChannel, 0);
    if (body == nullptr || force == nullptr) return;
    // The force is evaluated before the body handle is tested, so its channel runs even when there
    // is no ODE body to push.
    const Vector f = AsVector(force)->GetVector();
    if (AsBody(body)->GetBody() == nullptr) return;
    dBodyAddForce(AsBody(body)->GetBody(), f.x, f.y, f.z);
}

void AddForceAtPos(Kel_Channel& self, OdeService*) {
    Kel_Channel* body = self.GetChildFromLinkGuid(GUID_OdeBody, 0);
    Kel_Channel* force = self.GetChildFromLinkGuid(GUID_VectorChannel, 0);
    // Force and point share one GUID and differ only by index: the first linked vector is the
    // force, the second the point.
    Kel_Channel* point = self.GetChildFromLinkGuid(GUID_VectorChannel, 1);
    if (body == nullptr || force == nullptr || point == nullptr) return;
    const Vector f = AsVector(force)->GetVector();
    const Vector p = AsVector(point)->GetVector();
    if (AsBody(body)->GetBody() == nullptr) return;
    dBodyAddForceAtPos(AsBody(body)->GetBody(), f.x, f.y, f.z, p.x, p.y, p.z);
}

void AddRelForceAtRelPos(Kel_Channel& self, OdeService*) {
    Kel_Channel* body = self.GetChildFromLinkGuid(GUID_OdeBody, 0);
    Kel_Channel* force = self.GetChildFromLinkGuid(GUID_VectorChannel, 0);
    Kel_Channel* point = self.GetChildFromLinkGuid(GUID_VectorChannel, 1);
    if (body == nullptr || force == nullptr || point == nullptr) return;
    const Vector f = AsVector(force)->GetVector();
    const Vector p = AsVector(point)->GetVector();
    if (AsBody(body)->GetBody() == nullptr) return;
    // ODE takes both the force and the point in the body's own frame here, whereas
    // dBodyAddForceAtPos takes both in world coordinates.
    dBodyAddRelForceAtRelPos(AsBody(body)->GetBody(), f.x, f.y, f.z, p.x, p.y, p.z);
}

void ServiceVector(Kel_Channel& self, OdeService* service) {
    Kel_Channel* vector = self.GetChildFromLinkGuid(GUID_VectorChannel, 0);
    if (vector == nullptr) return;
    service->SetServiceVector(AsVector(vector)->GetVector());
}

void ServiceInteger(Kel_Channel& self, OdeService* service) {
    Kel_Channel* value = self.GetChildFromLinkGuid(GUID_FloatChannel, 0);
    if (value == nullptr) return;
    service->SetServiceInteger(FloatToInteger(AsFloat(value)->GetFloat()));
}

void ElementValueAll(Kel_Channel& self, OdeService*) {
    Kel_Channel* value = self.GetChildFromLinkGuid(GUID_FloatChannel, 0);
    Kel_Channel* second = self.GetChildFromLinkGuid(GUID_FloatChannel, 1);
    Kel_Channel* bodyChannel = self.GetChildFromLinkGuid(GUID_OdeBody, 0);
    // A second float operand rules this form out, because with two floats the first is an index,
    // as in ElementValueIndexed.
    if (bodyChannel == nullptr || value == nullptr || second != nullptr) return;
    OdeBodyChannel* body = AsBody(bodyChannel);
    // The element count and the value are asked for again on every pass, so with 8 elements the
    // value channel is evaluated 8 times. Null elements are skipped without evaluating it.
    for (int32_t index = 0; index < body->GetElementCount(); ++index) {
        OdeBodyElement* element = body->GetElement(index);
        if (element != nullptr) element->m_ElementValue = AsFloat(value)->GetFloat();
    }
}

void ElementValueIndexed(Kel_Channel& self, OdeService*) {
    Kel_Channel* index = self.GetChildFromLinkGuid(GUID_FloatChannel, 0);
    Kel_Channel* value = self.GetChildFromLinkGuid(GUID_FloatChannel, 1);
    Kel_Channel* bodyChannel = self.GetChildFromLinkGuid(GUID_OdeBody, 0);
    if (bodyChannel == nullptr || index == nullptr || value == nullptr) return;
    // The index goes to GetElement without a range test here; a null answer ends the command
    // before the value channel is evaluated.
    OdeBodyElement* element = AsBody(bodyChannel)->GetElement(FloatToInteger(AsFloat(index)->GetFloat()));
    if (element == nullptr) return;
    element->m_ElementValue = AsFloat(value)->GetFloat();
}

float ObjectFloatA(Tev_FloatChannel& self, OdeService* service) {
    // A closed gate answers the stored value before any lookup. Once the gate is open, a missing
    // operand also leaves the stored value as it was.
    if (!RenderGate::Open(self)) return self.m_FloatValue;
    Kel_Channel* object = self.GetChildFromLinkGuid(GUID_OdeObject, 0);
    if (object == nullptr) return self.m_FloatValue;
    return self.m_FloatValue =
               service->QueryObjectFloatA(static_cast<OdeObjectChannel*>(object)->GetObjectHandle());
}

float ServiceCount(Tev_FloatChannel& self, OdeService* service) {
    if (!RenderGate::Open(self)) return self.m_FloatValue;
    // Counts beyond 2^24 may be rounded, as a float cannot hold every integer there.
    return self.m_FloatValue = static_cast<float>(service->QueryServiceCount());
}

float LengthA(Tev_FloatChannel& self, OdeService*) {
    if (!RenderGate::Open(self)) return self.m_FloatValue;
    Kel_Channel* body = self.GetChildFromLinkGuid(GUID_OdeBody, 0);
    if (body == nullptr) return self.m_FloatValue;
    return self.m_FloatValue = Length(AsBody(body)->GetBodyVectorA());
}

float PointLength(Tev_FloatChannel& self, OdeService*) {
    if (!RenderGate::Open(self)) return self.m_FloatValue;
    Kel_Channel* bodyChannel = self.GetChildFromLinkGuid(GUID_OdeBody, 0);
    Kel_Channel* point = self.GetChildFromLinkGuid(GUID_VectorChannel, 0);
    if (bodyChannel == nullptr || point == nullptr) return self.m_FloatValue;
    OdeBodyChannel* body = AsBody(bodyChannel);
    const Vector p = AsVector(point)->GetVector();
    // The point has already been evaluated by now, so a missing ODE body still costs that call but
    // leaves the stored value unchanged.
    if (body->GetBody() == nullptr) return self.m_FloatValue;
    return self.m_FloatValue = Length(body->GetPointVector(p));
}

float VectorAX(Tev_FloatChannel& self, OdeService*) {
    if (!RenderGate::Open(self)) return self.m_FloatValue;
    Kel_Channel* body = self.GetChildFromLinkGuid(GUID_OdeBody, 0);
    if (body == nullptr) return self.m_FloatValue;
    return self.m_FloatValue = AsBody(body)->GetBodyVectorA().x;
}

}  // namespace direct

namespace probe {

Kel_Channel* Lookup(Kel_Channel& parent, GUID type, int index) { return parent.GetChildFromLinkGuid(type, index); }

Kel_Channel* FlatLookup(const FlatChild* children, int count, GUID type, int index) {
    for (int i = 0; i < count; ++i) {
        // A child matching by both type and base type counts once. The index counts down over
        // matches only: with index 1 and matches at positions 0 and 2, the first lowers it to 0
        // and the second is returned.
        if (GuidEqual(children[i].type, type) || GuidEqual(children[i].baseType, type)) {
            if (index-- == 0) return children[i].channel;
        }
    }
    // Reached when there are no more than index matches, including an empty list.
    return nullptr;
}

}  // namespace probe
