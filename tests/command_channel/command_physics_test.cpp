// The body commands on real ODE bodies of the companion body channels: what
// lands in the force and torque accumulators, worked out by hand from
// r x F and the body's turn, and what one step then does with it.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "Tev_ODE_Action.h"
#include "command_cases.h"
#include "corvane_host.h"
#include "ode_companions_standin.h"
#include "ode_test_world.h"
#include "plugin_paths.h"

// Found by argument-dependent lookup: the case type is the shared table's.
static void PrintTo(const BodyCommandCase& c, std::ostream* out) { *out << c.name; }

namespace {

using testing_support::ForceOn;
using testing_support::LinearVelocityOf;
using testing_support::TorqueOn;
using testing_support::Vec3;

constexpr double kTolerance = 1e-12;
const double kHalfSqrt2 = std::sqrt(0.5);

void ExpectNear(const Vec3& actual, const Vec3& expected, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], kTolerance) << what << " component " << i;
}

// A world without gravity or ground, one body channel, two vector channels
// and a command channel linked to all three, through the companions'
// factories and the command library opened by its file name.
class BodyCommandPhysicsTest : public ::testing::Test {
protected:
    void SetUp() override {
        companions::RegisterCompanions(host_, service_);
        service_.SetGround(false);
        service_.SetServiceVector(Vector{0.0f, 0.0f, 0.0f});
        std::string error;
        ASSERT_NE(host_.LoadPlugin(testing_support::PluginPath(testing_support::kCommandLibrary), &error), nullptr)
            << error;
        body_ = static_cast<companions::BodyChannel*>(host_.Create(GUID_OdeBody));
        force_ = static_cast<companions::VectorValueChannel*>(host_.Create(GUID_VectorChannel));
        point_ = static_cast<companions::VectorValueChannel*>(host_.Create(GUID_VectorChannel));
        command_ = static_cast<Tev_ODE_Action*>(host_.Create(GUID_OdeCommand));
        ASSERT_NE(body_, nullptr);
        ASSERT_NE(force_, nullptr);
        ASSERT_NE(point_, nullptr);
        ASSERT_NE(command_, nullptr);
        ASSERT_TRUE(host_.Link(command_, body_));
        ASSERT_TRUE(host_.Link(command_, force_));  // vector operand 0
        ASSERT_TRUE(host_.Link(command_, point_));  // vector operand 1
    }

    // A sphere of kMass kg at `centre`, turned by a quarter turn about z
    // when `turned`.
    void MakeBody(const Vec3& centre, bool turned) {
        companions::BodyDescription description;
        description.shape = companions::BodyShape::kSphere;
        description.size[0] = 0.5;
        description.mass = kMass;
        for (int i = 0; i < 3; ++i) description.position[i] = centre[i];
        if (turned) {
            description.orientation[0] = kHalfSqrt2;
            description.orientation[3] = kHalfSqrt2;
        }
        ASSERT_TRUE(body_->MakeBody(description));
    }
    dBodyID Body() { return body_->GetBody(); }

    static constexpr double kMass = 2.0;
    companions::WorldService service_;
    corvane::Host host_;
    companions::BodyChannel* body_ = nullptr;
    companions::VectorValueChannel* force_ = nullptr;
    companions::VectorValueChannel* point_ = nullptr;
    Tev_ODE_Action* command_ = nullptr;
};

Vec3 Of(const double (&v)[3]) { return {v[0], v[1], v[2]}; }

const Vec3 kAtOrigin = {0, 0, 0};
const Vec3 kOffCentre = {1, 2, 3};

// The cases of the shared table (the minimal host and the Windows smoke host
// run them too), here inside the stand-in host.
class BodyCommandAccumulatorTest : public BodyCommandPhysicsTest,
                                   public ::testing::WithParamInterface<BodyCommandCase> {};

TEST_P(BodyCommandAccumulatorTest, AddsForceAndTorqueAsWorkedOutByHand) {
    const BodyCommandCase& c = GetParam();
    MakeBody(c.turned ? kOffCentre : kAtOrigin, c.turned);
    force_->SetVector(c.operand0);
    point_->SetVector(c.operand1);
    command_->SetODEAction(c.command);

    command_->CallChannel();
    ExpectNear(ForceOn(Body()), Of(c.force), "force");
    ExpectNear(TorqueOn(Body()), Of(c.torque), "torque");
}

INSTANTIATE_TEST_SUITE_P(Commands, BodyCommandAccumulatorTest, ::testing::ValuesIn(kBodyCommandCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BodyCommandPhysicsTest, ForceComponentsArriveAsTheFloatsWidenedExactly) {
    MakeBody(kAtOrigin, false);
    const Vector force = {0.1f, -1e-7f, 3e38f};
    force_->SetVector(force);
    command_->SetODEAction(0);

    command_->CallChannel();
    const Vec3 expected = {static_cast<double>(force.x), static_cast<double>(force.y), static_cast<double>(force.z)};
    EXPECT_EQ(ForceOn(Body()), expected);
}

// Each evaluation adds anew; one step of dt then changes the velocity by
// the summed force times dt over the mass, and clears the accumulators.
class StepTest : public BodyCommandPhysicsTest, public ::testing::WithParamInterface<float> {};

TEST_P(StepTest, TwoEvaluationsBeforeAStepPushTwice) {
    MakeBody(kAtOrigin, false);
    service_.SetServiceFloatA(GetParam());
    const double dt = service_.StepSize();
    ASSERT_EQ(dt, static_cast<double>(GetParam()));
    force_->SetVector({3, 0, -1.5f});
    command_->SetODEAction(0);

    command_->CallChannel();
    command_->CallChannel();
    ExpectNear(ForceOn(Body()), {6, 0, -3}, "force before the step");
    service_.Step();

    ExpectNear(LinearVelocityOf(Body()), {6 * dt / kMass, 0, -3 * dt / kMass}, "velocity");
    ExpectNear(ForceOn(Body()), {0, 0, 0}, "force after the step");
}

INSTANTIATE_TEST_SUITE_P(StepSizes, StepTest, ::testing::Values(1.0f / 60, 0.001f, 0.25f));

}  // namespace
