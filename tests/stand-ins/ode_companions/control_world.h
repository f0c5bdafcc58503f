// A companion world with the control channels registered and the float
// channel library and both plug-ins loaded by their file names, and a frame
// loop run the way a host runs one.
#ifndef CONTROL_WORLD_H
#define CONTROL_WORLD_H

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "companion_world.h"
#include "control_channels.h"
#include "float_channel.h"
#include "plugin_paths.h"

namespace companions_test {

using companions::ControlFloatChannel;
using companions::ControlVectorChannel;
using companions::ObjectHandleChannel;

class ControlWorld : public CompanionWorld {
public:
    ControlWorld() {
        companions::RegisterControls(host);
        for (const std::string& path : testing_support::ChannelLibraryPaths()) {
            std::string error;
            EXPECT_NE(host.LoadPlugin(path, &error), nullptr) << path << ": " << error;
        }
    }

    // A plain float channel of the float channel library.
    Tev_FloatChannel* Float(float value, const char* name = "float") {
        auto* channel = static_cast<Tev_FloatChannel*>(host.Create(GUID_FloatChannel));
        channel->SetChannelName(name);
        channel->SetFloat(value);
        return channel;
    }

    // bias + sum gains[i] * operands[i], clamped to [minimum, maximum].
    ControlFloatChannel* Sum(double bias, const std::vector<double>& gains,
                             std::initializer_list<Kel_Channel*> operands, double minimum = -INFINITY,
                             double maximum = INFINITY) {
        auto* channel = static_cast<ControlFloatChannel*>(host.Create(companions::GUID_ControlFloat));
        EXPECT_TRUE(channel->SetBias(bias));
        EXPECT_TRUE(channel->SetGains(gains.data(), static_cast<int32_t>(gains.size())));
        EXPECT_TRUE(channel->SetRange(minimum, maximum));
        for (Kel_Channel* operand : operands) EXPECT_TRUE(host.Link(channel, operand));
        return channel;
    }

    ControlVectorChannel* ControlVector() {
        return static_cast<ControlVectorChannel*>(host.Create(companions::GUID_ControlVector));
    }

    Tev_ODE_InfoValue* Info(int32_t operation, std::initializer_list<Kel_Channel*> operands) {
        auto* channel = static_cast<Tev_ODE_InfoValue*>(host.Create(GUID_OdeInfoValue));
        channel->SetOperationType(operation);
        for (Kel_Channel* operand : operands) EXPECT_TRUE(host.Link(channel, operand));
        return channel;
    }

    Tev_ODE_Action* Command(int32_t command, std::initializer_list<Kel_Channel*> operands) {
        auto* channel = static_cast<Tev_ODE_Action*>(host.Create(GUID_OdeCommand));
        channel->SetODEAction(command);
        for (Kel_Channel* operand : operands) EXPECT_TRUE(host.Link(channel, operand));
        return channel;
    }

    ObjectHandleChannel* ObjectOf(BodyChannel* body) {
        auto* object = static_cast<ObjectHandleChannel*>(host.Create(GUID_OdeObject));
        EXPECT_TRUE(host.Link(object, body));
        return object;
    }

    // The first half of a frame: a new render count, then every channel's
    // CallChannel in the host's order (the command channels act; the other
    // channels evaluate only when asked).
    void Evaluate() {
        host.AdvanceRenderCount();
        for (Kel_Channel* channel : host.Channels()) channel->CallChannel();
    }

    // One whole frame: the channels, then one world step.
    void Frame() {
        Evaluate();
        service.Step();
    }
};

class ControlWorldTest : public ::testing::Test, public ControlWorld {};

}  // namespace companions_test

#endif
