// The plug-in's reference to Tev_FloatChannel's type information is weak
// (a host without RTTI lacks it); in a host with RTTI it binds as before.
#include <typeinfo>

#include "info_fixture.h"

namespace {

using TypeInformation = info_fixture::InfoValueHost;

TEST_F(TypeInformation, DynamicCastFromKelChannelReachesTheFloatChannel) {
    Kel_Channel* channel = info;
    EXPECT_EQ(dynamic_cast<Tev_FloatChannel*>(channel), static_cast<Tev_FloatChannel*>(info));
    EXPECT_STREQ(typeid(*channel).name(), "17Tev_ODE_InfoValue");
}

}  // namespace
