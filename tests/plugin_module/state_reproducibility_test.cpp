// Every channel type saved to a real file, destroyed, made anew through
// InitDLL or its factory, loaded and saved again gives the same bytes; and
// the bytes do not depend on what the heap and the stack held before, so no
// uninitialised byte reaches a file. (The build runs this under valgrind's
// memcheck too, which sees any such byte in the write.)
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "corvane_host.h"
#include "float_channel.h"
#include "ode_companions_standin.h"
#include "plugin_paths.h"
#include "scratch_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using companions::BodyChannel;
using companions::BodyDescription;

struct ChannelState {
    const char* name;
    // Makes the channel (and what it links to) in the host and gives it
    // state that differs from a fresh one's.
    std::function<void(corvane::Host&)> make;
};

Kel_Channel* Made(corvane::Host& host, const GUID& type, const char* name) {
    Kel_Channel* channel = host.Create(type);
    EXPECT_NE(channel, nullptr) << name;
    if (channel != nullptr) channel->SetChannelName(name);
    return channel;
}

BodyChannel* MadeBody(corvane::Host& host) {
    auto* body = static_cast<BodyChannel*>(Made(host, GUID_OdeBody, "ball"));
    BodyDescription ball = BodyDescription::Sphere(0.3, 2.0);
    ball.position[0] = 1, ball.position[1] = -2, ball.position[2] = 3;
    ball.orientation[0] = 0.5, ball.orientation[3] = 0.5;
    ball.linearVelocity[1] = 4;
    ball.angularVelocity[2] = -5;
    ball.friction = 0.125;
    EXPECT_TRUE(body->MakeBody(ball));
    return body;
}

const ChannelState kStates[] = {
    {"Command",
     [](corvane::Host& host) {
         auto* command = static_cast<Tev_ODE_Action*>(Made(host, GUID_OdeCommand, "thruster"));
         command->SetODEAction(-5);
         host.Link(command, Made(host, GUID_VectorChannel, "push"));
     }},
    {"InfoValue",
     [](corvane::Host& host) {
         auto* info = static_cast<Tev_ODE_InfoValue*>(Made(host, GUID_OdeInfoValue, "speed"));
         info->SetOperationType(11);
         host.Link(info, MadeBody(host));
         host.AdvanceRenderCount();
         info->GetFloat();
     }},
    {"Float",
     [](corvane::Host& host) {
         auto* value = static_cast<Tev_FloatChannel*>(Made(host, GUID_FloatChannel, "gain"));
         value->SetFloat(1.5f);
         value->SetDefaultFloat(-2.25f);
         value->SetDefaultFloatSetting(true);
     }},
    {"Body", [](corvane::Host& host) { MadeBody(host); }},
    {"BodyWithoutBody", [](corvane::Host& host) { Made(host, GUID_OdeBody, "nothing yet"); }},
    {"Vector",
     [](corvane::Host& host) {
         static_cast<companions::VectorValueChannel*>(Made(host, GUID_VectorChannel, "odd"))
             ->SetVector(Vector{-0.0f, std::nanf("7"), 3.0e38f});
     }},
    {"Object",
     [](corvane::Host& host) {
         auto* object = static_cast<companions::ObjectHandleChannel*>(Made(host, GUID_OdeObject, "id"));
         object->SetObjectHandle(-7);
         host.Link(object, MadeBody(host));
     }},
};

void PrintTo(const ChannelState& state, std::ostream* out) { *out << state.name; }

// Fills the stack below this frame with `pattern`, where the calls that
// follow will put their locals.
[[gnu::noinline]] void PaintStack(uint8_t pattern) {
    volatile uint8_t area[256 * 1024];
    for (size_t i = 0; i < sizeof area; ++i) area[i] = pattern;
}

struct Saved {
    Bytes first;   // as made
    Bytes second;  // after destroying, making anew, loading
};

// Made, saved to a file, every channel destroyed, the file loaded (which
// makes each channel through InitDLL or its factory) and saved again. New
// heap blocks start filled with the complement of `pattern` (glibc's
// M_PERTURB; the sanitizer's allocator ignores it), the stack with `pattern`.
Saved SaveTwice(const ChannelState& state, uint8_t pattern) {
    Saved saved;
    mallopt(M_PERTURB, pattern);
    {
        testing_support::ScratchFolder folder;
        companions::WorldService service;
        corvane::Host host;
        companions::RegisterCompanions(host, service);
        std::string error;
        for (const std::string& path : testing_support::ChannelLibraryPaths()) {
            EXPECT_NE(host.LoadPlugin(path, &error), nullptr) << error;
        }
        PaintStack(pattern);
        state.make(host);
        PaintStack(pattern);
        EXPECT_TRUE(host.Save(folder.File("first.kel"), &error)) << error;
        while (!host.Channels().empty()) host.Destroy(host.Channels().back());
        PaintStack(pattern);
        EXPECT_TRUE(host.Load(folder.File("first.kel"), &error)) << error;
        PaintStack(pattern);
        EXPECT_TRUE(host.Save(folder.File("second.kel"), &error)) << error;
        saved.first = testing_support::ReadBytes(folder.File("first.kel"));
        saved.second = testing_support::ReadBytes(folder.File("second.kel"));
    }
    mallopt(M_PERTURB, 0);
    return saved;
}

class StateReproducibility : public ::testing::TestWithParam<ChannelState> {};

TEST_P(StateReproducibility, SavingLoadingAndSavingAgainGivesTheSameBytes) {
    const Saved saved = SaveTwice(GetParam(), 0xA5);
    ASSERT_FALSE(saved.first.empty());
    EXPECT_EQ(saved.second, saved.first);
}

TEST_P(StateReproducibility, BytesDoNotDependOnWhatMemoryHeldBefore) {
    const Saved a = SaveTwice(GetParam(), 0xA5);
    const Saved b = SaveTwice(GetParam(), 0x5A);
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.second, b.second);
}

INSTANTIATE_TEST_SUITE_P(EveryType, StateReproducibility, ::testing::ValuesIn(kStates),
                         [](const ::testing::TestParamInfo<ChannelState>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
