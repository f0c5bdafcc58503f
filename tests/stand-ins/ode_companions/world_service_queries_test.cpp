// The service's queries against physics worked out by hand, and its
// handles: from 1, never 0, never reused, unknown ones answered with 0.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "companion_world.h"

namespace companions_test {
namespace {

BodyDescription Spinning(BodyDescription d, double wx, double wy, double wz) {
    d.angularVelocity[0] = wx;
    d.angularVelocity[1] = wy;
    d.angularVelocity[2] = wz;
    return d;
}

struct QueryCase {
    const char* name;
    BodyDescription body;
    double mass;    // kg
    double energy;  // J
    double height;  // m
};

// Box 1 x 2 x 3 m of 6 kg: I = m/12 (b²+c², a²+c², a²+b²) = (6.5, 5, 2.5) kg m².
// Moving at (1, 2, 0) m/s: 1/2 m v² = 15 J.
// Spinning at (1, 0, 2) rad/s in world axes. Unturned, that is (1, 0, 2) in
// body axes: 1/2 (6.5 + 2.5 * 4) = 8.25 J. Turned 120° about (1, 1, 1),
// q = (1/2, 1/2, 1/2, 1/2), the body's x, y, z axes lie along world y, z, x,
// so the spin in body axes is (wy, wz, wx) = (0, 2, 1): 1/2 (5 * 4 + 2.5) =
// 11.25 J (taking the turn the wrong way round would give (2, 1, 0): 15.5 J).
// Sphere r = 0.5 m of 4 kg: I = 2/5 m r² = 0.4 kg m²; falling at 3 m/s:
// 18 J; spinning at 5 rad/s: 1/2 0.4 25 = 5 J.
BodyDescription Cycled(BodyDescription d) {
    for (double& component : d.orientation) component = 0.5;
    return d;
}

const QueryCase kQueryCases[] = {
    {"BoxAtRest", At(BodyDescription::Box(1, 2, 3, 6), 0, 0, 1.5), 6, 0, 1.5},
    {"BoxMovingAndSpinning", Spinning(Moving(At(BodyDescription::Box(1, 2, 3, 6), 1, 2, 3.5), 1, 2, 0), 1, 0, 2), 6,
     23.25, 3.5},
    {"TurnedBoxMovingAndSpinning",
     Cycled(Spinning(Moving(At(BodyDescription::Box(1, 2, 3, 6), -4, 0, 7.25), 1, 2, 0), 1, 0, 2)), 6, 26.25, 7.25},
    {"SphereFallingAndSpinning", Spinning(Moving(At(BodyDescription::Sphere(0.5, 4), 0, 0, -2), 0, 0, -3), 0, 5, 0), 4,
     23, -2},
};

class ServiceQueryTest : public CompanionWorldTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(ServiceQueryTest, AnswersMassKineticEnergyAndHeight) {
    const QueryCase& c = GetParam();
    const int32_t handle = AddBody(c.body)->GetHandle();
    EXPECT_FLOAT_EQ(service.QueryObjectFloatA(handle), c.mass);
    EXPECT_NEAR(service.QueryObjectFloatB(handle), c.energy, 1e-5 * (1 + c.energy));
    EXPECT_FLOAT_EQ(service.QueryObjectFloatC(handle), c.height);
}

INSTANTIATE_TEST_SUITE_P(Bodies, ServiceQueryTest, ::testing::ValuesIn(kQueryCases),
                         [](const ::testing::TestParamInfo<QueryCase>& info) { return info.param.name; });

TEST_F(CompanionWorldTest, UnknownHandlesAnswerZero) {
    BodyChannel* gone = AddBody(At(BodyDescription::Box(1, 1, 1, 5), 0, 0, 3), "gone");
    const int32_t removed = gone->GetHandle();
    gone->RemoveBody();
    AddBody(At(BodyDescription::Box(1, 1, 1, 5), 0, 0, 3), "kept");
    for (int32_t handle :
         {0, -1, removed, 99, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()}) {
        EXPECT_EQ(service.QueryObjectFloatA(handle), 0.0f) << handle;
        EXPECT_EQ(service.QueryObjectFloatB(handle), 0.0f) << handle;
        EXPECT_EQ(service.QueryObjectFloatC(handle), 0.0f) << handle;
    }
}

TEST_F(CompanionWorldTest, HandlesStartAtOneAndAreNeverReused) {
    EXPECT_EQ(service.QueryServiceCount(), 0);
    BodyChannel* first = AddBody(BodyDescription::Sphere(1, 1), "first");
    BodyChannel* second = AddBody(BodyDescription::Sphere(1, 1), "second");
    EXPECT_EQ(first->GetHandle(), 1);
    EXPECT_EQ(second->GetHandle(), 2);
    EXPECT_EQ(service.QueryServiceCount(), 2);

    first->RemoveBody();
    EXPECT_EQ(service.QueryServiceCount(), 1);
    BodyChannel* third = AddBody(BodyDescription::Sphere(1, 1), "third");
    EXPECT_EQ(third->GetHandle(), 3);
    // Re-making a body gives it a new handle as well.
    ASSERT_TRUE(second->MakeBody(BodyDescription::Sphere(2, 1)));
    EXPECT_EQ(second->GetHandle(), 4);
    EXPECT_EQ(service.QueryServiceCount(), 2);
    EXPECT_EQ(service.FindBody(2), nullptr);
    EXPECT_EQ(service.FindBody(4), second->GetBody());
}

TEST_F(CompanionWorldTest, CountFollowsChannelsDestroyedByTheHost) {
    BodyChannel* a = AddBody(BodyDescription::Sphere(1, 1), "a");
    AddBody(BodyDescription::Sphere(1, 1), "b");
    host.Destroy(a);
    EXPECT_EQ(service.QueryServiceCount(), 1);
}

}  // namespace
}  // namespace companions_test
