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

}  // namespace companions

#endif
