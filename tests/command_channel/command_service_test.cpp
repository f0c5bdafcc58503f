// What the service commands hand to the ODE service: command 10's integer
// made from a float, the floats of an info value channel as operand, and
// a channel that holds no service.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>

#include "Tev_ODE_InfoValue.h"
#include "command_channel_fixture.h"

namespace {

using ::testing::ElementsAre;
using testing_support::CommandChannelFixture;
using testing_support::PluginPath;

// Truncation toward zero to 64 bits, then the low 32 bits as a signed
// number; what has no 64-bit truncation gives 0.
struct IntegerCase {
    const char* name;
    float value;
    int32_t expected;
};
void PrintTo(const IntegerCase& c, std::ostream* out) { *out << c.name; }

const float kInf = std::numeric_limits<float>::infinity();

const IntegerCase kIntegerCases[] = {
    {"TwoPointNine", 2.9f, 2},
    {"MinusTwoPointNine", -2.9f, -2},
    {"MinusHalf", -0.5f, 0},
    {"TwoToThe32Plus512", 4294967808.0f, 512},           // 2^32 + 512
    {"MinusTwoToThe32Minus512", -4294967808.0f, -512},   // low bits 0xFFFFFE00
    {"ThreeTimesTwoToThe31", 6442450944.0f, INT32_MIN},  // 0x1'8000'0000
    {"TwoToThe31", 2147483648.0f, INT32_MIN},
    {"MinusTwoToThe63", -9223372036854775808.0f, 0},  // fits exactly: low bits 0
    {"TwoToThe63", 9223372036854775808.0f, 0},        // one past the range
    {"NotANumber", std::numeric_limits<float>::quiet_NaN(), 0},
    {"PlusInfinity", kInf, 0},
    {"MinusInfinity", -kInf, 0},
    {"TenToThe30", 1e30f, 0},
    {"MinusTenToThe30", -1e30f, 0},
};

class ServiceIntegerTest : public ::testing::TestWithParam<IntegerCase> {
protected:
    void SetUp() override { ASSERT_TRUE(f_.LoadCommandLibrary()); }
    CommandChannelFixture f_;
};

// Under the sanitizer build (float-cast-overflow on) this also shows that
// no value reaches an undefined conversion.
TEST_P(ServiceIntegerTest, TruncatesTowardZeroAndKeepsTheLow32Bits) {
    Tev_ODE_Action* command = f_.NewCommand(10);
    f_.LinkFloat(command, "f0", GetParam().value);

    EXPECT_THAT(f_.Evaluate(command),
                ElementsAre("Lookup(Float, 0)", "f0.GetFloat",
                            "service.SetServiceInteger(" + std::to_string(GetParam().expected) + ")"));
}

INSTANTIATE_TEST_SUITE_P(Values, ServiceIntegerTest, ::testing::ValuesIn(kIntegerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Floats other than command 10's pass unchanged, bit for bit.
TEST(ServiceFloatValues, PassNotANumberAndInfinitiesOnUnchanged) {
    CommandChannelFixture f;
    ASSERT_TRUE(f.LoadCommandLibrary());
    Tev_ODE_Action* command = f.NewCommand(9);
    auto* operand = f.LinkFloat(command, "f0", 0.0f);
    const float values[] = {std::numeric_limits<float>::quiet_NaN(), -kInf, kInf, -0.0f,
                            std::numeric_limits<float>::denorm_min()};
    for (float value : values) {
        operand->value = value;
        f.Evaluate(command);
        EXPECT_EQ(std::memcmp(&f.service.lastFloat, &value, sizeof value), 0) << value;
    }
}

// The host matches an info value channel as a float operand by its base
// type; the command then passes on the info channel's current value.
TEST(InfoValueOperand, CommandPassesTheInfoChannelsValueToTheService) {
    CommandChannelFixture f;
    ASSERT_TRUE(f.LoadCommandLibrary());
    std::string error;
    ASSERT_NE(f.host.LoadPlugin(PluginPath(testing_support::kInfoValueLibrary), &error), nullptr) << error;
    f.service.serviceCount = 12;

    Tev_ODE_Action* command = f.NewCommand(9);
    auto* info = static_cast<Tev_ODE_InfoValue*>(f.host.Create(GUID_OdeInfoValue));
    ASSERT_NE(info, nullptr);
    info->SetOperationType(3);  // the service's count
    ASSERT_TRUE(f.host.Link(command, info));

    EXPECT_THAT(f.Evaluate(command), ::testing::Contains("service.SetServiceFloatA(12)"));
    EXPECT_EQ(f.service.lastFloat, 12.0f);
}

// No service registered: the channel keeps null, and the commands that need
// the service do nothing; a call through the null pointer would end the
// process here.
class WithoutServiceTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override { ASSERT_TRUE(f_.LoadCommandLibrary()); }
    CommandChannelFixture f_{false};
};

TEST_P(WithoutServiceTest, ServiceCommandsDoNothing) {
    Tev_ODE_Action* command = f_.NewCommand(GetParam());
    ASSERT_EQ(command->m_ODEService, nullptr);
    f_.LinkVector(command, "v0", {1, 2, 3});
    f_.LinkFloat(command, "f0", 2.0f);

    f_.Evaluate(command);
    EXPECT_EQ(f_.service.settings, 0);
}

INSTANTIATE_TEST_SUITE_P(Commands, WithoutServiceTest, ::testing::Values(8, 9, 10, 11, 12, 14, 15));

}  // namespace
