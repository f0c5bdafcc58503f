// A body whose state or accumulators go bad is taken out before ODE sees
// it (ODE would abort the process), reported once, and the rest of the
// world carries on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "companion_world.h"

namespace companions_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kStep = 1.0f / 60.0f;

using companions::BodyFaultKind;

struct FaultCase {
    const char* name;
    std::function<void(dBodyID)> spoil;
    BodyFaultKind kind;
};

const FaultCase kFaultCases[] = {
    {"NaNForce", [](dBodyID b) { dBodyAddForce(b, kNaN, 0, 0); }, BodyFaultKind::kNotFinite},
    {"InfiniteTorque", [](dBodyID b) { dBodyAddTorque(b, 0, 0, kInf); }, BodyFaultKind::kNotFinite},
    {"NaNForceAtPosition", [](dBodyID b) { dBodyAddForceAtPos(b, 1, 0, 0, kNaN, 0, 0); }, BodyFaultKind::kNotFinite},
    {"NaNLinearVelocity", [](dBodyID b) { dBodySetLinearVel(b, 0, kNaN, 0); }, BodyFaultKind::kNotFinite},
    {"InfiniteAngularVelocity", [](dBodyID b) { dBodySetAngularVel(b, kInf, 0, 0); }, BodyFaultKind::kNotFinite},
    {"NaNPosition", [](dBodyID b) { dBodySetPosition(b, kNaN, 0, 0.5); }, BodyFaultKind::kNotFinite},
    // Finite, yet ODE would assert: its quaternion update overflows...
    {"HugeTorque", [](dBodyID b) { dBodyAddTorque(b, 1e300, 3e299, 0); }, BodyFaultKind::kOutOfRange},
    // ...and its hash space cannot place coordinates near 1e9 m.
    {"FarAwayPosition", [](dBodyID b) { dBodySetPosition(b, 1e18, 0, 0.5); }, BodyFaultKind::kOutOfRange},
    {"ExcessiveSpeed", [](dBodyID b) { dBodySetLinearVel(b, 1e12, 0, 0); }, BodyFaultKind::kOutOfRange},
};

// A crate resting on the ground, which goes bad, and a ball falling beside
// it, which must not notice.
class BodyFaultTest : public CompanionWorldTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    BodyFaultTest()
        : crate(AddBody(At(BodyDescription::Box(1, 1, 1, 2), 0, 0, 0.5), "crate")),
          ball(AddBody(At(BodyDescription::Sphere(0.5, 1), 5, 0, 10), "ball")) {}

    BodyChannel* crate;
    BodyChannel* ball;
};

TEST_P(BodyFaultTest, StepTakesTheBodyOutAndReportsItOnce) {
    const FaultCase& c = GetParam();
    Steps(3);
    const Vector before = crate->GetBodyVectorC();
    c.spoil(crate->GetBody());

    const std::vector<companions::BodyFault> faults = service.Step();

    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0].handle, crate->GetHandle());
    EXPECT_EQ(faults[0].name, "crate");
    EXPECT_EQ(faults[0].kind, c.kind);
    EXPECT_NEAR(faults[0].time, 3 * kStep, 1e-12);
    EXPECT_TRUE(service.HasFaulted(crate->GetHandle()));
    EXPECT_FALSE(dBodyIsEnabled(crate->GetBody()));
    const Vector after = crate->GetBodyVectorC();
    EXPECT_NEAR(after.x, before.x, 1e-6);  // a bad position is put back
    EXPECT_NEAR(after.z, before.z, 1e-6);
    const Vector v = crate->GetBodyVectorA();
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);

    // Going bad again (a command repeating its NaN every frame) is handled
    // the same way, but not reported again.
    c.spoil(crate->GetBody());
    EXPECT_TRUE(service.Step().empty());
    c.spoil(crate->GetBody());
    EXPECT_TRUE(service.Step().empty());
    EXPECT_TRUE(std::isfinite(crate->GetBodyVectorC().x));

    // The ball fell freely through all six steps.
    EXPECT_NEAR(ball->GetBodyVectorA().z, -kGravity * 6 * kStep, 1e-5);
    EXPECT_FALSE(service.HasFaulted(ball->GetHandle()));
}

INSTANTIATE_TEST_SUITE_P(Faults, BodyFaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

// Put back exactly where the last healthy check found it: before the step
// that followed, and where the host had put it, not where ODE moved it.
TEST_F(CompanionWorldTest, ABadPositionIsPutBackToTheLastHealthyOneBitForBit) {
    BodyChannel* crate = AddBody(At(BodyDescription::Box(1, 1, 1, 2), 0, 0, 0.5), "crate");
    Steps(2);
    const dBodyID body = crate->GetBody();
    dBodySetPosition(body, 1.25, -0.5, 3.0 + 1e-9);
    dBodySetAngularVel(body, 0.5, 1.5, -2.0);
    service.Step();
    const dReal* q = dBodyGetQuaternion(body);
    const dReal turned[4] = {q[0], q[1], q[2], q[3]};
    dBodySetPosition(body, kNaN, 0, 0);

    ASSERT_EQ(service.Step().size(), 1u);
    const dReal* p = dBodyGetPosition(body);
    EXPECT_EQ(p[0], 1.25);
    EXPECT_EQ(p[1], -0.5);
    EXPECT_EQ(p[2], 3.0 + 1e-9);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dBodyGetQuaternion(body)[i], turned[i]) << i;  // finite: kept
}

TEST_F(CompanionWorldTest, HealthyStepsReportNothing) {
    AddBody(At(BodyDescription::Box(1, 1, 1, 2), 0, 0, 0.5), "crate");
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(service.Step().empty());
}

TEST_F(CompanionWorldTest, EachFaultyBodyIsReportedInTheStepThatFindsIt) {
    BodyChannel* a = AddBody(At(BodyDescription::Box(1, 1, 1, 2), 0, 0, 0.5), "a");
    BodyChannel* b = AddBody(At(BodyDescription::Box(1, 1, 1, 2), 3, 0, 0.5), "b");
    dBodyAddForce(a->GetBody(), kNaN, kNaN, kNaN);
    dBodyAddForce(b->GetBody(), 0, kInf, 0);
    const std::vector<companions::BodyFault> faults = service.Step();
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0].name, "a");
    EXPECT_EQ(faults[1].name, "b");
}

}  // namespace
}  // namespace companions_test
