// Small numeric helpers of the companions: finiteness tests and the
// narrowing of ODE's doubles to the floats the channels exchange.
#ifndef COMPANIONS_FINITE_MATH_H
#define COMPANIONS_FINITE_MATH_H

#include <cmath>

#include "float_rules.h"
#include "ode_companions.h"

namespace companions {

// Every one of the n values finite and within [-limit, limit].
inline bool AllWithin(const double* values, int n, double limit) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(values[i]) || std::fabs(values[i]) > limit) return false;
    }
    return true;
}

inline bool AllFinite(const double* values, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(values[i])) return false;
    }
    return true;
}

// The plug-ins' one rule (float_rules.h): the nearest float, infinity from
// half a unit above the largest float; a plain conversion would be undefined
// outside the float range.
inline float ToFloat(double value) { return RoundToFloat(value); }

inline Vector ToVector(const double* v) { return Vector{ToFloat(v[0]), ToFloat(v[1]), ToFloat(v[2])}; }

// A sum of products gain * operand that saturates instead of overflowing:
// worked out in double as usual, except that what passes 2^1022 is carried
// beside it in units of 2^1100, so that terms beyond the double range that
// cancel leave the others as exact as a plain sum would, and a sum that
// stays beyond the range is an infinity of its sign. Never NaN, and raises
// no floating-point exception but underflow and inexact. Every value given
// is finite.
class SaturatingSum {
public:
    explicit SaturatingSum(double first) { Add(first); }

    void AddProduct(double gain, double operand) {
        int gainExponent = 0, operandExponent = 0;
        const double gainMantissa = std::frexp(gain, &gainExponent);
        const double operandMantissa = std::frexp(operand, &operandExponent);
        if (gainExponent + operandExponent <= kNear) return Add(gain * operand);  // below 2^1022
        m_Far += std::ldexp(gainMantissa * operandMantissa, gainExponent + operandExponent - kFarUnit);
    }

    // The sum; +-inf beyond the double range.
    double Value() const {
        if (m_Far == 0.0) return m_Near;
        const double far = m_Far + std::ldexp(m_Near, -kFarUnit);
        if (std::fabs(far) >= std::ldexp(1.0, 1024 - kFarUnit)) return std::copysign(HUGE_VAL, far);
        return std::ldexp(far, kFarUnit);
    }

private:
    static constexpr int kNear = 1022;     // |m_Near| stays at most 2^kNear, so adding to it cannot overflow
    static constexpr int kFarUnit = 1100;  // the 18 largest products, 2^2048 each, fit below 2^1024 units

    void Add(double value) {
        if (std::fabs(value) > std::ldexp(1.0, kNear)) {
            m_Far += std::ldexp(value, -kFarUnit);
            return;
        }
        m_Near += value;
        if (std::fabs(m_Near) <= std::ldexp(1.0, kNear)) return;
        m_Far += std::ldexp(m_Near, -kFarUnit);
        m_Near = 0.0;
    }

    double m_Near = 0.0;
    double m_Far = 0.0;
};

}  // namespace companions

#endif
