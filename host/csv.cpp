// Number and field formatting for the CSV rows.
#include "csv.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace chost {
namespace {

__extension__ typedef unsigned __int128 Wide;

constexpr uint64_t kPowersOfTen[20] = {
    1ull,
    10ull,
    100ull,
    1000ull,
    10000ull,
    100000ull,
    1000000ull,
    10000000ull,
    100000000ull,
    1000000000ull,
    10000000000ull,
    100000000000ull,
    1000000000000ull,
    10000000000000ull,
    100000000000000ull,
    1000000000000000ull,
    10000000000000000ull,
    100000000000000000ull,
    1000000000000000000ull,
    10000000000000000000ull,
};

// The significand rounded to `precision` digits (ties to even), as
// round(value * 10^(precision - 1 - exponent)), with the decimal exponent it
// has after rounding. Exact: the product and the division by the power of
// two are done in 128-bit integers. False where these do not reach (very
// small or very large values, subnormals), which the caller formats the slow
// way.
bool Significand(double value, int precision, uint64_t* digits, int* exponent) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    const int biased = int(bits >> 52 & 0x7ff);
    if (biased == 0) return false;
    const uint64_t mantissa = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    const int shift = 1075 - biased;  // value = mantissa / 2^shift
    if (shift <= 0 || shift >= 128) return false;
    // 2^(52 - shift) <= value < 2^(53 - shift): the decimal exponent is this
    // estimate or one more.
    int estimate = ((52 - shift) * 78913) >> 18;
    for (int tries = 0; tries < 2; ++tries) {
        const int scale = precision - 1 - estimate;
        if (scale < 0 || scale > 19) return false;
        const Wide product = (Wide)mantissa * kPowersOfTen[scale];
        uint64_t rounded = uint64_t(product >> shift);
        const Wide rest = product & ((((Wide)1) << shift) - 1);
        const Wide half = ((Wide)1) << (shift - 1);
        if (rest > half || (rest == half && (rounded & 1))) ++rounded;
        if (rounded >= kPowersOfTen[precision]) {  // a digit more: up one
            ++estimate;
            continue;
        }
        *digits = rounded;
        *exponent = estimate;
        return true;
    }
    return false;
}

// As Significand for a float's nine digits from 10^-4 up, where the float's
// 24-bit significand times the power of ten (at most 10^12) fits 64 bits.
bool FloatSignificand(float value, uint64_t* digits, int* exponent) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    const int biased = int(bits >> 23 & 0xff);
    const uint64_t mantissa = (bits & ((uint32_t(1) << 23) - 1)) | (uint32_t(1) << 23);
    const int shift = 150 - biased;  // value = mantissa / 2^shift
    if (biased == 0 || shift <= 0 || shift >= 64) return false;
    int estimate = ((23 - shift) * 78913) >> 18;  // as above: this or one more
    for (int tries = 0; tries < 2; ++tries) {
        const int scale = 8 - estimate;
        if (scale < 0 || scale > 12) return false;
        const uint64_t product = mantissa * kPowersOfTen[scale];
        uint64_t rounded = product >> shift;
        const uint64_t rest = product & ((uint64_t(1) << shift) - 1);
        const uint64_t half = uint64_t(1) << (shift - 1);
        rounded += rest > half || (rest == half && (rounded & 1));
        if (rounded >= kPowersOfTen[9]) {
            ++estimate;
            continue;
        }
        *digits = rounded;
        *exponent = estimate;
        return true;
    }
    return false;
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "digits are put together as little-endian words");

// The text of the pair of digits of value < 100, first digit in the low byte.
inline uint64_t Pair(uint64_t value) {
    uint16_t pair;
    memcpy(&pair, kPairs + 2 * value, sizeof pair);
    return pair;
}

// Exactly eight digits of value < 10^8, leading zeros included, as the
// text's word (first digit in the low byte): value / 10^6 as a fixed-point
// number with 57 fraction bits, whose whole part is the first pair and whose
// fraction times 100 gives each next pair. The constant rounds 2^57 / 10^6
// up; the error it adds stays below 10^-3 of a digit pair.
inline uint64_t EightDigits(uint32_t value) {
    constexpr uint64_t kMask = (uint64_t(1) << 57) - 1;
    uint64_t t = uint64_t(value) * ((uint64_t(1) << 57) / 1000000 + 1);
    uint64_t word = Pair(t >> 57);
    t = (t & kMask) * 100;
    word |= Pair(t >> 57) << 16;
    t = (t & kMask) * 100;
    word |= Pair(t >> 57) << 32;
    t = (t & kMask) * 100;
    return word | Pair(t >> 57) << 48;
}

// How many of the eight digits of `word` are zeros at its end: the last
// digit is its top byte. Counted in the register, not read back from the
// text just stored (a load across several stores waits for them).
inline int TrailingZeros(uint64_t word) {
    word ^= 0x3030303030303030ull;  // "00000000"
    return word == 0 ? 8 : __builtin_clzll(word) / 8;
}

// The digits of a whole number, without leading zeros.
char* WriteWhole(char* at, uint64_t value) {
    if (value < 10) {
        *at = char('0' + value);
        return at + 1;
    }
    int count = 2;
    while (count < 20 && value >= kPowersOfTen[count]) ++count;
    char* end = at + count;
    for (; value >= 100; value /= 100) {
        end -= 2;
        memcpy(end, kPairs + 2 * (value % 100), 2);
    }
    if (value >= 10) {
        memcpy(end - 2, kPairs + 2 * value, 2);
    } else {
        end[-1] = char('0' + value);
    }
    return at + count;
}

inline void StoreWord(char* at, uint64_t word) { memcpy(at, &word, sizeof word); }

// As printf's %.*g for a significand of kPrecision (9 or 17) digits: fixed
// notation for exponents from -4 to kPrecision - 1, scientific otherwise,
// trailing zeros of the fraction dropped. The digits go from the registers
// to where they stand, in whole words, which may reach past the number's end
// (within kMostNumberChars) and are overwritten by what follows; nothing is
// read back from the text.
template <int kPrecision>
char* WriteGeneral(char* at, uint64_t digits, int exponent) {
    static_assert(kPrecision == 9 || kPrecision == 17, "one leading digit and whole groups of eight");
    // The first digit, then one or two words of eight.
    uint64_t first, a, b = 0;
    int count;  // significant digits, trailing zeros dropped
    if (kPrecision == 17) {
        const uint64_t high = digits / 100000000;
        first = high / 100000000;
        a = EightDigits(uint32_t(high - first * 100000000));
        b = EightDigits(uint32_t(digits - high * 100000000));
        const int low = TrailingZeros(b);
        count = low < 8 ? 17 - low : 9 - TrailingZeros(a);
    } else {
        first = digits / 100000000;
        a = EightDigits(uint32_t(digits - first * 100000000));
        count = 9 - TrailingZeros(a);
    }
    if (exponent < -4 || exponent >= kPrecision) {
        at[0] = char('0' + first);
        at[1] = '.';
        StoreWord(at + 2, a);
        if (kPrecision == 17) StoreWord(at + 10, b);
        at += count > 1 ? count + 1 : 1;
        *at++ = 'e';
        *at++ = exponent < 0 ? '-' : '+';
        const uint32_t magnitude = uint32_t(exponent < 0 ? -exponent : exponent);
        if (magnitude >= 100) {
            *at++ = char('0' + magnitude / 100);
        }
        memcpy(at, kPairs + 2 * (magnitude % 100), 2);
        return at + 2;
    }
    if (exponent < 0) {
        memcpy(at, "0.000000", 8);
        char* const start = at + 1 - exponent;  // after "0." and the zeros
        start[0] = char('0' + first);
        StoreWord(start + 1, a);
        if (kPrecision == 17) StoreWord(start + 9, b);
        return start + count;
    }
    // The whole part is all digits, zeros included, when the fraction is
    // empty.
    const int whole = exponent + 1;
    at[0] = char('0' + first);
    StoreWord(at + 1, a);
    if (kPrecision == 17) StoreWord(at + 9, b);
    if (count <= whole) return at + whole;
    // The point, then the fraction one place on: the rest of the word the
    // point fell in, then the next word.
    at[whole] = '.';
    if (kPrecision == 9 || whole <= 8) {
        StoreWord(at + whole + 1, a >> (8 * (whole - 1)));
        if (kPrecision == 17) StoreWord(at + 10, b);
    } else {
        StoreWord(at + whole + 1, b >> (8 * (whole - 9)));
    }
    return at + count + 1;
}

template <class T>
char* WriteNonFinite(char* at, T value) {
    if (std::isnan(value)) {
        memcpy(at, "nan", 3);
        return at + 3;
    }
    if (value < 0) *at++ = '-';
    memcpy(at, "inf", 3);
    return at + 3;
}

}  // namespace

// A whole number below 10^9 (a float) or 10^17 (a double) is its digits in
// the general format, in either notation's range; zeros too ("-0" keeps its
// sign). Most coordinates of a scene at rest are such numbers.
char* WriteFloat(char* at, float value) {
    if (!std::isfinite(value)) return WriteNonFinite(at, value);
    if (std::signbit(value)) {
        *at++ = '-';
        value = -value;
    }
    if (value < 1e9f) {
        const uint64_t whole = uint64_t(value);
        if (float(whole) == value) return WriteWhole(at, whole);
    }
    uint64_t digits;
    int exponent;
    if (FloatSignificand(value, &digits, &exponent) || Significand(double(value), 9, &digits, &exponent)) {
        return WriteGeneral<9>(at, digits, exponent);
    }
    // General format with a precision is defined as printf's %.*g.
    return std::to_chars(at, at + kMostNumberChars - 1, value, std::chars_format::general, 9).ptr;
}

char* WriteDouble(char* at, double value) {
    if (!std::isfinite(value)) return WriteNonFinite(at, value);
    if (std::signbit(value)) {
        *at++ = '-';
        value = -value;
    }
    if (value < 1e17) {
        const uint64_t whole = uint64_t(value);
        if (double(whole) == value) return WriteWhole(at, whole);
    }
    uint64_t digits;
    int exponent;
    if (Significand(value, 17, &digits, &exponent)) return WriteGeneral<17>(at, digits, exponent);
    return std::to_chars(at, at + kMostNumberChars - 1, value, std::chars_format::general, 17).ptr;
}

void AppendFloat(std::string* out, float value) {
    char buffer[kMostNumberChars];
    out->append(buffer, WriteFloat(buffer, value));
}

void AppendDouble(std::string* out, double value) {
    char buffer[kMostNumberChars];
    out->append(buffer, WriteDouble(buffer, value));
}

std::string CsvField(const std::string& text) {
    bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                 (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace chost
