// The control float and the control vector over real float channels: what
// they compute, once per render count, what they do without an operand,
// the settings they refuse, and their blocks in channel files.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "channel_file.h"
#include "control_world.h"
#include "damaged_blocks.h"
#include "malloc_operators.h"

namespace companions_test {
namespace {

using companions::ControlComponent;
using companions::kMaxControlTerms;
using testing_support::ChannelFile;

// Serves both as an allowed value and as a refused one: in a range it leaves that end open (-kInfD
// to kInfD clamps nothing), while as a bias or a gain it must be turned down.
constexpr double kInfD = std::numeric_limits<double>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---- The weighted sum --------------------------------------------------------------

struct SumCase {
    const char* name;
    double bias;
    // One gain for each operand in every row. With fewer operands than gains the sum would keep
    // its last value instead of computing, and the row would test nothing.
    std::vector<double> gains;
    std::vector<float> operands;
    double minimum, maximum;
    // A NaN here asks only that the result be some NaN; the test branches on it because a NaN
    // never compares equal, not even to itself.
    float expected;
};

// TermsOfBothSigns works out as 10 - 8 * 1.5 + 8 * 0.25 + 0.5 * 4 = 10 - 12 + 2 + 2 = 2. In
// OverflowingTermsCancel each product is 2e308 in size, above the largest double (about 1.8e308),
// so plain multiplication would give inf - inf, a NaN, where 0 is wanted.
// TheLargerGainOnAnInfinityWins leaves (2 - 3) times the largest double, which the range cuts to
// -10.
const SumCase kSumCases[] = {
    {"BiasAlone", 19.62, {}, {}, -kInfD, kInfD, 19.62f},
    {"OneTerm", 1.0, {-2.0}, {0.25f}, -kInfD, kInfD, 0.5f},
    {"TermsOfBothSigns", 10.0, {-8.0, -8.0, 0.5}, {1.5f, -0.25f, 4.0f}, -kInfD, kInfD, 2.0f},
    {"ClampedToTheMinimum", 0.0, {1.0}, {-3.0f}, -1.0, 1.0, -1.0f},
    {"ClampedToTheMaximum", 0.0, {1.0}, {3.0f}, -1.0, 1.0, 1.0f},
    {"InsideTheRange", 0.0, {1.0}, {0.5f}, -1.0, 1.0, 0.5f},
    {"OpenBelow", 0.0, {1.0}, {-1e6f}, -kInfD, 1.0, -1e6f},
    {"InfiniteOperandClamped", 0.0, {1.0}, {kInf}, 0.0, 50.0, 50.0f},
    {"InfiniteOperandUnclamped", 0.0, {-1.0}, {kInf}, -kInfD, kInfD, -kInf},
    {"NaNOperandPassesTheClamp", 0.0, {1.0}, {kNaN}, 0.0, 50.0, kNaN},
    // Worked out in double: the sum fits although a term does not fit a float.
    {"DoubleIntermediate", 0.0, {1e10, -1e10}, {3e30f, 3e30f}, -kInfD, kInfD, 0.0f},
    {"BeyondFloatBecomesInfinite", 0.0, {10.0}, {FLT_MAX}, -kInfD, kInfD, kInf},
    // The sum saturates: terms beyond the double range that cancel leave
    // the rest exact, and a sum beyond it is an infinity, clamped like any
    // other value.
    {"OverflowingTermsCancel", 0.0, {1e308, -1e308}, {2.0f, 2.0f}, -10.0, 10.0, 0.0f},
    {"OverflowingTermsCancelAroundTheRest",
     0.0,
     {1e308, 1e308, 0.5, -1e308, -1e308},
     {2.0f, 2.0f, 3.0f, 2.0f, 2.0f},
     -kInfD,
     kInfD,
     1.5f},
    {"OverflowSaturatesToTheMaximum", 1e308, std::vector<double>(16, 1e308), std::vector<float>(16, 2.0f), -10.0, 10.0,
     10.0f},
    {"OverflowSaturatesToMinusInfinity", -1e308, std::vector<double>(16, -DBL_MAX), std::vector<float>(16, FLT_MAX),
     -kInfD, kInfD, -kInf},
    {"NearTheDoubleRangeStaysFinite", 1e308, {-1e308, 0.5}, {1.0f, 2.0f}, -kInfD, kInfD, 1.0f},
    // An infinite operand counts as the largest double of its sign: a zero
    // gain takes nothing from it, and infinities of both signs leave the
    // gains to decide.
    {"ZeroGainTakesNothingFromAnInfinity", 1.0, {0.0}, {kInf}, -kInfD, kInfD, 1.0f},
    {"InfinitiesOfBothSignsCancel", 1.0, {3.0, 3.0}, {kInf, -kInf}, -kInfD, kInfD, 1.0f},
    {"TheLargerGainOnAnInfinityWins", 0.0, {2.0, -3.0}, {kInf, kInf}, -10.0, 10.0, -10.0f},
    {"NaNBesideInfinitiesIsNaN", 0.0, {1.0, 1.0, 1.0}, {kInf, kNaN, -kInf}, 0.0, 50.0, kNaN},
};

class WeightedSumTest : public ControlWorldTest, public ::testing::WithParamInterface<SumCase> {};

TEST_P(WeightedSumTest, IsBiasPlusGainTimesOperandClamped) {
    const SumCase& c = GetParam();
    ControlFloatChannel* sum = Sum(c.bias, c.gains, {}, c.minimum, c.maximum);
    // The gains are already set and no operand was given to Sum, so link order alone pairs each
    // value with its gain: the first value goes with gains[0].
    for (float value : c.operands) ASSERT_TRUE(host.Link(sum, Float(value)));
    // Channels compute once per render count, so a new count is needed for the read below to see
    // the operands just linked.
    host.AdvanceRenderCount();
    // Exception flags are sticky. Clearing them after the setup, directly before the read, means
    // that whatever is found set afterwards was raised by GetFloat itself.
    std::feclearexcept(FE_ALL_EXCEPT);
    const float value = sum->GetFloat();
    // It would trap where the exceptions are unmasked.
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO), 0);
    // EXPECT_FLOAT_EQ fails for two NaNs, so these rows need their own check.
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(value)) << value;
    } else {
        // Allows a few units in the last place, since values such as 19.62 are rounded from double
        // to float; equal infinities pass too.
        EXPECT_FLOAT_EQ(value, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Sums, WeightedSumTest, ::testing::ValuesIn(kSumCases),
                         [](const ::testing::TestParamInfo<SumCase>& info) { return info.param.name; });

// Operand i is the i-th child that is a float channel, whatever else is
// linked between; an info value channel and another control float count.
TEST_F(ControlWorldTest, TermsTakeTheFloatOperandsInLinkOrderSkippingOtherChildren) {
    // The children are linked as body, height (3), vector channel, 0.5 and inner (5). The body and
    // the vector channel take no operand index, so the gains 1, 10 and 100 meet 3, 0.5 and 5: 3 +
    // 5 + 500 = 508. Gains a decade apart make any wrong pairing show in the result.
    BodyChannel* body = AddBody(At(BodyDescription::Box(1, 1, 1, 2), 0, 0, 3));
    Tev_ODE_InfoValue* height = Info(2, {ObjectOf(body)});
    // With no terms the sum is its bias alone, so this is a constant 5 that also shows one control
    // float feeding another.
    ControlFloatChannel* inner = Sum(5.0, {}, {});
    ControlFloatChannel* sum = Sum(0.0, {1.0, 10.0, 100.0}, {});
    ASSERT_TRUE(host.Link(sum, body));
    ASSERT_TRUE(host.Link(sum, height));
    ASSERT_TRUE(host.Link(sum, host.Create(GUID_VectorChannel)));
    ASSERT_TRUE(host.Link(sum, Float(0.5f)));
    ASSERT_TRUE(host.Link(sum, inner));
    // One advance is enough for the whole chain: reading the outer sum makes it read the inner one
    // within the same count.
    host.AdvanceRenderCount();
    EXPECT_FLOAT_EQ(sum->GetFloat(), 3.0f + 5.0f + 500.0f);
}

// The operand changes between two reads of the same count. The second read must still give 2 * 1,
// and only the next count may give 2 * 3, so that all readers within one count see the same value.
TEST_F(ControlWorldTest, FloatEvaluatesOncePerRenderCount) {
    Tev_FloatChannel* operand = Float(1.0f);
    ControlFloatChannel* sum = Sum(0.0, {2.0}, {operand});
    host.AdvanceRenderCount();
    EXPECT_EQ(sum->GetFloat(), 2.0f);
    operand->SetFloat(3.0f);
    EXPECT_EQ(sum->GetFloat(), 2.0f);  // the same count: the value already computed
    host.AdvanceRenderCount();
    EXPECT_EQ(sum->GetFloat(), 6.0f);
}

TEST_F(ControlWorldTest, FloatKeepsItsLastValueWhileAnOperandIsMissing) {
    // Two gains but a single operand: the sum is incomplete, and it may not fall back to the bias
    // or to the one term it could work out.
    ControlFloatChannel* sum = Sum(1.0, {1.0, 1.0}, {Float(2.0f)});
    host.AdvanceRenderCount();
    EXPECT_EQ(sum->GetFloat(), 0.0f);  // the float channel's first value
    ASSERT_TRUE(host.Link(sum, Float(3.0f)));
    host.AdvanceRenderCount();
    // Complete at last: 1 + 1 * 2 + 1 * 3.
    EXPECT_EQ(sum->GetFloat(), 6.0f);
    // Losing operands after a good evaluation differs from never having had them: the answer stays
    // 6 and goes back neither to 0 nor to the bias of 1.
    host.UnlinkAll(sum);
    host.AdvanceRenderCount();
    EXPECT_EQ(sum->GetFloat(), 6.0f);
}

// ---- The vector ----------------------------------------------------------------------

TEST_F(ControlWorldTest, VectorComponentsAreNumbersOrFloatOperands) {
    // The operands are used crosswise, y from the second float and z from the first, so an
    // implementation that took the axis for the operand index would fail.
    ControlVectorChannel* vector = ControlVector();
    ASSERT_TRUE(host.Link(vector, Float(7.0f)));
    ASSERT_TRUE(host.Link(vector, Float(-2.5f)));
    EXPECT_TRUE(vector->SetNumber(0, 1.5f));
    EXPECT_TRUE(vector->SetOperand(1, 1));
    EXPECT_TRUE(vector->SetOperand(2, 0));
    host.AdvanceRenderCount();
    const Vector v = vector->GetVector();
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.5f);
    EXPECT_EQ(v.z, 7.0f);
}

TEST_F(ControlWorldTest, VectorEvaluatesOncePerRenderCountAndPassesValuesOnAsTheyCome) {
    // Axes x and z share this one operand, and y is never set, which leaves it at 0 and apart from
    // the NaN that reaches the other two.
    Tev_FloatChannel* operand = Float(1.0f);
    ControlVectorChannel* vector = ControlVector();
    ASSERT_TRUE(host.Link(vector, operand));
    ASSERT_TRUE(vector->SetOperand(0, 0));
    ASSERT_TRUE(vector->SetOperand(2, 0));
    host.AdvanceRenderCount();
    EXPECT_EQ(vector->GetVector().x, 1.0f);
    // SetNumber refuses a NaN, but a NaN arriving through an operand is passed on: settings are
    // checked when made, live values are not.
    operand->SetFloat(kNaN);
    EXPECT_EQ(vector->GetVector().x, 1.0f);
    host.AdvanceRenderCount();
    const Vector v = vector->GetVector();
    EXPECT_TRUE(std::isnan(v.x));
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_TRUE(std::isnan(v.z));
}

TEST_F(ControlWorldTest, VectorKeepsItsLastValueWhileAnOperandIsMissing) {
    ControlVectorChannel* vector = ControlVector();
    ASSERT_TRUE(vector->SetNumber(0, 4.0f));
    // An operand index is accepted before any such child is linked. Index 1 needs a second float,
    // so the one linked next does not complete the vector.
    ASSERT_TRUE(vector->SetOperand(1, 1));
    ASSERT_TRUE(host.Link(vector, Float(1.0f)));
    host.AdvanceRenderCount();
    Vector v = vector->GetVector();
    EXPECT_EQ(v.x, 0.0f);  // (0, 0, 0) at first: the whole vector waits for its operands
    EXPECT_EQ(v.y, 0.0f);
    // Now operand 1 exists, and the number held back on x appears together with y.
    ASSERT_TRUE(host.Link(vector, Float(2.0f)));
    host.AdvanceRenderCount();
    v = vector->GetVector();
    EXPECT_EQ(v.x, 4.0f);
    EXPECT_EQ(v.y, 2.0f);
    // Even x, which is a plain number and needs no child, is kept only as part of the last
    // complete vector (4, 2, 0).
    host.UnlinkAll(vector);
    host.AdvanceRenderCount();
    v = vector->GetVector();
    EXPECT_EQ(v.x, 4.0f);
    EXPECT_EQ(v.y, 2.0f);
}

// ---- Settings refused ----------------------------------------------------------------

struct RefusedCase {
    const char* name;
    // Answers what the setter answered. Each case gets both channels and uses one, so a single
    // table covers both types.
    std::function<bool(ControlFloatChannel&, ControlVectorChannel&)> set;
};

// All zeros, which are valid gains, so only the count, one above the limit, can be the cause of
// the refusal.
const double kTooManyGains[kMaxControlTerms + 1] = {};
// The bad gain comes second, so a check of the first entry alone would miss it. NegativeTermCount
// borrows the array merely to have a pointer that is not null.
const double kNaNGain[] = {1.0, std::numeric_limits<double>::quiet_NaN()};

// The index cases sit right at the edges: axes run from 0 to 2, so 3 and -1 are tried, and
// operands from 0 to kMaxControlTerms - 1, so kMaxControlTerms is the first one refused.
const RefusedCase kRefusedCases[] = {
    {"InfiniteBias", [](ControlFloatChannel& f, ControlVectorChannel&) { return f.SetBias(kInfD); }},
    {"NaNBias", [](ControlFloatChannel& f, ControlVectorChannel&) { return f.SetBias(std::nan("")); }},
    {"TooManyTerms",
     [](ControlFloatChannel& f, ControlVectorChannel&) { return f.SetGains(kTooManyGains, kMaxControlTerms + 1); }},
    {"NegativeTermCount", [](ControlFloatChannel& f, ControlVectorChannel&) { return f.SetGains(kNaNGain, -1); }},
    {"NaNGain", [](ControlFloatChannel& f, ControlVectorChannel&) { return f.SetGains(kNaNGain, 2); }},
    {"InfiniteGain",
     [](ControlFloatChannel& f, ControlVectorChannel&) {
         const double gains[] = {kInfD};
         return f.SetGains(gains, 1);
     }},
    {"GainsMissing", [](ControlFloatChannel& f, ControlVectorChannel&) { return f.SetGains(nullptr, 1); }},
    {"MinimumAboveMaximum", [](ControlFloatChannel& f, ControlVectorChannel&) { return f.SetRange(2.0, 1.0); }},
    {"NaNMinimum", [](ControlFloatChannel& f, ControlVectorChannel&) { return f.SetRange(std::nan(""), 1.0); }},
    {"EmptyRangeOfInfinities", [](ControlFloatChannel& f, ControlVectorChannel&) { return f.SetRange(kInfD, -kInfD); }},
    {"NaNNumber", [](ControlFloatChannel&, ControlVectorChannel& v) { return v.SetNumber(0, kNaN); }},
    {"InfiniteNumber", [](ControlFloatChannel&, ControlVectorChannel& v) { return v.SetNumber(1, -kInf); }},
    {"FourthAxis", [](ControlFloatChannel&, ControlVectorChannel& v) { return v.SetNumber(3, 1.0f); }},
    {"NegativeAxis", [](ControlFloatChannel&, ControlVectorChannel& v) { return v.SetOperand(-1, 0); }},
    {"NegativeOperand", [](ControlFloatChannel&, ControlVectorChannel& v) { return v.SetOperand(0, -1); }},
    {"OperandBeyondTheLast",
     [](ControlFloatChannel&, ControlVectorChannel& v) { return v.SetOperand(2, kMaxControlTerms); }},
};

class RefusedSettingTest : public ControlWorldTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSettingTest, IsRefusedAndChangesNothing) {
    // Every setting gets a value of its own before the refused call, so a setter that reset or
    // partly overwrote the channel would be noticed. Neither channel is evaluated, so no operands
    // are needed.
    ControlFloatChannel* sum = Sum(3.0, {1.0, -2.0}, {}, -5.0, 5.0);
    ControlVectorChannel* vector = ControlVector();
    ASSERT_TRUE(vector->SetNumber(0, 1.0f));
    ASSERT_TRUE(vector->SetOperand(1, 2));
    ASSERT_TRUE(vector->SetNumber(2, 3.0f));
    // The setter must report the refusal; the checks after it read every setting of both channels,
    // not just the one the case aimed at.
    EXPECT_FALSE(GetParam().set(*sum, *vector));
    EXPECT_EQ(sum->Bias(), 3.0);
    EXPECT_EQ(sum->TermCount(), 2);
    EXPECT_EQ(sum->Gain(0), 1.0);
    EXPECT_EQ(sum->Gain(1), -2.0);
    EXPECT_EQ(sum->Minimum(), -5.0);
    EXPECT_EQ(sum->Maximum(), 5.0);
    // An operand of -1 marks an axis that holds a number. The middle axis takes operand 2, and its
    // unused number stays 0.
    const ControlComponent expected[3] = {{-1, 1.0f}, {2, 0.0f}, {-1, 3.0f}};
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(vector->Component(axis).operand, expected[axis].operand) << axis;
        EXPECT_EQ(vector->Component(axis).number, expected[axis].number) << axis;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, RefusedSettingTest, ::testing::ValuesIn(kRefusedCases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST_F(ControlWorldTest, RegistersBothTypesUnderTheirBaseTypes) {
    struct Registered {
        GUID type;
        GUID baseType;
        const char* name;
    };
    const Registered registered[] = {{companions::GUID_ControlVector, GUID_VectorChannel, "Control Vector"},
                                     {companions::GUID_ControlFloat, GUID_FloatChannel, "Control Float"}};
    for (const Registered& r : registered) {
        // The host hands out the base class pointer, so the type and base type it recorded are
        // asked of the host, and the name is read from the channel as created.
        Kel_Channel* channel = host.Create(r.type);
        ASSERT_NE(channel, nullptr) << r.name;
        EXPECT_TRUE(GuidEqual(host.TypeOf(channel).typeGuid, r.type)) << r.name;
        EXPECT_TRUE(GuidEqual(host.TypeOf(channel).baseTypeGuid, r.baseType)) << r.name;
        EXPECT_STREQ(corvane::ChannelName(*channel), r.name);
    }
    // The GUIDs alone do not prove which class was built; the casts do, and the other tests rely
    // on these classes for their setters.
    EXPECT_NE(dynamic_cast<ControlVectorChannel*>(host.Create(companions::GUID_ControlVector)), nullptr);
    EXPECT_NE(dynamic_cast<ControlFloatChannel*>(host.Create(companions::GUID_ControlFloat)), nullptr);
}

// ---- No allocation while evaluating --------------------------------------------------

TEST_F(ControlWorldTest, EvaluationAllocatesNothing) {
    BodyChannel* body = AddBody(At(BodyDescription::Box(1, 1, 1, 2), 0, 0, 0.5));
    // Draws on info values as operands, so the watched loop covers reading the body as well as the
    // arithmetic.
    ControlFloatChannel* sum = Sum(1.0, {1.0, 2.0}, {Info(2, {ObjectOf(body)}), Info(14, {body})}, 0.0, 100.0);
    ControlVectorChannel* vector = ControlVector();
    ASSERT_TRUE(host.Link(vector, sum));
    ASSERT_TRUE(vector->SetOperand(2, 0));
    ControlVectorChannel* starved = ControlVector();
    // No child is ever linked here, so this vector takes the missing operand path on every read,
    // which must not allocate either.
    ASSERT_TRUE(starved->SetOperand(0, 3));
    Command(0, {body, vector});
    Frame();  // anything made once, on first use, is made now
    // Cleared after the warm-up frame and before counting starts, so the total belongs to the loop
    // alone.
    testing_support::g_allocatorWatch.allocations = 0;
    testing_support::g_allocatorWatch.counting = true;
    for (int i = 0; i < 50; ++i) {
        Evaluate();
        vector->GetVector();
        starved->GetVector();
        sum->GetFloat();
    }
    // Switched off before the check, because the test framework may allocate while it compares and
    // reports, and so may the teardown.
    testing_support::g_allocatorWatch.counting = false;
    EXPECT_EQ(testing_support::g_allocatorWatch.allocations, 0);
}

// ---- Channel files -------------------------------------------------------------------

Kel_Channel* Named(corvane::Host& host, const std::string& name) {
    // A linear search in the host's channel order: the first match wins if a name occurs twice,
    // and the answer is null if there is none.
    for (Kel_Channel* channel : host.Channels()) {
        if (name == corvane::ChannelName(*channel)) return channel;
    }
    return nullptr;
}

// A control float of three terms over two floats and a vector over both.
std::vector<uint8_t> SavedControls() {
    // The bytes outlive this world, which is gone when the function returns, so the tests that
    // load them begin with channels of their own.
    ControlWorld world;
    Tev_FloatChannel* a = world.Float(2.0f, "a");
    Tev_FloatChannel* b = world.Float(-1.0f, "b");
    // The third gain deliberately has no operand: a file must be able to hold an incomplete sum.
    // The infinite maximum checks that an open range survives saving as well.
    ControlFloatChannel* sum = world.Sum(0.5, {1.0, 4.0, -0.125}, {a, b}, -10.0, kInfD);
    sum->SetChannelName("sum");
    ControlVectorChannel* vector = world.ControlVector();
    vector->SetChannelName("vector");
    // EXPECT rather than ASSERT, since the fatal form returns without a value and does not compile
    // in a function that returns one.
    EXPECT_TRUE(world.host.Link(vector, sum));
    EXPECT_TRUE(world.host.Link(vector, a));
    // Operand 0 is the sum and operand 1 is "a", by the order of the two links above; x therefore
    // reads "a" and z reads the sum.
    EXPECT_TRUE(vector->SetOperand(0, 1));
    EXPECT_TRUE(vector->SetNumber(1, -3.5f));
    EXPECT_TRUE(vector->SetOperand(2, 0));
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(world.host.SaveToBytes(&bytes, &error)) << error;
    return bytes;
}

TEST(ControlFilesTest, LoadingKeepsTheSettingsAndTheLinks) {
    const std::vector<uint8_t> bytes = SavedControls();
    ControlWorld world;
    std::string error;
    ASSERT_TRUE(world.host.LoadFromBytes(bytes, &error)) << error;
    std::vector<uint8_t> again;
    ASSERT_TRUE(world.host.SaveToBytes(&again, &error)) << error;
    // Saving what was loaded must give the same bytes, which covers the links and anything else in
    // the file that the single checks below do not name.
    EXPECT_EQ(again, bytes);
    // The cast gives null both when no channel has the name and when it has another type, so one
    // null check covers the two failures.
    auto* sum = dynamic_cast<ControlFloatChannel*>(Named(world.host, "sum"));
    auto* vector = dynamic_cast<ControlVectorChannel*>(Named(world.host, "vector"));
    ASSERT_NE(sum, nullptr);
    ASSERT_NE(vector, nullptr);
    EXPECT_EQ(sum->Bias(), 0.5);
    ASSERT_EQ(sum->TermCount(), 3);
    EXPECT_EQ(sum->Gain(0), 1.0);
    EXPECT_EQ(sum->Gain(1), 4.0);
    EXPECT_EQ(sum->Gain(2), -0.125);
    EXPECT_EQ(sum->Minimum(), -10.0);
    EXPECT_EQ(sum->Maximum(), kInfD);
    EXPECT_EQ(vector->Component(0).operand, 1);
    EXPECT_EQ(vector->Component(1).operand, -1);
    EXPECT_EQ(vector->Component(1).number, -3.5f);
    EXPECT_EQ(vector->Component(2).operand, 0);

    // Three terms over two operands: the sum waits for its third.
    world.host.AdvanceRenderCount();
    EXPECT_EQ(sum->GetFloat(), 0.0f);
    // The missing third term becomes -0.125 * 8 = -1, so the sum is 0.5 + 2 - 4 - 1 = -2.5, inside
    // its range from -10 up. All these values are exact in binary, so they can be compared with
    // EXPECT_EQ.
    ASSERT_TRUE(world.host.Link(sum, world.Float(8.0f)));
    world.host.AdvanceRenderCount();
    // Only the vector is read: it pulls the sum, which pulls its three floats, so the restored
    // links are followed at every level.
    const Vector v = vector->GetVector();
    EXPECT_EQ(v.x, 2.0f);                       // a
    EXPECT_EQ(v.y, -3.5f);                      // the number
    EXPECT_EQ(v.z, 0.5f + 2.0f - 4.0f - 1.0f);  // the sum
}

// What the documents say the records hold: a plain float its "FLTV", a
// control float and a control vector their own block straight after the
// host's "KCHN" (the float channel base they derive from saves nothing).
TEST(ControlFilesTest, EachRecordHoldsTheBlocksOfItsType) {
    testing_support::ChannelFile file;
    ASSERT_TRUE(testing_support::ParseChannelFile(SavedControls(), &file));
    std::vector<std::vector<std::string>> tags;
    for (const auto& record : file.records) {
        tags.emplace_back();
        for (const auto& block : record.blocks) tags.back().push_back(block.tag);
    }
    // The records come in the order the channels were made: a, b, the sum, the vector.
    const std::vector<std::vector<std::string>> expected{
        {"KCHN", "FLTV"}, {"KCHN", "FLTV"}, {"KCHN", "CTLF"}, {"KCHN", "CTLV"}};
    EXPECT_EQ(tags, expected);
}

// The offsets follow the block layouts. A CTLV block holds an int32 operand and a float number for
// each axis, so byte 12 is y's number and byte 16 is z's operand. A CTLF block has a 32 byte
// header, with the count at 0, a reserved word at 4, the bias at 8 and the maximum at 24, followed
// by 8 byte gains; byte 40 is the second gain. The maximum of -20 lies below the saved minimum of
// -10.
const DamageCase kDamageCases[] = {
    {"VectorBlockTooShort", "CTLV", [](std::vector<uint8_t>& d) { d.pop_back(); }},
    {"VectorBlockTooLong", "CTLV", [](std::vector<uint8_t>& d) { d.push_back(0); }},
    {"OperandBeyondTheLast", "CTLV", [](std::vector<uint8_t>& d) { Put(d, 16, int32_t{kMaxControlTerms}); }},
    {"OperandBelowTheNumber", "CTLV", [](std::vector<uint8_t>& d) { Put(d, 0, int32_t{-2}); }},
    {"NaNNumber", "CTLV", [](std::vector<uint8_t>& d) { Put(d, 12, kNaN); }},
    {"FloatBlockShorterThanItsHeader", "CTLF", [](std::vector<uint8_t>& d) { d.resize(31); }},
    {"FloatBlockCutInsideAGain", "CTLF", [](std::vector<uint8_t>& d) { d.pop_back(); }},
    {"MoreGainsThanTheCount", "CTLF", [](std::vector<uint8_t>& d) { d.resize(d.size() + 8, 0); }},
    {"CountAboveTheGains", "CTLF", [](std::vector<uint8_t>& d) { Put(d, 0, int32_t{4}); }},
    {"NegativeCount", "CTLF", [](std::vector<uint8_t>& d) { Put(d, 0, int32_t{-1}); }},
    {"MoreTermsThanAllowed", "CTLF",
     [](std::vector<uint8_t>& d) {
         // Count and length are raised together so that they still agree, leaving the limit on
         // terms as the only rule broken.
         Put(d, 0, int32_t{kMaxControlTerms + 1});
         d.resize(32 + 8 * (kMaxControlTerms + 1), 0);
     }},
    {"ReservedNotZero", "CTLF", [](std::vector<uint8_t>& d) { Put(d, 4, int32_t{1}); }},
    {"NaNBias", "CTLF", [](std::vector<uint8_t>& d) { Put(d, 8, std::nan("")); }},
    {"MaximumBelowMinimum", "CTLF", [](std::vector<uint8_t>& d) { Put(d, 24, -20.0); }},
    {"InfiniteGain", "CTLF", [](std::vector<uint8_t>& d) { Put(d, 40, kInfD); }},
};

class DamagedControlFileTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedControlFileTest, FailsTheLoadAndLeavesTheSceneAlone) {
    const DamageCase& c = GetParam();
    ChannelFile file;
    ASSERT_TRUE(testing_support::ParseChannelFile(SavedControls(), &file));
    // Guards the test itself: if the block were not found and damaged, the load would be given a
    // good file.
    ASSERT_EQ(DamageFirstBlock(file, c), 1) << "not one " << c.tag << " block";

    ControlWorld world;
    // A channel already in the scene, to show that a failed load neither removes it nor adds to
    // it.
    world.Float(1.0f, "before");
    std::string error;
    EXPECT_FALSE(world.host.LoadFromBytes(testing_support::WriteChannelFile(file), &error));
    EXPECT_FALSE(error.empty());
    // The records of the two plain floats precede the damaged one and are sound, so a loader that
    // added channels as it read would leave more than this one behind.
    ASSERT_EQ(world.host.Channels().size(), 1u);
    EXPECT_STREQ(corvane::ChannelName(*world.host.Channels()[0]), "before");
}

INSTANTIATE_TEST_SUITE_P(Blocks, DamagedControlFileTest, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; });

}  // namespace
}  // namespace companions_test
