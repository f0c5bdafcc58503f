// The shared simulation service: settings, queries, body registration and
// the guarded step over one ODE world.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "corvane_host.h"
#include "finite_math.h"
#include "ode_companions_standin.h"

namespace companions {

namespace {

constexpr int kMaxContactsPerPair = 8;
constexpr float kDefaultStepSize = 1.0f / 60.0f;

// A shape's friction coefficient as ODE may take it: NaN and negative values
// give no friction, +inf gives no slip.
dReal UsableFriction(float value) {
    if (!(value > 0.0f)) return 0.0;
    if (std::isinf(value)) return dInfinity;
    return value;
}

const OdeBodyElement* ElementOf(dGeomID geom) { return static_cast<const OdeBodyElement*>(dGeomGetData(geom)); }

// Between two bodies the geometric mean; against a shape without an element
// (the ground) the body's own value.
dReal ContactFriction(dGeomID a, dGeomID b) {
    const OdeBodyElement* ea = ElementOf(a);
    const OdeBodyElement* eb = ElementOf(b);
    if (ea == nullptr && eb == nullptr) return 0.0;
    if (ea == nullptr) return UsableFriction(eb->m_ElementValue);
    if (eb == nullptr) return UsableFriction(ea->m_ElementValue);
    const dReal mu1 = UsableFriction(ea->m_ElementValue);
    const dReal mu2 = UsableFriction(eb->m_ElementValue);
    if (mu1 == 0.0 || mu2 == 0.0) return 0.0;  // also keeps 0 * inf out
    return std::sqrt(mu1 * mu2);
}

// How a contact may bounce: ODE's bounce and bounce_vel.
struct Bounce {
    dReal restitution;
    dReal speed;  // m/s
};

// An element's material as ODE may take it (the element may come from
// elsewhere than a body channel): a restitution outside [0, 1] is clamped
// to it, NaN gives no bounce, and a NaN or negative bounce speed counts as 0.
Bounce UsableBounce(const OdeBodyElement& element) {
    const ContactMaterial material = MaterialOf(element);
    Bounce bounce{0.0, 0.0};
    if (material.restitution > 0.0) bounce.restitution = material.restitution < 1.0 ? material.restitution : 1.0;
    if (material.bounceSpeed > 0.0) bounce.speed = material.bounceSpeed;
    return bounce;
}

// Between two bodies the bouncier one's (the larger restitution, then the
// larger bounce speed); against a shape without an element the body's own.
Bounce ContactBounce(dGeomID a, dGeomID b) {
    const OdeBodyElement* ea = ElementOf(a);
    const OdeBodyElement* eb = ElementOf(b);
    if (ea == nullptr && eb == nullptr) return Bounce{0.0, 0.0};
    if (ea == nullptr) return UsableBounce(*eb);
    if (eb == nullptr) return UsableBounce(*ea);
    const Bounce ba = UsableBounce(*ea);
    const Bounce bb = UsableBounce(*eb);
    if (ba.restitution != bb.restitution) return ba.restitution > bb.restitution ? ba : bb;
    return ba.speed >= bb.speed ? ba : bb;
}

// How fast the two bodies close on each other at the contact point, along
// its normal (which points into the first body): positive when approaching.
dReal ApproachSpeed(dBodyID b1, dBodyID b2, const dContactGeom& contact) {
    dVector3 v1 = {0.0, 0.0, 0.0, 0.0};
    dVector3 v2 = {0.0, 0.0, 0.0, 0.0};
    const dReal* p = contact.pos;
    if (b1 != nullptr) dBodyGetPointVel(b1, p[0], p[1], p[2], v1);
    if (b2 != nullptr) dBodyGetPointVel(b2, p[0], p[1], p[2], v2);
    const dReal* n = contact.normal;
    return -(n[0] * (v1[0] - v2[0]) + n[1] * (v1[1] - v2[1]) + n[2] * (v1[2] - v2[2]));
}

// Wakes a sleeping body that was pushed, or drops the pushes on a stopped
// one. ODE leaves a disabled body's accumulators alone: not woken, it would
// keep every push of its sleep and take them all at once when something
// touched it. Woken here, each step clears what it took. Inline in the body
// check's loop: as a member of the exported service it was a call through
// the library's linkage table for every body.
inline void WakeBodyIfPushed(dBodyID body, bool faulted) {
    static const dReal kNone[3] = {0.0, 0.0, 0.0};
    if (dBodyIsEnabled(body)) return;
    const dReal* f = dBodyGetForce(body);
    const dReal* t = dBodyGetTorque(body);
    if (std::equal(f, f + 3, kNone) && std::equal(t, t + 3, kNone)) return;
    if (faulted) {
        dBodySetForce(body, 0.0, 0.0, 0.0);
        dBodySetTorque(body, 0.0, 0.0, 0.0);
    } else {
        dBodyEnable(body);
    }
}

// Where ODE's getters find a body's vectors, as offsets from the body: the
// same in every body of the library, so taken once from one body for a
// walk over all of them, instead of six calls into ODE for each.
struct VectorPlaces {
    ptrdiff_t position, quaternion, linearVelocity, angularVelocity, force, torque;

    static VectorPlaces In(dBodyID body) {
        const auto at = [body](const dReal* vector) {
            return reinterpret_cast<const char*>(vector) - reinterpret_cast<const char*>(body);
        };
        return VectorPlaces{at(dBodyGetPosition(body)),   at(dBodyGetQuaternion(body)), at(dBodyGetLinearVel(body)),
                            at(dBodyGetAngularVel(body)), at(dBodyGetForce(body)),      at(dBodyGetTorque(body))};
    }
    static const dReal* Of(dBodyID body, ptrdiff_t place) {
        return reinterpret_cast<const dReal*>(reinterpret_cast<const char*>(body) + place);
    }
};

// Every one of the N values within [-limit, limit], without a branch per
// value: false for NaN and infinities too. Written out value by value, as
// a loop would not always be: over many bodies each of these loads then
// steps by the same stride, which the processor's prefetch follows.
template <size_t... I>
bool NoneBeyond(const double* values, double limit, std::index_sequence<I...>) {
    return ((std::fabs(values[I]) <= limit) & ...);
}
template <size_t N>
bool NoneBeyond(const double* values, double limit) {
    return NoneBeyond(values, limit, std::make_index_sequence<N>{});
}

// Whether no two shapes of a sweep-and-prune space can overlap, proved
// cheaply: a scene that starts apart, the common case, is then spared the
// sweep, which over a square grid of n bodies tests n^1.5 pairs. Shapes go
// into square cells at least as wide as the widest box around one, by the
// corner of that box, so that two boxes that meet lie in the same or
// neighbouring cells; boxes that merely touch count as meeting. An endless
// shape (the ground) is tried against every body's shape as the sweep would
// try it. False, and the sweep decides, whenever anything is not plain: a
// box that meets another, a shape deeper than `minDepth` in the ground, a
// space within the space, a coordinate beyond reach, or cells so crowded
// that the proof would cost more than it saves.
bool ApartForCertain(dSpaceID space, double minDepth) {
    struct Box {
        int64_t cx, cy;
        double min[3], max[3];
    };
    const int count = dSpaceGetNumGeoms(space);
    std::vector<Box> boxes;
    boxes.reserve(size_t(count));
    std::vector<dGeomID> endless, bodies;
    double cell = 0.0;
    for (int i = 0; i < count; ++i) {
        const dGeomID g = dSpaceGetGeom(space, i);
        if (dGeomIsSpace(g)) return false;
        dReal aabb[6];
        dGeomGetAABB(g, aabb);
        if (!(std::isfinite(aabb[0]) && std::isfinite(aabb[1]) && std::isfinite(aabb[2]) && std::isfinite(aabb[3]) &&
              std::isfinite(aabb[4]) && std::isfinite(aabb[5]))) {
            if (dGeomGetBody(g) != nullptr || endless.size() == 4) return false;
            endless.push_back(g);
            continue;
        }
        if (dGeomGetBody(g) != nullptr) bodies.push_back(g);
        boxes.push_back(Box{0, 0, {aabb[0], aabb[2], aabb[4]}, {aabb[1], aabb[3], aabb[5]}});
        cell = std::max({cell, aabb[1] - aabb[0], aabb[3] - aabb[2]});
    }
    for (const dGeomID ground : endless) {
        for (const dGeomID g : bodies) {
            dContactGeom contacts[kMaxContactsPerPair];
            const int found = dCollide(g, ground, kMaxContactsPerPair, contacts, sizeof(dContactGeom));
            for (int k = 0; k < found; ++k) {
                if (contacts[k].depth > minDepth) return false;
            }
        }
    }
    if (boxes.size() < 2) return true;
    if (!(cell > 0.0)) return false;
    constexpr double kReach = 1e15;  // cell numbers stay exact in 64 bits
    for (Box& b : boxes) {
        const double x = std::floor(b.min[0] / cell), y = std::floor(b.min[1] / cell);
        if (!(std::fabs(x) < kReach && std::fabs(y) < kReach)) return false;
        b.cx = int64_t(x);
        b.cy = int64_t(y);
    }
    std::sort(boxes.begin(), boxes.end(),
              [](const Box& a, const Box& b) { return a.cx != b.cx ? a.cx < b.cx : a.cy < b.cy; });
    auto meet = [](const Box& a, const Box& b) {
        return a.min[0] <= b.max[0] && b.min[0] <= a.max[0] && a.min[1] <= b.max[1] && b.min[1] <= a.max[1] &&
               a.min[2] <= b.max[2] && b.min[2] <= a.max[2];
    };
    auto cellAt = [&boxes](int64_t cx, int64_t cy) {
        const auto first = std::lower_bound(boxes.begin(), boxes.end(), std::make_pair(cx, cy),
                                            [](const Box& b, const std::pair<int64_t, int64_t>& key) {
                                                return b.cx != key.first ? b.cx < key.first : b.cy < key.second;
                                            });
        auto last = first;
        while (last != boxes.end() && last->cx == cx && last->cy == cy) ++last;
        return std::make_pair(first, last);
    };
    // Each pair once: within a cell, and with the four neighbours ahead.
    static const int64_t kAhead[4][2] = {{0, 1}, {1, -1}, {1, 0}, {1, 1}};
    size_t budget = 8 * boxes.size();
    for (auto begin = boxes.begin(); begin != boxes.end();) {
        const auto end = cellAt(begin->cx, begin->cy).second;
        for (auto a = begin; a != end; ++a) {
            for (auto b = a + 1; b != end; ++b) {
                if (budget-- == 0 || meet(*a, *b)) return false;
            }
        }
        for (const auto& step : kAhead) {
            const auto [first, last] = cellAt(begin->cx + step[0], begin->cy + step[1]);
            for (auto a = begin; a != end; ++a) {
                for (auto b = first; b != last; ++b) {
                    if (budget-- == 0 || meet(*a, *b)) return false;
                }
            }
        }
        begin = end;
    }
    return true;
}

// Softens a contact so that it undoes its overlap no faster than
// `maxSpeed`. ERP and CFM scaled down together keep the spring
// (ERP / (step CFM)) that holds a resting load at the same depth, so a heavy
// body or a soft contact does not sink through; only the push-out is slower.
// `cfm` is the contact's own: the world's, or 0 for a rigid one.
void LimitCorrection(dContact& contact, dReal erp, dReal cfm, dReal step, dReal maxSpeed) {
    const dReal pushOut = erp * contact.geom.depth / step;
    if (!(pushOut > maxSpeed)) return;
    const dReal scale = maxSpeed / pushOut;
    contact.surface.mode |= dContactSoftERP | dContactSoftCFM;
    contact.surface.soft_erp = erp * scale;
    contact.surface.soft_cfm = cfm * scale;
}

bool IsUnit(float value) { return value >= 0.0f && value <= float(kMaxFraction); }  // false for NaN

bool IsCollisionSpace(CollisionSpace space) {
    return space == CollisionSpace::kSweepAndPrune || space == CollisionSpace::kHash ||
           space == CollisionSpace::kQuadtree;
}

constexpr QuadtreeSquare kDefaultSquare = {{0.0, 0.0}, kQuadtreeHalfExtent};

bool SameSquare(const QuadtreeSquare& a, const QuadtreeSquare& b) {
    return a.centre[0] == b.centre[0] && a.centre[1] == b.centre[1] && a.halfExtent == b.halfExtent;
}

// Whether an axis-aligned box (ODE's minx, maxx, miny, maxy, ...) lies
// within the square in x and y; false for NaN.
bool InSquare(const dReal aabb[6], const QuadtreeSquare& square) {
    const double h = square.halfExtent;
    return aabb[0] >= square.centre[0] - h && aabb[1] <= square.centre[0] + h && aabb[2] >= square.centre[1] - h &&
           aabb[3] <= square.centre[1] + h;
}

dSpaceID MakeSpace(CollisionSpace space, const QuadtreeSquare& square) {
    switch (space) {
        case CollisionSpace::kHash:
            return dHashSpaceCreate(nullptr);
        case CollisionSpace::kQuadtree: {
            // Half extents; the tree divides x and y only, so z spans the world.
            const dVector3 centre = {square.centre[0], square.centre[1], 0.0, 0.0};
            const dVector3 extents = {square.halfExtent, square.halfExtent, kWorldExtent, 0.0};
            return dQuadTreeSpaceCreate(nullptr, centre, extents, kQuadtreeDepth);
        }
        case CollisionSpace::kSweepAndPrune:
            break;
    }
    return dSweepAndPruneSpaceCreate(nullptr, dSAP_AXES_XYZ);
}

}  // namespace

// The default square when every body's shape lies in it; otherwise one
// centred on the shapes' bounds, reaching as far again beyond them.
QuadtreeSquare WorldService::FitQuadtreeSquare() const {
    double low[2] = {INFINITY, INFINITY};
    double high[2] = {-INFINITY, -INFINITY};
    bool inside = true;
    for (const BodyRecord& record : m_Bodies) {
        if (record.geom == nullptr || !AllFinite(dBodyGetPosition(record.body), 3)) continue;
        dReal aabb[6];
        dGeomGetAABB(record.geom, aabb);
        inside = inside && InSquare(aabb, kDefaultSquare);
        for (int axis = 0; axis < 2; ++axis) {
            low[axis] = std::fmin(low[axis], aabb[2 * axis]);
            high[axis] = std::fmax(high[axis], aabb[2 * axis + 1]);
        }
    }
    if (inside) return kDefaultSquare;
    const double side = std::fmax(high[0] - low[0], high[1] - low[1]);
    return QuadtreeSquare{{(low[0] + high[0]) / 2, (low[1] + high[1]) / 2}, std::fmax(side, kQuadtreeHalfExtent)};
}

WorldService::WorldService() : WorldService(kDefaultCollisionSpace) {}

WorldService::WorldService(CollisionSpace space)
    : m_SpaceKind(IsCollisionSpace(space) ? space : kDefaultCollisionSpace),
      m_Square(kDefaultSquare),
      m_QuadtreeExitTaken(false),
      m_ContactJointsPerBody(kDefaultContactJointsPerBody),
      m_ContactLimitReached(false),
      m_PassLimited(false),
      m_LastContacts{0, 0, 0, false},
      m_Ignored{0, {}},
      m_MissingElementNoted(false),
      m_Ground(nullptr),
      m_Gravity{0.0f, 0.0f, -9.81f},
      m_StepSize(kDefaultStepSize),
      m_Iterations(20),
      m_Erp(0.2f),
      m_Cfm(1e-5f),
      m_LinearDamping(0.0),
      m_AngularDamping(0.0),
      m_MaxCorrectingSpeed(kMaxCorrectingSpeed),
      m_AutoDisable(),
      m_Time(0.0),
      m_LastStepTaken(true),
      m_NextHandle(1) {
    dInitODE2(0);
    // The quick step reorders its constraints at random: a fixed seed makes
    // a fresh service replay a scene the same way every time.
    dRandSetSeed(0);
    m_World = dWorldCreate();
    m_Space = MakeSpace(m_SpaceKind, m_Square);
    m_Contacts = dJointGroupCreate(0);
    dWorldSetGravity(m_World, m_Gravity.x, m_Gravity.y, m_Gravity.z);
    dWorldSetQuickStepNumIterations(m_World, m_Iterations);
    dWorldSetERP(m_World, m_Erp);
    dWorldSetCFM(m_World, m_Cfm);
    dWorldSetContactMaxCorrectingVel(m_World, kMaxCorrectingSpeed);
    // Damping then acts at every speed, as its setting promises.
    dWorldSetLinearDampingThreshold(m_World, 0.0);
    dWorldSetAngularDampingThreshold(m_World, 0.0);
    dWorldSetLinearDamping(m_World, m_LinearDamping);
    dWorldSetAngularDamping(m_World, m_AngularDamping);
    SetAutoDisable(m_AutoDisable);
    SetGround(true);
}

WorldService::~WorldService() {
    for (BodyRecord& record : m_Bodies) {
        if (record.owner != nullptr) record.owner->DetachFromService();
    }
    m_Bodies.clear();
    dJointGroupDestroy(m_Contacts);
    dSpaceDestroy(m_Space);  // with the shapes still in it
    dWorldDestroy(m_World);  // with the bodies still in it
    dCloseODE();
}

void WorldService::Ignore(ServiceSetting setting, double value) {
    m_Ignored.mask |= 1u << static_cast<int>(setting);
    m_Ignored.value[static_cast<int>(setting)] = value;
}

OverlapReport WorldService::FindOverlaps(size_t most, double minDepth) {
    // The handles by body are sorted out only when a first overlap is
    // recorded: a scene that starts apart pays nothing for them.
    struct Pass {
        const std::vector<BodyRecord>* bodies;
        std::vector<std::pair<dBodyID, int32_t>> handles;  // by body; the first registered of a body first
        size_t most;
        double minDepth;
        OverlapReport report;
        int32_t HandleOf(dBodyID body) {
            if (body == nullptr) return 0;
            if (handles.empty()) {
                handles.reserve(bodies->size());
                for (const BodyRecord& record : *bodies) handles.emplace_back(record.body, record.handle);
                std::stable_sort(handles.begin(), handles.end(),
                                 [](const auto& a, const auto& b) { return std::less<dBodyID>()(a.first, b.first); });
            }
            const auto at = std::lower_bound(handles.begin(), handles.end(), body, [](const auto& entry, dBodyID key) {
                return std::less<dBodyID>()(entry.first, key);
            });
            return at != handles.end() && at->first == body ? at->second : 0;
        }
    } pass{&m_Bodies, {}, most, minDepth, {{}, 0, 0}};
    // Sweep and prune is the only space that hands out its shapes by
    // number in constant time.
    if (m_SpaceKind == CollisionSpace::kSweepAndPrune && ApartForCertain(m_Space, minDepth)) return pass.report;
    dSpaceCollide(m_Space, &pass, [](void* data, dGeomID a, dGeomID b) {
        Pass& p = *static_cast<Pass*>(data);
        const dBodyID b1 = dGeomGetBody(a);
        const dBodyID b2 = dGeomGetBody(b);
        if (b1 == nullptr && b2 == nullptr) return;
        dContactGeom contacts[kMaxContactsPerPair];
        const int count = dCollide(a, b, kMaxContactsPerPair, contacts, sizeof(dContactGeom));
        double depth = 0.0;
        for (int i = 0; i < count; ++i) depth = contacts[i].depth > depth ? contacts[i].depth : depth;
        if (depth <= p.minDepth) return;
        ++p.report.total;
        if (b1 == nullptr || b2 == nullptr) ++p.report.withGround;
        if (p.report.overlaps.size() == p.most) return;
        const int32_t h1 = p.HandleOf(b1);
        const int32_t h2 = p.HandleOf(b2);
        // The ground, if one of the two, second; bodies in handle order.
        p.report.overlaps.push_back(h1 == 0 || (h2 != 0 && h2 < h1) ? StartingOverlap{h2, h1, depth}
                                                                    : StartingOverlap{h1, h2, depth});
    });
    return pass.report;
}

bool WorldService::TakeMissingElementNote() {
    const bool noted = m_MissingElementNoted;
    m_MissingElementNoted = false;
    return noted;
}

IgnoredSettings WorldService::TakeIgnoredSettings() {
    const IgnoredSettings taken = m_Ignored;
    m_Ignored.mask = 0;
    return taken;
}

const char* SettingName(ServiceSetting setting) {
    switch (setting) {
        case ServiceSetting::kGravity:
            return "gravity";
        case ServiceSetting::kStepSize:
            return "step size";
        case ServiceSetting::kIterations:
            return "solver iterations";
        case ServiceSetting::kErp:
            return "error reduction (ERP)";
        case ServiceSetting::kCfm:
            return "constraint force mixing (CFM)";
        case ServiceSetting::kLinearDamping:
            return "linear damping";
        case ServiceSetting::kAngularDamping:
            return "angular damping";
        case ServiceSetting::kCount:
            break;
    }
    return "?";
}

const char* SettingRange(ServiceSetting setting) {
    switch (setting) {
        case ServiceSetting::kGravity:
            return "finite in every component";
        case ServiceSetting::kStepSize:
            return "in (0, 1] s";
        case ServiceSetting::kIterations:
            return "from 1 to 1000";
        case ServiceSetting::kErp:
            return "in [0, 1]";
        case ServiceSetting::kCfm:
            return "0 or more and finite";
        case ServiceSetting::kLinearDamping:
            return "in [0, 1]";
        case ServiceSetting::kAngularDamping:
            return "in [0, 1]";
        case ServiceSetting::kCount:
            break;
    }
    return "?";
}

void WorldService::SetServiceFloatA(float value) {
    if (!(value > 0.0f && value <= float(kMaxStepSize))) return Ignore(ServiceSetting::kStepSize, value);
    m_StepSize = value;
}

void WorldService::SetServiceVector(Vector value) {
    if (!std::isfinite(value.x)) return Ignore(ServiceSetting::kGravity, value.x);
    if (!std::isfinite(value.y)) return Ignore(ServiceSetting::kGravity, value.y);
    if (!std::isfinite(value.z)) return Ignore(ServiceSetting::kGravity, value.z);
    m_Gravity = value;
    dWorldSetGravity(m_World, value.x, value.y, value.z);
}

void WorldService::SetServiceInteger(int32_t value) {
    if (value < 1 || value > kMaxIterations) return Ignore(ServiceSetting::kIterations, value);
    m_Iterations = value;
    dWorldSetQuickStepNumIterations(m_World, value);
}

void WorldService::SetServiceFloatB(float value) {
    if (!IsUnit(value)) return Ignore(ServiceSetting::kErp, value);
    m_Erp = value;
    dWorldSetERP(m_World, value);
}

void WorldService::SetServiceFloatC(float value) {
    if (!(value >= 0.0f) || std::isinf(value)) return Ignore(ServiceSetting::kCfm, value);
    m_Cfm = value;
    dWorldSetCFM(m_World, value);
}

void WorldService::SetServiceFloatD(float value) {
    if (!IsUnit(value)) return Ignore(ServiceSetting::kLinearDamping, value);
    m_LinearDamping = value;
    dWorldSetLinearDamping(m_World, value);
    ApplyDampingToBodies();
}

void WorldService::SetServiceFloatE(float value) {
    if (!IsUnit(value)) return Ignore(ServiceSetting::kAngularDamping, value);
    m_AngularDamping = value;
    dWorldSetAngularDamping(m_World, value);
    ApplyDampingToBodies();
}

// ODE copies the world's damping into a body when it makes the body, and
// never again: bodies that already exist must be told.
void WorldService::ApplyDampingToBodies() {
    for (const BodyRecord& record : m_Bodies) dBodySetDampingDefaults(record.body);
}

float WorldService::QueryObjectFloatA(int32_t handle) {
    const BodyRecord* record = Find(handle);
    if (record == nullptr) return 0.0f;
    dMass mass;
    dBodyGetMass(record->body, &mass);
    return ToFloat(mass.mass);
}

float WorldService::QueryObjectFloatB(int32_t handle) {
    const BodyRecord* record = Find(handle);
    if (record == nullptr) return 0.0f;
    dMass mass;
    dBodyGetMass(record->body, &mass);
    const dReal* v = dBodyGetLinearVel(record->body);
    const dReal* w = dBodyGetAngularVel(record->body);
    const dReal* r = dBodyGetRotation(record->body);  // rows of 4; world = R body
    // w.(R I R^T w) = (R^T w).I (R^T w): the spin in body axes against the
    // body-frame inertia that ODE keeps.
    double wb[3];
    for (int j = 0; j < 3; ++j) wb[j] = r[0 * 4 + j] * w[0] + r[1 * 4 + j] * w[1] + r[2 * 4 + j] * w[2];
    double rotational = 0.0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) rotational += wb[i] * mass.I[i * 4 + j] * wb[j];
    }
    const double linear = mass.mass * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return ToFloat(0.5 * linear + 0.5 * rotational);
}

float WorldService::QueryObjectFloatC(int32_t handle) {
    const BodyRecord* record = Find(handle);
    if (record == nullptr) return 0.0f;
    return ToFloat(dBodyGetPosition(record->body)[2]);
}

int32_t WorldService::QueryServiceCount() { return static_cast<int32_t>(m_Bodies.size()); }

const std::vector<BodyFault>& WorldService::Step() {
    m_NewFaults.clear();
    CheckBodies();
    m_LastContacts = ContactReport{0, ContactJointLimit(), 0, false};
    m_PassLimited = false;
    dSpaceCollide(m_Space, this, &WorldService::NearCallback);
    m_LastContacts.firstLimited = m_PassLimited && !m_ContactLimitReached;
    m_ContactLimitReached = m_ContactLimitReached || m_PassLimited;
    m_LastStepTaken = dWorldQuickStep(m_World, m_StepSize) != 0;
    dJointGroupEmpty(m_Contacts);
    if (m_LastStepTaken) m_Time += m_StepSize;
    return m_NewFaults;
}

bool WorldService::LastStepTaken() const { return m_LastStepTaken; }

// Most bodies are healthy: their test is one branch-free pass over the six
// vectors (a NaN or an infinity fails each comparison), and only a body that
// fails it is looked at again, by RestoreBody. The walk goes from the last
// body to the first: a frame's channels have just pushed and read the bodies
// in the order they were made, so the last are the ones still in the caches.
// A sleeping body is woken (or a stopped one's pushes dropped) first, in the
// same pass.
void WorldService::CheckBodies() {
    if (m_Bodies.empty()) return;
    const VectorPlaces places = VectorPlaces::In(m_Bodies[0].body);
    for (size_t i = m_Bodies.size(); i-- > 0;) {
        BodyRecord& record = m_Bodies[i];
        const dBodyID body = record.body;
        WakeBodyIfPushed(body, record.faulted);
        const dReal* p = places.Of(body, places.position);
        const dReal* q = places.Of(body, places.quaternion);
        const dReal* v = places.Of(body, places.linearVelocity);
        const dReal* w = places.Of(body, places.angularVelocity);
        const dReal* f = places.Of(body, places.force);
        const dReal* t = places.Of(body, places.torque);
        // Every test taken, without a branch between them.
        bool healthy = NoneBeyond<3>(p, kWorldExtent);
        healthy &= NoneBeyond<4>(q, DBL_MAX);
        healthy &= NoneBeyond<3>(v, kMaxSpeed);
        healthy &= NoneBeyond<3>(w, kMaxSpeed);
        healthy &= NoneBeyond<3>(f, kMaxLoad);
        healthy &= NoneBeyond<3>(t, kMaxLoad);
        if (healthy) {
            // A body's vectors never overlap its record: copied in place,
            // not by a call to memmove.
            std::memcpy(record.goodPosition, p, sizeof record.goodPosition);
            std::memcpy(record.goodOrientation, q, sizeof record.goodOrientation);
        } else {
            RestoreBody(record);
        }
    }
    // Reported in the order the bodies were made, as they are registered.
    std::reverse(m_NewFaults.begin(), m_NewFaults.end());
}

void WorldService::RestoreBody(BodyRecord& record) {
    const dBodyID body = record.body;
    const dReal* p = dBodyGetPosition(body);
    const dReal* q = dBodyGetQuaternion(body);
    const bool finite = AllFinite(p, 3) && AllFinite(q, 4) && AllFinite(dBodyGetLinearVel(body), 3) &&
                        AllFinite(dBodyGetAngularVel(body), 3) && AllFinite(dBodyGetForce(body), 3) &&
                        AllFinite(dBodyGetTorque(body), 3);
    if (!AllWithin(p, 3, kWorldExtent)) {
        dBodySetPosition(body, record.goodPosition[0], record.goodPosition[1], record.goodPosition[2]);
    }
    if (!AllFinite(q, 4)) dBodySetQuaternion(body, record.goodOrientation);
    dBodySetLinearVel(body, 0.0, 0.0, 0.0);
    dBodySetAngularVel(body, 0.0, 0.0, 0.0);
    dBodySetForce(body, 0.0, 0.0, 0.0);
    dBodySetTorque(body, 0.0, 0.0, 0.0);
    dBodyDisable(body);
    if (record.faulted) return;
    record.faulted = true;
    const char* name = record.owner != nullptr ? corvane::ChannelName(*record.owner) : nullptr;
    m_NewFaults.push_back(BodyFault{record.handle, name != nullptr ? name : "", m_Time,
                                    finite ? BodyFaultKind::kOutOfRange : BodyFaultKind::kNotFinite});
}

void WorldService::NearCallback(void* data, dGeomID a, dGeomID b) { static_cast<WorldService*>(data)->Collide(a, b); }

void WorldService::Collide(dGeomID a, dGeomID b) {
    const dBodyID b1 = dGeomGetBody(a);
    const dBodyID b2 = dGeomGetBody(b);
    if (b1 == nullptr && b2 == nullptr) return;
    if (b1 != nullptr && b2 != nullptr && dAreConnectedExcluding(b1, b2, dJointTypeContact)) return;
    ContactReport& report = m_LastContacts;
    const int32_t room = report.limit - report.joints;
    if (room <= 0) {
        ++report.skippedPairs;
        m_PassLimited = true;
        return;
    }
    const int wanted = room < kMaxContactsPerPair ? static_cast<int>(room) : kMaxContactsPerPair;
    dContact contacts[kMaxContactsPerPair] = {};
    const int count = dCollide(a, b, wanted, &contacts[0].geom, sizeof(dContact));
    if (count <= 0) return;
    // A pair that filled the last of the room may have had more contacts.
    if (wanted < kMaxContactsPerPair && count == wanted) m_PassLimited = true;
    report.joints += count;
    const dReal mu = ContactFriction(a, b);
    const Bounce bounce = ContactBounce(a, b);
    for (int i = 0; i < count; ++i) {
        // Approx1: the friction limit is mu times the normal force, i.e. a
        // Coulomb coefficient, not a force.
        contacts[i].surface.mode = dContactApprox1;
        contacts[i].surface.mu = mu;
        if (bounce.restitution > 0.0 && ApproachSpeed(b1, b2, contacts[i].geom) > bounce.speed) {
            // A bouncing contact is rigid: with the world's CFM it would
            // give way in proportion to the impulse, and so keep less of the
            // bounce the heavier the body (a 100 kg ball lost two thirds of
            // its rebound height at a 1/60 s step). Resting and slow contacts
            // keep the world's CFM.
            contacts[i].surface.mode |= dContactBounce | dContactSoftCFM;
            contacts[i].surface.bounce = bounce.restitution;
            contacts[i].surface.bounce_vel = bounce.speed;
            contacts[i].surface.soft_cfm = 0.0;
        }
        const bool rigid = (contacts[i].surface.mode & dContactSoftCFM) != 0;
        LimitCorrection(contacts[i], m_Erp, rigid ? 0.0 : m_Cfm, m_StepSize, m_MaxCorrectingSpeed);
        const dJointID joint = dJointCreateContact(m_World, m_Contacts, &contacts[i]);
        dJointAttach(joint, b1, b2);
    }
}

double WorldService::Time() const { return m_Time; }
Vector WorldService::Gravity() const { return m_Gravity; }
double WorldService::StepSize() const { return m_StepSize; }
int32_t WorldService::Iterations() const { return m_Iterations; }
double WorldService::Erp() const { return m_Erp; }
double WorldService::Cfm() const { return m_Cfm; }
double WorldService::LinearDamping() const { return m_LinearDamping; }
double WorldService::AngularDamping() const { return m_AngularDamping; }

bool WorldService::SetMaxCorrectingSpeed(double speed) {
    if (!(speed > 0.0) || !std::isfinite(speed)) return false;
    m_MaxCorrectingSpeed = speed;
    dWorldSetContactMaxCorrectingVel(m_World, speed);
    return true;
}

double WorldService::MaxCorrectingSpeed() const { return m_MaxCorrectingSpeed; }

bool IsValidAutoDisable(const AutoDisable& s) {
    const auto usable = [](double v) { return v >= 0.0 && std::isfinite(v); };  // false for NaN
    return usable(s.linearSpeed) && usable(s.angularSpeed) && usable(s.time) && s.steps >= 0 &&
           s.steps <= kMaxAutoDisableSteps;
}

bool WorldService::SetAutoDisable(const AutoDisable& settings) {
    if (!IsValidAutoDisable(settings)) return false;
    m_AutoDisable = settings;
    dWorldSetAutoDisableFlag(m_World, settings.on ? 1 : 0);
    dWorldSetAutoDisableLinearThreshold(m_World, settings.linearSpeed);
    dWorldSetAutoDisableAngularThreshold(m_World, settings.angularSpeed);
    dWorldSetAutoDisableSteps(m_World, settings.steps);
    dWorldSetAutoDisableTime(m_World, settings.time);
    ApplyAutoDisableToBodies();
    return true;
}

const AutoDisable& WorldService::GetAutoDisable() const { return m_AutoDisable; }

bool WorldService::IsDisabled(int32_t handle) const {
    const BodyRecord* record = Find(handle);
    return record != nullptr && !dBodyIsEnabled(record->body);
}

// ODE copies the world's auto-disable settings into a body when it makes
// the body. Setting them again enables a sleeping body when they turn
// sleep off (dBodySetAutoDisableFlag(b, 0) does), but must not enable one
// stopped for a fault.
void WorldService::ApplyAutoDisableToBodies() {
    for (const BodyRecord& record : m_Bodies) {
        dBodySetAutoDisableDefaults(record.body);
        if (record.faulted) dBodyDisable(record.body);
    }
}

void WorldService::SetGround(bool on) {
    if (on == (m_Ground != nullptr)) return;
    if (on) {
        m_Ground = dCreatePlane(m_Space, 0.0, 0.0, 1.0, 0.0);
    } else {
        dGeomDestroy(m_Ground);
        m_Ground = nullptr;
    }
}

bool WorldService::Ground() const { return m_Ground != nullptr; }

bool WorldService::SetCollisionSpace(CollisionSpace space) {
    if (!IsCollisionSpace(space)) return false;
    const QuadtreeSquare square = space == CollisionSpace::kQuadtree ? FitQuadtreeSquare() : m_Square;
    if (space == m_SpaceKind && (space != CollisionSpace::kQuadtree || SameSquare(square, m_Square))) return true;
    // ODE's quadtree cannot list its shapes (dSpaceGetGeom aborts), so the
    // service moves the shapes it knows; others only out of a space that
    // can list them.
    std::vector<dGeomID> shapes;
    shapes.reserve(m_Bodies.size() + 1);
    if (m_Ground != nullptr) shapes.push_back(m_Ground);
    for (const BodyRecord& record : m_Bodies) {
        if (record.geom != nullptr && dGeomGetSpace(record.geom) == m_Space) shapes.push_back(record.geom);
    }
    const int others = dSpaceGetNumGeoms(m_Space) - static_cast<int>(shapes.size());
    // A quadtree asked for again keeps its square then.
    if (others > 0 && m_SpaceKind == CollisionSpace::kQuadtree) return space == m_SpaceKind;
    const dSpaceID next = MakeSpace(space, square);
    const auto move = [this, next](dGeomID geom) {
        dSpaceRemove(m_Space, geom);
        dSpaceAdd(next, geom);
        // A plain space collides only the shapes marked moved at the front
        // of its list, and dSpaceAdd does not mark a shape that another
        // space had already cleaned: without this, the shapes behind it
        // would keep stale bounds (and ODE asserts on them).
        dGeomMoved(geom);
    };
    for (dGeomID geom : shapes) move(geom);
    // Always the first: each removal renumbers the rest.
    while (dSpaceGetNumGeoms(m_Space) > 0) move(dSpaceGetGeom(m_Space, 0));
    dSpaceDestroy(m_Space);
    m_Space = next;
    m_SpaceKind = space;
    m_Square = square;
    return true;
}

CollisionSpace WorldService::GetCollisionSpace() const { return m_SpaceKind; }
QuadtreeSquare WorldService::GetQuadtreeSquare() const { return m_Square; }

bool WorldService::TakeQuadtreeExit(QuadtreeExit* exit) {
    if (m_SpaceKind != CollisionSpace::kQuadtree || m_QuadtreeExitTaken) return false;
    for (const BodyRecord& record : m_Bodies) {
        if (record.geom == nullptr || !AllFinite(dBodyGetPosition(record.body), 3)) continue;
        dReal aabb[6];
        dGeomGetAABB(record.geom, aabb);
        if (InSquare(aabb, m_Square)) continue;
        m_QuadtreeExitTaken = true;
        const char* name = record.owner != nullptr ? corvane::ChannelName(*record.owner) : nullptr;
        if (exit != nullptr) *exit = QuadtreeExit{record.handle, name != nullptr ? name : "", m_Time, m_Square};
        return true;
    }
    return false;
}

void WorldService::SetContactJointsPerBody(int32_t joints) {
    if (joints < 1 || joints > kMaxContactJointsPerBody) return;
    m_ContactJointsPerBody = joints;
}

int32_t WorldService::ContactJointsPerBody() const { return m_ContactJointsPerBody; }

int32_t WorldService::ContactJointLimit() const {
    const int64_t limit = static_cast<int64_t>(m_ContactJointsPerBody) * static_cast<int64_t>(m_Bodies.size());
    if (limit < kMinContactJoints) return kMinContactJoints;
    if (limit > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(limit);
}

const ContactReport& WorldService::LastContacts() const { return m_LastContacts; }
bool WorldService::ContactLimitReached() const { return m_ContactLimitReached; }
dWorldID WorldService::World() const { return m_World; }
dSpaceID WorldService::Space() const { return m_Space; }

int32_t WorldService::RegisterBody(dBodyID body, dGeomID geom, BodyChannel* owner) {
    const int32_t handle = m_NextHandle;
    if (handle == 0 || body == nullptr) return 0;
    m_NextHandle = handle == std::numeric_limits<int32_t>::max() ? 0 : handle + 1;
    BodyRecord record{handle, body, geom, owner, false, {}, {}};
    const dReal* p = dBodyGetPosition(body);
    const dReal* q = dBodyGetQuaternion(body);
    std::copy(p, p + 3, record.goodPosition);
    std::copy(q, q + 4, record.goodOrientation);
    dBodySetDampingDefaults(body);
    dBodySetAutoDisableDefaults(body);
    m_Bodies.push_back(record);
    return handle;
}

void WorldService::ReserveBodies(size_t count) { m_Bodies.reserve(m_Bodies.size() + count); }

bool WorldService::UnregisterBody(int32_t handle) {
    const BodyRecord* record = Find(handle);
    if (record == nullptr) return false;
    m_Bodies.erase(m_Bodies.begin() + (record - m_Bodies.data()));
    return true;
}

dBodyID WorldService::FindBody(int32_t handle) const {
    const BodyRecord* record = Find(handle);
    return record != nullptr ? record->body : nullptr;
}

bool WorldService::HasFaulted(int32_t handle) const {
    const BodyRecord* record = Find(handle);
    return record != nullptr && record->faulted;
}

const WorldService::BodyRecord* WorldService::Find(int32_t handle) const {
    const auto it = std::lower_bound(m_Bodies.begin(), m_Bodies.end(), handle,
                                     [](const BodyRecord& record, int32_t h) { return record.handle < h; });
    if (it == m_Bodies.end() || it->handle != handle) return nullptr;
    return &*it;
}

WorldService::BodyRecord* WorldService::Find(int32_t handle) {
    return const_cast<BodyRecord*>(static_cast<const WorldService*>(this)->Find(handle));
}

}  // namespace companions
