// Control loops closed through the channel tree over real ODE bodies: info
// value channels measure a body, a control float turns the measures into a
// force, a control vector carries it to a command channel, and the command
// pushes the body in the same frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "control_world.h"

namespace companions_test {
namespace {

constexpr float kStep = 0.01f;    // s
constexpr int kFrames = 1200;     // 12 s
constexpr double kSettled = 5.0;  // s: the figures hold from here to the end

// Height, operation 2 (through an object channel); vertical speed,
// operation 14; velocity x, operation 12.
constexpr int32_t kHeight = 2;
constexpr int32_t kVelocityZ = 14;
constexpr int32_t kVelocityX = 12;
constexpr int32_t kAddForce = 0;

double Weight(const WorldService& service, double mass) { return -mass * service.Gravity().z; }

// A 2 kg crate resting on the ground, lifted to z = 2 m by a thrust at its
// centre from a proportional-derivative law with a bias for its weight:
//   F = m g + kp (2 - z) - kd vz = (m g + 2 kp) - kp z - kd vz, in [0, 4 m g].
// kp = m w² and kd = 2 m w with w = 2 rad/s damp it critically: the error
// falls as (1 + w t) e^(-w t), below a millimetre of the 1.5 m climb by 5 s.
struct Hover {
    static constexpr double kMass = 2.0;                   // kg
    static constexpr double kTarget = 2.0;                 // m
    static constexpr double kOmega = 2.0;                  // rad/s
    static constexpr double kP = kMass * kOmega * kOmega;  // N/m
    static constexpr double kD = 2.0 * kMass * kOmega;     // N s/m

    explicit Hover(ControlWorld& world, bool commandFirst = false) {
        world.service.SetServiceFloatA(kStep);
        crate = world.AddBody(At(BodyDescription::Box(1, 1, 1, kMass), 0, 0, 0.5), "crate");
        if (commandFirst) command = world.Command(kAddForce, {crate});
        height = world.Info(kHeight, {world.ObjectOf(crate)});
        climb = world.Info(kVelocityZ, {crate});
        const double weight = Weight(world.service, kMass);
        thrust = world.Sum(weight + kP * kTarget, {-kP, -kD}, {height, climb}, 0.0, 4.0 * weight);
        lift = world.ControlVector();
        EXPECT_TRUE(world.host.Link(lift, thrust));
        EXPECT_TRUE(lift->SetOperand(2, 0));
        if (commandFirst) {
            EXPECT_TRUE(world.host.Link(command, lift));
        } else {
            command = world.Command(kAddForce, {crate, lift});
        }
    }

    BodyChannel* crate;
    Tev_ODE_InfoValue* height;
    Tev_ODE_InfoValue* climb;
    ControlFloatChannel* thrust;
    ControlVectorChannel* lift;
    Tev_ODE_Action* command = nullptr;
};

TEST_F(ControlWorldTest, HoverLiftsACrateToTwoMetresAndHoldsItWithinACentimetre) {
    Hover hover(*this);
    double worst = 0.0;
    double highest = 0.0;
    for (int frame = 0; frame < kFrames; ++frame) {
        Frame();
        const double z = hover.crate->GetBodyVectorC().z;
        highest = std::max(highest, z);
        if (service.Time() >= kSettled) worst = std::max(worst, std::fabs(z - Hover::kTarget));
    }
    EXPECT_GE(service.Time(), 10.0);
    EXPECT_LE(worst, 0.01) << "farthest from 2 m after 5 s";
    EXPECT_LE(highest, Hover::kTarget + 0.01) << "critically damped: no overshoot";
    EXPECT_FALSE(service.HasFaulted(hover.crate->GetHandle()));
}

// What makes the loop close without a frame's lag: a command that runs
// first in frame n pulls the control vector, which pulls the control float,
// which pulls the info values of frame n, taken from the body as it is now.
TEST_F(ControlWorldTest, ACommandInFrameNSeesTheInfoValuesOfFrameN) {
    Hover hover(*this, /*commandFirst=*/true);
    ASSERT_EQ(host.Channels()[1], hover.command);  // right after the body
    const double weight = Weight(service, Hover::kMass);
    for (int frame = 0; frame < 300; ++frame) {
        const double z = dBodyGetPosition(hover.crate->GetBody())[2];
        const double vz = dBodyGetLinearVel(hover.crate->GetBody())[2];
        Evaluate();
        const double law = weight + Hover::kP * (Hover::kTarget - z) - Hover::kD * vz;
        const double expected = std::clamp(law, 0.0, 4.0 * weight);
        // The force in the body's accumulator, before the step.
        ASSERT_NEAR(dBodyGetForce(hover.crate->GetBody())[2], expected, 1e-4 * weight) << "frame " << frame;
        // Read again later in the frame, every channel answers what the command used.
        ASSERT_FLOAT_EQ(hover.height->GetFloat(), static_cast<float>(z)) << "frame " << frame;
        ASSERT_FLOAT_EQ(hover.climb->GetFloat(), static_cast<float>(vz)) << "frame " << frame;
        ASSERT_EQ(hover.lift->GetVector().z, hover.thrust->GetFloat()) << "frame " << frame;
        service.Step();
    }
}

// A 2 kg box (0.4 m high, so the push at its centre cannot tip it) sliding
// on ground of friction 0.5, pushed along x by a proportional law on its
// speed with a bias for the friction:
//   F = mu m g + kp (2 - vx), in [0, 100] N.
// The bias meets the friction exactly, so the speed settles on 2 m/s with
// the time constant m / kp = 0.5 s.
TEST_F(ControlWorldTest, CruiseHoldsABoxSlidingAtTwoMetresPerSecondWithinTwoPercent) {
    const double mass = 2.0, mu = 0.5, target = 2.0, kp = 4.0;
    service.SetServiceFloatA(kStep);
    BodyChannel* box = AddBody(WithFriction(At(BodyDescription::Box(1, 1, 0.4, mass), 0, 0, 0.2), mu), "box");
    Tev_ODE_InfoValue* speed = Info(kVelocityX, {box});
    ControlFloatChannel* push = Sum(mu * Weight(service, mass) + kp * target, {-kp}, {speed}, 0.0, 100.0);
    ControlVectorChannel* forward = ControlVector();
    ASSERT_TRUE(host.Link(forward, push));
    ASSERT_TRUE(forward->SetOperand(0, 0));
    Command(kAddForce, {box, forward});
    double worst = 0.0;
    for (int frame = 0; frame < kFrames; ++frame) {
        Frame();
        if (service.Time() >= kSettled) worst = std::max(worst, std::fabs(box->GetBodyVectorA().x - target));
    }
    EXPECT_LE(worst, 0.02 * target) << "farthest from 2 m/s after 5 s";
    EXPECT_NEAR(box->GetBodyVectorC().z, 0.2, 1e-3);  // still sliding flat on the ground
    EXPECT_FALSE(service.HasFaulted(box->GetHandle()));
}

}  // namespace
}  // namespace companions_test
