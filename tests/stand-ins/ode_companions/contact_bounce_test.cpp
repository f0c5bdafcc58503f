// Contacts bounce by the bodies' restitution: a dropped ball's apex heights
// shrink by e² per bounce, two bodies part at e times their approach speed,
// and slow approaches, like the default restitution of 0, do not bounce.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "companion_world.h"

namespace companions_test {
namespace {

constexpr double kRadius = 0.1;  // m
constexpr double kDrop = 2.0;    // m, the ball's lowest point above the ground at the start

BodyDescription Ball(double mass, double restitution, double bounceSpeed = companions::kDefaultBounceSpeed) {
    BodyDescription d = At(BodyDescription::Sphere(kRadius, mass), 0, 0, kDrop + kRadius);
    d.restitution = restitution;
    d.bounceSpeed = bounceSpeed;
    return d;
}

// Steps `seconds` of simulated time and answers the height of the ball's
// lowest point at each apex after a bounce (where its upward speed ends).
std::vector<double> ApexHeights(CompanionWorld& world, BodyChannel& ball, double seconds, size_t most) {
    std::vector<double> apexes;
    bool rising = false;
    double highest = 0.0;
    const int steps = static_cast<int>(seconds / world.service.StepSize());
    for (int i = 0; i < steps && apexes.size() < most; ++i) {
        world.service.Step();
        const double z = ball.GetBodyVectorC().z - kRadius;
        const double vz = ball.GetBodyVectorA().z;
        if (vz > 0.0) {
            rising = true;
            highest = z;
        } else if (rising) {
            apexes.push_back(std::fmax(highest, z));
            rising = false;
        }
    }
    return apexes;
}

// A ball of restitution e leaves the ground at e times its impact speed, so
// it climbs e² as high as it fell: h_k = e² h_(k-1). What the fixed step
// costs: the contact is found a little inside the ground, so each bounce
// starts up to v h below it; the steps must be short against the flight
// (about 2 % of the ratio at e = 0.8 and 1/60 s, more at lower e).
struct BounceCase {
    const char* name;
    double restitution;
    float step;   // s
    double mass;  // kg
};

const BounceCase kBounceCases[] = {
    {"Lively60Hz", 0.9, 1.0f / 60.0f, 1.0},
    {"Rubber100Hz", 0.8, 0.01f, 1.0},
    // Rigid at the bounce: with the world's CFM a heavy ball kept far less.
    {"HeavyRubber100Hz", 0.8, 0.01f, 100.0},
    {"Dull500Hz", 0.5, 0.002f, 1.0},
};

class BallBounceTest : public CompanionWorldTest, public ::testing::WithParamInterface<BounceCase> {};

TEST_P(BallBounceTest, EachApexIsESquaredTimesTheLastOverThreeBounces) {
    const BounceCase& c = GetParam();
    service.SetServiceFloatA(c.step);
    BodyChannel* ball = AddBody(Ball(c.mass, c.restitution), "ball");
    const std::vector<double> apexes = ApexHeights(*this, *ball, 20.0, 3);
    ASSERT_EQ(apexes.size(), 3u);
    const double e2 = c.restitution * c.restitution;
    double previous = kDrop;
    for (size_t k = 0; k < apexes.size(); ++k) {
        EXPECT_NEAR(apexes[k] / previous, e2, 0.02 * e2)
            << "bounce " << k + 1 << ": " << apexes[k] << " m after " << previous << " m";
        previous = apexes[k];
    }
    EXPECT_FALSE(service.HasFaulted(ball->GetHandle()));
}

INSTANTIATE_TEST_SUITE_P(Balls, BallBounceTest, ::testing::ValuesIn(kBounceCases),
                         [](const ::testing::TestParamInfo<BounceCase>& info) { return info.param.name; });

// A ball of the default restitution dropped from 2 m loses its approach
// speed at the first contact: found up to one step's travel (6 cm) inside
// the ground, it climbs out slower than 1 % of its impact speed, never
// above the height it rests at, and comes to rest there.
TEST_F(CompanionWorldTest, ByDefaultAContactIsPerfectlyInelastic) {
    service.SetServiceFloatA(0.01f);
    BodyChannel* ball = AddBody(At(BodyDescription::Sphere(kRadius, 1.0), 0, 0, kDrop + kRadius), "ball");
    ASSERT_EQ(ball->Description().restitution, 0.0);
    const double impact = std::sqrt(2 * kGravity * kDrop);
    bool landed = false;
    double fastestUp = 0.0, highest = 0.0;
    for (int i = 0; i < 800; ++i) {  // 8 s
        service.Step();
        const double z = ball->GetBodyVectorC().z;
        landed = landed || z < kRadius;
        if (!landed) continue;
        fastestUp = std::fmax(fastestUp, ball->GetBodyVectorA().z);
        highest = std::fmax(highest, z);
    }
    ASSERT_TRUE(landed);
    EXPECT_LE(fastestUp, 0.01 * impact);
    EXPECT_LE(highest, kRadius + 1e-4);
    EXPECT_NEAR(ball->GetBodyVectorC().z, kRadius, 1e-3);
    EXPECT_NEAR(ball->GetBodyVectorA().z, 0.0, 1e-3);
}

// The limit on how fast a contact pushes out slows the push, not the
// support: a box resting on the ground sinks to where its four contacts,
// springs of stiffness ERP / (h CFM), carry its weight, d = CFM m g h /
// (4 ERP), however heavy it is or soft its contacts, and no further.
struct RestingCase {
    const char* name;
    double mass;  // kg
    float cfm;
};

const RestingCase kRestingCases[] = {
    {"Heavy", 1000.0, 1e-5f},
    {"OnSoftContacts", 5.0, 0.05f},
};

class RestingLoadTest : public CompanionWorldTest, public ::testing::WithParamInterface<RestingCase> {};

TEST_P(RestingLoadTest, SinksToWhereTheContactsCarryItsWeight) {
    const RestingCase& c = GetParam();
    const float step = 0.01f;
    service.SetServiceFloatA(step);
    service.SetServiceFloatC(c.cfm);
    BodyChannel* box = AddBody(At(BodyDescription::Box(1, 1, 1, c.mass), 0, 0, 0.5), "box");
    Steps(1000);  // 10 s
    const double depth = 0.5 - box->GetBodyVectorC().z;
    const double spring = c.cfm * c.mass * kGravity * step / (4 * service.Erp());
    EXPECT_NEAR(depth, spring, 0.05 * spring);
}

INSTANTIATE_TEST_SUITE_P(Boxes, RestingLoadTest, ::testing::ValuesIn(kRestingCases),
                         [](const ::testing::TestParamInfo<RestingCase>& info) { return info.param.name; });

// Heights of the ball's lowest point, step by step, dropped alone in a
// world of its own.
std::vector<double> DropHeights(const BodyDescription& ball, float step, int steps) {
    CompanionWorld world;
    world.service.SetServiceFloatA(step);
    BodyChannel* channel = world.AddBody(ball, "ball");
    std::vector<double> heights;
    for (int i = 0; i < steps; ++i) {
        world.service.Step();
        heights.push_back(channel->GetBodyVectorC().z - kRadius);
    }
    return heights;
}

// With a bounce speed of 3 m/s: the impact speed sqrt(2 g h) is 2.4 m/s from
// 0.3 m, and the ball lands exactly as one that does not bounce at all (the
// world's error reduction lifts both a few millimetres out of the ground);
// from 1 m it is 4.4 m/s, and the ball climbs back to e² h.
TEST(BounceSpeedTest, OnlyAnApproachFasterThanTheBounceSpeedBounces) {
    const float step = 0.002f;
    const int steps = 1000;  // 2 s
    BodyDescription slow = At(Ball(1.0, 0.8, 3.0), 0, 0, 0.3 + kRadius);
    BodyDescription dull = slow;
    dull.restitution = 0.0;
    EXPECT_EQ(DropHeights(slow, step, steps), DropHeights(dull, step, steps));

    const std::vector<double> fast = DropHeights(At(Ball(1.0, 0.8, 3.0), 0, 0, 1.0 + kRadius), step, steps);
    const size_t landing = static_cast<size_t>(std::sqrt(2 * 1.0 / kGravity) / step);  // about 0.45 s
    double highest = 0.0;
    for (size_t i = landing + 20; i < fast.size(); ++i) highest = std::fmax(highest, fast[i]);
    EXPECT_NEAR(highest, 0.64, 0.02 * 0.64);
}

// Each bounce is slower than the last until the approach falls below the
// bounce speed: then the ball stays down.
TEST_F(CompanionWorldTest, ABouncingBallComesToRest) {
    service.SetServiceFloatA(0.01f);
    BodyChannel* ball = AddBody(Ball(1.0, 0.7), "ball");
    Steps(1500);
    EXPECT_NEAR(ball->GetBodyVectorC().z, kRadius, 1e-3);
    EXPECT_NEAR(ball->GetBodyVectorA().z, 0.0, 1e-3);
}

// Two spheres meeting head on in empty space: momentum is kept and they part
// at e times the speed they met with, e the larger of the two restitutions:
//   v1' = (m1 u1 + m2 u2 + m2 e (u2 - u1)) / (m1 + m2), v2' likewise.
// Where the contact must not bounce, they part as two bodies of restitution
// 0 do: perfectly inelastic, but for the push out of the overlap found a
// step late, under 1 % of the speed they met with.
struct PairCase {
    const char* name;
    double restitution1, bounceSpeed1;
    double restitution2, bounceSpeed2;
    double expected;  // the restitution the contact must have had
};

const PairCase kPairCases[] = {
    {"TheLargerRestitution", 0.2, 0.1, 0.7, 0.1, 0.7},
    {"EitherWayRound", 0.7, 0.1, 0.2, 0.1, 0.7},
    {"OneBouncyBodyIsEnough", 0.0, 0.1, 0.6, 0.1, 0.6},
    // The bouncier body's bounce speed decides; the other one's plays no part.
    {"ApproachBelowTheBounciersBounceSpeed", 0.8, 5.0, 0.0, 0.0, 0.0},
    {"TheDullersBounceSpeedIgnored", 0.8, 0.1, 0.0, 10.0, 0.8},
    {"EqualRestitutionsTakeTheLargerBounceSpeed", 0.5, 0.1, 0.5, 5.0, 0.0},
    {"NeitherBouncy", 0.0, 0.1, 0.0, 0.1, 0.0},
};

constexpr double kM1 = 1.0, kM2 = 2.0, kU1 = 3.0, kU2 = -1.0;  // kg and m/s: closing at 4 m/s

struct Parted {
    double v1, v2;  // m/s along x after the collision
};

Parted Collide(double e1, double speed1, double e2, double speed2) {
    CompanionWorld world;
    world.EmptySpace();
    world.service.SetServiceFloatA(0.01f);
    BodyDescription d1 = Moving(At(BodyDescription::Sphere(0.25, kM1), -1, 0, 0), kU1, 0, 0);
    d1.restitution = e1;
    d1.bounceSpeed = speed1;
    BodyDescription d2 = Moving(At(BodyDescription::Sphere(0.25, kM2), 1, 0, 0), kU2, 0, 0);
    d2.restitution = e2;
    d2.bounceSpeed = speed2;
    BodyChannel* first = world.AddBody(d1, "first");
    BodyChannel* second = world.AddBody(d2, "second");
    world.Steps(60);  // they meet after 0.375 s
    return Parted{first->GetBodyVectorA().x, second->GetBodyVectorA().x};
}

class BodyPairBounceTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(BodyPairBounceTest, PartAtTheBounciersRestitution) {
    const PairCase& c = GetParam();
    const Parted parted = Collide(c.restitution1, c.bounceSpeed1, c.restitution2, c.bounceSpeed2);
    EXPECT_NEAR(kM1 * parted.v1 + kM2 * parted.v2, kM1 * kU1 + kM2 * kU2, 1e-4);
    const double e = c.expected;
    if (e > 0.0) {
        EXPECT_NEAR(parted.v1, (kM1 * kU1 + kM2 * kU2 + kM2 * e * (kU2 - kU1)) / (kM1 + kM2), 1e-3);
        EXPECT_NEAR(parted.v2, (kM1 * kU1 + kM2 * kU2 + kM1 * e * (kU1 - kU2)) / (kM1 + kM2), 1e-3);
    } else {
        const Parted dull = Collide(0.0, 0.1, 0.0, 0.1);
        EXPECT_EQ(parted.v1, dull.v1);
        EXPECT_EQ(parted.v2, dull.v2);
        EXPECT_GE(parted.v2 - parted.v1, 0.0) << "apart";
        EXPECT_LE(parted.v2 - parted.v1, 0.01 * (kU1 - kU2));
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, BodyPairBounceTest, ::testing::ValuesIn(kPairCases),
                         [](const ::testing::TestParamInfo<PairCase>& info) { return info.param.name; });

}  // namespace
}  // namespace companions_test
