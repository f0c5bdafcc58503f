// The shared number conversions (float_rules.h) against literal bit
// patterns, and against the processor's own conversions where those are
// defined, with every floating-point exception flag watched.
#include "float_rules.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cstdint>
#include <cstring>
#include <random>

namespace {

// Copies the bytes instead of casting a pointer, which would break the aliasing rules of C++. The
// pattern 0x3FF0000000000000 comes back as 1.0.
double DoubleOfBits(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float FloatOfBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Results are compared as bits because == on floats treats 0 and -0 as equal and a NaN as unequal
// even to itself.
uint32_t BitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The exceptions a host may unmask; inexact and underflow are what rounding
// is for.
constexpr int kWatched = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// Both sides are bit patterns, so no decimal literal has to be converted before the test starts.
// The name becomes part of the test's name: it must be unique in the table and hold only letters,
// digits and underscores.
struct RoundCase {
    const char* name;
    uint64_t input;
    uint32_t expected;
};

// Near 1 a float's unit is 2^-23. 0x3FF0000010000000 is 1 + 2^-24, halfway between 0x3F800000 and
// 0x3F800001, so the even one, 0x3F800000, is expected; one more low bit tips it up. A NaN loses
// its low 29 bits: payload 0x8000123456789 becomes 0x400009. The signaling NaN's only payload bit
// is lost that way, so without the quiet bit the result would read as infinity, 0x7F800000.
const RoundCase kRoundCases[] = {
    {"Zero", 0x0000000000000000ull, 0x00000000u},
    {"NegativeZero", 0x8000000000000000ull, 0x80000000u},
    {"One", 0x3FF0000000000000ull, 0x3F800000u},
    {"PointOne", 0x3FB999999999999Aull, 0x3DCCCCCDu},
    {"MinusTwoPointNine", 0xC007333333333333ull, 0xC039999Au},
    {"OnePlusHalfUnitTiesToEvenDown", 0x3FF0000010000000ull, 0x3F800000u},
    {"OnePlusThreeHalfUnitsTiesToEvenUp", 0x3FF0000030000000ull, 0x3F800002u},
    {"JustAboveOnePlusHalfUnitRoundsUp", 0x3FF0000010000001ull, 0x3F800001u},
    {"TwoToThe24PlusOneTiesToEven", 0x4170000010000000ull, 0x4B800000u},
    {"LargestFloat", 0x47EFFFFFE0000000ull, 0x7F7FFFFFu},
    {"MinusLargestFloat", 0xC7EFFFFFE0000000ull, 0xFF7FFFFFu},
    /* 3.4028235e38 and 3.40282347e38, the largest float as printed. */
    {"LargestFloatPrintedShortest", 0x47EFFFFFE54DAFF8ull, 0x7F7FFFFFu},
    {"LargestFloatPrintedInNineDigits", 0x47EFFFFFE091FF3Dull, 0x7F7FFFFFu},
    {"JustBelowHalfUnitAboveLargest", 0x47EFFFFFEFFFFFFFull, 0x7F7FFFFFu},
    {"MinusJustBelowHalfUnitAboveLargest", 0xC7EFFFFFEFFFFFFFull, 0xFF7FFFFFu},
    {"HalfUnitAboveLargestTiesToInfinity", 0x47EFFFFFF0000000ull, 0x7F800000u},
    {"MinusHalfUnitAboveLargest", 0xC7EFFFFFF0000000ull, 0xFF800000u},
    {"TwoToThe128", 0x47F0000000000000ull, 0x7F800000u},
    {"TenToThe39", 0x48078287F49C4A1Dull, 0x7F800000u},
    {"LargestDouble", 0x7FEFFFFFFFFFFFFFull, 0x7F800000u},
    {"Infinity", 0x7FF0000000000000ull, 0x7F800000u},
    {"MinusInfinity", 0xFFF0000000000000ull, 0xFF800000u},
    {"QuietNaN", 0x7FF8000000000000ull, 0x7FC00000u},
    {"NaNKeepsTheTopOfItsPayload", 0x7FF8000123456789ull, 0x7FC00009u},
    {"SignalingNaNBecomesQuiet", 0x7FF0000000000001ull, 0x7FC00000u},
    {"NegativeNaN", 0xFFF8000000000000ull, 0xFFC00000u},
    {"SmallestNormalFloat", 0x3810000000000000ull, 0x00800000u},
    {"LargestSubnormalPlusHalfUnitTiesUpToNormal", 0x380FFFFFE0000000ull, 0x00800000u},
    {"LargestSubnormalFloat", 0x380FFFFFC0000000ull, 0x007FFFFFu},
    {"SmallestSubnormalFloat", 0x36A0000000000000ull, 0x00000001u},
    {"TenToTheMinus45", 0x3696D601AD376AB9ull, 0x00000001u},
    {"OneAndAHalfSmallestSubnormalsTiesToEvenUp", 0x36A8000000000000ull, 0x00000002u},
    {"HalfSmallestSubnormalTiesToZero", 0x3690000000000000ull, 0x00000000u},
    {"JustAboveHalfSmallestSubnormal", 0x3690000000000001ull, 0x00000001u},
    {"MinusJustAboveHalfSmallestSubnormal", 0xB690000000000001ull, 0x80000001u},
    {"JustBelowHalfSmallestSubnormal", 0x368FFFFFFFFFFFFFull, 0x00000000u},
    {"TenToTheMinus300", 0x01A56E1FC2F8F359ull, 0x00000000u},
    {"MinusTenToTheMinus300", 0x81A56E1FC2F8F359ull, 0x80000000u},
    {"SmallestSubnormalDouble", 0x0000000000000001ull, 0x00000000u},
};

class RoundToFloatCase : public ::testing::TestWithParam<RoundCase> {};

TEST_P(RoundToFloatCase, GivesTheseBitsAndRaisesNoFlag) {
    const RoundCase& c = GetParam();
    // Exception flags are sticky: one left by earlier code would be blamed on this conversion.
    std::feclearexcept(FE_ALL_EXCEPT);
    const float rounded = RoundToFloat(DoubleOfBits(c.input));
    // Cases that end in infinity must pass here too, although the processor's own narrowing of a
    // finite double that large would raise FE_OVERFLOW.
    EXPECT_EQ(std::fetestexcept(kWatched), 0);
    EXPECT_EQ(BitsOf(rounded), c.expected) << std::hex << c.input;
}

INSTANTIATE_TEST_SUITE_P(Literal, RoundToFloatCase, ::testing::ValuesIn(kRoundCases),
                         [](const ::testing::TestParamInfo<RoundCase>& info) { return info.param.name; });

// Within the float range the processor's conversion is defined: both agree
// on every bit, over doubles of every exponent a float can reach.
TEST(RoundToFloat, AgreesWithTheProcessorOverTheFloatRange) {
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937_64 random(20270101);
    for (int i = 0; i < 2000000; ++i) {
        // The remainder is 0 to 287, so the biased exponent runs from 863 to 1150, which is 2^-160
        // to 2^127. The low end lies well below 2^-150, half the smallest subnormal float, so
        // results that round to zero are drawn as well.
        const uint64_t exponent = 1023 - 160 + random() % (127 + 160 + 1);
        // The mask keeps the sign and the 52 fraction bits and clears the 11 exponent bits, which
        // the shifted exponent then fills.
        const uint64_t bits = (random() & 0x800FFFFFFFFFFFFFull) | exponent << 52;
        // Volatile makes the compiler load the value at run time, so that it cannot work out the
        // cast below in advance.
        const volatile double value = DoubleOfBits(bits);
        // With exponent 127 the random fraction can pass the largest float, where the language
        // leaves the cast undefined. Such draws are skipped; the literal cases cover that region.
        if (!(value <= 0x1.fffffep127 && value >= -0x1.fffffep127)) continue;
        const float expected = static_cast<float>(value);
        // An assertion, not an expectation: the loop stops at the first mismatch instead of
        // reporting up to two million.
        ASSERT_EQ(BitsOf(RoundToFloat(value)), BitsOf(expected)) << std::hex << bits;
    }
}

// The input is a bit pattern, so that NaNs and exact neighbours of a power of two can be given;
// the expected side is a plain signed number.
struct IntegerCase {
    const char* name;
    uint32_t input;
    int32_t expected;
};

// Expected is the low 32 bits of the truncated value, read as signed. 0x4F800001 is 2^32 + 512 and
// leaves 512; 2^31 leaves only the top bit, which reads as INT32_MIN. From 2^55 up a float is a
// multiple of 2^32, so its low half is 0, and the zeros expected beyond 2^63 continue that.
// Infinities and NaNs give 0 too.
const IntegerCase kIntegerCases[] = {
    {"Zero", 0x00000000u, 0},
    {"NegativeZero", 0x80000000u, 0},
    {"SmallestSubnormal", 0x00000001u, 0},
    {"JustBelowOne", 0x3F7FFFFFu, 0},
    {"One", 0x3F800000u, 1},
    {"MinusOne", 0xBF800000u, -1},
    {"TwoPointNine", 0x4039999Au, 2},
    {"MinusTwoPointNine", 0xC039999Au, -2},
    {"TwoToThe23", 0x4B000000u, 8388608},
    {"TwoToThe24MinusOne", 0x4B7FFFFFu, 16777215},
    {"MinusTwoToThe23MinusOne", 0xCB000001u, -8388609},
    {"LargestBelowTwoToThe31", 0x4EFFFFFFu, 2147483520},
    {"TwoToThe31", 0x4F000000u, INT32_MIN},
    {"MinusTwoToThe31", 0xCF000000u, INT32_MIN},
    {"TwoToThe32Plus512", 0x4F800001u, 512},
    {"MinusTwoToThe32Minus512", 0xCF800001u, -512},
    {"TwoToThe40PlusTwoToThe17", 0x53800001u, 131072},
    {"LargestBelowTwoToThe63", 0x5EFFFFFFu, 0},
    {"MinusTwoToThe63", 0xDF000000u, 0},
    {"TwoToThe63", 0x5F000000u, 0},
    {"LargestFloat", 0x7F7FFFFFu, 0},
    {"MinusLargestFloat", 0xFF7FFFFFu, 0},
    {"Infinity", 0x7F800000u, 0},
    {"MinusInfinity", 0xFF800000u, 0},
    {"QuietNaN", 0x7FC00000u, 0},
    {"SignalingNaN", 0x7F800001u, 0},
    {"NegativeNaN", 0xFFFFFFFFu, 0},
};

class FloatToIntegerCase : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(FloatToIntegerCase, GivesThisNumberAndRaisesNoFlag) {
    const IntegerCase& c = GetParam();
    std::feclearexcept(FE_ALL_EXCEPT);
    const int32_t integer = FloatToInteger(FloatOfBits(c.input));
    // A processor conversion of a NaN, an infinity or a number too large for its target raises
    // FE_INVALID, so these cases fail if such an input reaches one.
    EXPECT_EQ(std::fetestexcept(kWatched), 0);
    EXPECT_EQ(integer, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Literal, FloatToIntegerCase, ::testing::ValuesIn(kIntegerCases),
                         [](const ::testing::TestParamInfo<IntegerCase>& info) { return info.param.name; });

// Inside the 64-bit range the processor's truncation is defined.
TEST(FloatToInteger, AgreesWithTheProcessorInsideTheSixtyFourBitRange) {
    // The 32-bit engine supplies whole float patterns, so subnormals, infinities and NaNs turn up
    // among the draws.
    std::mt19937 random(20270101);
    for (int i = 0; i < 2000000; ++i) {
        const volatile float value = FloatOfBits(static_cast<uint32_t>(random()));
        // The condition is negated as a whole because comparisons with a NaN are false: this form
        // skips NaNs, while testing for out-of-range values would let them through. About three
        // quarters of all patterns pass.
        if (!(value > -0x1p63f && value < 0x1p63f)) continue;
        // Truncates to 64 bits first, then keeps the low half by unsigned conversion, which is
        // defined as modulo 2^32. For -2.9 this gives -2, then 0xFFFFFFFE. A direct cast to
        // int32_t would be undefined from 2^31 up.
        const uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value)));
        ASSERT_EQ(static_cast<uint32_t>(FloatToInteger(value)), low) << std::hex << BitsOf(value);
    }
}

}  // namespace
