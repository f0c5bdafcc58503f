// Operations 0-14 evaluated with operands at the edges of the float and
// integer ranges, on the real simulation service and body channels (a spy
// service where no real one can answer such a count): nothing may abort, and
// each answers what the body reports.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <climits>
#include <cmath>
#include <string>
#include <tuple>

#include "edge_world.h"
#include "spy_channels.h"

namespace {

using companions::BodyChannel;
using companions::BodyDescription;
using testing_support::EdgeValue;
using testing_support::EdgeWorld;
using testing_support::kEdgeValues;
using testing_support::LengthOfEqualComponents;
using testing_support::SameFloat;

// ---- Operations -------------------------------------------------------------------

class EdgeOperation : public EdgeWorld, public ::testing::WithParamInterface<std::tuple<int, EdgeValue>> {};

// The body's own state is put at the edge value: every vector it reports
// (velocity, spin, position, force) is (v, v, v).
TEST_P(EdgeOperation, AnswersWhatTheBodyReportsAndTheWorldStepsOn) {
    const int operation = std::get<0>(GetParam());
    const float v = std::get<1>(GetParam()).value;
    BodyDescription box = BodyDescription::Box(1, 1, 1, 4);
    box.position[2] = 0.5;
    BodyChannel* crate = Body("crate", box);
    const dBodyID body = crate->GetBody();

    auto* info = static_cast<Tev_ODE_InfoValue*>(host.Create(GUID_OdeInfoValue));
    ASSERT_NE(info, nullptr);
    info->SetOperationType(operation);
    auto* object = static_cast<companions::ObjectHandleChannel*>(host.Create(GUID_OdeObject));
    ASSERT_TRUE(host.Link(object, crate));
    ASSERT_TRUE(host.Link(info, object));
    ASSERT_TRUE(host.Link(info, crate));
    ASSERT_TRUE(host.Link(info, VectorOf({v, v, v})));

    dBodySetLinearVel(body, v, v, v);
    dBodySetAngularVel(body, v, v, v);
    dBodySetPosition(body, v, v, v);
    dBodySetForce(body, v, v, v);

    host.AdvanceRenderCount();
    const float answer = info->GetFloat();
    EXPECT_TRUE(SameFloat(answer, info->m_FloatValue)) << "stores exactly what it answers";
    switch (operation) {
        case 0:
            EXPECT_EQ(answer, 4.0f);
            break;
        case 1:
            if (std::isfinite(v)) {
                // ½ m |v|² plus ½ ω·Iω, with I = m/6 for a unit cube.
                const double m = 4, squared = 3.0 * double(v) * double(v);
                const double kinetic = 0.5 * m * squared + 0.5 * (m / 6.0) * squared;
                EXPECT_FLOAT_EQ(answer, kinetic > FLT_MAX ? INFINITY : static_cast<float>(kinetic));
            } else {
                EXPECT_FALSE(std::isfinite(answer)) << answer;
            }
            break;
        case 2:
            EXPECT_TRUE(SameFloat(answer, v)) << answer;
            break;
        case 3:
            EXPECT_EQ(answer, 1.0f);
            break;  // one body in the world
        case 4:
        case 5:
        case 6:
        case 7:
            EXPECT_TRUE(SameFloat(answer, LengthOfEqualComponents(v))) << answer;
            break;
        case 12:
        case 13:
        case 14:
            EXPECT_TRUE(SameFloat(answer, v)) << answer;
            break;
        default:
            break;  // the point rows: v + ω × (p - c), with p = c
    }

    for (int frame = 0; frame < 3; ++frame) service.Step();
    ExpectBodiesFinite();
    ExpectServiceStillWorks();
}

INSTANTIATE_TEST_SUITE_P(AllOperations, EdgeOperation,
                         ::testing::Combine(::testing::Range(0, 15), ::testing::ValuesIn(kEdgeValues)),
                         [](const ::testing::TestParamInfo<EdgeOperation::ParamType>& info) {
                             return "Operation" + std::to_string(std::get<0>(info.param)) + "With" +
                                    std::get<1>(info.param).name;
                         });

TEST_F(EdgeWorld, QueriesOfHandlesNoBodyHasAnswerZero) {
    auto* info = static_cast<Tev_ODE_InfoValue*>(host.Create(GUID_OdeInfoValue));
    auto* object = static_cast<companions::ObjectHandleChannel*>(host.Create(GUID_OdeObject));
    ASSERT_TRUE(host.Link(info, object));
    Body("crate", BodyDescription::Box(1, 1, 1, 4));
    for (const int32_t handle : {INT32_MIN, -1, 0, INT32_MAX}) {
        object->SetObjectHandle(handle);
        for (int operation = 0; operation <= 2; ++operation) {
            info->SetOperationType(operation);
            host.AdvanceRenderCount();
            EXPECT_EQ(info->GetFloat(), 0.0f) << "handle " << handle << ", operation " << operation;
        }
    }
}

// ---- Counts (spy service) -----------------------------------------------------------

// The service count as a float: converted as a signed integer, rounded to
// the nearest float.
TEST(EdgeCount, ServiceCountsBecomeTheNearestFloat) {
    corvane::Host host;
    testing_support::SpyService service;
    host.RegisterSharedObject(GUID_OdeService, static_cast<OdeService*>(&service));
    std::string error;
    ASSERT_NE(host.LoadPlugin(testing_support::StandInPath(testing_support::kFloatChannelLibrary), &error), nullptr)
        << error;
    ASSERT_NE(host.LoadPlugin(testing_support::PluginPath(testing_support::kInfoValueLibrary), &error), nullptr)
        << error;
    auto* info = static_cast<Tev_ODE_InfoValue*>(host.Create(GUID_OdeInfoValue));
    info->SetOperationType(3);
    const std::pair<int32_t, float> kCounts[] = {
        {INT32_MIN, -2147483648.0f}, {-1, -1.0f}, {0, 0.0f}, {(1 << 24) + 1, 16777216.0f}, {INT32_MAX, 2147483648.0f}};
    for (const auto& [count, expected] : kCounts) {
        service.serviceCount = count;
        host.AdvanceRenderCount();
        EXPECT_EQ(info->GetFloat(), expected) << count;
    }
}

}  // namespace
