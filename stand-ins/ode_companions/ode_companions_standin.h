// Stand-ins for the companion ODE plug-ins: the shared simulation service
// over a real ODE world, and the body, vector and object channel types.
#ifndef ODE_COMPANIONS_STANDIN_H
#define ODE_COMPANIONS_STANDIN_H

#include <ode/ode.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "corvane.h"
#include "ode_companions.h"

#if defined(BUILDING_ODE_COMPANIONS)
#define ODE_COMPANIONS_API PLUGIN_EXPORT
#else
#define ODE_COMPANIONS_API PLUGIN_IMPORT
#endif

static_assert(sizeof(dReal) == sizeof(double), "the companions share bodies with the channels: ODE must be double");

namespace corvane {
class Host;
}

namespace companions {

class BodyChannel;

// Limits that keep ODE's arithmetic finite. A body past any of them is
// treated like a body whose state is not finite (see WorldService::Step):
// ODE's hash space asserts on coordinates near 1e9 m, and a torque near
// 1e300 N·m makes its quaternion update assert.
constexpr double kWorldExtent = 1e6;  // m, each position coordinate
constexpr double kMaxSpeed = 1e8;     // m/s and rad/s, each velocity component
constexpr double kMaxLoad = 1e30;     // N and N·m, each force and torque component
// Accepted sizes and masses of a body description.
constexpr double kMinSize = 1e-4;  // m
constexpr double kMaxSize = 1e4;   // m
constexpr double kMinMass = 1e-6;  // kg
constexpr double kMaxMass = 1e9;   // kg
// Fastest a contact pushes its two shapes apart to undo an overlap (m/s,
// along its normal), unless set otherwise (SetMaxCorrectingSpeed). A
// contact is found after the shapes met, up to one step's travel inside;
// pushed out faster, they would keep that speed when the contact ends, and
// an inelastic collision would bounce.
constexpr double kMaxCorrectingSpeed = 0.01;

// When ODE puts a body to sleep (disables it until something touches it or
// a command pushes it): once its linear and angular speeds have stayed
// below their thresholds for `steps` steps and `time` seconds of simulated
// time, both counted from the last step it was faster. Off by default. The
// thresholds lie above the solver's own jitter: boxes resting on each
// other's edges keep moving at up to 0.05 to 0.1 m/s from step to step, and
// at ODE's 0.01 a pile of them never sleeps.
struct AutoDisable {
    bool on = false;
    double linearSpeed = 0.1;   // m/s, >= 0
    double angularSpeed = 0.2;  // rad/s, >= 0
    int32_t steps = 10;         // >= 0
    double time = 0.0;          // s, >= 0
};
// True when every value is finite and within the ranges above (steps at
// most kMaxAutoDisableSteps).
constexpr int32_t kMaxAutoDisableSteps = 1000000;
ODE_COMPANIONS_API bool IsValidAutoDisable(const AutoDisable& settings);
// The ranges of the world's settings that the service accepts (the scene
// reader checks a scene's world against the same ones): the step size in
// (0, kMaxStepSize], iterations in [1, kMaxIterations], ERP and damping in
// [0, kMaxFraction], CFM 0 or more.
constexpr double kMaxStepSize = 1;  // s
constexpr int32_t kMaxIterations = 1000;
constexpr double kMaxFraction = 1;

// Why WorldService::Step took a body out of the simulation.
enum class BodyFaultKind : int32_t {
    kNotFinite = 0,   // a position, orientation, velocity, force or torque value is NaN or infinite
    kOutOfRange = 1,  // finite, but beyond kWorldExtent, kMaxSpeed or kMaxLoad
};

// One body found faulty for the first time by a step.
struct BodyFault {
    int32_t handle;
    std::string name;  // the body channel's name when found; empty without a channel
    double time;       // simulated time (s) at the start of the step that found it
    BodyFaultKind kind;
};

// ODE's collision spaces that the service can collide its shapes in.
enum class CollisionSpace : int32_t {
    // Sweep and prune: sorts the shapes' bounds along x and tests the
    // overlapping ones on y and z; allocates nothing per pass once grown.
    // The fastest of the three for scattered, resting and stacked bodies
    // at every size measured (docs/performance.md).
    kSweepAndPrune = 0,
    // Multi-resolution hash grid (cells 1/8 m to 1024 m). It allocates its
    // cell records on every pass, so its time also depends on the state of
    // the heap.
    kHash = 1,
    // Quadtree over x and y of a square, kQuadtreeDepth levels deep: the
    // square kQuadtreeHalfExtent around the origin, unless the bodies do not
    // fit in it when the quadtree is chosen (SetCollisionSpace). Shapes that
    // leave the square are still collided, but against everything else,
    // which grows with the square of their number (TakeQuadtreeExit tells).
    kQuadtree = 2,
};
constexpr CollisionSpace kDefaultCollisionSpace = CollisionSpace::kSweepAndPrune;
constexpr double kQuadtreeHalfExtent = 1024.0;  // m, the default square's and the least
constexpr int kQuadtreeDepth = 8;               // leaf blocks 8 m across in the default square

// The square over x and y that a quadtree divides.
struct QuadtreeSquare {
    double centre[2];   // m, world x and y
    double halfExtent;  // m, each way from the centre
};

// The first body whose shape reached beyond the quadtree's square.
struct QuadtreeExit {
    int32_t handle;
    const char* name;  // the body channel's name, valid while the channel lives; "" without a channel
    double time;       // simulated time (s) when it was found
    QuadtreeSquare square;
};

// Contact joints one step may make: this many per registered body (and at
// least kMinContactJoints in all), unless set otherwise. ODE makes up to 8
// contacts for each touching pair, so n bodies piled at one point could
// make 4 n (n - 1) (800 boxes made 1.28 million joints and 1.5 GB in their
// first step); a box resting on the ground or on another box needs 4.
constexpr int32_t kDefaultContactJointsPerBody = 32;
constexpr int32_t kMaxContactJointsPerBody = 4096;
constexpr int32_t kMinContactJoints = 1024;

// What the contact pass of one step made.
struct ContactReport {
    int32_t joints;        // contact joints made
    int32_t limit;         // most joints that step could make
    int64_t skippedPairs;  // pairs the space offered after the limit was reached: not collided, no contact
    // True only for the first step in the service's life that left
    // contacts out for the limit: the one to warn about.
    bool firstLimited;
};

// The shared simulation service: one ODE world (z up), a collision space
// (sweep and prune unless chosen otherwise), an optional ground plane z = 0
// and the contact joints of one step, at most ContactJointLimit() of them.
// Registered with the host under GUID_OdeService by RegisterCompanions. It
// must outlive the host's channels; if it does not, its destructor first
// detaches every body channel from it.
//
// Settings (the OdeService setters) take a value only when it is usable and
// ignore it otherwise, so a bad command cannot break the world:
//   SetServiceVector   gravity (m/s², world), every component finite
//   SetServiceFloatA   step size (s), finite, in (0, 1]
//   SetServiceInteger  iterations of each quick step, in [1, kMaxIterations]
//   SetServiceFloatB   error reduction parameter (ERP), in [0, 1]
//   SetServiceFloatC   constraint force mixing (CFM), finite and >= 0
//   SetServiceFloatD   linear damping, in [0, 1]: the fraction of linear velocity removed per step,
//                      at every speed, from every body (existing ones included)
//   SetServiceFloatE   angular damping, in [0, 1], likewise
// Queries (handles from RegisterBody; any other handle answers 0):
//   QueryObjectFloatA  mass of the body (kg)
//   QueryObjectFloatB  kinetic energy (J): 1/2 m v·v + 1/2 ω·(I ω), I in world frame
//   QueryObjectFloatC  z of the body's position (m, world)
//   QueryServiceCount  number of registered bodies
// The setters and queries allocate nothing and throw nothing.
// The service's settings, in the order of their setters' commands (8 to 12,
// 14, 15), for the report of values it ignored.
enum class ServiceSetting : int32_t {
    kGravity,
    kStepSize,
    kIterations,
    kErp,
    kCfm,
    kLinearDamping,
    kAngularDamping,
    kCount
};
// "gravity", "step size", ...; and what the setter takes, to follow "must
// be" ("finite in every component", "in (0, 1] s", ...).
ODE_COMPANIONS_API const char* SettingName(ServiceSetting setting);
ODE_COMPANIONS_API const char* SettingRange(ServiceSetting setting);

// Settings ignored since the last TakeIgnoredSettings: a bit per setting
// (1 << ServiceSetting) and the last value ignored for each (for gravity,
// its first component that is not finite).
struct IgnoredSettings {
    uint32_t mask;
    double value[static_cast<int>(ServiceSetting::kCount)];
};

// Two shapes that overlap before any step: bodies by handle, 0 for the
// ground, and how deep they reach into each other (m).
struct StartingOverlap {
    int32_t first;
    int32_t second;
    double depth;
};
struct OverlapReport {
    std::vector<StartingOverlap> overlaps;  // the first ones found, at most the number asked for
    size_t total;                           // all pairs found
    size_t withGround;                      // of which with the ground
};

class ODE_COMPANIONS_API WorldService : public OdeService {
public:
    // Initialises ODE (reference-counted, paired with the destructor's close)
    // and makes the world with the default settings: gravity (0, 0, -9.81),
    // step 1/60 s, 20 iterations, ERP 0.2, CFM 1e-5, no damping, ground on.
    // Seeds ODE's random numbers (the quick step shuffles its constraints
    // with them), so a fresh service replays a scene the same way.
    WorldService();
    // The same, colliding in `space`.
    explicit WorldService(CollisionSpace space);
    virtual ~WorldService();
    WorldService(const WorldService&) = delete;
    WorldService& operator=(const WorldService&) = delete;

    void SetServiceFloatA(float value) override;
    void SetServiceVector(Vector value) override;
    void SetServiceInteger(int32_t value) override;
    void SetServiceFloatB(float value) override;
    void SetServiceFloatC(float value) override;
    void SetServiceFloatD(float value) override;
    void SetServiceFloatE(float value) override;
    float QueryObjectFloatA(int32_t handle) override;
    float QueryObjectFloatB(int32_t handle) override;
    float QueryObjectFloatC(int32_t handle) override;
    int32_t QueryServiceCount() override;

    // Advances the simulation by one step of StepSize() seconds:
    // 1. wakes each sleeping body that a command pushed since the last step
    //    (ODE's dBodyAddForce does not), so that it moves with this frame's
    //    forces and torques; a stopped body's are dropped instead. Then
    //    checks every body's position, orientation, velocities and force and
    //    torque accumulators; a body with a value that is not finite or past
    //    the limits above has its accumulators and velocities zeroed, its
    //    position and orientation put back to the last good ones where they
    //    are bad, and is disabled (ODE would assert in the collision pass or
    //    the step otherwise);
    // 2. collides: contacts between bodies and with the ground, with Coulomb
    //    friction (ODE's friction pyramid). The coefficient of a contact is
    //    read from each shape's element value at this moment: the geometric
    //    mean sqrt(mu1 * mu2) between two bodies, the body's own value
    //    against the ground. NaN or negative counts as 0, +inf as no slip.
    //    A contact bounces when its restitution is above 0 and the bodies
    //    approach each other along its normal faster than its bounce speed:
    //    they then part at restitution times the approach speed. Against the
    //    ground it has the body's own restitution and bounce speed; between
    //    two bodies those of the bouncier one (the larger restitution; of two
    //    equal ones, the larger bounce speed). Both come from the shape's
    //    element (ContactMaterial). Without a bounce a contact is perfectly
    //    inelastic: the approach speed along the normal is lost, and the
    //    overlap it was found with is undone no faster than
    //    MaxCorrectingSpeed() (ERP and CFM scaled down together, so the load
    //    a contact holds at a given depth stays the same). Once the
    //    step has made ContactJointLimit() contact joints the pairs still
    //    to come get none (LastContacts() counts them), so that a pile
    //    cannot take unbounded memory and time; which pairs miss out
    //    follows the space's order;
    // 3. runs a quick step (semi-implicit Euler: the velocities take this
    //    step's forces first, then the positions move with the new
    //    velocities, so a free fall from rest covers g h² n (n + 1) / 2 in n
    //    steps of h seconds) and empties the contact joints.
    // Answers the bodies found faulty for the first time in this step; each
    // body is reported once in the service's life, however often it goes bad
    // again. The list stays valid until the next Step.
    const std::vector<BodyFault>& Step();
    // False when the last Step could not be taken: ODE could not allocate
    // the quick step's memory, so no body moved and Time() did not advance.
    bool LastStepTaken() const;
    // Seconds simulated so far (the sum of the step sizes of the steps taken).
    double Time() const;

    Vector Gravity() const;
    double StepSize() const;  // s
    int32_t Iterations() const;
    double Erp() const;
    double Cfm() const;
    double LinearDamping() const;
    double AngularDamping() const;

    // The fastest a resting (not bouncing) contact undoes an overlap (m/s),
    // positive and finite; kMaxCorrectingSpeed at first. ODE's contact
    // maximum correcting velocity is set to it, and each contact that would
    // push out faster has its ERP and CFM scaled down together (Step). False,
    // and nothing changed, for another value.
    bool SetMaxCorrectingSpeed(double speed);
    double MaxCorrectingSpeed() const;
    // Puts bodies to sleep as `settings` say, every registered body and
    // every one registered later alike; a body stopped for a fault stays
    // stopped. Turning it off wakes the sleeping bodies. False, and nothing
    // changed, for settings IsValidAutoDisable refuses.
    bool SetAutoDisable(const AutoDisable& settings);
    const AutoDisable& GetAutoDisable() const;
    // Whether the body with that handle is asleep or stopped (ODE's
    // disabled flag); false for an unknown handle.
    bool IsDisabled(int32_t handle) const;

    // The plane z = 0, normal up, with which bodies collide.
    void SetGround(bool on);
    bool Ground() const;

    // Moves every shape into a new space of that kind (the ground first,
    // then the bodies' in the order of their handles, then any other shape
    // in Space()); Space() changes. True when done or already of that kind;
    // false, and nothing changed, for a value outside the enum or when
    // leaving a quadtree that holds shapes other than the ground's and the
    // registered bodies' (ODE cannot list a quadtree's shapes).
    // A quadtree takes its square from the registered bodies as they stand,
    // also when it is the space already: the default square when their
    // shapes lie inside it, otherwise a square centred on the shapes'
    // bounds in x and y that reaches as far again beyond them each way
    // (half extent the larger side of the bounds, at least
    // kQuadtreeHalfExtent). So choose it once the scene's bodies are made.
    // A quadtree that holds shapes it cannot list keeps its square.
    bool SetCollisionSpace(CollisionSpace space);
    CollisionSpace GetCollisionSpace() const;
    // The square of the quadtree the service last made (the default one
    // before any).
    QuadtreeSquare GetQuadtreeSquare() const;
    // True once in the service's life, in a quadtree: when a registered
    // body's shape reaches beyond the square, with the first such body by
    // handle. Looks at every body until then, so a host polls it after
    // each step. False in other spaces and after the one true.
    bool TakeQuadtreeExit(QuadtreeExit* exit);

    // Contact joints allowed per step for each registered body, in
    // [1, kMaxContactJointsPerBody]; other values are ignored.
    void SetContactJointsPerBody(int32_t joints);
    int32_t ContactJointsPerBody() const;
    // The limit the next step works to: ContactJointsPerBody() times the
    // number of bodies, at least kMinContactJoints, at most INT32_MAX.
    int32_t ContactJointLimit() const;
    // What the last step's contact pass made (all zero before the first).
    const ContactReport& LastContacts() const;
    // The settings ignored since the last call, then none.
    IgnoredSettings TakeIgnoredSettings();
    // Whether a body channel was asked for an element it does not have since
    // the last call (BodyChannel::TakeMissingElement then says which); lets
    // a host look at its bodies only when there is something to find.
    bool TakeMissingElementNote();
    // The shapes that overlap by more than `minDepth` (m) as they stand,
    // found by a collision pass that makes no joint and moves nothing.
    OverlapReport FindOverlaps(size_t most, double minDepth = 1e-4);
    // Whether any step has left contacts out for the limit.
    bool ContactLimitReached() const;

    dWorldID World() const;
    dSpaceID Space() const;

    // Registers a body (and its one collision shape, whose data pointer is
    // its OdeBodyElement or null) made in World() and Space(). Answers its
    // handle: 1 for the first, then increasing, never 0 and never reused;
    // 0 when handles are exhausted. `owner` (may be null) is told when the
    // service goes away and names the body in fault reports.
    int32_t RegisterBody(dBodyID body, dGeomID geom, BodyChannel* owner);
    // Room for `count` more bodies, so that registering a known number
    // copies no list.
    void ReserveBodies(size_t count);
    // Forgets the body; the caller destroys it. False for an unknown handle.
    bool UnregisterBody(int32_t handle);
    // The body with that handle, or null.
    dBodyID FindBody(int32_t handle) const;
    // Whether Step has ever found that body faulty.
    bool HasFaulted(int32_t handle) const;

private:
    friend class BodyChannel;  // notes an element asked for that it lacks
    // Notes a value the setter of `setting` did not take.
    void Ignore(ServiceSetting setting, double value);
    struct BodyRecord {
        int32_t handle;
        dBodyID body;
        dGeomID geom;
        BodyChannel* owner;
        bool faulted;
        dReal goodPosition[3];     // last position found healthy
        dReal goodOrientation[4];  // last orientation (w, x, y, z) found healthy
    };

    const BodyRecord* Find(int32_t handle) const;
    BodyRecord* Find(int32_t handle);
    // Tests every body before the step, after waking a sleeping body that
    // was pushed (or dropping the pushes on a stopped one).
    void CheckBodies();
    // Restores a body CheckBodies found faulty, stops it and reports it once.
    void RestoreBody(BodyRecord& record);
    void ApplyDampingToBodies();
    void ApplyAutoDisableToBodies();
    static void NearCallback(void* data, dGeomID a, dGeomID b);
    void Collide(dGeomID a, dGeomID b);

    QuadtreeSquare FitQuadtreeSquare() const;

    dWorldID m_World;
    dSpaceID m_Space;
    CollisionSpace m_SpaceKind;
    QuadtreeSquare m_Square;
    bool m_QuadtreeExitTaken;
    int32_t m_ContactJointsPerBody;
    bool m_ContactLimitReached;
    bool m_PassLimited;  // the running contact pass has left contacts out
    ContactReport m_LastContacts;
    IgnoredSettings m_Ignored;
    bool m_MissingElementNoted;
    dJointGroupID m_Contacts;
    dGeomID m_Ground;
    Vector m_Gravity;
    double m_StepSize;
    int32_t m_Iterations;
    double m_Erp;
    double m_Cfm;
    double m_LinearDamping;
    double m_AngularDamping;
    double m_MaxCorrectingSpeed;
    AutoDisable m_AutoDisable;
    double m_Time;
    bool m_LastStepTaken;
    int32_t m_NextHandle;
    std::vector<BodyRecord> m_Bodies;  // ordered by handle: handles only grow
    std::vector<BodyFault> m_NewFaults;
};

// The contact material of a shape beyond its friction, kept in the body
// channel's own bytes of its element (offset 0), so that the contact pass
// finds everything through the shape's data pointer. The friction
// coefficient is the element's m_ElementValue, which command channels may
// rewrite; these two only the body channel sets.
struct ContactMaterial {
    double restitution;  // in [0, 1]
    double bounceSpeed;  // m/s, >= 0
};
static_assert(sizeof(ContactMaterial) <= sizeof(OdeBodyElement::m_BodyChannelData), "fits the element's own bytes");

inline ContactMaterial MaterialOf(const OdeBodyElement& element) {
    ContactMaterial material;
    std::memcpy(&material, element.m_BodyChannelData, sizeof material);
    return material;
}

inline void SetMaterial(OdeBodyElement& element, const ContactMaterial& material) {
    std::memcpy(element.m_BodyChannelData, &material, sizeof material);
}

// Shape of a body's one collision shape.
enum class BodyShape : int32_t {
    kBox = 0,
    kSphere = 1,
};

// Bounce speed of a body description that names none (m/s).
constexpr double kDefaultBounceSpeed = 0.1;

// The length of a quaternion (w, x, y, z), without overflow or underflow
// for any finite components: (1e200, 1e200, 0, 0) is 1.41e200, not
// infinity. 0 only for (0, 0, 0, 0); not finite when a component is not.
// A body's orientation is its quaternion divided by this length.
inline double QuaternionLength(const double q[4]) {
    double largest = 0.0;
    for (int i = 0; i < 4; ++i) largest = std::fmax(largest, std::fabs(q[i]));
    if (largest == 0.0 || !std::isfinite(largest)) return largest;
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) sum += (q[i] / largest) * (q[i] / largest);
    return largest * std::sqrt(sum);
}

// Everything needed to make (and re-make, after loading) one body. Saved
// as it stands in the body channel's "BODY" block: 168 bytes, little-endian.
// A block of the first 152 bytes (written before the body had a restitution
// and a bounce speed) loads with their defaults.
struct ODE_COMPANIONS_API BodyDescription {
    BodyShape shape = BodyShape::kBox;
    int32_t reserved = 0;
    double size[3] = {1.0, 1.0, 1.0};              // box: edge lengths along body x, y, z; sphere: size[0] = radius (m)
    double mass = 1.0;                             // total mass (kg), spread evenly through the shape
    double position[3] = {0.0, 0.0, 0.0};          // centre (m, world)
    double orientation[4] = {1.0, 0.0, 0.0, 0.0};  // quaternion w, x, y, z; normalised when used
    double linearVelocity[3] = {0.0, 0.0, 0.0};    // m/s, world
    double angularVelocity[3] = {0.0, 0.0, 0.0};   // rad/s, world
    double friction = 0.5;                         // Coulomb coefficient of the shape
    // Share of the approach speed along the contact normal that a contact
    // gives back, in [0, 1]: 0 (the default) stops the body dead, 1 bounces
    // it back as fast as it came.
    double restitution = 0.0;
    // Approach speed (m/s) below which a contact does not bounce, >= 0, so
    // that a resting or slowly settling body comes to rest.
    double bounceSpeed = kDefaultBounceSpeed;

    // A box of edge lengths lx, ly, lz (m) and mass (kg), at rest at the origin.
    static BodyDescription Box(double lx, double ly, double lz, double mass);
    // A sphere of that radius (m) and mass (kg), at rest at the origin.
    static BodyDescription Sphere(double radius, double mass);
};
static_assert(sizeof(BodyDescription) == 168, "BodyDescription is saved byte for byte");
static_assert(offsetof(BodyDescription, shape) == 0 && offsetof(BodyDescription, reserved) == 4 &&
                  offsetof(BodyDescription, size) == 8 && offsetof(BodyDescription, mass) == 32 &&
                  offsetof(BodyDescription, position) == 40 && offsetof(BodyDescription, orientation) == 64 &&
                  offsetof(BodyDescription, linearVelocity) == 96 &&
                  offsetof(BodyDescription, angularVelocity) == 120 && offsetof(BodyDescription, friction) == 144 &&
                  offsetof(BodyDescription, restitution) == 152 && offsetof(BodyDescription, bounceSpeed) == 160,
              "BodyDescription layout, as saved");
// Size of a "BODY" block written before restitution and bounce speed.
constexpr size_t kShortBodyBlockSize = offsetof(BodyDescription, restitution);

// True when every value is finite and within the limits above: sizes in
// [kMinSize, kMaxSize], mass in [kMinMass, kMaxMass], position within
// kWorldExtent, velocities within kMaxSpeed, a non-zero orientation, a
// friction >= 0, a restitution in [0, 1] and a bounce speed in [0, kMaxSpeed].
ODE_COMPANIONS_API bool IsValidDescription(const BodyDescription& description);

// A channel that owns one ODE body with one collision shape in the shared
// service's world. It has no body until MakeBody succeeds, and none after
// RemoveBody. Its name (Kel_Channel's) names the body in fault reports.
// Without a body it answers zero vectors, no elements and a null body,
// without calling ODE. Not copyable: it owns the body.
class ODE_COMPANIONS_API BodyChannel : public OdeBodyChannel {
public:
    // Named "ODE Body"; takes the service from the host (none without a host
    // or a WorldService registered under GUID_OdeService).
    BodyChannel();
    // Removes the body.
    ~BodyChannel() override;
    BodyChannel(const BodyChannel&) = delete;
    BodyChannel& operator=(const BodyChannel&) = delete;

    // The host's channel data, then block "BODY" (the description) when the
    // channel has one.
    bool SaveChannel(KelFileSaver& saver) override;
    // Takes a "BODY" block of exactly sizeof(BodyDescription) bytes, or of
    // kShortBodyBlockSize (restitution and bounce speed then take their
    // defaults), holding a valid description and makes the body when there
    // is a service (keeps the description otherwise). False for a block of
    // another size or an invalid description. Without the block the channel
    // ends up bodyless.
    bool LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) override;

    // 1 with a body (its collision shape), else 0.
    int32_t GetElementCount() override;
    // The shape's element at index 0; null for any other index or without a
    // body. Its m_ElementValue is the shape's friction coefficient; its own
    // bytes hold the description's restitution and bounce speed
    // (ContactMaterial) and are zero beyond them.
    OdeBodyElement* GetElement(int32_t index) override;
    dBodyID GetBody() override;
    Vector GetBodyVectorA() override;  // linear velocity (m/s, world)
    Vector GetBodyVectorB() override;  // angular velocity (rad/s, world)
    Vector GetBodyVectorC() override;  // position of the centre (m, world)
    Vector GetBodyVectorD() override;  // force accumulated for the next step (N, world)
    // Velocity (m/s, world) of the world point `point` as if fixed to the
    // body: v + ω × (point - centre).
    Vector GetPointVector(Vector point) override;

    // True once after GetElement was asked for an index at which the body
    // has no element (outside 0..GetElementCount()-1), with that index.
    bool TakeMissingElement(int32_t* index);

    // Makes the body from a valid description, replacing any body the
    // channel has. False (and nothing changed) for an invalid description,
    // without a service, or when the service has no handle left.
    bool MakeBody(const BodyDescription& description);
    // Destroys the body and forgets the description.
    void RemoveBody();
    bool HasDescription() const;
    // The description the body was made from (or loaded), if any.
    const BodyDescription& Description() const;
    // The service handle of the body; 0 without one.
    int32_t GetHandle() const;
    dGeomID GetGeom() const;
    WorldService* Service() const;

private:
    friend class WorldService;
    // The service is going away: forget the body without destroying it.
    void DetachFromService();

    WorldService* m_Service;
    dBodyID m_Body;
    dGeomID m_Geom;
    int32_t m_Handle;
    bool m_HasDescription;
    BodyDescription m_Description;
    OdeBodyElement m_Element;
    bool m_MissingElementAsked;
    int32_t m_MissingElement;
};

// A channel whose value is a settable Vector, (0, 0, 0) at first.
class ODE_COMPANIONS_API VectorValueChannel : public VectorChannel {
public:
    VectorValueChannel();
    VectorValueChannel(const VectorValueChannel& other);
    VectorValueChannel& operator=(const VectorValueChannel& other);
    ~VectorValueChannel() override;

    // The host's channel data, then block "VECV" (three floats).
    bool SaveChannel(KelFileSaver& saver) override;
    // Takes a "VECV" block of exactly 12 bytes; false for another size.
    bool LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) override;
    Vector GetVector() override;

    void SetVector(Vector value);

    Vector m_Vector;
};

// A channel that names one body to the service's queries. Its handle is
// that of its first linked body channel when it has one (so the link keeps
// naming the right body after a file is loaded and bodies get new
// handles), otherwise the handle set with SetObjectHandle (0 at first).
class ODE_COMPANIONS_API ObjectHandleChannel : public OdeObjectChannel {
public:
    ObjectHandleChannel();
    ObjectHandleChannel(const ObjectHandleChannel& other);
    ObjectHandleChannel& operator=(const ObjectHandleChannel& other);
    ~ObjectHandleChannel() override;

    // The host's channel data, then block "OBJH" (the set handle).
    bool SaveChannel(KelFileSaver& saver) override;
    // Takes an "OBJH" block of exactly 4 bytes; false for another size.
    bool LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) override;
    int32_t GetObjectHandle() override;

    void SetObjectHandle(int32_t handle);

    int32_t m_Handle;
};

// Registers `service` as the host's shared object GUID_OdeService, and
// factories for "ODE Body" (GUID_OdeBody), "Vector" (GUID_VectorChannel)
// and "ODE Object" (GUID_OdeObject), each its own base type. Call before
// creating channels that ask for the service.
ODE_COMPANIONS_API void RegisterCompanions(corvane::Host& host, WorldService& service);

}  // namespace companions

#endif
