// The info value channel over a real ODE world through the companion
// stand-ins: quantities of a pushed box worked out by hand, and the channel
// as the float operand of a command channel.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <string>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "corvane_host.h"
#include "ode_companions_standin.h"
#include "plugin_paths.h"

namespace {

using companions::BodyChannel;
using companions::BodyDescription;
using companions::ObjectHandleChannel;
using companions::VectorValueChannel;

// A weightless world without ground: a body moves only as it is pushed.
class InfoValueWorld : public ::testing::Test {
protected:
    void SetUp() override {
        companions::RegisterCompanions(host, world);
        std::string error;
        ASSERT_NE(host.LoadPlugin(testing_support::PluginPath(testing_support::kInfoValueLibrary), &error), nullptr)
            << error;
        ASSERT_NE(host.LoadPlugin(testing_support::PluginPath(testing_support::kCommandLibrary), &error), nullptr)
            << error;
        world.SetGround(false);
        world.SetServiceVector({0.0f, 0.0f, 0.0f});
        info = NewInfo();
        ASSERT_NE(info, nullptr);
    }

    Tev_ODE_InfoValue* NewInfo() { return static_cast<Tev_ODE_InfoValue*>(host.Create(GUID_OdeInfoValue)); }

    BodyChannel* NewBody(const BodyDescription& description) {
        auto* body = static_cast<BodyChannel*>(host.Create(GUID_OdeBody));
        EXPECT_NE(body, nullptr);
        if (body != nullptr) {
            EXPECT_TRUE(body->MakeBody(description));
        }
        return body;
    }

    ObjectHandleChannel* NewObjectOf(BodyChannel* body) {
        auto* object = static_cast<ObjectHandleChannel*>(host.Create(GUID_OdeObject));
        EXPECT_TRUE(host.Link(object, body));
        return object;
    }

    // One evaluation in a new render count.
    float Read(Tev_ODE_InfoValue* channel, int32_t row) {
        channel->SetOperationType(row);
        host.AdvanceRenderCount();
        return channel->GetFloat();
    }

    // The companions round ODE's doubles to float: a few parts in 10^7, and
    // exact zeros where the motion has no component.
    static void ExpectClose(float actual, double expected, const char* what) {
        EXPECT_NEAR(actual, expected, 3e-7 * std::fabs(expected)) << what;
    }

    companions::WorldService world;  // outlives the host's channels
    corvane::Host host;
    Tev_ODE_InfoValue* info = nullptr;
};

// A 2 m x 1 m x 0.5 m box of 3 kg at rest at (0, 0, 10), pushed for one
// step of h seconds by F = (0, 6, 0) N at the end of its long axis, r = (1,
// 0, 0) m from its centre:
//   v = h F / m = (0, 2h, 0) m/s
//   torque r x F = (0, 0, 6) N·m, Izz = m (lx² + ly²) / 12 = 1.25 kg·m²,
//   w = h torque / Izz = (0, 0, 4.8h) rad/s
//   centre c = (0, h·2h, 10) after the step (position follows the new v)
//   point q = c + (0, 1, 0): v + w x (q - c) = (-4.8h, 2h, 0), length 5.2h
//   kinetic energy m v²/2 + Izz w²/2 = 6h² + 14.4h² = 20.4h² J
class InfoValuePushedBox : public InfoValueWorld, public ::testing::WithParamInterface<float> {
protected:
    void SetUp() override {
        InfoValueWorld::SetUp();
        if (HasFatalFailure()) return;
        world.SetServiceFloatA(GetParam());
        h = world.StepSize();
        ASSERT_EQ(h, static_cast<double>(GetParam()));
        BodyDescription box = BodyDescription::Box(2.0, 1.0, 0.5, 3.0);
        box.position[2] = 10.0;
        body = NewBody(box);
        ASSERT_NE(body, nullptr);
        point = static_cast<VectorValueChannel*>(host.Create(GUID_VectorChannel));
        ASSERT_TRUE(host.Link(info, body));
        ASSERT_TRUE(host.Link(info, point));
        ASSERT_TRUE(host.Link(info, NewObjectOf(body)));
    }

    double h = 0.0;
    BodyChannel* body = nullptr;
    VectorValueChannel* point = nullptr;
};

TEST_P(InfoValuePushedBox, ReportsTheForceBeforeTheStepAndTheMotionAfterIt) {
    EXPECT_EQ(Read(info, 4), 0.0f) << "at rest";
    dBodyAddForceAtPos(body->GetBody(), 0.0, 6.0, 0.0, 1.0, 0.0, 10.0);
    ExpectClose(Read(info, 7), 6.0, "force accumulated for the step");
    ExpectClose(Read(info, 6), 10.0, "distance from the origin");

    world.Step();
    ExpectClose(Read(info, 7), 0.0, "the accumulator is cleared by the step");
    ExpectClose(Read(info, 4), 2 * h, "speed");
    ExpectClose(Read(info, 12), 0.0, "velocity x");
    ExpectClose(Read(info, 13), 2 * h, "velocity y");
    ExpectClose(Read(info, 14), 0.0, "velocity z");
    ExpectClose(Read(info, 5), 4.8 * h, "spin rate");
    ExpectClose(Read(info, 6), std::sqrt(100.0 + 4 * h * h * h * h), "distance from the origin");

    point->SetVector({0.0f, static_cast<float>(2 * h * h + 1.0), 10.0f});
    ExpectClose(Read(info, 8), 5.2 * h, "point speed");
    ExpectClose(Read(info, 9), -4.8 * h, "point velocity x");
    ExpectClose(Read(info, 10), 2 * h, "point velocity y");
    ExpectClose(Read(info, 11), 0.0, "point velocity z");

    ExpectClose(Read(info, 0), 3.0, "mass");
    ExpectClose(Read(info, 1), 20.4 * h * h, "kinetic energy");
    ExpectClose(Read(info, 2), 10.0, "height");
    EXPECT_EQ(Read(info, 3), 1.0f) << "body count";
}

INSTANTIATE_TEST_SUITE_P(StepSizes, InfoValuePushedBox, ::testing::Values(0.1f, 1.0f / 60.0f, 0.004f));

TEST_F(InfoValueWorld, ObjectRowsAskAboutTheBodyTheObjectNames) {
    BodyDescription ball = BodyDescription::Sphere(0.5, 0.75);
    ball.position[2] = -3.0;
    NewBody(BodyDescription::Box(1.0, 1.0, 1.0, 2.0));
    BodyChannel* named = NewBody(ball);
    ASSERT_TRUE(host.Link(info, NewObjectOf(named)));

    ExpectClose(Read(info, 0), 0.75, "mass");
    ExpectClose(Read(info, 2), -3.0, "height");
    EXPECT_EQ(Read(info, 1), 0.0f) << "at rest";
    EXPECT_EQ(Read(info, 3), 2.0f) << "body count";
}

// A body channel that has no body yet: the vector rows get the companion's
// zero vectors (and ODE is never asked about a null body); the point rows
// stop at GetBody and keep the last value.
TEST_F(InfoValueWorld, BodylessBodyChannelGivesZeroVectorsButNoPointVelocity) {
    auto* bodyless = static_cast<BodyChannel*>(host.Create(GUID_OdeBody));
    auto* point = static_cast<VectorValueChannel*>(host.Create(GUID_VectorChannel));
    ASSERT_TRUE(host.Link(info, bodyless));
    ASSERT_TRUE(host.Link(info, point));
    point->SetVector({1.0f, 2.0f, 3.0f});

    info->m_FloatValue = 7.5f;
    for (int32_t row = 8; row <= 11; ++row) EXPECT_EQ(Read(info, row), 7.5f) << "row " << row;
    for (int32_t row : {4, 5, 6, 7, 12, 13, 14}) EXPECT_EQ(Read(info, row), 0.0f) << "row " << row;
}

// The command channel reads its float operand through GetFloat: an info
// value channel there gives its value of this render count.
class InfoValueAsCommandOperand : public InfoValueWorld {
protected:
    Tev_ODE_Action* NewCommand(int32_t number) {
        auto* command = static_cast<Tev_ODE_Action*>(host.Create(GUID_OdeCommand));
        EXPECT_NE(command, nullptr);
        if (command != nullptr) command->SetODEAction(number);
        return command;
    }
};

TEST_F(InfoValueAsCommandOperand, StepSizeCommandTakesTheValueOfThisRenderCount) {
    BodyDescription mover = BodyDescription::Box(1.0, 1.0, 1.0, 1.0);
    mover.linearVelocity[1] = 0.05;
    BodyChannel* body = NewBody(mover);
    ASSERT_TRUE(host.Link(info, body));
    info->SetOperationType(13);  // velocity y
    Tev_ODE_Action* command = NewCommand(9);
    ASSERT_TRUE(host.Link(command, info));

    host.AdvanceRenderCount();
    command->CallChannel();
    EXPECT_EQ(world.StepSize(), static_cast<double>(0.05f));

    // Within the same render count the info value keeps its value.
    dBodySetLinearVel(body->GetBody(), 0.0, 0.25, 0.0);
    command->CallChannel();
    EXPECT_EQ(world.StepSize(), static_cast<double>(0.05f));

    host.AdvanceRenderCount();
    command->CallChannel();
    EXPECT_EQ(world.StepSize(), 0.25);
}

TEST_F(InfoValueAsCommandOperand, ElementValueCommandWritesTheQueriedMassAsFriction) {
    BodyChannel* weighed = NewBody(BodyDescription::Sphere(0.25, 0.75));
    ASSERT_TRUE(host.Link(info, NewObjectOf(weighed)));
    info->SetOperationType(0);  // mass
    BodyChannel* target = NewBody(BodyDescription::Box(1.0, 1.0, 1.0, 1.0));
    Tev_ODE_Action* command = NewCommand(13);
    ASSERT_TRUE(host.Link(command, target));
    ASSERT_TRUE(host.Link(command, info));

    host.AdvanceRenderCount();
    command->CallChannel();
    ASSERT_NE(target->GetElement(0), nullptr);
    EXPECT_EQ(target->GetElement(0)->m_ElementValue, 0.75f);
    EXPECT_EQ(weighed->GetElement(0)->m_ElementValue, 0.5f) << "the default friction of the weighed body is untouched";
}

}  // namespace
