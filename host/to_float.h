// A scene's doubles as the 32-bit floats the channels and the service take.
#ifndef CHANNEL_HOST_TO_FLOAT_H
#define CHANNEL_HOST_TO_FLOAT_H

#include "corvane.h"
#include "scene.h"

namespace chost {

// Values outside the float range become infinities (the plain conversion is
// undefined there).
float ToFloat(double value);
Vector ToVector(const Vec3& v);

}  // namespace chost

#endif
