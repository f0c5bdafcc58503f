// A stand-in host with the companions registered over a fresh simulation
// service, and bodies made through the host as a scene would make them.
#ifndef COMPANION_WORLD_H
#define COMPANION_WORLD_H

#include <gtest/gtest.h>

#include <cmath>

#include "corvane_host.h"
#include "ode_companions_standin.h"

namespace companions_test {

using companions::BodyChannel;
using companions::BodyDescription;
using companions::WorldService;

constexpr double kGravity = 9.81;  // m/s², the service's default, downwards

// A quaternion (w, x, y, z) turning by `angle` radians about the world z axis.
inline void TurnAboutZ(BodyDescription& d, double angle) {
    d.orientation[0] = std::cos(angle / 2);
    d.orientation[1] = 0.0;
    d.orientation[2] = 0.0;
    d.orientation[3] = std::sin(angle / 2);
}

inline BodyDescription At(BodyDescription d, double x, double y, double z) {
    d.position[0] = x;
    d.position[1] = y;
    d.position[2] = z;
    return d;
}

inline BodyDescription Moving(BodyDescription d, double vx, double vy, double vz) {
    d.linearVelocity[0] = vx;
    d.linearVelocity[1] = vy;
    d.linearVelocity[2] = vz;
    return d;
}

inline BodyDescription WithFriction(BodyDescription d, double mu) {
    d.friction = mu;
    return d;
}

// The service is declared first, so the host (and its channels) goes first.
class CompanionWorld {
public:
    CompanionWorld() { companions::RegisterCompanions(host, service); }

    // A body channel made by the host, named, with its body made from `d`.
    BodyChannel* AddBody(const BodyDescription& d, const char* name = "body") {
        auto* channel = static_cast<BodyChannel*>(host.Create(GUID_OdeBody));
        channel->SetChannelName(name);
        EXPECT_TRUE(channel->MakeBody(d)) << name;
        return channel;
    }

    // The world without gravity or ground: bodies move only as pushed.
    void EmptySpace() {
        service.SetServiceVector(Vector{0.0f, 0.0f, 0.0f});
        service.SetGround(false);
    }

    void Steps(int count) {
        for (int i = 0; i < count; ++i) service.Step();
    }

    WorldService service;
    corvane::Host host;
};

class CompanionWorldTest : public ::testing::Test, public CompanionWorld {};

}  // namespace companions_test

#endif
