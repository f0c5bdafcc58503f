/* The 64-bit integer helpers that MSVC's static runtime gives 32-bit x86
 * code: the compilers call them for 64-bit division, remainder and
 * multiplication, as __stdcall functions of two 64-bit operands on the
 * stack, answering in EDX:EAX, under their plain names (_alldiv, not
 * _alldiv@16). Built for x86 only; written with 32-bit divisions and 64-bit
 * shifts and subtractions, which the compilers do inline.
 *
 * A division by zero answers a quotient of all ones and the dividend as
 * remainder, without a trap. */
#include <stdint.h>

#define HELPER(name) __asm__("_" #name)

uint64_t __stdcall UnsignedDivide(uint64_t dividend, uint64_t divisor) HELPER(_aulldiv);
uint64_t __stdcall UnsignedRemainder(uint64_t dividend, uint64_t divisor) HELPER(_aullrem);
int64_t __stdcall SignedDivide(int64_t dividend, int64_t divisor) HELPER(_alldiv);
int64_t __stdcall SignedRemainder(int64_t dividend, int64_t divisor) HELPER(_allrem);
int64_t __stdcall Multiply(int64_t a, int64_t b) HELPER(_allmul);

/* Binary long division; one 32-bit division when both operands fit. */
static uint64_t DivideWithRemainder(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    if ((dividend >> 32) == 0 && (divisor >> 32) == 0 && divisor != 0) {
        const uint32_t n = (uint32_t)dividend, d = (uint32_t)divisor;
        *remainder = n % d;
        return n / d;
    }
    uint64_t quotient = 0, rest = 0;
    for (int bit = 63; bit >= 0; --bit) {
        rest = (rest << 1) | ((dividend >> bit) & 1u);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= (uint64_t)1 << bit;
        }
    }
    *remainder = rest;
    return quotient;
}

/* |value| as unsigned, INT64_MIN included. */
static uint64_t Magnitude(int64_t value) { return value < 0 ? 0u - (uint64_t)value : (uint64_t)value; }

uint64_t __stdcall UnsignedDivide(uint64_t dividend, uint64_t divisor) {
    uint64_t remainder;
    return DivideWithRemainder(dividend, divisor, &remainder);
}

uint64_t __stdcall UnsignedRemainder(uint64_t dividend, uint64_t divisor) {
    uint64_t remainder;
    DivideWithRemainder(dividend, divisor, &remainder);
    return remainder;
}

/* The quotient rounds toward zero; the remainder takes the dividend's sign. */
int64_t __stdcall SignedDivide(int64_t dividend, int64_t divisor) {
    uint64_t remainder;
    const uint64_t quotient = DivideWithRemainder(Magnitude(dividend), Magnitude(divisor), &remainder);
    return (int64_t)((dividend < 0) != (divisor < 0) ? 0u - quotient : quotient);
}

int64_t __stdcall SignedRemainder(int64_t dividend, int64_t divisor) {
    uint64_t remainder;
    DivideWithRemainder(Magnitude(dividend), Magnitude(divisor), &remainder);
    return (int64_t)(dividend < 0 ? 0u - remainder : remainder);
}

/* The low 64 bits of the product, the same signed or unsigned. */
int64_t __stdcall Multiply(int64_t a, int64_t b) { return (int64_t)((uint64_t)a * (uint64_t)b); }
