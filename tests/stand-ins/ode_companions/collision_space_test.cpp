// The service's collision spaces give the same physics where the order of
// contacts cannot matter, shapes move between spaces with the world intact,
// and the contact joints of one step stay within their limit however many
// bodies touch.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "companion_world.h"

namespace companions_test {
namespace {

using companions::CollisionSpace;
using companions::ContactReport;

// Bodies that each touch only the ground, so that no contact's order
// relative to another body's can change a result: a box dropped flat, a
// tilted box dropped onto an edge, a box sliding to rest on friction, a
// bouncing sphere, a sphere rolling off from a spin, and a box dropped
// outside the quadtree's square.
std::vector<BodyChannel*> MakeGroundOnlyScene(CompanionWorld& world) {
    std::vector<BodyChannel*> bodies;
    bodies.push_back(world.AddBody(At(BodyDescription::Box(1.0, 1.0, 1.0, 1.0), 0.0, 0.0, 2.0), "dropped"));
    BodyDescription tilted = At(BodyDescription::Box(2.0, 0.5, 1.0, 3.0), 5.0, 0.0, 3.0);
    tilted.orientation[0] = std::cos(0.3);
    tilted.orientation[1] = std::sin(0.3);
    bodies.push_back(world.AddBody(tilted, "tilted"));
    const BodyDescription sliding = Moving(At(BodyDescription::Box(1.0, 1.0, 1.0, 2.0), 10.0, 0.0, 0.5), 3.0, 1.0, 0.0);
    bodies.push_back(world.AddBody(WithFriction(sliding, 0.4), "sliding"));
    BodyDescription ball = At(BodyDescription::Sphere(0.5, 1.0), 0.0, 8.0, 4.0);
    ball.restitution = 0.8;
    bodies.push_back(world.AddBody(ball, "bouncing"));
    BodyDescription spinning = At(BodyDescription::Sphere(0.3, 1.0), 5.0, 8.0, 0.3);
    spinning.angularVelocity[1] = 10.0;
    bodies.push_back(world.AddBody(spinning, "spinning"));
    const BodyDescription far = At(BodyDescription::Box(1.0, 1.0, 1.0, 1.0), 1500.0, -1500.0, 1.5);
    bodies.push_back(world.AddBody(Moving(far, -1.0, 0.0, 0.0), "far"));
    return bodies;
}

// Position, orientation, velocity and spin of each body, in that order.
std::vector<double> StateOf(const std::vector<BodyChannel*>& bodies) {
    std::vector<double> state;
    for (BodyChannel* channel : bodies) {
        const dBodyID body = channel->GetBody();
        const dReal* parts[] = {dBodyGetPosition(body), dBodyGetQuaternion(body), dBodyGetLinearVel(body),
                                dBodyGetAngularVel(body)};
        const int sizes[] = {3, 4, 3, 3};
        for (int i = 0; i < 4; ++i) state.insert(state.end(), parts[i], parts[i] + sizes[i]);
    }
    return state;
}

constexpr int kSteps = 240;  // 4 s: the drops land, the ball bounces, the slide stops

// The ground-only scene after kSteps steps: in `first` up to step
// `switchAt`, then in `second`.
std::vector<double> RunGroundOnlyScene(CollisionSpace first, CollisionSpace second, int switchAt) {
    CompanionWorld world;
    world.service.SetCollisionSpace(first);
    const std::vector<BodyChannel*> bodies = MakeGroundOnlyScene(world);
    world.Steps(switchAt);
    EXPECT_TRUE(world.service.SetCollisionSpace(second));
    world.Steps(kSteps - switchAt);
    return StateOf(bodies);
}

struct SpaceCase {
    const char* name;
    CollisionSpace space;
    int odeClass;  // ODE's class number of that space
};

class EverySpace : public ::testing::TestWithParam<SpaceCase> {};

INSTANTIATE_TEST_SUITE_P(CollisionSpaces, EverySpace,
                         ::testing::Values(SpaceCase{"SweepAndPrune", CollisionSpace::kSweepAndPrune,
                                                     dSweepAndPruneSpaceClass},
                                           SpaceCase{"Hash", CollisionSpace::kHash, dHashSpaceClass},
                                           SpaceCase{"Quadtree", CollisionSpace::kQuadtree, dQuadTreeSpaceClass}),
                         [](const ::testing::TestParamInfo<SpaceCase>& info) { return info.param.name; });

TEST(CollisionSpace, DefaultIsSweepAndPrune) {
    WorldService service;
    EXPECT_EQ(service.GetCollisionSpace(), CollisionSpace::kSweepAndPrune);
    EXPECT_EQ(dSpaceGetClass(service.Space()), dSweepAndPruneSpaceClass);
}

TEST_P(EverySpace, ConstructorMakesThatSpaceOfODE) {
    WorldService service(GetParam().space);
    EXPECT_EQ(service.GetCollisionSpace(), GetParam().space);
    EXPECT_EQ(dSpaceGetClass(service.Space()), GetParam().odeClass);
    // With the ground plane in it.
    EXPECT_EQ(dSpaceGetNumGeoms(service.Space()), 1);
}

// The space only finds the pairs; with every body touching nothing but the
// ground each finds the same pairs and the world follows the same path, bit
// for bit.
TEST_P(EverySpace, GroundOnlySceneFollowsTheHashSpacePath) {
    const std::vector<double> hash = RunGroundOnlyScene(CollisionSpace::kHash, CollisionSpace::kHash, 0);
    const std::vector<double> other = RunGroundOnlyScene(GetParam().space, GetParam().space, 0);
    ASSERT_EQ(hash.size(), other.size());
    for (size_t i = 0; i < hash.size(); ++i) EXPECT_EQ(other[i], hash[i]) << "value " << i;
    // The scene did something: the dropped boxes landed and the slide stopped.
    EXPECT_NEAR(hash[2], 0.5, 1e-2);
    EXPECT_NEAR(hash[5 * 13 + 2], 0.5, 1e-2);
    EXPECT_LT(std::abs(hash[2 * 13 + 7]), 1e-3);
}

// Switching mid-run carries every shape, the ground's included, into the
// new space: the run goes on exactly as if it had been there from the start.
TEST_P(EverySpace, SwitchingMidRunKeepsThePath) {
    const std::vector<double> straight = RunGroundOnlyScene(GetParam().space, GetParam().space, 0);
    const std::vector<double> into = RunGroundOnlyScene(CollisionSpace::kHash, GetParam().space, 30);
    const std::vector<double> outOf = RunGroundOnlyScene(GetParam().space, CollisionSpace::kHash, 30);
    ASSERT_EQ(straight.size(), into.size());
    ASSERT_EQ(straight.size(), outOf.size());
    for (size_t i = 0; i < straight.size(); ++i) {
        EXPECT_EQ(into[i], straight[i]) << "into, value " << i;
        EXPECT_EQ(outOf[i], straight[i]) << "out of, value " << i;
    }
}

TEST_P(EverySpace, BodiesMadeAfterASwitchCollideInTheNewSpace) {
    CompanionWorld world;
    world.AddBody(At(BodyDescription::Box(1.0, 1.0, 1.0, 1.0), 0.0, 0.0, 0.5), "before");
    world.service.SetCollisionSpace(GetParam().space);
    BodyChannel* after = world.AddBody(At(BodyDescription::Box(1.0, 1.0, 1.0, 1.0), 0.0, 0.0, 1.5), "after");
    EXPECT_EQ(dSpaceGetClass(world.service.Space()), GetParam().odeClass);
    EXPECT_EQ(dSpaceGetNumGeoms(world.service.Space()), 3);
    world.Steps(120);
    // Stacked: resting on the first box, which rests on the ground.
    EXPECT_NEAR(after->GetBodyVectorC().z, 1.5f, 0.02f);
}

TEST(CollisionSpace, ValuesOutsideTheEnumAreIgnored) {
    WorldService service(static_cast<CollisionSpace>(7));
    EXPECT_EQ(service.GetCollisionSpace(), companions::kDefaultCollisionSpace);
    const dSpaceID space = service.Space();
    EXPECT_FALSE(service.SetCollisionSpace(static_cast<CollisionSpace>(-1)));
    EXPECT_EQ(service.Space(), space);
    EXPECT_TRUE(service.SetCollisionSpace(service.GetCollisionSpace()));
    EXPECT_EQ(service.Space(), space);
}

// A shape made in the service's space without a body record moves along
// where ODE can list the space's shapes; a quadtree it cannot list, so the
// service stays in it rather than destroy a shape it does not own.
TEST(CollisionSpace, ShapesOutsideTheServiceMoveWhereODECanListThem) {
    WorldService listable(CollisionSpace::kSweepAndPrune);
    const dGeomID loose = dCreateSphere(listable.Space(), 1.0);
    EXPECT_TRUE(listable.SetCollisionSpace(CollisionSpace::kHash));
    EXPECT_EQ(dGeomGetSpace(loose), listable.Space());
    EXPECT_EQ(dSpaceGetNumGeoms(listable.Space()), 2);

    WorldService tree(CollisionSpace::kQuadtree);
    const dGeomID stuck = dCreateSphere(tree.Space(), 1.0);
    const dSpaceID space = tree.Space();
    EXPECT_FALSE(tree.SetCollisionSpace(CollisionSpace::kHash));
    EXPECT_EQ(tree.Space(), space);
    EXPECT_EQ(tree.GetCollisionSpace(), CollisionSpace::kQuadtree);
    EXPECT_EQ(dGeomGetSpace(stuck), space);
}

// A quadtree takes its square from the bodies when it is chosen: the
// default one while they fit in it, otherwise one around them with room as
// wide again beyond them, so that none starts outside it (where it would
// be collided against every other shape).
struct SquareCase {
    const char* name;
    std::vector<std::array<double, 2>> at;  // x, y of unit boxes
    companions::QuadtreeSquare square;
};

const SquareCase kSquareCases[] = {
    {"NoBodies", {}, {{0, 0}, companions::kQuadtreeHalfExtent}},
    {"InsideTheDefault", {{-1000, 0}, {0, 1000}}, {{0, 0}, companions::kQuadtreeHalfExtent}},
    {"AClusterBeyondIt", {{2000, 0}, {2100, 50}}, {{2050, 25}, companions::kQuadtreeHalfExtent}},
    {"ASpreadWiderThanIt", {{-5000.5, 0}, {5000.5, 10}, {0, -2000}}, {{0, -995}, 10002}},
};

class QuadtreeSquareTest : public ::testing::TestWithParam<SquareCase> {};

TEST_P(QuadtreeSquareTest, CoversTheBodiesAsTheyStandWhenChosen) {
    const SquareCase& c = GetParam();
    // Made in another space, then moved; and made in the quadtree, then
    // chosen again, as a scene is loaded.
    for (const bool madeInTheTree : {false, true}) {
        SCOPED_TRACE(madeInTheTree ? "made in the quadtree" : "moved into it");
        CompanionWorld world;
        if (madeInTheTree) world.service.SetCollisionSpace(CollisionSpace::kQuadtree);
        for (const auto& [x, y] : c.at) world.AddBody(At(BodyDescription::Box(1.0, 1.0, 1.0, 1.0), x, y, 0.5));
        ASSERT_TRUE(world.service.SetCollisionSpace(CollisionSpace::kQuadtree));
        const companions::QuadtreeSquare square = world.service.GetQuadtreeSquare();
        EXPECT_DOUBLE_EQ(square.centre[0], c.square.centre[0]);
        EXPECT_DOUBLE_EQ(square.centre[1], c.square.centre[1]);
        EXPECT_DOUBLE_EQ(square.halfExtent, c.square.halfExtent);
        EXPECT_FALSE(world.service.TakeQuadtreeExit(nullptr)) << "a body starts outside the square";
        world.Steps(2);
        EXPECT_FALSE(world.service.TakeQuadtreeExit(nullptr));
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, QuadtreeSquareTest, ::testing::ValuesIn(kSquareCases),
                         [](const ::testing::TestParamInfo<SquareCase>& info) { return info.param.name; });

// A body that leaves the square is told once, with its name and the time
// it was found outside; in another space never.
TEST(QuadtreeExit, IsToldOnceWhenABodyLeavesTheSquare) {
    CompanionWorld world;
    world.EmptySpace();
    world.service.SetServiceFloatA(0.01f);
    world.AddBody(At(BodyDescription::Box(1.0, 1.0, 1.0, 1.0), 0, 0, 0), "still");
    world.AddBody(Moving(At(BodyDescription::Box(1.0, 1.0, 1.0, 1.0), 1000, 0, 0), 100, 0, 0), "leaving");
    world.AddBody(Moving(At(BodyDescription::Box(1.0, 1.0, 1.0, 1.0), -1000, 0, 0), -100, 0, 0), "also leaving");
    ASSERT_TRUE(world.service.SetCollisionSpace(CollisionSpace::kQuadtree));
    companions::QuadtreeExit exit{};
    int found = -1;
    for (int step = 1; step <= 40; ++step) {
        world.service.Step();
        if (!world.service.TakeQuadtreeExit(&exit)) continue;
        EXPECT_EQ(found, -1) << "told again at step " << step;
        found = step;
    }
    // Its far face passes 1024 m after (1024 - 1000.5) / 100 s: step 24.
    EXPECT_EQ(found, 24);
    EXPECT_EQ(exit.handle, 2);
    EXPECT_STREQ(exit.name, "leaving");
    EXPECT_NEAR(exit.time, 0.24, 1e-6);  // after the step that took it out
    EXPECT_DOUBLE_EQ(exit.square.halfExtent, companions::kQuadtreeHalfExtent);

    ASSERT_TRUE(world.service.SetCollisionSpace(CollisionSpace::kSweepAndPrune));
    EXPECT_FALSE(world.service.TakeQuadtreeExit(&exit));
}

// A settled scene stays well inside the default limit: every box resting
// on the ground gets its four corner contacts.
TEST_F(CompanionWorldTest, RestingBoxesGetEveryContact) {
    for (int i = 0; i < 100; ++i)
        AddBody(At(BodyDescription::Box(1.0, 1.0, 1.0, 1.0), 2.0 * (i % 10), 2.0 * (i / 10), 0.5));
    Steps(60);  // settled
    const ContactReport& report = service.LastContacts();
    EXPECT_EQ(report.joints, 400);
    EXPECT_EQ(report.skippedPairs, 0);
    EXPECT_FALSE(report.firstLimited);
    EXPECT_FALSE(service.ContactLimitReached());
}

// 800 boxes at one point touch pairwise: 319,600 pairs of up to 8 contacts.
// Unbounded, one step made 2.5 million joints in 1.8 GB. With the limit the
// step finishes with exactly as many joints as allowed, and the first step
// that reached it is the one reported.
TEST_P(EverySpace, PileAtOnePointStaysWithinTheJointLimit) {
    CompanionWorld world;
    world.service.SetCollisionSpace(GetParam().space);
    const int bodies = 800;
    for (int i = 0; i < bodies; ++i) world.AddBody(At(BodyDescription::Box(1.0, 1.0, 1.0, 1.0), 0.0, 0.0, 0.5));
    const int32_t limit = world.service.ContactJointLimit();
    EXPECT_EQ(limit, bodies * companions::kDefaultContactJointsPerBody);
    EXPECT_FALSE(world.service.ContactLimitReached());

    world.service.Step();
    const ContactReport first = world.service.LastContacts();
    EXPECT_EQ(first.limit, limit);
    EXPECT_EQ(first.joints, limit);
    EXPECT_GT(first.skippedPairs, 100000);
    EXPECT_TRUE(first.firstLimited);
    EXPECT_TRUE(world.service.ContactLimitReached());

    world.service.Step();
    const ContactReport second = world.service.LastContacts();
    EXPECT_LE(second.joints, limit);
    EXPECT_GT(second.skippedPairs, 0);
    EXPECT_FALSE(second.firstLimited) << "reported once";
    EXPECT_TRUE(world.service.ContactLimitReached());
#if !defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps freed memory in quarantine, so only an
    // uninstrumented build measures the world's own peak.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss / 1024, 300) << "peak MiB";  // KiB on Linux
#endif
}

// The limit follows the setting and the number of bodies; a pair that
// meets the last of the room gets only what is left.
TEST_F(CompanionWorldTest, JointLimitFollowsTheSettingAndTheBodies) {
    EXPECT_EQ(service.ContactJointLimit(), companions::kMinContactJoints);
    for (int i = 0; i < 100; ++i) AddBody(At(BodyDescription::Box(1.0, 1.0, 1.0, 1.0), 0.0, 0.0, 0.5));
    service.SetContactJointsPerBody(12);
    EXPECT_EQ(service.ContactJointLimit(), 1200);
    const int32_t ignored[] = {0, -1, companions::kMaxContactJointsPerBody + 1};
    for (int32_t value : ignored) {
        service.SetContactJointsPerBody(value);
        EXPECT_EQ(service.ContactJointsPerBody(), 12) << value;
    }
    service.SetContactJointsPerBody(1);
    EXPECT_EQ(service.ContactJointLimit(), companions::kMinContactJoints);
    service.Step();
    EXPECT_EQ(service.LastContacts().joints, companions::kMinContactJoints);
    EXPECT_TRUE(service.LastContacts().firstLimited);
    service.SetContactJointsPerBody(companions::kMaxContactJointsPerBody);
    EXPECT_EQ(service.ContactJointLimit(), 100 * companions::kMaxContactJointsPerBody);
    // 4,950 pairs of at most 8 contacts fit: nothing is left out now, and
    // the limit, reached before, is not reported again.
    service.Step();
    EXPECT_EQ(service.LastContacts().skippedPairs, 0);
    EXPECT_GT(service.LastContacts().joints, companions::kMinContactJoints);
    EXPECT_FALSE(service.LastContacts().firstLimited);
}

}  // namespace
}  // namespace companions_test
