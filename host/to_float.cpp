// The one conversion of the host program from double to float.
#include "to_float.h"

#include "float_rules.h"

namespace chost {

float ToFloat(double value) { return RoundToFloat(value); }

Vector ToVector(const Vec3& v) { return Vector{ToFloat(v.x), ToFloat(v.y), ToFloat(v.z)}; }

}  // namespace chost
