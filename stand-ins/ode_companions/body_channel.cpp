// The body channel: one ODE body with one collision shape, its element
// record and the vectors the channels read from it.
#include <cmath>
#include <cstring>

#include "corvane_host.h"
#include "finite_math.h"
#include "ode_companions_standin.h"

namespace companions {

namespace {

char s_BodyTag[] = "BODY";

const Vector kZero = {0.0f, 0.0f, 0.0f};

// Both ends are inclusive: 1e-4 m and 1e4 m pass, while 0, a negative size and NaN do not.
bool SizeOk(double size) { return std::isfinite(size) && size >= kMinSize && size <= kMaxSize; }

}  // namespace

BodyDescription BodyDescription::Box(double lx, double ly, double lz, double mass) {
    BodyDescription description;
    description.shape = BodyShape::kBox;
    description.size[0] = lx;
    description.size[1] = ly;
    description.size[2] = lz;
    description.mass = mass;
    return description;
}

BodyDescription BodyDescription::Sphere(double radius, double mass) {
    BodyDescription description;
    description.shape = BodyShape::kSphere;
    // Only size[0] counts for a sphere. The other two are set to 0 over their default of 1, so
    // that the saved bytes do not suggest edge lengths.
    description.size[0] = radius;
    description.size[1] = 0.0;
    description.size[2] = 0.0;
    description.mass = mass;
    return description;
}

bool IsValidDescription(const BodyDescription& d) {
    if (d.shape == BodyShape::kBox) {
        if (!SizeOk(d.size[0]) || !SizeOk(d.size[1]) || !SizeOk(d.size[2])) return false;
    } else if (d.shape == BodyShape::kSphere) {
        if (!SizeOk(d.size[0])) return false;
    } else {
        // The shape may come straight from a file as a raw 32-bit number, so values outside the
        // enum do occur here.
        return false;
    }
    if (!(std::isfinite(d.mass) && d.mass >= kMinMass && d.mass <= kMaxMass)) return false;
    if (!AllWithin(d.position, 3, kWorldExtent)) return false;
    if (!AllWithin(d.linearVelocity, 3, kMaxSpeed) || !AllWithin(d.angularVelocity, 3, kMaxSpeed)) return false;
    if (!AllFinite(d.orientation, 4)) return false;
    // MakeBody divides the quaternion by this length, so a zero quaternion has to be refused here.
    if (!(QuaternionLength(d.orientation) > 0.0)) return false;
    if (!(std::isfinite(d.friction) && d.friction >= 0.0)) return false;
    if (!(d.restitution >= 0.0 && d.restitution <= 1.0)) return false;  // false for NaN
    return d.bounceSpeed >= 0.0 && d.bounceSpeed <= kMaxSpeed;
}

BodyChannel::BodyChannel()
    : m_Service(nullptr),
      m_Body(nullptr),
      m_Geom(nullptr),
      m_Handle(0),
      m_HasDescription(false),
      m_Element(),
      m_MissingElementAsked(false),
      m_MissingElement(0) {
    SetChannelName("ODE Body");
    if (m_Host != nullptr) {
        // A void pointer carries no type, so it first goes back to OdeService. The dynamic_cast
        // then yields null for any other implementation, and the channel stays without a service.
        void* shared = m_Host->GetSharedObject(GUID_OdeService, 0);
        // The host hands out an OdeService; only this stand-in's own can hold bodies.
        if (shared != nullptr) m_Service = dynamic_cast<WorldService*>(static_cast<OdeService*>(shared));
    }
}

// The shape's data pointer leads to m_Element and the service's record leads to this channel, so
// both must go before the members do.
BodyChannel::~BodyChannel() { RemoveBody(); }

bool BodyChannel::SaveChannel(KelFileSaver& saver) {
    if (!Kel_Channel::SaveChannel(saver)) return false;
    if (m_HasDescription) {
        // The description written is the one given to MakeBody or loaded, not the body's present
        // state: a body that has since moved is saved at its starting place.
        saver.SaveTag(s_BodyTag);
        saver.SaveBlockSize(sizeof m_Description);
        saver.SaveDataToFile(&m_Description, sizeof m_Description);
    }
    return true;
}

bool BodyChannel::LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) {
    if (!Kel_Channel::LoadChannel(loader, group)) return false;
    if (!loader.GetInfoIfTag(s_BodyTag)) {
        RemoveBody();
        return true;
    }
    const unsigned long size = corvane::TagDataSize(loader);
    // The copy below is given no length, so the size is settled first: 168 bytes for a full block
    // or 152 for a short one.
    if (size != sizeof(BodyDescription) && size != kShortBodyBlockSize) return false;
    // A short block leaves the fields behind it at their defaults.
    BodyDescription description;
    loader.CopyTagDataToPointer(&description);
    // Nothing of the body has been touched yet, so a refused block leaves the present body and
    // description in place.
    if (!IsValidDescription(description)) return false;
    if (m_Service != nullptr) return MakeBody(description);
    // Kept, so that saving again writes the body back.
    RemoveBody();
    // RemoveBody clears m_HasDescription, so the flag is set only after it. Without a service
    // there is no body either, and the call destroys nothing.
    m_Description = description;
    m_HasDescription = true;
    return true;
}

int32_t BodyChannel::GetElementCount() { return m_Body != nullptr ? 1 : 0; }

OdeBodyElement* BodyChannel::GetElement(int32_t index) {
    if (m_Body == nullptr || index != 0) {
        // Only the latest missing index is kept. The flag in the service tells a host that some
        // channel has one to collect, without asking them all.
        m_MissingElementAsked = true;
        m_MissingElement = index;
        if (m_Service != nullptr) m_Service->m_MissingElementNoted = true;
        return nullptr;
    }
    return &m_Element;
}

bool BodyChannel::TakeMissingElement(int32_t* index) {
    if (!m_MissingElementAsked) return false;
    m_MissingElementAsked = false;
    *index = m_MissingElement;
    return true;
}

dBodyID BodyChannel::GetBody() { return m_Body; }

Vector BodyChannel::GetBodyVectorA() { return m_Body != nullptr ? ToVector(dBodyGetLinearVel(m_Body)) : kZero; }

Vector BodyChannel::GetBodyVectorB() { return m_Body != nullptr ? ToVector(dBodyGetAngularVel(m_Body)) : kZero; }

Vector BodyChannel::GetBodyVectorC() { return m_Body != nullptr ? ToVector(dBodyGetPosition(m_Body)) : kZero; }

Vector BodyChannel::GetBodyVectorD() { return m_Body != nullptr ? ToVector(dBodyGetForce(m_Body)) : kZero; }

Vector BodyChannel::GetPointVector(Vector point) {
    if (m_Body == nullptr) return kZero;
    dVector3 velocity;
    dBodyGetPointVel(m_Body, point.x, point.y, point.z, velocity);
    return ToVector(velocity);
}

bool BodyChannel::MakeBody(const BodyDescription& d) {
    // Checked before any ODE object exists, so a refusal has nothing to undo.
    if (m_Service == nullptr || !IsValidDescription(d)) return false;

    // The new body is completed and registered beside the old one, which goes only after that has
    // succeeded.
    const dBodyID body = dBodyCreate(m_Service->World());
    dMass mass;
    dGeomID geom;
    if (d.shape == BodyShape::kBox) {
        dMassSetBoxTotal(&mass, d.mass, d.size[0], d.size[1], d.size[2]);
        geom = dCreateBox(m_Service->Space(), d.size[0], d.size[1], d.size[2]);
    } else {
        dMassSetSphereTotal(&mass, d.mass, d.size[0]);
        geom = dCreateSphere(m_Service->Space(), d.size[0]);
    }
    dBodySetMass(body, &mass);
    dGeomSetBody(geom, body);
    // The contact pass reaches friction and bounce through this pointer, so m_Element must keep
    // its address for as long as the shape exists.
    dGeomSetData(geom, &m_Element);
    dBodySetPosition(body, d.position[0], d.position[1], d.position[2]);
    // For (0, 3, 0, 4) the length is 5, and ODE gets (0, 0.6, 0, 0.8).
    const double norm = QuaternionLength(d.orientation);
    const dQuaternion q = {d.orientation[0] / norm, d.orientation[1] / norm, d.orientation[2] / norm,
                           d.orientation[3] / norm};
    dBodySetQuaternion(body, q);
    dBodySetLinearVel(body, d.linearVelocity[0], d.linearVelocity[1], d.linearVelocity[2]);
    dBodySetAngularVel(body, d.angularVelocity[0], d.angularVelocity[1], d.angularVelocity[2]);

    const int32_t handle = m_Service->RegisterBody(body, geom, this);
    if (handle == 0) {
        // The service holds no record of this pair, so it is destroyed directly. The old body
        // still uses m_Element, which is why nothing has been written there yet.
        dGeomDestroy(geom);
        dBodyDestroy(body);
        return false;
    }
    // This resets the handle, the pointers and the description flag, so it must come before the
    // assignments below. It leaves m_Description alone, so d may refer to the channel's own
    // description.
    RemoveBody();
    m_Body = body;
    m_Geom = geom;
    m_Handle = handle;
    m_Description = d;
    m_HasDescription = true;
    // The element is reused from body to body. Clearing all its bytes first keeps those beyond the
    // material at zero.
    std::memset(m_Element.m_BodyChannelData, 0, sizeof m_Element.m_BodyChannelData);
    SetMaterial(m_Element, ContactMaterial{d.restitution, d.bounceSpeed});
    m_Element.m_ElementValue = ToFloat(d.friction);
    return true;
}

void BodyChannel::RemoveBody() {
    if (m_Body != nullptr) {
        // The service must forget the body before its ids become invalid. A body implies a
        // service, since DetachFromService clears both together, so m_Service needs no test.
        m_Service->UnregisterBody(m_Handle);
        dGeomDestroy(m_Geom);
        dBodyDestroy(m_Body);
    }
    m_Body = nullptr;
    m_Geom = nullptr;
    m_Handle = 0;
    m_HasDescription = false;
}

// The description stays, so the channel can still be saved with its body. With m_Body null, a
// later RemoveBody calls neither the service nor ODE.
void BodyChannel::DetachFromService() {
    m_Body = nullptr;
    m_Geom = nullptr;
    m_Handle = 0;
    m_Service = nullptr;
}

bool BodyChannel::HasDescription() const { return m_HasDescription; }
// After RemoveBody this still answers the old contents, so ask HasDescription first.
const BodyDescription& BodyChannel::Description() const { return m_Description; }
int32_t BodyChannel::GetHandle() const { return m_Handle; }
dGeomID BodyChannel::GetGeom() const { return m_Geom; }
WorldService* BodyChannel::Service() const { return m_Service; }

}  // namespace companions
