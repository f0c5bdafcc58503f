// The service takes usable settings into its ODE world and ignores the
// rest, and the settings it takes act on the bodies as physics says.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "companion_world.h"

namespace companions_test {
namespace {

// NaN fails every ordered comparison, so a range check that only looks for values too low or too
// high lets it through. The tables below therefore try it separately from infinity.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each setting as the world sees it, and as the service reports it.
enum class Setting { kStepSize, kIterations, kErp, kCfm, kLinearDamping, kAngularDamping };

// Goes through the OdeService interface, while the two readers below take the concrete
// WorldService. The tables hold every value as a float, so an iteration count is cast back to an
// integer here, which is exact for whole numbers up to 2^24.
void Apply(OdeService& service, Setting setting, float value) {
    switch (setting) {
        case Setting::kStepSize:
            service.SetServiceFloatA(value);
            break;
        case Setting::kIterations:
            service.SetServiceInteger(static_cast<int32_t>(value));
            break;
        case Setting::kErp:
            service.SetServiceFloatB(value);
            break;
        case Setting::kCfm:
            service.SetServiceFloatC(value);
            break;
        case Setting::kLinearDamping:
            service.SetServiceFloatD(value);
            break;
        case Setting::kAngularDamping:
            service.SetServiceFloatE(value);
            break;
    }
}

// What ODE was given; the step size is seen in the time one step takes.
double InWorld(WorldService& service, Setting setting) {
    const dWorldID world = service.World();
    switch (setting) {
        case Setting::kStepSize:
            // The clock stands at one step size after the first step only, so this needs a service
            // that has not stepped yet. It also moves the world on: a second call would answer two
            // step sizes.
            service.Step();
            return service.Time();
        case Setting::kIterations:
            return dWorldGetQuickStepNumIterations(world);
        case Setting::kErp:
            return dWorldGetERP(world);
        case Setting::kCfm:
            return dWorldGetCFM(world);
        case Setting::kLinearDamping:
            return dWorldGetLinearDamping(world);
        case Setting::kAngularDamping:
            return dWorldGetAngularDamping(world);
    }
    // Reached only by a value outside the enumeration. NaN equals nothing, itself included, so the
    // comparison in the test then fails instead of passing by chance.
    return NAN;
}

// The service's own record of the setting, checked apart from InWorld so that a value stored but
// not handed to ODE, or the reverse, shows up.
double Reported(const WorldService& service, Setting setting) {
    switch (setting) {
        case Setting::kStepSize:
            return service.StepSize();
        case Setting::kIterations:
            return service.Iterations();
        case Setting::kErp:
            return service.Erp();
        case Setting::kCfm:
            return service.Cfm();
        case Setting::kLinearDamping:
            return service.LinearDamping();
        case Setting::kAngularDamping:
            return service.AngularDamping();
    }
    return NAN;
}

// What a fresh service must still hold after it has ignored a value. The fractions are float
// literals widened to double: 0.2f becomes about 0.200000003, and EXPECT_DOUBLE_EQ, which allows 4
// units in the last place, would tell that from 0.2.
double Default(Setting setting) {
    switch (setting) {
        case Setting::kStepSize:
            return 1.0f / 60.0f;
        case Setting::kIterations:
            return 20;
        case Setting::kErp:
            return 0.2f;
        case Setting::kCfm:
            return 1e-5f;
        case Setting::kLinearDamping:
            return 0.0;
        case Setting::kAngularDamping:
            return 0.0;
    }
    return NAN;
}

struct SettingCase {
    const char* name;
    Setting setting;
    float value;
    // True if the service must take the value, false if it must keep its default.
    bool taken;
};

// The cases sit on and just past the edges of each range: a step above 0 and up to 1 s, 1 to
// kMaxIterations iterations, ERP and both dampings from 0 to 1 with the ends included, and a
// finite CFM of 0 or more.
const SettingCase kSettingCases[] = {
    {"StepTaken", Setting::kStepSize, 0.02f, true},
    {"StepOfOneSecondTaken", Setting::kStepSize, 1.0f, true},
    {"StepZeroIgnored", Setting::kStepSize, 0.0f, false},
    {"StepNegativeIgnored", Setting::kStepSize, -0.01f, false},
    {"StepAboveOneSecondIgnored", Setting::kStepSize, 1.5f, false},
    {"StepNaNIgnored", Setting::kStepSize, kNaN, false},
    {"StepInfinityIgnored", Setting::kStepSize, kInf, false},
    {"IterationsTaken", Setting::kIterations, 50, true},
    {"OneIterationTaken", Setting::kIterations, 1, true},
    {"MostIterationsTaken", Setting::kIterations, companions::kMaxIterations, true},
    {"ZeroIterationsIgnored", Setting::kIterations, 0, false},
    {"NegativeIterationsIgnored", Setting::kIterations, -5, false},
    {"TooManyIterationsIgnored", Setting::kIterations, companions::kMaxIterations + 1, false},
    {"ErpTaken", Setting::kErp, 0.5f, true},
    {"ErpZeroTaken", Setting::kErp, 0.0f, true},
    {"ErpOneTaken", Setting::kErp, 1.0f, true},
    {"ErpNegativeIgnored", Setting::kErp, -0.1f, false},
    {"ErpAboveOneIgnored", Setting::kErp, 1.1f, false},
    {"ErpNaNIgnored", Setting::kErp, kNaN, false},
    {"CfmTaken", Setting::kCfm, 1e-3f, true},
    {"CfmZeroTaken", Setting::kCfm, 0.0f, true},
    {"CfmNegativeIgnored", Setting::kCfm, -1e-6f, false},
    {"CfmInfinityIgnored", Setting::kCfm, kInf, false},
    {"CfmNaNIgnored", Setting::kCfm, kNaN, false},
    {"LinearDampingTaken", Setting::kLinearDamping, 0.25f, true},
    {"LinearDampingOneTaken", Setting::kLinearDamping, 1.0f, true},
    {"LinearDampingNegativeIgnored", Setting::kLinearDamping, -0.1f, false},
    {"LinearDampingAboveOneIgnored", Setting::kLinearDamping, 1.01f, false},
    {"LinearDampingNaNIgnored", Setting::kLinearDamping, kNaN, false},
    {"AngularDampingTaken", Setting::kAngularDamping, 0.5f, true},
    {"AngularDampingNegativeIgnored", Setting::kAngularDamping, -0.5f, false},
    {"AngularDampingAboveOneIgnored", Setting::kAngularDamping, 2.0f, false},
    {"AngularDampingInfinityIgnored", Setting::kAngularDamping, kInf, false},
};

class ServiceSettingTest : public CompanionWorldTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(ServiceSettingTest, ReachesTheWorldOnlyWhenUsable) {
    const SettingCase& c = GetParam();
    Apply(service, c.setting, c.value);
    // An ignored value must leave the default, not a clamped value: a step of 1.5 s is expected to
    // read 1/60 s, not 1 s. This relies on googletest building a new fixture, and with it a new
    // service, for each case.
    const double expected = c.taken ? static_cast<double>(c.value) : Default(c.setting);
    EXPECT_DOUBLE_EQ(Reported(service, c.setting), expected);
    EXPECT_DOUBLE_EQ(InWorld(service, c.setting), expected);
}

// The case name becomes part of the test name, so it must be unique in its table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Settings, ServiceSettingTest, ::testing::ValuesIn(kSettingCases),
                         [](const ::testing::TestParamInfo<SettingCase>& info) { return info.param.name; });

struct GravityCase {
    const char* name;
    Vector value;
    bool taken;
};

// In each refused vector only one component is bad and the z of the NaN and +infinity cases is a
// usable -1, so a service that took the good components alone would be caught.
const GravityCase kGravityCases[] = {
    {"MoonGravityTaken", {0.0f, 0.0f, -1.62f}, true},        {"SidewaysGravityTaken", {3.0f, -4.0f, 0.0f}, true},
    {"NaNComponentIgnored", {kNaN, 0.0f, -1.0f}, false},     {"InfiniteComponentIgnored", {0.0f, kInf, -1.0f}, false},
    {"NegativeInfinityIgnored", {0.0f, 0.0f, -kInf}, false},
};

class GravitySettingTest : public CompanionWorldTest, public ::testing::WithParamInterface<GravityCase> {};

TEST_P(GravitySettingTest, ReachesTheWorldOnlyWhenEveryComponentIsFinite) {
    const GravityCase& c = GetParam();
    service.SetServiceVector(c.value);
    const Vector expected = c.taken ? c.value : Vector{0.0f, 0.0f, -9.81f};
    dVector3 g;
    dWorldGetGravity(service.World(), g);
    // Exact comparison is right here, because a float passes unchanged into ODE's dReal, be it
    // float or double.
    EXPECT_EQ(g[0], expected.x);
    EXPECT_EQ(g[1], expected.y);
    EXPECT_EQ(g[2], expected.z);
    // z alone is enough for the service's own report, since in every case the given z differs from
    // the default -9.81.
    EXPECT_EQ(service.Gravity().z, expected.z);
}

INSTANTIATE_TEST_SUITE_P(Settings, GravitySettingTest, ::testing::ValuesIn(kGravityCases),
                         [](const ::testing::TestParamInfo<GravityCase>& info) { return info.param.name; });

// Semi-implicit Euler, as ODE integrates: after n steps of dt under g,
// v = g n dt and z = z0 + g dt² n (n + 1) / 2.
class FreeFallTest : public CompanionWorldTest, public ::testing::WithParamInterface<float> {};

// With dt = 0.1 and n = 10, v = -1.62 * 10 * 0.1 = -1.62 m/s and the ball drops 1.62 * 0.01 * 55 =
// 0.891 m, to 99.109. The exact parabola would give 0.81 m, far outside the tolerance, so the test
// also pins down the integration scheme.
TEST_P(FreeFallTest, FallsAsGravityTimesStepsIntegrates) {
    const float dt = GetParam();
    service.SetGround(false);
    service.SetServiceVector(Vector{0.0f, 0.0f, -1.62f});
    service.SetServiceFloatA(dt);
    BodyChannel* ball = AddBody(At(BodyDescription::Sphere(0.5, 3.0), 0.0, 0.0, 100.0));
    const int n = 10;
    Steps(n);
    // Widened from the same float the service was given, so that rounding of the decimal does not
    // enter the comparison.
    const double g = -1.62f;
    const double step = dt;
    EXPECT_NEAR(ball->GetBodyVectorA().z, g * n * step, 1e-5);
    EXPECT_NEAR(ball->GetBodyVectorC().z, 100.0 + g * step * step * n * (n + 1) / 2, 1e-4);
    EXPECT_NEAR(service.Time(), n * step, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(StepSizes, FreeFallTest, ::testing::Values(0.005f, 1.0f / 60.0f, 0.1f));

// Set after the body exists (ODE copies damping into a body only when it
// makes it), and slow (ODE by itself leaves bodies below 0.01 m/s undamped).
TEST_F(CompanionWorldTest, DampingRemovesItsFractionOfTheVelocityEachStepFromEveryBody) {
    // The expected values count damping alone, so neither gravity nor a contact may change the
    // velocities.
    EmptySpace();
    BodyDescription d = Moving(BodyDescription::Sphere(0.5, 2.0), 0.004, 0.0, 0.0);
    // A sphere has the same inertia about every axis, so its spin has no gyroscopic change that
    // could blur the damping.
    d.angularVelocity[2] = 0.006;
    BodyChannel* ball = AddBody(d);
    service.SetServiceFloatD(0.25f);
    service.SetServiceFloatE(0.5f);
    service.Step();
    // One step leaves 0.004 * 0.75 = 0.003 m/s and 0.006 * 0.5 = 0.003 rad/s. The two fractions
    // differ, so swapped settings would show.
    EXPECT_NEAR(ball->GetBodyVectorA().x, 0.004 * 0.75, 1e-9);
    EXPECT_NEAR(ball->GetBodyVectorB().z, 0.006 * 0.5, 1e-9);
    service.Step();
    // The second step takes a quarter of what is left, giving 0.00225 m/s; a quarter of the
    // starting speed would give 0.002.
    EXPECT_NEAR(ball->GetBodyVectorA().x, 0.004 * 0.75 * 0.75, 1e-9);
}

}  // namespace
}  // namespace companions_test
