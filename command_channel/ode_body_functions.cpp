/* Windows: finding ODE's body functions in a module the process has
 * already loaded, once, on the first body command that reaches ODE.
 *
 * The module: the one named by the build's preferred name
 * (ODE_CHANNELS_PREFERRED_ODE) when it is loaded and qualifies, otherwise
 * the first qualifying module in load order. A module qualifies when it
 * exports the eight functions and dCheckConfiguration, and that answers
 * "ODE_double_precision" (a single-precision ODE has the same names with
 * float arguments). The lookup is not tried again: with no such module the
 * table holds functions that do nothing, for the life of the library. */
#include "ode_body_functions.h"

#include "portability.h"

#ifndef ODE_CHANNELS_PREFERRED_ODE
#define ODE_CHANNELS_PREFERRED_ODE "ode_double.dll"
#endif

namespace {

constexpr int kVectorCount = static_cast<int>(OdeVectorFunction::Count);
constexpr int kPointCount = static_cast<int>(OdePointFunction::Count);

const char* const kVectorNames[kVectorCount] = {"dBodyAddForce", "dBodyAddTorque", "dBodyAddRelForce",
                                                "dBodyAddRelTorque"};
const char* const kPointNames[kPointCount] = {"dBodyAddForceAtPos", "dBodyAddForceAtRelPos", "dBodyAddRelForceAtPos",
                                              "dBodyAddRelForceAtRelPos"};

typedef int (*CheckConfiguration)(const char* token);

/* More modules than any process holds; static, as the lookup runs once,
 * under the lock. */
constexpr unsigned long kModuleCapacity = 4096;
PluginModule s_Modules[kModuleCapacity];
volatile long s_Lock = 0;
enum class Lookup { NotYet, Found, None };
Lookup s_Lookup = Lookup::NotYet;

/* The body functions of `module` when it is a double-precision ODE. */
bool FunctionsOf(PluginModule module, OdeBodyFunctions& found) {
    if (module == NULL) return false;
    for (int i = 0; i < kVectorCount; ++i) {
        found.vector[i] = reinterpret_cast<OdeAddVector>(PluginModuleFunction(module, kVectorNames[i]));
        if (found.vector[i] == NULL) return false;
    }
    for (int i = 0; i < kPointCount; ++i) {
        found.point[i] = reinterpret_cast<OdeAddAtPoint>(PluginModuleFunction(module, kPointNames[i]));
        if (found.point[i] == NULL) return false;
    }
    const CheckConfiguration check =
        reinterpret_cast<CheckConfiguration>(PluginModuleFunction(module, "dCheckConfiguration"));
    return check != NULL && check("ODE_double_precision") != 0;
}

bool FindOde(OdeBodyFunctions& found) {
    if (FunctionsOf(PluginLoadedModule(ODE_CHANNELS_PREFERRED_ODE), found)) return true;
    const unsigned long count = PluginLoadedModules(s_Modules, kModuleCapacity);
    for (unsigned long i = 0; i < count; ++i) {
        if (FunctionsOf(s_Modules[i], found)) return true;
    }
    return false;
}

void NoVector(dBodyID, dReal, dReal, dReal) {}
void NoPoint(dBodyID, dReal, dReal, dReal, dReal, dReal, dReal) {}

/* Fills the table, once; true when it holds ODE's functions. A thread
 * that reaches a stub while another looks waits, then takes the answer. */
bool BindOde() {
    PluginLock(&s_Lock);
    if (s_Lookup == Lookup::NotYet) {
        OdeBodyFunctions found;
        s_Lookup = FindOde(found) ? Lookup::Found : Lookup::None;
        if (s_Lookup == Lookup::None) {
            for (int i = 0; i < kVectorCount; ++i) found.vector[i] = NoVector;
            for (int i = 0; i < kPointCount; ++i) found.point[i] = NoPoint;
            PluginDebugMessage(
                "ODE Command: no double-precision ODE is loaded in this process; commands 0 to 7 do nothing\n");
        }
        for (int i = 0; i < kVectorCount; ++i) g_OdeBodyFunctions.vector[i] = found.vector[i];
        for (int i = 0; i < kPointCount; ++i) g_OdeBodyFunctions.point[i] = found.point[i];
    }
    const bool found = s_Lookup == Lookup::Found;
    PluginUnlock(&s_Lock);
    return found;
}

template <int I>
void VectorStub(dBodyID body, dReal x, dReal y, dReal z) {
    if (BindOde()) g_OdeBodyFunctions.vector[I](body, x, y, z);
}

template <int I>
void PointStub(dBodyID body, dReal fx, dReal fy, dReal fz, dReal px, dReal py, dReal pz) {
    if (BindOde()) g_OdeBodyFunctions.point[I](body, fx, fy, fz, px, py, pz);
}

}  // namespace

OdeBodyFunctions g_OdeBodyFunctions = {{VectorStub<0>, VectorStub<1>, VectorStub<2>, VectorStub<3>},
                                       {PointStub<0>, PointStub<1>, PointStub<2>, PointStub<3>}};
