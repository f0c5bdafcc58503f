// Makes the companions known to the stand-in host: the shared service and
// the factories of the three channel types.
#include <new>

#include "corvane_host.h"
#include "ode_companions_standin.h"

namespace companions {

void RegisterCompanions(corvane::Host& host, WorldService& service) {
    // Registered as the interface the channels cast it back to.
    host.RegisterSharedObject(GUID_OdeService, static_cast<OdeService*>(&service));
    host.RegisterFactory(GUID_OdeBody, GUID_OdeBody, "ODE Body",
                         []() -> Kel_Channel* { return new (std::nothrow) BodyChannel; });
    host.RegisterFactory(GUID_VectorChannel, GUID_VectorChannel, "Vector",
                         []() -> Kel_Channel* { return new (std::nothrow) VectorValueChannel; });
    host.RegisterFactory(GUID_OdeObject, GUID_OdeObject, "ODE Object",
                         []() -> Kel_Channel* { return new (std::nothrow) ObjectHandleChannel; });
}

}  // namespace companions
