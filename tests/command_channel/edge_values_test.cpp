// Commands 0-15 evaluated with operands at the edges of the float and
// integer ranges, on the real simulation service and body channels (spies
// only where no real channel can answer such a value), and the world stepped
// afterwards: nothing may abort, every body stays finite, and the service
// goes on working.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <climits>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "edge_world.h"

namespace {

using companions::BodyChannel;
using companions::BodyDescription;
using testing_support::EdgeValue;
using testing_support::EdgeWorld;
using testing_support::kEdgeValues;

// ---- Commands ------------------------------------------------------------------

class EdgeCommand : public EdgeWorld, public ::testing::WithParamInterface<std::tuple<int, EdgeValue>> {};

TEST_P(EdgeCommand, RunsAndTheWorldStepsOn) {
    const int command = std::get<0>(GetParam());
    const float v = std::get<1>(GetParam()).value;
    // A box sliding on the ground (its element is its friction) and a ball
    // dropping beside it.
    BodyDescription box = BodyDescription::Box(1, 1, 1, 2);
    box.position[2] = 0.5;
    box.linearVelocity[0] = 1;
    BodyChannel* crate = Body("crate", box);
    BodyDescription ball = BodyDescription::Sphere(0.5, 1);
    ball.position[0] = 3;
    ball.position[2] = 2;
    Body("ball", ball);

    auto* channel = static_cast<Tev_ODE_Action*>(host.Create(GUID_OdeCommand));
    ASSERT_NE(channel, nullptr);
    channel->SetODEAction(command);
    for (Kel_Channel* operand : {static_cast<Kel_Channel*>(crate), static_cast<Kel_Channel*>(VectorOf({v, v, v})),
                                 static_cast<Kel_Channel*>(VectorOf({v, -v, v})), static_cast<Kel_Channel*>(FloatOf(v)),
                                 static_cast<Kel_Channel*>(FloatOf(v))}) {
        ASSERT_TRUE(host.Link(channel, operand));
    }

    for (int frame = 0; frame < 5; ++frame) {
        host.AdvanceRenderCount();
        channel->CallChannel();
        channel->CallChannel();  // twice between steps: the loads add up
        service.Step();
    }
    ExpectBodiesFinite();
    ExpectServiceStillWorks();
}

INSTANTIATE_TEST_SUITE_P(AllCommands, EdgeCommand,
                         ::testing::Combine(::testing::Range(0, 16), ::testing::ValuesIn(kEdgeValues)),
                         [](const ::testing::TestParamInfo<EdgeCommand::ParamType>& info) {
                             return "Command" + std::to_string(std::get<0>(info.param)) + "With" +
                                    std::get<1>(info.param).name;
                         });

// ---- Element indices and counts (spies) -------------------------------------------

// A body channel with any element count, elements only at some indices, and
// a tally of what was asked. Not in the world: it has no body.
class TallyBody : public OdeBodyChannel {
public:
    int32_t GetElementCount() override {
        ++countCalls;
        return count;
    }
    OdeBodyElement* GetElement(int32_t index) override {
        ++elementCalls;
        asked.push_back(index);
        const auto it = elements.find(index);
        return it == elements.end() ? nullptr : &it->second;
    }
    dBodyID GetBody() override { return nullptr; }
    Vector GetBodyVectorA() override { return {}; }
    Vector GetBodyVectorB() override { return {}; }
    Vector GetBodyVectorC() override { return {}; }
    Vector GetBodyVectorD() override { return {}; }
    Vector GetPointVector(Vector) override { return {}; }

    int32_t count = 0;
    std::map<int32_t, OdeBodyElement> elements;
    int64_t countCalls = 0;
    int64_t elementCalls = 0;
    std::vector<int32_t> asked;  // kept short: cleared by tests that ask many
};

class EdgeElements : public EdgeWorld {
protected:
    TallyBody* AddTally() {
        auto* tally = new TallyBody;
        return static_cast<TallyBody*>(host.Adopt(tally, GUID_OdeBody, GUID_OdeBody));
    }
    Tev_ODE_Action* ElementCommand(Kel_Channel* body, std::vector<float> floats) {
        auto* command = static_cast<Tev_ODE_Action*>(host.Create(GUID_OdeCommand));
        command->SetODEAction(13);
        for (float f : floats) EXPECT_TRUE(host.Link(command, FloatOf(f)));
        EXPECT_TRUE(host.Link(command, body));
        return command;
    }
};

TEST_F(EdgeElements, AllElementsFormFollowsAnyCount) {
    struct Case {
        int32_t count;
        int64_t elementCalls;
    };
    for (const Case& c : {Case{INT32_MIN, 0}, Case{-1, 0}, Case{0, 0}, Case{1 << 20, 1 << 20}}) {
        TallyBody* tally = AddTally();
        tally->count = c.count;
        const int32_t last = c.count > 0 ? c.count - 1 : 0;
        tally->elements[0].m_ElementValue = 0.0f;
        tally->elements[last].m_ElementValue = 0.0f;
        Tev_ODE_Action* command = ElementCommand(tally, {0.75f});
        command->CallChannel();
        EXPECT_EQ(tally->elementCalls, c.elementCalls) << c.count;
        // Read once before the first element and once after each one.
        EXPECT_EQ(tally->countCalls, c.elementCalls + 1) << c.count;
        const float written = c.elementCalls > 0 ? 0.75f : 0.0f;
        EXPECT_EQ(tally->elements[0].m_ElementValue, written) << c.count;
        EXPECT_EQ(tally->elements[last].m_ElementValue, written) << c.count;
    }
}

TEST_F(EdgeElements, IndexedFormPassesEveryIndexOnUntested) {
    // Float operand 0 made an integer: truncated to 64 bits, low 32 kept.
    // INT_MAX itself is no float; 2^31 wraps round to INT_MIN.
    const std::pair<float, int32_t> kIndices[] = {{-2147483648.0f, INT32_MIN},
                                                  {-1.0f, -1},
                                                  {2147483520.0f, 2147483520},
                                                  {2147483648.0f, INT32_MIN},
                                                  {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (const auto& [index, expected] : kIndices) {
        TallyBody* tally = AddTally();
        tally->count = 1;
        tally->elements[INT32_MIN].m_ElementValue = 0.0f;
        tally->elements[-1].m_ElementValue = 0.0f;
        ElementCommand(tally, {index, 5.0f})->CallChannel();
        ASSERT_EQ(tally->asked.size(), 1u) << index;
        EXPECT_EQ(tally->asked[0], expected) << index;
        EXPECT_EQ(tally->countCalls, 0) << "the indexed form never asks for the count";
        if (tally->elements.count(expected) != 0) {
            EXPECT_EQ(tally->elements[expected].m_ElementValue, 5.0f);
        }
    }
}

TEST_F(EdgeElements, RealBodyHasAnElementOnlyAtIndexZero) {
    BodyChannel* crate = Body("crate", BodyDescription::Box(1, 1, 1, 1));
    EXPECT_NE(crate->GetElement(0), nullptr);
    for (const int32_t index : {INT32_MIN, -1, 1, INT32_MAX}) EXPECT_EQ(crate->GetElement(index), nullptr) << index;
    // Through the command, at each of those indices: nothing is written.
    const float friction = crate->GetElement(0)->m_ElementValue;
    for (const float index : {-2147483648.0f, -1.0f, 1.0f, 2147483520.0f}) {
        ElementCommand(crate, {index, 9.0f})->CallChannel();
        EXPECT_EQ(crate->GetElement(0)->m_ElementValue, friction) << index;
    }
    service.Step();
    ExpectBodiesFinite();
}

}  // namespace
