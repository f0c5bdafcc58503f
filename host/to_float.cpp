// The one conversion of the host program from double to float.
#include "to_float.h"

#include <cfloat>
#include <cmath>

namespace chost {

float ToFloat(double value) {
    if (value > FLT_MAX) return INFINITY;
    if (value < -FLT_MAX) return -INFINITY;
    return static_cast<float>(value);
}

Vector ToVector(const Vec3& v) { return Vector{ToFloat(v.x), ToFloat(v.y), ToFloat(v.z)}; }

}  // namespace chost
