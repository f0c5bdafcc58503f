// A stand-in host with the info value library loaded from the plug-in
// folder, one info value channel and spy operands to link to it.
#ifndef INFO_FIXTURE_H
#define INFO_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Tev_ODE_InfoValue.h"
#include "corvane_host.h"
#include "plugin_paths.h"
#include "spy_channels.h"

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
    Spy* Link(Spy* spy, GUID type) {
        host.Adopt(spy, type, type);
        EXPECT_TRUE(host.Link(info, spy));
        return spy;
    }
    // A body whose body is never dereferenced: the info value channel only
    // tests it for null.
    testing_support::SpyBody* LinkBody() {
        auto* body = Link(new testing_support::SpyBody(log, "Body"), GUID_OdeBody);
        body->bodies = {reinterpret_cast<dBodyID>(static_cast<uintptr_t>(0x1000))};
        return body;
    }
    testing_support::SpyVector* LinkVector() {
        return Link(new testing_support::SpyVector(log, "Vector"), GUID_VectorChannel);
    }
    testing_support::SpyObject* LinkObject() {
        return Link(new testing_support::SpyObject(log, "Object"), GUID_OdeObject);
    }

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
    std::vector<std::string> Conversation() { return log.Conversation(info); }

    corvane::Host host;
    testing_support::CallLog log{host};
    testing_support::SpyService service{&log};
    Tev_ODE_InfoValue* info = nullptr;
};

}  // namespace info_fixture

#endif
