/* The eight ODE body functions of commands 0 to 7, called by number. On
 * Linux they are the linked ODE's own (direct calls). On Windows the
 * library imports nothing from ODE: each call goes through one slot of a
 * table that starts at a stub; the first stub called looks for ODE among
 * the modules the process has loaded and fills the whole table, with ODE's
 * functions or, when no double-precision ODE is loaded, with functions
 * that do nothing (said once through the debug output, never looked for
 * again). */
#ifndef ODE_BODY_FUNCTIONS_H
#define ODE_BODY_FUNCTIONS_H

#include <ode/ode.h>

enum class OdeVectorFunction : int { AddForce, AddTorque, AddRelForce, AddRelTorque, Count };
enum class OdePointFunction : int { AddForceAtPos, AddForceAtRelPos, AddRelForceAtPos, AddRelForceAtRelPos, Count };

typedef void (*OdeAddVector)(dBodyID body, dReal x, dReal y, dReal z);
typedef void (*OdeAddAtPoint)(dBodyID body, dReal fx, dReal fy, dReal fz, dReal px, dReal py, dReal pz);

#if defined(_WIN32)
struct OdeBodyFunctions {
    OdeAddVector vector[static_cast<int>(OdeVectorFunction::Count)];
    OdeAddAtPoint point[static_cast<int>(OdePointFunction::Count)];
};
/* Written only by the lookup: stubs, then the functions found. */
extern OdeBodyFunctions g_OdeBodyFunctions;

template <OdeVectorFunction F>
inline void OdeBodyAdd(dBodyID body, dReal x, dReal y, dReal z) {
    g_OdeBodyFunctions.vector[static_cast<int>(F)](body, x, y, z);
}
template <OdePointFunction F>
inline void OdeBodyAddAtPoint(dBodyID body, dReal fx, dReal fy, dReal fz, dReal px, dReal py, dReal pz) {
    g_OdeBodyFunctions.point[static_cast<int>(F)](body, fx, fy, fz, px, py, pz);
}
#else
constexpr OdeAddVector kOdeVectorFunctions[] = {dBodyAddForce, dBodyAddTorque, dBodyAddRelForce, dBodyAddRelTorque};
constexpr OdeAddAtPoint kOdePointFunctions[] = {dBodyAddForceAtPos, dBodyAddForceAtRelPos, dBodyAddRelForceAtPos,
                                                dBodyAddRelForceAtRelPos};

template <OdeVectorFunction F>
inline void OdeBodyAdd(dBodyID body, dReal x, dReal y, dReal z) {
    constexpr OdeAddVector function = kOdeVectorFunctions[static_cast<int>(F)];
    function(body, x, y, z);
}
template <OdePointFunction F>
inline void OdeBodyAddAtPoint(dBodyID body, dReal fx, dReal fy, dReal fz, dReal px, dReal py, dReal pz) {
    constexpr OdeAddAtPoint function = kOdePointFunctions[static_cast<int>(F)];
    function(body, fx, fy, fz, px, py, pz);
}
#endif

#endif
