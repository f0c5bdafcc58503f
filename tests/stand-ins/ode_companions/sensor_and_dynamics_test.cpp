// The body sensor over real ODE bodies, the integral and the derivative of
// the control float advanced by the world's step, and the blocks both keep
// in channel files.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "channel_file.h"
#include "control_world.h"
#include "damaged_blocks.h"

namespace companions_test {
namespace {

using companions::BodySensorChannel;
using companions::SensorQuantity;
using testing_support::ChannelFile;

constexpr double kInfD = std::numeric_limits<double>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class SensorWorld : public ControlWorld {
public:
    BodySensorChannel* Sensor(Kel_Channel* body, SensorQuantity quantity) {
        auto* sensor = static_cast<BodySensorChannel*>(host.Create(companions::GUID_BodySensor));
        EXPECT_TRUE(sensor->SetQuantity(quantity));
        if (body != nullptr) {
            EXPECT_TRUE(host.Link(sensor, body));
        }
        return sensor;
    }
    // The service's step as the channels see it (a float setting).
    double Step() const { return service.StepSize(); }
};

class SensorWorldTest : public ::testing::Test, public SensorWorld {};

// ---- The sensor ----------------------------------------------------------------------

struct SensorCase {
    SensorQuantity quantity;
    double expected;
};

// A body at (1, 2, 3) turned 90 degrees about world z, moving at (4, 5, 6)
// m/s and spinning at (0.5, 0, 2) rad/s (world). Its body x axis is world
// y, its body y world -x: a world vector (a, b, c) is (b, -a, c) in body
// axes.
const SensorCase kSensorCases[] = {
    {SensorQuantity::kPositionX, 1.0},
    {SensorQuantity::kPositionY, 2.0},
    {SensorQuantity::kPositionZ, 3.0},
    {SensorQuantity::kVelocityX, 4.0},
    {SensorQuantity::kVelocityY, 5.0},
    {SensorQuantity::kVelocityZ, 6.0},
    {SensorQuantity::kBodyVelocityX, 5.0},
    {SensorQuantity::kBodyVelocityY, -4.0},
    {SensorQuantity::kBodyVelocityZ, 6.0},
    {SensorQuantity::kAngularVelocityX, 0.5},
    {SensorQuantity::kAngularVelocityY, 0.0},
    {SensorQuantity::kAngularVelocityZ, 2.0},
    {SensorQuantity::kBodyAngularVelocityX, 0.0},
    {SensorQuantity::kBodyAngularVelocityY, -0.5},
    {SensorQuantity::kBodyAngularVelocityZ, 2.0},
    {SensorQuantity::kRoll, 0.0},
    {SensorQuantity::kPitch, 0.0},
    {SensorQuantity::kYaw, M_PI / 2},
};

class SensorQuantityTest : public ::testing::TestWithParam<SensorCase>, public SensorWorld {};

TEST_P(SensorQuantityTest, ReadsItsQuantityOfTheBody) {
    BodyDescription d = Moving(At(BodyDescription::Box(1, 2, 3, 4), 1, 2, 3), 4, 5, 6);
    TurnAboutZ(d, M_PI / 2);
    d.angularVelocity[0] = 0.5;
    d.angularVelocity[2] = 2.0;
    BodySensorChannel* sensor = Sensor(AddBody(d), GetParam().quantity);
    host.AdvanceRenderCount();
    EXPECT_NEAR(sensor->GetFloat(), GetParam().expected, 1e-6) << BodySensorChannel::QuantityName(GetParam().quantity);
}

INSTANTIATE_TEST_SUITE_P(Quantities, SensorQuantityTest, ::testing::ValuesIn(kSensorCases),
                         [](const ::testing::TestParamInfo<SensorCase>& info) {
                             std::string name = BodySensorChannel::QuantityName(info.param.quantity);
                             for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// Yaw about z, then pitch about the new y, then roll about the newest x:
// the quaternion of that turn reads back as the three angles.
TEST_F(SensorWorldTest, RollPitchAndYawAreZyxAngles) {
    const double roll = 0.3, pitch = -0.4, yaw = 2.5;
    const double cr = std::cos(roll / 2), sr = std::sin(roll / 2), cp = std::cos(pitch / 2), sp = std::sin(pitch / 2),
                 cy = std::cos(yaw / 2), sy = std::sin(yaw / 2);
    BodyDescription d = BodyDescription::Box(1, 1, 1, 1);
    const double q[4] = {cr * cp * cy + sr * sp * sy, sr * cp * cy - cr * sp * sy, cr * sp * cy + sr * cp * sy,
                         cr * cp * sy - sr * sp * cy};
    for (int i = 0; i < 4; ++i) d.orientation[i] = q[i];
    BodyChannel* body = AddBody(d);
    BodySensorChannel* r = Sensor(body, SensorQuantity::kRoll);
    BodySensorChannel* p = Sensor(body, SensorQuantity::kPitch);
    BodySensorChannel* y = Sensor(body, SensorQuantity::kYaw);
    host.AdvanceRenderCount();
    EXPECT_NEAR(r->GetFloat(), roll, 1e-6);
    EXPECT_NEAR(p->GetFloat(), pitch, 1e-6);
    EXPECT_NEAR(y->GetFloat(), yaw, 1e-6);
}

TEST_F(SensorWorldTest, ReadsOncePerRenderCountAndKeepsItsValueWithoutABody) {
    EmptySpace();
    BodyChannel* body = AddBody(Moving(BodyDescription::Box(1, 1, 1, 1), 1, 0, 0));
    BodySensorChannel* x = Sensor(body, SensorQuantity::kPositionX);
    BodySensorChannel* loose = Sensor(nullptr, SensorQuantity::kPositionX);
    host.AdvanceRenderCount();
    EXPECT_EQ(x->GetFloat(), 0.0f);
    Steps(1);
    EXPECT_EQ(x->GetFloat(), 0.0f);  // the same count
    host.AdvanceRenderCount();
    EXPECT_NEAR(x->GetFloat(), Step(), 1e-7);
    body->RemoveBody();
    Steps(1);
    host.AdvanceRenderCount();
    EXPECT_NEAR(x->GetFloat(), Step(), 1e-7);  // no body: the last value
    EXPECT_EQ(loose->GetFloat(), 0.0f);        // no operand: the first
    EXPECT_FALSE(loose->SetQuantity(SensorQuantity::kCount));
    EXPECT_EQ(loose->Quantity(), SensorQuantity::kPositionX);
}

// ---- Integral and derivative ----------------------------------------------------------

TEST_F(SensorWorldTest, IntegralAddsGainTimesOperandTimesStepAndStaysInItsRange) {
    Tev_FloatChannel* e = Float(2.0f);
    ControlFloatChannel* pid = Sum(1.0, {}, {e});
    ASSERT_TRUE(pid->SetIntegral(0.5, -kInfD, 0.05));
    const double h = Step();
    host.AdvanceRenderCount();
    EXPECT_FLOAT_EQ(pid->GetFloat(), float(1.0 + 0.5 * 2.0 * h));
    host.AdvanceRenderCount();
    EXPECT_FLOAT_EQ(pid->GetFloat(), float(1.0 + 2 * 0.5 * 2.0 * h));
    for (int i = 0; i < 100; ++i) {
        host.AdvanceRenderCount();
        pid->GetFloat();
    }
    EXPECT_DOUBLE_EQ(pid->IntegralTerm(), 0.05);  // held at its maximum: no wind-up
    e->SetFloat(-1.0f);
    host.AdvanceRenderCount();
    pid->GetFloat();
    EXPECT_DOUBLE_EQ(pid->IntegralTerm(), 0.05 - 0.5 * h);  // unwinds at once
    EXPECT_FALSE(pid->SetIntegral(1.0, 1.0, 0.0));
    EXPECT_FALSE(pid->SetIntegral(kInfD, 0.0, 1.0));
}

TEST_F(SensorWorldTest, DerivativeIsZeroFirstThenTheChangeOverTheStep) {
    Tev_FloatChannel* e = Float(3.0f);
    ControlFloatChannel* pd = Sum(0.0, {}, {e});
    ASSERT_TRUE(pd->SetDerivative(2.0));
    const double h = Step();
    host.AdvanceRenderCount();
    EXPECT_EQ(pd->GetFloat(), 0.0f);
    e->SetFloat(3.5f);
    host.AdvanceRenderCount();
    EXPECT_FLOAT_EQ(pd->GetFloat(), float(2.0 * 0.5 / h));
    host.AdvanceRenderCount();
    EXPECT_EQ(pd->GetFloat(), 0.0f);
}

// The terms' operands first, then the integral's, then the derivative's.
TEST_F(SensorWorldTest, IntegralAndDerivativeReadTheOperandsAfterTheTerms) {
    Tev_FloatChannel* term = Float(1.0f, "term");
    Tev_FloatChannel* i = Float(10.0f, "i");
    Tev_FloatChannel* d = Float(0.0f, "d");
    ControlFloatChannel* pid = Sum(0.0, {1.0}, {term, i, d});
    ASSERT_TRUE(pid->SetIntegral(1.0, -kInfD, kInfD));
    ASSERT_TRUE(pid->SetDerivative(1.0));
    EXPECT_EQ(pid->OperandCount(), 3);
    const double h = Step();
    host.AdvanceRenderCount();
    EXPECT_FLOAT_EQ(pid->GetFloat(), float(1.0 + 10.0 * h));
    d->SetFloat(float(h));
    host.AdvanceRenderCount();
    EXPECT_FLOAT_EQ(pid->GetFloat(), float(1.0 + 20.0 * h + 1.0));
    // Without its last operand it keeps its value and advances nothing.
    ControlFloatChannel* waiting = Sum(0.0, {1.0}, {term});
    ASSERT_TRUE(waiting->SetDerivative(1.0));
    host.AdvanceRenderCount();
    EXPECT_EQ(waiting->GetFloat(), 0.0f);
}

// NaN leaves the state alone and makes the value NaN; infinities count as
// the largest double and the state stays finite; nothing raises.
TEST_F(SensorWorldTest, NaNAndInfinitiesFollowTheSaturatingRule) {
    Tev_FloatChannel* e = Float(1.0f);
    ControlFloatChannel* pid = Sum(0.0, {}, {e, e});
    ASSERT_TRUE(pid->SetIntegral(1e308, -kInfD, kInfD));
    ASSERT_TRUE(pid->SetDerivative(1e308));
    std::feclearexcept(FE_ALL_EXCEPT);
    host.AdvanceRenderCount();
    pid->GetFloat();
    const double before = pid->IntegralTerm();
    e->SetFloat(kNaN);
    host.AdvanceRenderCount();
    EXPECT_TRUE(std::isnan(pid->GetFloat()));
    EXPECT_EQ(pid->IntegralTerm(), before);
    e->SetFloat(kInf);
    host.AdvanceRenderCount();
    EXPECT_EQ(pid->GetFloat(), kInf);
    EXPECT_EQ(pid->IntegralTerm(), DBL_MAX);
    e->SetFloat(-kInf);
    host.AdvanceRenderCount();
    // The integral falls from DBL_MAX by DBL_MAX h; the rate is -DBL_MAX / h, held at -DBL_MAX.
    EXPECT_EQ(pid->GetFloat(), -kInf);
    EXPECT_TRUE(std::isfinite(pid->IntegralTerm()));
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO), 0);
}

// A PID loop over a sensor in a real world: a 2.4 kg box held at 2 m by a
// force whose bias is set for 2 kg.
TEST_F(SensorWorldTest, PidOverASensorHoldsAHeightUnderAMassError) {
    service.SetServiceFloatA(0.01f);
    service.SetGround(false);
    BodyChannel* box = AddBody(At(BodyDescription::Box(1, 1, 1, 2.4), 0, 0, 0.5));
    BodySensorChannel* z = Sensor(box, SensorQuantity::kPositionZ);
    ControlFloatChannel* error = Sum(2.0, {-1.0}, {z});
    ControlFloatChannel* thrust = Sum(2 * kGravity, {8.0}, {error, error, error}, 0.0, 100.0);
    ASSERT_TRUE(thrust->SetIntegral(2.0, -20.0, 20.0));
    ASSERT_TRUE(thrust->SetDerivative(8.0));
    ControlVectorChannel* lift = ControlVector();
    ASSERT_TRUE(host.Link(lift, thrust));
    ASSERT_TRUE(lift->SetOperand(2, 0));
    Command(0, {box, lift});
    for (int frame = 0; frame < 3000; ++frame) {
        Frame();
        if (frame >= 1500) {
            ASSERT_NEAR(dBodyGetPosition(box->GetBody())[2], 2.0, 0.01) << frame;
        }
    }
    EXPECT_NEAR(thrust->IntegralTerm(), 0.4 * kGravity, 0.01);
}

// ---- Files -------------------------------------------------------------------------------

Kel_Channel* Named(corvane::Host& host, const std::string& name) {
    for (Kel_Channel* channel : host.Channels()) {
        if (name == corvane::ChannelName(*channel)) return channel;
    }
    return nullptr;
}

// A sensor of a body and a PID over it, saved after a few frames.
std::vector<uint8_t> SavedLoop() {
    SensorWorld world;
    BodyChannel* body = world.AddBody(At(BodyDescription::Box(1, 1, 1, 1), 0, 0, 5), "box");
    BodySensorChannel* z = world.Sensor(body, SensorQuantity::kPositionZ);
    z->SetChannelName("z");
    ControlFloatChannel* pid = world.Sum(0.0, {1.0}, {z, z, z});
    pid->SetChannelName("pid");
    EXPECT_TRUE(pid->SetIntegral(50.0, -1.0, 1.0));
    EXPECT_TRUE(pid->SetDerivative(2.0));
    for (int i = 0; i < 5; ++i) {
        world.host.AdvanceRenderCount();
        pid->GetFloat();
        world.service.Step();
    }
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(world.host.SaveToBytes(&bytes, &error)) << error;
    return bytes;
}

TEST(SensorAndDynamicsFilesTest, LoadKeepsQuantityStateAndLinks) {
    const std::vector<uint8_t> bytes = SavedLoop();
    SensorWorld world;
    std::string error;
    ASSERT_TRUE(world.host.LoadFromBytes(bytes, &error)) << error;
    std::vector<uint8_t> again;
    ASSERT_TRUE(world.host.SaveToBytes(&again, &error)) << error;
    EXPECT_EQ(again, bytes);
    auto* z = dynamic_cast<BodySensorChannel*>(Named(world.host, "z"));
    auto* pid = dynamic_cast<ControlFloatChannel*>(Named(world.host, "pid"));
    ASSERT_NE(z, nullptr);
    ASSERT_NE(pid, nullptr);
    EXPECT_EQ(z->Quantity(), SensorQuantity::kPositionZ);
    EXPECT_TRUE(pid->HasIntegral());
    EXPECT_TRUE(pid->HasDerivative());
    EXPECT_DOUBLE_EQ(pid->IntegralTerm(), 1.0);  // held at its maximum
    // The derivative goes on from the saved last value, the height of the
    // fifth frame (10 g h² below 5 m), to the body remade at 5 m.
    const double h = world.Step();
    world.host.AdvanceRenderCount();
    EXPECT_NEAR(pid->GetFloat(), 5.0 + 1.0 + 2.0 * 10.0 * kGravity * h, 1e-4);
}

TEST(SensorAndDynamicsFilesTest, RecordsHoldTheirBlocksAndControlFloatsWithoutDynamicsNoCtld) {
    ChannelFile file;
    ASSERT_TRUE(testing_support::ParseChannelFile(SavedLoop(), &file));
    std::vector<std::vector<std::string>> tags;
    for (const auto& record : file.records) {
        tags.emplace_back();
        for (const auto& block : record.blocks) tags.back().push_back(block.tag);
    }
    const std::vector<std::vector<std::string>> expected{{"KCHN", "BODY"}, {"KCHN", "SENS"}, {"KCHN", "CTLF", "CTLD"}};
    EXPECT_EQ(tags, expected);
}

const DamageCase kDamageCases[] = {
    {"SensorBlockTooShort", "SENS", [](std::vector<uint8_t>& d) { d.pop_back(); }},
    {"SensorBlockTooLong", "SENS", [](std::vector<uint8_t>& d) { d.push_back(0); }},
    {"UnknownQuantity", "SENS", [](std::vector<uint8_t>& d) { Put(d, 0, int32_t(SensorQuantity::kCount)); }},
    {"NegativeQuantity", "SENS", [](std::vector<uint8_t>& d) { Put(d, 0, int32_t{-1}); }},
    {"SensorReservedNotZero", "SENS", [](std::vector<uint8_t>& d) { Put(d, 4, int32_t{1}); }},
    {"DynamicsBlockTooShort", "CTLD", [](std::vector<uint8_t>& d) { d.pop_back(); }},
    {"UnknownFlag", "CTLD", [](std::vector<uint8_t>& d) { Put(d, 0, uint32_t{8 | 1}); }},
    {"DynamicsReservedNotZero", "CTLD", [](std::vector<uint8_t>& d) { Put(d, 4, int32_t{1}); }},
    {"InfiniteIntegralGain", "CTLD", [](std::vector<uint8_t>& d) { Put(d, 8, kInfD); }},
    {"IntegralRangeReversed", "CTLD", [](std::vector<uint8_t>& d) { Put(d, 24, -2.0); }},
    {"NaNDerivativeGain", "CTLD", [](std::vector<uint8_t>& d) { Put(d, 32, std::nan("")); }},
    {"IntegralOutsideItsRange", "CTLD", [](std::vector<uint8_t>& d) { Put(d, 40, 1.5); }},
    {"InfiniteLastValue", "CTLD", [](std::vector<uint8_t>& d) { Put(d, 48, kInfD); }},
    {"SecondReservedNotZero", "CTLD", [](std::vector<uint8_t>& d) { Put(d, 56, 1.0); }},
};

class DamagedSensorFileTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedSensorFileTest, FailsTheLoadAndLeavesTheSceneAlone) {
    const DamageCase& c = GetParam();
    ChannelFile file;
    ASSERT_TRUE(testing_support::ParseChannelFile(SavedLoop(), &file));
    ASSERT_EQ(DamageFirstBlock(file, c), 1) << "not one " << c.tag << " block";
    SensorWorld world;
    world.Float(1.0f, "before");
    std::string error;
    EXPECT_FALSE(world.host.LoadFromBytes(testing_support::WriteChannelFile(file), &error));
    ASSERT_EQ(world.host.Channels().size(), 1u);
    EXPECT_STREQ(corvane::ChannelName(*world.host.Channels()[0]), "before");
}

INSTANTIATE_TEST_SUITE_P(Blocks, DamagedSensorFileTest, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace companions_test
