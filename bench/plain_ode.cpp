// The yardstick of channel-host's frame: a plain program over libode that
// builds the world of a bench/make_scene.py scene in code and runs the same
// frames, with no host, no channels and no fault check. Each frame it adds
// the shared push to every body, reads every body's speed as a float, then
// collides and steps the world as the companion service does.
//
//   plain_ode --bodies N [--frames F] [--layout ground|free] [--push X] [--speeds]
//
// Prints the frame time and its split; --speeds prints the speeds of the last
// frame, one a line as channel-host's CSV writes a float (%.9g). --frames 0
// builds the world and exits, for load time and peak memory.
#include <ode/ode.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

static_assert(sizeof(dReal) == sizeof(double), "ODE in double precision, as the companions use it");

// The settings a generated scene gives or leaves to the service's defaults,
// each as the 32-bit float the service keeps.
constexpr float kStep = 0.01f;
constexpr int kIterations = 20;
constexpr float kErp = 0.2f;
constexpr float kCfm = 1e-5f;
constexpr float kGravity = -9.81f;
constexpr int kMaxContactsPerPair = 8;
constexpr int kContactJointsPerBody = 32;
constexpr int kMinContactJoints = 1024;

struct Options {
    long bodies = 0;
    long frames = 100;
    bool ground = true;
    float push = 0.5f;
    bool speeds = false;
};

struct World {
    dWorldID world;
    dSpaceID space;
    dJointGroupID contacts;
    int contactRoom;  // contact joints left in this step
    std::vector<dBodyID> bodies;
};

[[noreturn]] void Usage(const char* message) {
    fprintf(stderr,
            "plain_ode: %s\nusage: plain_ode --bodies N [--frames F] [--layout ground|free] [--push X] [--speeds]\n",
            message);
    exit(2);
}

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--bodies" && hasValue) {
            options.bodies = strtol(argv[++i], nullptr, 10);
        } else if (arg == "--frames" && hasValue) {
            options.frames = strtol(argv[++i], nullptr, 10);
        } else if (arg == "--layout" && hasValue) {
            const std::string layout = argv[++i];
            if (layout != "ground" && layout != "free") Usage("--layout is ground or free");
            options.ground = layout == "ground";
        } else if (arg == "--push" && hasValue) {
            options.push = strtof(argv[++i], nullptr);
        } else if (arg == "--speeds") {
            options.speeds = true;
        } else {
            Usage(("unknown or incomplete option " + arg).c_str());
        }
    }
    if (options.bodies < 1 || options.frames < 0) Usage("--bodies must be at least 1 and --frames at least 0");
    return options;
}

// The boxes of make_scene.py in its order: a square grid of 2 m cells, 1 m
// boxes of 1 kg, resting on the ground or 10 m up. The ground plane is made
// first and, in the free layout, removed once the boxes exist, as the
// service does, so that the space holds its shapes in the same order.
void Build(World& w, const Options& options) {
    w.world = dWorldCreate();
    w.space = dSweepAndPruneSpaceCreate(nullptr, dSAP_AXES_XYZ);
    w.contacts = dJointGroupCreate(0);
    dWorldSetQuickStepNumIterations(w.world, kIterations);
    dWorldSetERP(w.world, kErp);
    dWorldSetCFM(w.world, kCfm);
    dWorldSetLinearDampingThreshold(w.world, 0.0);
    dWorldSetAngularDampingThreshold(w.world, 0.0);
    dWorldSetLinearDamping(w.world, 0.0);
    dWorldSetAngularDamping(w.world, 0.0);
    const dGeomID plane = dCreatePlane(w.space, 0.0, 0.0, 1.0, 0.0);
    const long side = static_cast<long>(std::ceil(std::sqrt(static_cast<double>(options.bodies))));
    w.bodies.reserve(options.bodies);
    for (long i = 0; i < options.bodies; ++i) {
        const dBodyID body = dBodyCreate(w.world);
        dMass mass;
        dMassSetBoxTotal(&mass, 1.0, 1.0, 1.0, 1.0);
        const dGeomID geom = dCreateBox(w.space, 1.0, 1.0, 1.0);
        dBodySetMass(body, &mass);
        dGeomSetBody(geom, body);
        dBodySetPosition(body, 2.0 * static_cast<double>(i % side), 2.0 * static_cast<double>(i / side),
                         options.ground ? 0.5 : 10.0);
        w.bodies.push_back(body);
    }
    dWorldSetGravity(w.world, 0.0, 0.0, options.ground ? kGravity : 0.0f);
    if (!options.ground) dGeomDestroy(plane);
}

// Friction 1 on every box: Coulomb friction of 1 against the ground and
// between boxes; no bounce. At most 32 contact joints a body in a step.
void NearCallback(void* data, dGeomID a, dGeomID b) {
    World& w = *static_cast<World*>(data);
    const dBodyID b1 = dGeomGetBody(a);
    const dBodyID b2 = dGeomGetBody(b);
    if (b1 == nullptr && b2 == nullptr) return;
    if (b1 != nullptr && b2 != nullptr && dAreConnectedExcluding(b1, b2, dJointTypeContact)) return;
    if (w.contactRoom <= 0) return;
    const int wanted = w.contactRoom < kMaxContactsPerPair ? w.contactRoom : kMaxContactsPerPair;
    dContact contacts[kMaxContactsPerPair] = {};
    const int count = dCollide(a, b, wanted, &contacts[0].geom, sizeof(dContact));
    if (count <= 0) return;
    w.contactRoom -= count;
    for (int i = 0; i < count; ++i) {
        contacts[i].surface.mode = dContactApprox1;
        contacts[i].surface.mu = 1.0;
        dJointAttach(dJointCreateContact(w.world, w.contacts, &contacts[i]), b1, b2);
    }
}

// A speed as the info value channel answers it: each component narrowed to
// a float, the length formed in double and rounded to a float once.
float Speed(dBodyID body) {
    const dReal* v = dBodyGetLinearVel(body);
    const double x = static_cast<float>(v[0]), y = static_cast<float>(v[1]), z = static_cast<float>(v[2]);
    return static_cast<float>(std::sqrt((z * z + y * y) + x * x));
}

}  // namespace

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    const Options options = Parse(argc, argv);
    dInitODE2(0);
    dRandSetSeed(0);  // as the service: the quick step's order replays
    World w;
    const Clock::time_point start = Clock::now();
    Build(w, options);
    const double buildSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long limit = static_cast<long>(kContactJointsPerBody) * options.bodies;
    const int contactLimit = limit < kMinContactJoints ? kMinContactJoints
                             : limit > 0x7fffffff      ? 0x7fffffff
                                                       : int(limit);

    std::vector<float> speeds(w.bodies.size());
    Clock::duration bodyTime{}, collideTime{}, quickTime{}, emptyTime{};
    for (long frame = 0; frame < options.frames; ++frame) {
        const Clock::time_point t0 = Clock::now();
        for (size_t i = 0; i < w.bodies.size(); ++i) {
            dBodyAddForce(w.bodies[i], options.push, 0.0, 0.0);
            speeds[i] = Speed(w.bodies[i]);
        }
        const Clock::time_point t1 = Clock::now();
        w.contactRoom = contactLimit;
        dSpaceCollide(w.space, &w, &NearCallback);
        const Clock::time_point t2 = Clock::now();
        dWorldQuickStep(w.world, kStep);
        const Clock::time_point t3 = Clock::now();
        dJointGroupEmpty(w.contacts);
        const Clock::time_point t4 = Clock::now();
        bodyTime += t1 - t0;
        collideTime += t2 - t1;
        quickTime += t3 - t2;
        emptyTime += t4 - t3;
    }
    const auto ms = [&options](Clock::duration d) {
        return 1e3 * std::chrono::duration<double>(d).count() / static_cast<double>(options.frames);
    };
    printf("%ld bodies, %ld frames, build %.3f s\n", options.bodies, options.frames, buildSeconds);
    if (options.frames > 0) {
        printf(
            "frame %.4f ms: forces and speeds %.4f ms, collide %.4f ms, quick step %.4f ms, contacts removed %.4f ms\n",
            ms(bodyTime + collideTime + quickTime + emptyTime), ms(bodyTime), ms(collideTime), ms(quickTime),
            ms(emptyTime));
    }
    if (options.speeds) {
        for (float s : speeds) printf("%.9g\n", static_cast<double>(s));
    }
    dJointGroupDestroy(w.contacts);
    dSpaceDestroy(w.space);
    dWorldDestroy(w.world);
    dCloseODE();
    return 0;
}
