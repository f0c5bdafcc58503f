// The start of every command channel test: a stand-in host with the command
// library loaded by its file name, a spy ODE service registered (or none),
// and spy operands made, owned and linked by the host.
#ifndef COMMAND_CHANNEL_FIXTURE_H
#define COMMAND_CHANNEL_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "Tev_ODE_Action.h"
#include "corvane_host.h"
#include "plugin_paths.h"
#include "spy_channels.h"
#include "spy_float_channel.h"

namespace testing_support {

class CommandChannelFixture {
public:
    explicit CommandChannelFixture(bool registerService = true) {
        if (registerService) host.RegisterSharedObject(GUID_OdeService, &service);
        service.SetLog(&log);
    }

    // Loads the command library; false (and a test failure) when it fails.
    bool LoadCommandLibrary() {
        std::string error;
        const bool loaded = host.LoadPlugin(PluginPath(kCommandLibrary), &error) != nullptr;
        EXPECT_TRUE(loaded) << error;
        host.SetJournalling(true);
        return loaded;
    }

    Tev_ODE_Action* NewCommand(int32_t number = 0) {
        auto* command = static_cast<Tev_ODE_Action*>(host.Create(GUID_OdeCommand));
        EXPECT_NE(command, nullptr);
        if (command != nullptr) command->SetODEAction(number);
        return command;
    }

    // Operands: owned by the host, linked to `parent` in call order (so the
    // first vector linked is vector operand 0).
    SpyBody* LinkBody(Kel_Channel* parent, const std::string& name = "body") {
        return Link(parent, new SpyBody(log, name), GUID_OdeBody, GUID_OdeBody);
    }
    SpyVector* LinkVector(Kel_Channel* parent, const std::string& name, Vector value) {
        return Link(parent, new SpyVector(log, name, value), GUID_VectorChannel, GUID_VectorChannel);
    }
    SpyFloat* LinkFloat(Kel_Channel* parent, const std::string& name, float value) {
        return Link(parent, new SpyFloat(log, name, value), GUID_FloatChannel, GUID_FloatChannel);
    }

    // Evaluates once and answers every call made meanwhile, in order.
    const std::vector<std::string>& Evaluate(Kel_Channel* command) {
        log.Clear();
        command->CallChannel();
        return log.Calls();
    }

    // The service outlives the host, and so every channel that holds it.
    SpyService service;
    corvane::Host host;
    CallLog log{host};

private:
    template <class Spy>
    Spy* Link(Kel_Channel* parent, Spy* spy, const GUID& type, const GUID& baseType) {
        host.Adopt(spy, type, baseType);
        EXPECT_TRUE(host.Link(parent, spy));
        return spy;
    }
};

}  // namespace testing_support

#endif
