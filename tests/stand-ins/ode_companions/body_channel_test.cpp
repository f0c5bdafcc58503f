// The body channel's vectors, elements and body over a real ODE body, and
// what it answers without one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

#include "companion_world.h"

namespace companions_test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A tolerance of 0 asks for exact equality; the tests use it for values such as 0.5 or -4, which
// binary floating point holds without rounding.
void ExpectVector(Vector v, double x, double y, double z, double tolerance) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// Compares exactly: a tiny remainder or a NaN fails, while negative zero passes.
void ExpectZero(Vector v) {
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
}

// A box 1 x 1 x 2 m of 3 kg at (1, 2, 3), pushed with F = (6, 0, 0) N and
// τ = (0, 0, 1.5) N m for one step of dt. About z, I = m/12 (1 + 1) = 0.5
// kg m², a principal axis, so nothing gyroscopic: v = F dt / m = (2 dt, 0, 0),
// ω = τ dt / I = (0, 0, 3 dt), centre c = (1 + 2 dt², 2, 3). The point
// c + r, r = (0.5, -1, 0.25), moves at v + ω × r = (2 dt + 3 dt, 1.5 dt, 0).
class PushedBoxTest : public CompanionWorldTest, public ::testing::WithParamInterface<float> {};

TEST_P(PushedBoxTest, VectorsFollowOneStepOfForceAndTorque) {
    const float step = GetParam();
    // Widened from the float, so the expected values use the same rounded step the service gets:
    // for 0.1f that is about 0.1000000015, not 0.1.
    const double dt = step;
    EmptySpace();
    service.SetServiceFloatA(step);
    BodyChannel* box = AddBody(At(BodyDescription::Box(1, 1, 2, 3), 1, 2, 3));
    dBodyAddForce(box->GetBody(), 6, 0, 0);
    dBodyAddTorque(box->GetBody(), 0, 0, 1.5);
    // Has to be read before the step, which clears the accumulated force.
    ExpectVector(box->GetBodyVectorD(), 6, 0, 0, 0);

    service.Step();

    const double tolerance = 1e-6;
    ExpectVector(box->GetBodyVectorA(), 2 * dt, 0, 0, tolerance);
    ExpectVector(box->GetBodyVectorB(), 0, 0, 3 * dt, tolerance);
    // ODE updates the velocity first and moves the body with the new one, so the shift is 2 dt ·
    // dt and not half of it. With dt = 0.1 the centre goes from x = 1 to 1.02.
    ExpectVector(box->GetBodyVectorC(), 1 + 2 * dt * dt, 2, 3, tolerance);
    ExpectZero(box->GetBodyVectorD());  // the accumulators are spent by the step
    // The offset is added along the world axes to the centre as it is after the step, so the box's
    // own small turn does not enter the result. With dt = 0.1 the point moves at (0.5, 0.15, 0).
    const Vector c = box->GetBodyVectorC();
    const Vector point = {c.x + 0.5f, c.y - 1.0f, c.z + 0.25f};
    ExpectVector(box->GetPointVector(point), 5 * dt, 1.5 * dt, 0, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(StepSizes, PushedBoxTest, ::testing::Values(0.005f, 1.0f / 60.0f, 0.1f));

TEST_F(CompanionWorldTest, ForceAccumulatesUntilTheStep) {
    BodyChannel* box = AddBody(At(BodyDescription::Box(1, 1, 1, 1), 0, 0, 5));
    dBodyAddForce(box->GetBody(), 1, 2, 0);
    // Acts 0.5 m beside the centre, so ODE also adds a torque of (0, 2, 0). The vector read below
    // holds the sum of the forces alone: (1, 2, 0) + (0, 0, -4).
    dBodyAddForceAtPos(box->GetBody(), 0, 0, -4, 0.5, 0, 5);
    ExpectVector(box->GetBodyVectorD(), 1, 2, -4, 0);
}

// The full answer of a channel without a body, shared by the tests that never had one, lost it or
// were refused one. The point query uses a point away from the origin, so an echo of its argument
// would not pass as zero.
void ExpectNoBody(BodyChannel& channel) {
    EXPECT_EQ(channel.GetBody(), nullptr);
    EXPECT_EQ(channel.GetHandle(), 0);
    EXPECT_EQ(channel.GetElementCount(), 0);
    EXPECT_EQ(channel.GetElement(0), nullptr);
    ExpectZero(channel.GetBodyVectorA());
    ExpectZero(channel.GetBodyVectorB());
    ExpectZero(channel.GetBodyVectorC());
    ExpectZero(channel.GetBodyVectorD());
    ExpectZero(channel.GetPointVector(Vector{1.0f, 2.0f, 3.0f}));
}

// The prepare step brings a fresh channel into one bodyless state; the test then expects the same
// answers whichever way it got there.
struct BodylessCase {
    const char* name;
    std::function<void(CompanionWorld&, BodyChannel&)> prepare;
};

const BodylessCase kBodylessCases[] = {
    {"NeverMade", [](CompanionWorld&, BodyChannel&) {}},
    {"Removed",
     [](CompanionWorld&, BodyChannel& channel) {
         // A failed ASSERT leaves just this lambda, not the test, so the checks after prepare
         // still run.
         ASSERT_TRUE(channel.MakeBody(BodyDescription::Box(1, 1, 1, 1)));
         channel.RemoveBody();
     }},
    {"RefusedAnInvalidDescription",
     [](CompanionWorld&, BodyChannel& channel) { EXPECT_FALSE(channel.MakeBody(BodyDescription::Box(1, -1, 1, 1))); }},
    {"RemovedAndStepped",
     [](CompanionWorld& world, BodyChannel& channel) {
         // The body moves and is stepped before it is removed, and the world is stepped once more
         // afterwards, so a leftover of the body in the world or a stale velocity in the channel
         // would show.
         ASSERT_TRUE(channel.MakeBody(Moving(BodyDescription::Box(1, 1, 1, 1), 1, 0, 0)));
         world.Steps(2);
         channel.RemoveBody();
         world.Steps(1);
     }},
};

class BodylessChannelTest : public CompanionWorldTest, public ::testing::WithParamInterface<BodylessCase> {};

// ODE aborts when asked about a null body: none of this may reach it.
TEST_P(BodylessChannelTest, AnswersZeroVectorsNoElementsAndNullBody) {
    // The host owns the channel it creates, so the test does not delete it.
    auto* channel = static_cast<BodyChannel*>(host.Create(GUID_OdeBody));
    GetParam().prepare(*this, *channel);
    ExpectNoBody(*channel);
    // Holds for each row: a removed body takes its description with it, and a refused description
    // is not kept.
    EXPECT_FALSE(channel->HasDescription());
}

INSTANTIATE_TEST_SUITE_P(Channels, BodylessChannelTest, ::testing::ValuesIn(kBodylessCases),
                         [](const ::testing::TestParamInfo<BodylessCase>& info) { return info.param.name; });

// Uses a bare host instead of the fixture, which would register a service. The channel then finds
// a null service and has to refuse even a valid description.
TEST(BodyChannelWithoutServiceTest, CannotMakeABodyAndAnswersZero) {
    corvane::Host host;  // no service registered
    BodyChannel channel;
    EXPECT_EQ(channel.Service(), nullptr);
    EXPECT_FALSE(channel.MakeBody(BodyDescription::Box(1, 1, 1, 1)));
    ExpectNoBody(channel);
}

TEST(BodyChannelWithoutServiceTest, LosesItsBodySafelyWhenTheServiceGoesFirst) {
    // Declared before the host, so normal scope exit would destroy it after the host and its
    // channels. The explicit reset below turns that order round.
    auto service = std::make_unique<WorldService>();
    corvane::Host host;
    companions::RegisterCompanions(host, *service);
    auto* channel = static_cast<BodyChannel*>(host.Create(GUID_OdeBody));
    ASSERT_TRUE(channel->MakeBody(BodyDescription::Box(1, 1, 1, 1)));
    service.reset();
    ExpectNoBody(*channel);
    // The channel must also notice that the service is gone when asked for a new body, and answer
    // false instead of using the destroyed world.
    EXPECT_FALSE(channel->MakeBody(BodyDescription::Box(1, 1, 1, 1)));
    // The host destroys the channel afterwards: nothing may touch the old world.
}

TEST_F(CompanionWorldTest, HasOneElementHoldingTheShapesContactMaterial) {
    BodyDescription d = WithFriction(BodyDescription::Box(1, 1, 1, 1), 0.75);
    d.restitution = 0.6;
    d.bounceSpeed = 0.25;
    BodyChannel* box = AddBody(d);
    EXPECT_EQ(box->GetElementCount(), 1);
    ASSERT_NE(box->GetElement(0), nullptr);
    EXPECT_EQ(box->GetElement(0)->m_ElementValue, 0.75f);
    const companions::ContactMaterial material = companions::MaterialOf(*box->GetElement(0));
    // 0.6 has no exact float value, so this exact comparison with a double holds only if the
    // material keeps it unrounded. The friction of 0.75 above is exact in either type.
    EXPECT_EQ(material.restitution, 0.6);
    EXPECT_EQ(material.bounceSpeed, 0.25);
    const unsigned char* own = box->GetElement(0)->m_BodyChannelData;
    // The material takes the first bytes of the element's data field; whatever follows it has to
    // be zero, not left uninitialised.
    for (size_t i = sizeof material; i < sizeof box->GetElement(0)->m_BodyChannelData; ++i) EXPECT_EQ(own[i], 0) << i;
    // With one element, 0 is the only valid index. The extreme values also catch a range check
    // that overflows or tests one end only.
    for (int32_t index : {-1, 1, 2, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        EXPECT_EQ(box->GetElement(index), nullptr) << index;
    }
}

// The spoil step edits an otherwise valid description in place, so a refusal can be traced to that
// one change.
struct InvalidCase {
    const char* name;
    std::function<void(BodyDescription&)> spoil;
};

// Rows about a named limit go clearly past it, such as twice kMaxSize or half kMinSize, and so
// follow when the constant changes. The NaN rows matter because every ordered comparison with NaN
// is false: a check written as "refuse if below the minimum" would let it through.
const InvalidCase kInvalidCases[] = {
    {"ZeroEdge", [](BodyDescription& d) { d.size[1] = 0; }},
    {"NegativeEdge", [](BodyDescription& d) { d.size[2] = -1; }},
    {"NaNEdge", [](BodyDescription& d) { d.size[0] = kNaN; }},
    {"HugeEdge", [](BodyDescription& d) { d.size[0] = companions::kMaxSize * 2; }},
    {"TinyEdge", [](BodyDescription& d) { d.size[0] = companions::kMinSize / 2; }},
    {"ZeroRadius", [](BodyDescription& d) { d = BodyDescription::Sphere(0, 1); }},
    {"ZeroMass", [](BodyDescription& d) { d.mass = 0; }},
    {"NegativeMass", [](BodyDescription& d) { d.mass = -2; }},
    {"NaNMass", [](BodyDescription& d) { d.mass = kNaN; }},
    {"InfiniteMass", [](BodyDescription& d) { d.mass = kInf; }},
    {"TinyMass", [](BodyDescription& d) { d.mass = companions::kMinMass / 10; }},
    {"NaNPosition", [](BodyDescription& d) { d.position[1] = kNaN; }},
    {"PositionOutsideTheWorld", [](BodyDescription& d) { d.position[0] = companions::kWorldExtent * 10; }},
    {"ZeroQuaternion", [](BodyDescription& d) { d.orientation[0] = 0; }},
    {"NaNQuaternion", [](BodyDescription& d) { d.orientation[2] = kNaN; }},
    {"InfiniteVelocity", [](BodyDescription& d) { d.linearVelocity[2] = -kInf; }},
    {"TooFastSpin", [](BodyDescription& d) { d.angularVelocity[0] = companions::kMaxSpeed * 10; }},
    {"NegativeFriction", [](BodyDescription& d) { d.friction = -0.1; }},
    {"NaNFriction", [](BodyDescription& d) { d.friction = kNaN; }},
    {"UnknownShape", [](BodyDescription& d) { d.shape = static_cast<companions::BodyShape>(7); }},
    {"NegativeRestitution", [](BodyDescription& d) { d.restitution = -0.1; }},
    {"RestitutionAboveOne", [](BodyDescription& d) { d.restitution = 1.01; }},
    {"NaNRestitution", [](BodyDescription& d) { d.restitution = kNaN; }},
    {"NegativeBounceSpeed", [](BodyDescription& d) { d.bounceSpeed = -0.5; }},
    {"NaNBounceSpeed", [](BodyDescription& d) { d.bounceSpeed = kNaN; }},
    {"InfiniteBounceSpeed", [](BodyDescription& d) { d.bounceSpeed = kInf; }},
};

class InvalidDescriptionTest : public CompanionWorldTest, public ::testing::WithParamInterface<InvalidCase> {};

// MakeBody has to validate before it gives up the old body. The bad description starts with the
// same shape and mass as the existing box, so only the spoiled field can cause the refusal.
TEST_P(InvalidDescriptionTest, IsRefusedAndLeavesTheBodyAsItWas) {
    BodyChannel* box = AddBody(At(BodyDescription::Box(1, 1, 1, 2), 0, 0, 4));
    const dBodyID body = box->GetBody();
    BodyDescription bad = BodyDescription::Box(1, 1, 1, 2);
    GetParam().spoil(bad);
    EXPECT_FALSE(companions::IsValidDescription(bad));
    EXPECT_FALSE(box->MakeBody(bad));
    EXPECT_EQ(box->GetBody(), body);
    // The first body made in the world gets handle 1. Together with the count below, this catches
    // a body that was destroyed and made again, which could by chance get the same address.
    EXPECT_EQ(box->GetHandle(), 1);
    EXPECT_EQ(service.QueryServiceCount(), 1);
}

INSTANTIATE_TEST_SUITE_P(Descriptions, InvalidDescriptionTest, ::testing::ValuesIn(kInvalidCases),
                         [](const ::testing::TestParamInfo<InvalidCase>& info) { return info.param.name; });

TEST_F(CompanionWorldTest, MakesTheBodyAsDescribed) {
    BodyDescription d = Moving(At(BodyDescription::Sphere(0.25, 1.5), 1, -2, 3), 4, 5, 6);
    d.angularVelocity[0] = 0.5;
    // Not normalised: the channel normalises it.
    d.orientation[0] = 2;
    d.orientation[3] = 2;
    BodyChannel* ball = AddBody(d);
    // Nothing has been stepped yet, so the values must come back exactly as given.
    ExpectVector(ball->GetBodyVectorC(), 1, -2, 3, 0);
    ExpectVector(ball->GetBodyVectorA(), 4, 5, 6, 0);
    ExpectVector(ball->GetBodyVectorB(), 0.5, 0, 0, 0);
    // (2, 0, 0, 2) has length √8, so each non-zero part becomes 2 / √8 = √0.5, about 0.7071: a
    // quarter turn about z.
    const dReal* q = dBodyGetQuaternion(ball->GetBody());
    EXPECT_NEAR(q[0], std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(q[3], std::sqrt(0.5), 1e-12);
    dMass mass;
    dBodyGetMass(ball->GetBody(), &mass);
    // 0.4 · 1.5 · 0.0625 = 0.0375, which confirms both the mass and the radius.
    EXPECT_NEAR(mass.I[0], 0.4 * 1.5 * 0.25 * 0.25, 1e-12);  // 2/5 m r²
    EXPECT_EQ(dGeomGetClass(ball->GetGeom()), dSphereClass);
}

TEST_F(CompanionWorldTest, RegistersTheServiceAndTheThreeChannelTypes) {
    // The cast matters for the comparison: a base part can lie at another address than the whole
    // WorldService object.
    EXPECT_EQ(host.Plugin()->GetSharedObject(GUID_OdeService, 0), static_cast<OdeService*>(&service));
    const GUID types[] = {GUID_OdeBody, GUID_VectorChannel, GUID_OdeObject};
    for (const GUID& type : types) {
        Kel_Channel* channel = host.Create(type);
        ASSERT_NE(channel, nullptr);
        const ChannelType recorded = host.TypeOf(channel);
        EXPECT_TRUE(GuidEqual(recorded.typeGuid, type));
        // These channels derive from no other channel type, so their base type is recorded as the
        // type itself.
        EXPECT_TRUE(GuidEqual(recorded.baseTypeGuid, type));
    }
    // Checks the concrete classes behind the host's plain channel pointers; the static_casts of
    // the other tests rely on them.
    EXPECT_NE(dynamic_cast<BodyChannel*>(host.Create(GUID_OdeBody)), nullptr);
    EXPECT_NE(dynamic_cast<companions::VectorValueChannel*>(host.Create(GUID_VectorChannel)), nullptr);
    EXPECT_NE(dynamic_cast<companions::ObjectHandleChannel*>(host.Create(GUID_OdeObject)), nullptr);
    EXPECT_EQ(static_cast<BodyChannel*>(host.Create(GUID_OdeBody))->Service(), &service);
}

TEST_F(CompanionWorldTest, ObjectChannelNamesItsLinkedBodyElseItsSetHandle) {
    auto* object = static_cast<companions::ObjectHandleChannel*>(host.Create(GUID_OdeObject));
    // No body has handle 42 here: without a link the number is handed back as it was set, with no
    // lookup.
    object->SetObjectHandle(42);
    EXPECT_EQ(object->GetObjectHandle(), 42);
    // Takes the first handle, so that an object channel which simply named the first body would be
    // caught. The masses 1 and 7 tell the two apart in the service query below.
    AddBody(BodyDescription::Sphere(1, 1), "unlinked");
    BodyChannel* linked = AddBody(BodyDescription::Sphere(1, 7), "linked");
    ASSERT_TRUE(host.Link(object, linked));
    EXPECT_EQ(object->GetObjectHandle(), linked->GetHandle());
    EXPECT_FLOAT_EQ(service.QueryObjectFloatA(object->GetObjectHandle()), 7.0f);
    linked->RemoveBody();
    // The link still decides after its body is gone: the answer is the linked channel's 0, not a
    // return to the 42 set earlier.
    EXPECT_EQ(object->GetObjectHandle(), 0);
}

}  // namespace
}  // namespace companions_test
