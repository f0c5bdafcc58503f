/* A stand-in for a single-precision ODE DLL: ODE's names, float arguments,
 * and dCheckConfiguration answering no to "ODE_double_precision". Each body
 * function only counts its calls, which the command plug-in must never make. */
#include <string.h>

static int s_Calls = 0;

__declspec(dllexport) int SinglePrecisionOdeCalls(void) { return s_Calls; }

__declspec(dllexport) int dCheckConfiguration(const char* token) { return strcmp(token, "ODE_single_precision") == 0; }

#define BODY_VECTOR(name)                                                    \
    __declspec(dllexport) void name(void* body, float x, float y, float z) { \
        (void)body, (void)x, (void)y, (void)z;                               \
        ++s_Calls;                                                           \
    }
#define BODY_POINT(name)                                                                                      \
    __declspec(dllexport) void name(void* body, float fx, float fy, float fz, float px, float py, float pz) { \
        (void)body, (void)fx, (void)fy, (void)fz, (void)px, (void)py, (void)pz;                               \
        ++s_Calls;                                                                                            \
    }

BODY_VECTOR(dBodyAddForce)
BODY_VECTOR(dBodyAddTorque)
BODY_VECTOR(dBodyAddRelForce)
BODY_VECTOR(dBodyAddRelTorque)
BODY_POINT(dBodyAddForceAtPos)
BODY_POINT(dBodyAddForceAtRelPos)
BODY_POINT(dBodyAddRelForceAtPos)
BODY_POINT(dBodyAddRelForceAtRelPos)
