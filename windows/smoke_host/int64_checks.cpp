/* The 64-bit integer helpers of 32-bit x86 code (windows/msvc_runtime),
 * called by their symbols over a table of operands whose answers were
 * worked out apart; on x64, where the compilers divide inline, the same
 * table through the operators. */
#include <stdint.h>

#include "checks.h"

namespace {

#if defined(_M_IX86)
// The asm label is used as the exact symbol, so the usual __stdcall decoration with its @16 suffix
// is not added. __stdcall still matters: the operands go on the stack and the helper itself pops
// the 16 bytes.
extern "C" uint64_t __stdcall HelperUnsignedDivide(uint64_t, uint64_t) __asm__("__aulldiv");
extern "C" uint64_t __stdcall HelperUnsignedRemainder(uint64_t, uint64_t) __asm__("__aullrem");
extern "C" int64_t __stdcall HelperSignedDivide(int64_t, int64_t) __asm__("__alldiv");
extern "C" int64_t __stdcall HelperSignedRemainder(int64_t, int64_t) __asm__("__allrem");
extern "C" int64_t __stdcall HelperMultiply(int64_t, int64_t) __asm__("__allmul");
#else
uint64_t HelperUnsignedDivide(uint64_t a, uint64_t b) { return a / b; }
uint64_t HelperUnsignedRemainder(uint64_t a, uint64_t b) { return a % b; }
int64_t HelperSignedDivide(int64_t a, int64_t b) { return a / b; }
int64_t HelperSignedRemainder(int64_t a, int64_t b) { return a % b; }
// The product is formed in unsigned arithmetic, which wraps modulo 2^64, since signed overflow is
// undefined. INT64_MIN times -1 gives 2^63, which reads back as INT64_MIN.
int64_t HelperMultiply(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
#endif

struct UnsignedCase {
    uint64_t dividend, divisor, quotient, remainder;
};
// The rows mix divisors below and above 32 bits. In the last one 0x1234567890 * 0x1000000 is
// 0x1234567890000000, which leaves 0xABCDEF0 as the remainder.
const UnsignedCase kUnsigned[] = {
    {100, 7, 14, 2},
    {5, 10, 0, 5},
    {UINT64_MAX, 1, UINT64_MAX, 0},
    {UINT64_MAX, 0x100000000ull, 0xFFFFFFFFull, 0xFFFFFFFFull},
    {0x123456789ABCDEF0ull, 0x0FEDCBA9ull, 0x12492492Eull, 0x48D1592ull},
    {0x123456789ABCDEF0ull, 0x1234567890ull, 0x1000000ull, 0xABCDEF0ull},
};

struct SignedCase {
    int64_t dividend, divisor, quotient, remainder;
};
// Quotients truncate toward zero and the remainder takes the dividend's sign: -7 / 2 is -3 rest
// -1, and 7 / -2 is -3 rest 1. INT64_MIN / -1 must stay out of the table, as its quotient 2^63
// does not fit and the operators used on x64 would trap.
const SignedCase kSigned[] = {
    {-7, 2, -3, -1},
    {7, -2, -3, 1},
    {INT64_MIN, 1, INT64_MIN, 0},
    {INT64_MIN, 3, -3074457345618258602ll, -2},
    {-1250999896491ll, 65536, -19088743, -35243},
    {INT64_MIN, -1099511627776ll, 8388608, 0},
};

struct ProductCase {
    int64_t a, b, product; /* the low 64 bits */
};
// The first row is (2^32 + 1)(2^32 - 1) = 2^64 - 1, whose low 64 bits are all ones, hence -1. It
// comes out right only if the cross products of the high and low halves are added in.
const ProductCase kProducts[] = {
    {0x100000001ll, 0xFFFFFFFFll, -1},
    {-3, 5, -15},
    {INT64_MIN, -1, INT64_MIN},
    {0x123456789ll, 0x987654321ll, -2919049247681137751ll},
};

}  // namespace

void CheckInt64Helpers() {
    Section("64-bit integer division, remainder and product");
    int failed = 0, count = 0;
    for (const UnsignedCase& c : kUnsigned) {
        const uint64_t q = HelperUnsignedDivide(c.dividend, c.divisor);
        const uint64_t r = HelperUnsignedRemainder(c.dividend, c.divisor);
        // Only a wrong row gets a Check of its own; correct rows are just counted and share the
        // summary line at the end.
        if (q != c.quotient || r != c.remainder) {
            Check(false, "%llx / %llx: %llx rest %llx", c.dividend, c.divisor, q, r);
            ++failed;
        }
        ++count;
    }
    for (const SignedCase& c : kSigned) {
        const int64_t q = HelperSignedDivide(c.dividend, c.divisor);
        const int64_t r = HelperSignedRemainder(c.dividend, c.divisor);
        if (q != c.quotient || r != c.remainder) {
            Check(false, "%lld / %lld: %lld rest %lld", c.dividend, c.divisor, q, r);
            ++failed;
        }
        ++count;
    }
    for (const ProductCase& c : kProducts) {
        const int64_t p = HelperMultiply(c.a, c.b);
        if (p != c.product) {
            Check(false, "%lld * %lld: %lld", c.a, c.b, p);
            ++failed;
        }
        ++count;
    }
    Check(failed == 0, "%d cases of unsigned and signed division and remainder and of products, %d wrong", count,
          failed);
}
