// Commands 0-15 and operations 0-14 evaluated with operands at the edges of
// the float and integer ranges, on the real simulation service and body
// channels (spies only where no real channel can answer such a value), and
// the world stepped afterwards: nothing may abort, every body stays finite,
// and the service goes on working.
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "corvane_host.h"
#include "float_channel.h"
#include "ode_companions_standin.h"
#include "plugin_paths.h"
#include "spy_channels.h"

namespace {

using companions::BodyChannel;
using companions::BodyDescription;
using companions::VectorValueChannel;

// One edge value with the label that ends up in the generated test names. GoogleTest accepts only
// letters, digits and underscores there and needs each name to be unique, so a new entry has to
// follow both rules.
struct EdgeValue {
    const char* name;
    float value;
};

// Each entry is crossed with each command and each operation, so one more entry adds 16 command
// cases and 15 operation cases.
const EdgeValue kEdgeValues[] = {
    {"NaN", std::numeric_limits<float>::quiet_NaN()},
    {"PlusInfinity", std::numeric_limits<float>::infinity()},
    {"MinusInfinity", -std::numeric_limits<float>::infinity()},
    {"MinusZero", -0.0f},
    {"Largest", FLT_MAX},
    {"MinusLargest", -FLT_MAX},
    {"SmallestNormal", FLT_MIN},
    {"SmallestDenormal", std::numeric_limits<float>::denorm_min()},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label; otherwise a
// failing case would show the raw bytes of the struct, pointer included.
void PrintTo(const EdgeValue& edge, std::ostream* out) { *out << edge.name; }

// Equality for answers that may be NaN or a signed zero. Any two NaNs match whatever their
// payload, which == would refuse; everything else must match bit for bit, so -0.0f and 0.0f differ
// although == calls them equal.
bool SameFloat(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// |(v, v, v)| = |v| √3, rounded to float once (infinite past the range).
float LengthOfEqualComponents(float v) {
    // Working in double keeps the intermediate in range: FLT_MAX gives about 5.9e38, too large for
    // a float but not for a double. The smallest denormal gives 1.73 denormal steps, which round
    // to 2. The absolute value turns -0.0f into +0.0, so the expected length of a negative zero
    // vector is positive zero.
    const double exact = std::fabs(static_cast<double>(v)) * std::sqrt(3.0);
    // The range test comes before the cast because converting a double outside the float range is
    // undefined. NaN fails the comparison, goes through the cast and stays NaN.
    return exact > FLT_MAX ? std::numeric_limits<float>::infinity() : static_cast<float>(exact);
}

// True when position, both velocities and orientation hold neither NaN nor infinity. Huge finite
// values pass. The handle is dereferenced by ODE, so callers must rule out null first.
bool BodyIsFinite(dBodyID body) {
    const dReal* parts[] = {dBodyGetPosition(body), dBodyGetLinearVel(body), dBodyGetAngularVel(body)};
    for (const dReal* p : parts) {
        // ODE pads its 3-vectors to four entries; the fourth carries no meaning and is not
        // examined.
        for (int i = 0; i < 3; ++i) {
            if (!std::isfinite(p[i])) return false;
        }
    }
    const dReal* q = dBodyGetQuaternion(body);
    return std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]) && std::isfinite(q[3]);
}

// A host with the plug-ins, the float channel library and the companions
// over a real world with its ground.
class EdgeWorld : public ::testing::Test {
protected:
    // A failed ASSERT here is fatal to the fixture, so GoogleTest skips the test body and no test
    // runs with a library missing.
    void SetUp() override {
        companions::RegisterCompanions(host, service);
        std::string error;
        for (const std::string& path : testing_support::ChannelLibraryPaths()) {
            ASSERT_NE(host.LoadPlugin(path, &error), nullptr) << error;
        }
    }

    // Creates a body channel through the host and gives it a real body in the world. The name
    // serves to tell bodies apart when ExpectBodiesFinite reports one.
    BodyChannel* Body(const char* name, const BodyDescription& description) {
        auto* body = static_cast<BodyChannel*>(host.Create(GUID_OdeBody));
        EXPECT_NE(body, nullptr);
        body->SetChannelName(name);
        EXPECT_TRUE(body->MakeBody(description));
        return body;
    }
    VectorValueChannel* VectorOf(Vector value) {
        auto* vector = static_cast<VectorValueChannel*>(host.Create(GUID_VectorChannel));
        vector->SetVector(value);
        return vector;
    }
    // Unlike a plainly constructed channel, this one comes from the loaded float channel library,
    // so it depends on SetUp having succeeded.
    Tev_FloatChannel* FloatOf(float value) {
        auto* channel = static_cast<Tev_FloatChannel*>(host.Create(GUID_FloatChannel));
        channel->SetFloat(value);
        return channel;
    }

    // The service's settings stay usable whatever it was handed, and with
    // sane settings a new body falls as gravity says: v = g t after one step.
    void ExpectServiceStillWorks() {
        // A NaN fails both comparisons, so the range tests reject it without a separate check. The
        // same holds for the error reduction and damping tests below; Cfm has no upper bound here
        // and therefore needs isfinite as well.
        EXPECT_TRUE(service.StepSize() > 0 && service.StepSize() <= 1) << service.StepSize();
        EXPECT_TRUE(service.Iterations() >= 1 && service.Iterations() <= companions::kMaxIterations);
        EXPECT_TRUE(service.Erp() >= 0 && service.Erp() <= 1) << service.Erp();
        EXPECT_TRUE(std::isfinite(service.Cfm()) && service.Cfm() >= 0) << service.Cfm();
        EXPECT_TRUE(service.LinearDamping() >= 0 && service.LinearDamping() <= 1);
        EXPECT_TRUE(service.AngularDamping() >= 0 && service.AngularDamping() <= 1);
        const Vector g = service.Gravity();
        EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.z));
        EXPECT_TRUE(std::isfinite(service.Time()));

        // These writes replace whatever the test left behind, so they must follow the checks
        // above, which look at the settings as the edge values left them.
        service.SetServiceVector(Vector{0.0f, 0.0f, -10.0f});
        service.SetServiceFloatA(0.01f);
        service.SetServiceFloatD(0.0f);
        // Placed 100 units out and 100 up, well clear of the starting places of the test bodies
        // and of the ground, so that no contact disturbs its fall during the single step.
        BodyDescription probe = BodyDescription::Sphere(0.5, 1.0);
        probe.position[0] = 100;
        probe.position[2] = 100;
        BodyChannel* falling = Body("probe", probe);
        service.Step();
        // The expected velocity is -0.1. Holding 0.01 as a float shifts it by only about 2e-9, far
        // inside the tolerance.
        EXPECT_NEAR(dBodyGetLinearVel(falling->GetBody())[2], -10.0 * 0.01, 1e-6);
    }

    // Walks every channel of the host and checks those registered as bodies. The GUID is the only
    // evidence for the static_cast, so call this only where each channel under GUID_OdeBody really
    // is a BodyChannel; a TallyBody is adopted under the same GUID and is not one.
    void ExpectBodiesFinite() {
        for (Kel_Channel* channel : host.Channels()) {
            if (!GuidEqual(host.TypeOf(channel).typeGuid, GUID_OdeBody)) continue;
            const dBodyID body = static_cast<BodyChannel*>(channel)->GetBody();
            if (body != nullptr) {
                EXPECT_TRUE(BodyIsFinite(body)) << corvane::ChannelName(*channel);
            }
        }
    }

    // Declared first: the channels hold the service until the host destroys them.
    companions::WorldService service;
    corvane::Host host;
};

// ---- Commands ------------------------------------------------------------------

class EdgeCommand : public EdgeWorld, public ::testing::WithParamInterface<std::tuple<int, EdgeValue>> {};

TEST_P(EdgeCommand, RunsAndTheWorldStepsOn) {
    const int command = std::get<0>(GetParam());
    const float v = std::get<1>(GetParam()).value;
    // A box sliding on the ground (its element is its friction) and a ball
    // dropping beside it.
    BodyDescription box = BodyDescription::Box(1, 1, 1, 2);
    // Half the height of the unit cube, so its bottom face starts exactly at z = 0.
    box.position[2] = 0.5;
    box.linearVelocity[0] = 1;
    BodyChannel* crate = Body("crate", box);
    BodyDescription ball = BodyDescription::Sphere(0.5, 1);
    // The box reaches x = 0.5 and the ball begins at x = 2.5, so the two start apart, with the
    // bottom of the ball at z = 1.5.
    ball.position[0] = 3;
    ball.position[2] = 2;
    Body("ball", ball);

    auto* channel = static_cast<Tev_ODE_Action*>(host.Create(GUID_OdeCommand));
    ASSERT_NE(channel, nullptr);
    channel->SetODEAction(command);
    // The casts give the braced list a single element type, which the range-for needs. The two
    // vectors differ in the sign of y so that they are not parallel: (v, -v, v) × (v, v, v) is
    // (-2v², 0, 2v²), whereas two equal vectors would cancel to zero for finite v. With two floats
    // linked, command 13 takes its indexed form, using v both as index and as value.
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
    // Body state is judged before the service check, because that one changes settings, adds a
    // body and steps the world again.
    ExpectBodiesFinite();
    ExpectServiceStillWorks();
}

// Range excludes its upper end, so this makes 16 × 8 = 128 cases.
INSTANTIATE_TEST_SUITE_P(AllCommands, EdgeCommand,
                         ::testing::Combine(::testing::Range(0, 16), ::testing::ValuesIn(kEdgeValues)),
                         [](const ::testing::TestParamInfo<EdgeCommand::ParamType>& info) {
                             // Gives names such as Command13WithNaN, which can be picked out with
                             // a test filter.
                             return "Command" + std::to_string(std::get<0>(info.param)) + "With" +
                                    std::get<1>(info.param).name;
                         });

// ---- Operations -------------------------------------------------------------------

class EdgeOperation : public EdgeWorld, public ::testing::WithParamInterface<std::tuple<int, EdgeValue>> {};

// The body's own state is put at the edge value: every vector it reports
// (velocity, spin, position, force) is (v, v, v).
TEST_P(EdgeOperation, AnswersWhatTheBodyReportsAndTheWorldStepsOn) {
    const int operation = std::get<0>(GetParam());
    const float v = std::get<1>(GetParam()).value;
    BodyDescription box = BodyDescription::Box(1, 1, 1, 4);
    // Only a starting place; the position is overwritten with the edge value below.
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

    // The state is written straight into ODE after the body is built and read before any step, so
    // the queries see exactly these numbers and not an integrated or corrected version of them.
    dBodySetLinearVel(body, v, v, v);
    dBodySetAngularVel(body, v, v, v);
    dBodySetPosition(body, v, v, v);
    dBodySetForce(body, v, v, v);

    host.AdvanceRenderCount();
    const float answer = info->GetFloat();
    // Compared with SameFloat because a NaN answer would never equal its own stored copy under ==.
    EXPECT_TRUE(SameFloat(answer, info->m_FloatValue)) << "stores exactly what it answers";
    switch (operation) {
        // The mass given to the box, which no edge value touches.
        case 0:
            EXPECT_EQ(answer, 4.0f);
            break;
        case 1:
            if (std::isfinite(v)) {
                // ½ m |v|² plus ½ ω·Iω, with I = m/6 for a unit cube.
                const double m = 4, squared = 3.0 * double(v) * double(v);
                // With m = 4 this is 6v² + v² = 7v². For FLT_MAX that is about 8e77, fine in
                // double but infinite as a float; for FLT_MIN it underflows to zero.
                const double kinetic = 0.5 * m * squared + 0.5 * (m / 6.0) * squared;
                EXPECT_FLOAT_EQ(answer, kinetic > FLT_MAX ? INFINITY : static_cast<float>(kinetic));
            } else {
                // Whether infinity or NaN comes out is left open; only a finite answer would be
                // wrong.
                EXPECT_FALSE(std::isfinite(answer)) << answer;
            }
            break;
        case 2:
            // Bit for bit, so an edge value of -0.0f must come back with its sign.
            EXPECT_TRUE(SameFloat(answer, v)) << answer;
            break;
        case 3:
            EXPECT_EQ(answer, 1.0f);
            break;  // one body in the world
        case 4:
        case 5:
        case 6:
        case 7:
            // Here the sign is lost: -0.0f must answer +0.0f, and the largest values must answer
            // infinity.
            EXPECT_TRUE(SameFloat(answer, LengthOfEqualComponents(v))) << answer;
            break;
        case 12:
        case 13:
        case 14:
            EXPECT_TRUE(SameFloat(answer, v)) << answer;
            break;
        // For finite v the lever arm p - c is zero, but for an infinite v it is infinity minus
        // infinity, hence NaN. These rows are held only to the stored-value check above and the
        // world checks below.
        default:
            break;  // the point rows: v + ω × (p - c), with p = c
    }

    // The first step starts from the edge state itself, so the finiteness check afterwards covers
    // how the world copes with it.
    for (int frame = 0; frame < 3; ++frame) service.Step();
    ExpectBodiesFinite();
    ExpectServiceStillWorks();
}

// 15 operations by 8 values, 120 cases.
INSTANTIATE_TEST_SUITE_P(AllOperations, EdgeOperation,
                         ::testing::Combine(::testing::Range(0, 15), ::testing::ValuesIn(kEdgeValues)),
                         [](const ::testing::TestParamInfo<EdgeOperation::ParamType>& info) {
                             return "Operation" + std::to_string(std::get<0>(info.param)) + "With" +
                                    std::get<1>(info.param).name;
                         });

// The object channel gets its handle by hand and is linked to no body, so the lookup has to cope
// with numbers that match nothing.
TEST_F(EdgeWorld, QueriesOfHandlesNoBodyHasAnswerZero) {
    auto* info = static_cast<Tev_ODE_InfoValue*>(host.Create(GUID_OdeInfoValue));
    auto* object = static_cast<companions::ObjectHandleChannel*>(host.Create(GUID_OdeObject));
    ASSERT_TRUE(host.Link(info, object));
    // A real body is present so that an answer taken from it by mistake would show, for instance
    // as its mass of 4.
    Body("crate", BodyDescription::Box(1, 1, 1, 4));
    for (const int32_t handle : {INT32_MIN, -1, 0, INT32_MAX}) {
        object->SetObjectHandle(handle);
        for (int operation = 0; operation <= 2; ++operation) {
            info->SetOperationType(operation);
            // Without a new render count the gate would return the previous answer, and the
            // operation just set would not be evaluated.
            host.AdvanceRenderCount();
            EXPECT_EQ(info->GetFloat(), 0.0f) << "handle " << handle << ", operation " << operation;
        }
    }
}

// ---- Counts, indices and element counts (spies) -------------------------------------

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
    // 2^24 + 1 lies halfway between two floats and goes to the even one, 16777216; INT32_MAX
    // rounds up to 2^31. Read as unsigned, -1 would come out near 4.29e9 instead of -1.
    const std::pair<int32_t, float> kCounts[] = {
        {INT32_MIN, -2147483648.0f}, {-1, -1.0f}, {0, 0.0f}, {(1 << 24) + 1, 16777216.0f}, {INT32_MAX, 2147483648.0f}};
    for (const auto& [count, expected] : kCounts) {
        service.serviceCount = count;
        // Opens the render gate again; otherwise every count after the first would be answered
        // with the first result.
        host.AdvanceRenderCount();
        EXPECT_EQ(info->GetFloat(), expected) << count;
    }
}

// A body channel with any element count, elements only at some indices, and
// a tally of what was asked. Not in the world: it has no body.
class TallyBody : public OdeBodyChannel {
public:
    int32_t GetElementCount() override {
        ++countCalls;
        return count;
    }
    // The call is recorded before the lookup, so requests for missing indices are tallied too. The
    // returned pointer stays valid while other elements are added, since a std::map does not move
    // its nodes.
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

    // Independent of the map below, so a test can claim a count that the stored elements do not
    // match.
    int32_t count = 0;
    std::map<int32_t, OdeBodyElement> elements;
    int64_t countCalls = 0;
    int64_t elementCalls = 0;
    std::vector<int32_t> asked;  // kept short: cleared by tests that ask many
};

class EdgeElements : public EdgeWorld {
protected:
    // Adopted under the body GUID, so a command accepts it as its body operand.
    TallyBody* AddTally() {
        auto* tally = new TallyBody;
        return static_cast<TallyBody*>(host.Adopt(tally, GUID_OdeBody, GUID_OdeBody));
    }
    // Builds command 13. The floats are linked in the order given: a single one is the value for
    // all elements, while of two the first is the index and the second the value.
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
    // A count of zero or below must ask for nothing; 1 << 20 must ask for each of its 1048576
    // elements.
    for (const Case& c : {Case{INT32_MIN, 0}, Case{-1, 0}, Case{0, 0}, Case{1 << 20, 1 << 20}}) {
        TallyBody* tally = AddTally();
        tally->count = c.count;
        // For the large count this is 1048575. For the others it falls back to 0, so both checks
        // look at the same element.
        const int32_t last = c.count > 0 ? c.count - 1 : 0;
        tally->elements[0].m_ElementValue = 0.0f;
        tally->elements[last].m_ElementValue = 0.0f;
        Tev_ODE_Action* command = ElementCommand(tally, {0.75f});
        command->CallChannel();
        // Only the first and last elements exist, so the loop has to carry on past more than a
        // million null answers to reach the last one.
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
    // The float 2147483520 is 2^31 - 128, the largest below 2^31. The 0 for NaN follows from x86
    // converting it to the 64-bit value 0x8000000000000000, whose low half is zero.
    for (const auto& [index, expected] : kIndices) {
        TallyBody* tally = AddTally();
        tally->count = 1;
        // Only INT32_MIN and -1 have elements, so the remaining indices get null and the command
        // must write nothing.
        tally->elements[INT32_MIN].m_ElementValue = 0.0f;
        tally->elements[-1].m_ElementValue = 0.0f;
        ElementCommand(tally, {index, 5.0f})->CallChannel();
        // Fatal, because the next line reads the first entry.
        ASSERT_EQ(tally->asked.size(), 1u) << index;
        EXPECT_EQ(tally->asked[0], expected) << index;
        EXPECT_EQ(tally->countCalls, 0) << "the indexed form never asks for the count";
        // Tested with count() first, since operator[] would insert a missing element and then
        // compare its default value.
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
    // The same indices as above, except that INT32_MAX has no exact float and is replaced by the
    // largest float below 2^31.
    for (const float index : {-2147483648.0f, -1.0f, 1.0f, 2147483520.0f}) {
        ElementCommand(crate, {index, 9.0f})->CallChannel();
        EXPECT_EQ(crate->GetElement(0)->m_ElementValue, friction) << index;
    }
    service.Step();
    ExpectBodiesFinite();
}

}  // namespace
