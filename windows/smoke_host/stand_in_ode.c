/* A stand-in for an ODE DLL that only counts the calls of its body
 * functions: ODE's names and dCheckConfiguration. Built twice:
 * single_precision_ode.dll (float arguments; answers no to
 * "ODE_double_precision"), which the command plug-in must never call, and,
 * with STAND_IN_DOUBLE, double_precision_ode.dll, copied under several
 * names to see which of two double-precision ODEs the plug-in chooses. */
#include <string.h>

#if defined(STAND_IN_DOUBLE)
typedef double Real;
static const char kPrecision[] = "ODE_double_precision";
#else
typedef float Real;
static const char kPrecision[] = "ODE_single_precision";
#endif

static int s_Calls = 0;

__declspec(dllexport) int StandInOdeCalls(void) { return s_Calls; }

__declspec(dllexport) int dCheckConfiguration(const char* token) { return strcmp(token, kPrecision) == 0; }

#define BODY_VECTOR(name)                                                 \
    __declspec(dllexport) void name(void* body, Real x, Real y, Real z) { \
        (void)body, (void)x, (void)y, (void)z;                            \
        ++s_Calls;                                                        \
    }
#define BODY_POINT(name)                                                                                \
    __declspec(dllexport) void name(void* body, Real fx, Real fy, Real fz, Real px, Real py, Real pz) { \
        (void)body, (void)fx, (void)fy, (void)fz, (void)px, (void)py, (void)pz;                         \
        ++s_Calls;                                                                                      \
    }

BODY_VECTOR(dBodyAddForce)
BODY_VECTOR(dBodyAddTorque)
BODY_VECTOR(dBodyAddRelForce)
BODY_VECTOR(dBodyAddRelTorque)
BODY_POINT(dBodyAddForceAtPos)
BODY_POINT(dBodyAddForceAtRelPos)
BODY_POINT(dBodyAddRelForceAtPos)
BODY_POINT(dBodyAddRelForceAtRelPos)
