// A stand-in host with the info value library loaded from the plug-in
// folder, one info value channel and spy operands to link to it.
#ifndef INFO_FIXTURE_H
#define INFO_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Tev_ODE_InfoValue.h"
#include "corvane_host.h"
#include "info_spies.h"
#include "plugin_paths.h"

namespace info_fixture {

inline uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline float FromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

class InfoValueHost : public ::testing::Test {
protected:
    // Whether the host hands out a service; a fixture without one derives
    // and clears it.
    virtual bool RegisterService() const { return true; }

    void SetUp() override {
        if (RegisterService()) host.RegisterSharedObject(GUID_OdeService, &service);
        std::string error;
        ASSERT_NE(host.LoadPlugin(testing_support::PluginPath(testing_support::kInfoValueLibrary), &error), nullptr)
            << error;
        info = static_cast<Tev_ODE_InfoValue*>(host.Create(GUID_OdeInfoValue));
        ASSERT_NE(info, nullptr);
        host.SetJournalling(true);
    }

    template <class Spy>
    Spy* Link(GUID type) {
        Spy* spy = new Spy(log);
        host.Adopt(spy, type, type);
        EXPECT_TRUE(host.Link(info, spy));
        return spy;
    }
    info_spies::SpyBodyChannel* LinkBody() { return Link<info_spies::SpyBodyChannel>(GUID_OdeBody); }
    info_spies::SpyVectorChannel* LinkVector() { return Link<info_spies::SpyVectorChannel>(GUID_VectorChannel); }
    info_spies::SpyObjectChannel* LinkObject() { return Link<info_spies::SpyObjectChannel>(GUID_OdeObject); }

    // Starts a new render count, so that the gate lets the next GetFloat
    // compute, and forgets every call made so far.
    void NextFrame() {
        host.AdvanceRenderCount();
        Forget();
    }
    void Forget() {
        host.ClearJournal();
        log.Clear();
    }
    float Evaluate() {
        NextFrame();
        return info->GetFloat();
    }
    std::vector<std::string> Conversation() const { return log.Conversation(info); }

    corvane::Host host;
    info_spies::CallLog log{host};
    info_spies::SpyService service{log};
    Tev_ODE_InfoValue* info = nullptr;
};

}  // namespace info_fixture

#endif
