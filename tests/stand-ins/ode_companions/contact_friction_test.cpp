// Contacts take their Coulomb friction from the shapes' element values at
// collision time: a box sliding on the ground slows by mu g.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "companion_world.h"

namespace companions_test {
namespace {

constexpr double kStep = 1.0f / 60.0f;  // the service's default step
constexpr double kStartSpeed = 3.0;     // m/s

// A unit box of 2 kg resting on the ground, sliding along x.
BodyDescription SlidingBox(double mu) {
    return WithFriction(Moving(At(BodyDescription::Box(1, 1, 1, 2), 0, 0, 0.5), kStartSpeed, 0, 0), mu);
}

// Steps until the box's speed falls below 1 mm/s; the time taken (s).
double TimeToStop(CompanionWorld& world, BodyChannel& box) {
    for (int i = 1; i <= 600; ++i) {
        world.service.Step();
        if (std::fabs(box.GetBodyVectorA().x) < 1e-3f) return i * kStep;
    }
    return INFINITY;
}

// Sliding friction mu m g against the motion: v(t) = v0 - mu g t, stopping
// at v0 / (mu g). (From mu = 1 on, the unit box would tip over its front
// edge instead of sliding.)
class SlidingFrictionTest : public CompanionWorldTest, public ::testing::WithParamInterface<double> {};

TEST_P(SlidingFrictionTest, SlowsByMuGAndStopsAtV0OverMuG) {
    const double mu = GetParam();
    BodyChannel* box = AddBody(SlidingBox(mu));
    const int n = 15;  // 0.25 s, before even mu = 0.6 stops it
    Steps(n);
    EXPECT_NEAR(box->GetBodyVectorA().x, kStartSpeed - mu * kGravity * n * kStep, 0.01);
    EXPECT_NEAR(TimeToStop(*this, *box) + n * kStep, kStartSpeed / (mu * kGravity), 2 * kStep);
}

INSTANTIATE_TEST_SUITE_P(Coefficients, SlidingFrictionTest, ::testing::Values(0.2, 0.4, 0.6));

TEST_F(CompanionWorldTest, HigherFrictionStopsASlidingBoxSooner) {
    BodyChannel* rough = AddBody(At(SlidingBox(0.7), 0, 0, 0.5), "rough");
    BodyChannel* smooth = AddBody(At(SlidingBox(0.3), 0, 5, 0.5), "smooth");
    Steps(20);
    EXPECT_LT(rough->GetBodyVectorA().x, smooth->GetBodyVectorA().x);
    EXPECT_LT(rough->GetBodyVectorC().x, smooth->GetBodyVectorC().x);
}

TEST_F(CompanionWorldTest, ElementValueWrittenLaterChangesTheFriction) {
    BodyChannel* box = AddBody(SlidingBox(0.0));
    Steps(10);
    EXPECT_NEAR(box->GetBodyVectorA().x, kStartSpeed, 1e-4);  // frictionless so far
    box->GetElement(0)->m_ElementValue = 0.5f;
    Steps(10);
    EXPECT_NEAR(box->GetBodyVectorA().x, kStartSpeed - 0.5 * kGravity * 10 * kStep, 0.01);
}

// NaN and negative values mean no friction: the box keeps sliding.
class UnusableFrictionTest : public CompanionWorldTest, public ::testing::WithParamInterface<float> {};

TEST_P(UnusableFrictionTest, MeansNoFrictionAndNeitherBreaksTheWorldNorFaultsTheBody) {
    BodyChannel* box = AddBody(SlidingBox(0.5));
    box->GetElement(0)->m_ElementValue = GetParam();
    Steps(10);
    EXPECT_NEAR(box->GetBodyVectorA().x, kStartSpeed, 1e-4);
    EXPECT_FALSE(service.HasFaulted(box->GetHandle()));
}

INSTANTIATE_TEST_SUITE_P(Values, UnusableFrictionTest,
                         ::testing::Values(std::numeric_limits<float>::quiet_NaN(), -2.0f,
                                           -std::numeric_limits<float>::infinity()));

// +inf means no slip. A solid sphere (I = 2/5 m r²) set sliding at v0
// without spin rolls at once: friction's impulse J slows the centre,
// v = v0 - J/m, and spins it, ω = J r / I, until the contact point rests,
// v = ω r; so v = 5/7 v0.
TEST_F(CompanionWorldTest, InfiniteFrictionRollsASlidingSphereWithoutSlipping) {
    const double r = 0.5;
    BodyChannel* ball = AddBody(Moving(At(BodyDescription::Sphere(r, 2), 0, 0, r), kStartSpeed, 0, 0));
    ball->GetElement(0)->m_ElementValue = std::numeric_limits<float>::infinity();
    Steps(10);
    EXPECT_NEAR(ball->GetBodyVectorA().x, 5.0 / 7.0 * kStartSpeed, 0.01);
    EXPECT_NEAR(ball->GetBodyVectorB().y, 5.0 / 7.0 * kStartSpeed / r, 0.02);
    const Vector c = ball->GetBodyVectorC();
    EXPECT_NEAR(ball->GetPointVector(Vector{c.x, c.y, c.z - static_cast<float>(r)}).x, 0.0, 0.01);
    EXPECT_FALSE(service.HasFaulted(ball->GetHandle()));
}

// A 1 kg box (mu 0.8) sliding on a wide 100 kg box (mu 0.2) that rests on
// the ground: between them mu = sqrt(0.8 * 0.2) = 0.4, so the top slows by
// 0.4 g. The 3.9 N it drags on the bottom box is far below the 198 N the
// ground can hold it with (0.2 * 101 kg * g), so the bottom stays put.
TEST_F(CompanionWorldTest, TwoBodiesSlideWithTheGeometricMeanOfTheirFrictions) {
    BodyChannel* bottom = AddBody(WithFriction(At(BodyDescription::Box(4, 4, 1, 100), 0, 0, 0.5), 0.2), "bottom");
    BodyChannel* top =
        AddBody(WithFriction(Moving(At(BodyDescription::Box(1, 1, 1, 1), 0, 0, 1.5), 3, 0, 0), 0.8), "top");
    const int n = 15;
    Steps(n);
    EXPECT_NEAR(top->GetBodyVectorA().x, kStartSpeed - 0.4 * kGravity * n * kStep, 0.02);
    EXPECT_NEAR(bottom->GetBodyVectorA().x, 0.0, 1e-3);
}

}  // namespace
}  // namespace companions_test
