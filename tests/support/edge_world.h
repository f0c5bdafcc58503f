// The edge values of a float (NaN, infinities, signed zero, the largest, the
// smallest normal and denormal) and a host with both plug-ins, the float
// channel library and the companions over a real world with its ground: the
// fixture of the tests that hand every command and operation such values.
#ifndef TESTING_SUPPORT_EDGE_WORLD_H
#define TESTING_SUPPORT_EDGE_WORLD_H

#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "corvane_host.h"
#include "float_channel.h"
#include "ode_companions_standin.h"
#include "plugin_paths.h"

namespace testing_support {

struct EdgeValue {
    const char* name;
    float value;
};

inline const EdgeValue kEdgeValues[] = {
    {"NaN", std::numeric_limits<float>::quiet_NaN()},
    {"PlusInfinity", std::numeric_limits<float>::infinity()},
    {"MinusInfinity", -std::numeric_limits<float>::infinity()},
    {"MinusZero", -0.0f},
    {"Largest", FLT_MAX},
    {"MinusLargest", -FLT_MAX},
    {"SmallestNormal", FLT_MIN},
    {"SmallestDenormal", std::numeric_limits<float>::denorm_min()},
};

inline void PrintTo(const EdgeValue& edge, std::ostream* out) { *out << edge.name; }

inline bool SameFloat(float a, float b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// |(v, v, v)| = |v| √3, rounded to float once (infinite past the range).
inline float LengthOfEqualComponents(float v) {
    const double exact = std::fabs(static_cast<double>(v)) * std::sqrt(3.0);
    return exact > FLT_MAX ? std::numeric_limits<float>::infinity() : static_cast<float>(exact);
}

inline bool BodyIsFinite(dBodyID body) {
    const dReal* parts[] = {dBodyGetPosition(body), dBodyGetLinearVel(body), dBodyGetAngularVel(body)};
    for (const dReal* p : parts) {
        for (int i = 0; i < 3; ++i) {
            if (!std::isfinite(p[i])) return false;
        }
    }
    const dReal* q = dBodyGetQuaternion(body);
    return std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]) && std::isfinite(q[3]);
}

// A host with the plug-ins, the float channel library and the companions
// over a real world with its ground.
class EdgeWorld : public ::testing::Test {
protected:
    void SetUp() override {
        companions::RegisterCompanions(host, service);
        std::string error;
        for (const std::string& path : testing_support::ChannelLibraryPaths()) {
            ASSERT_NE(host.LoadPlugin(path, &error), nullptr) << error;
        }
    }

    companions::BodyChannel* Body(const char* name, const companions::BodyDescription& description) {
        auto* body = static_cast<companions::BodyChannel*>(host.Create(GUID_OdeBody));
        EXPECT_NE(body, nullptr);
        body->SetChannelName(name);
        EXPECT_TRUE(body->MakeBody(description));
        return body;
    }
    companions::VectorValueChannel* VectorOf(Vector value) {
        auto* vector = static_cast<companions::VectorValueChannel*>(host.Create(GUID_VectorChannel));
        vector->SetVector(value);
        return vector;
    }
    Tev_FloatChannel* FloatOf(float value) {
        auto* channel = static_cast<Tev_FloatChannel*>(host.Create(GUID_FloatChannel));
        channel->SetFloat(value);
        return channel;
    }

    // The service's settings stay usable whatever it was handed, and with
    // sane settings a new body falls as gravity says: v = g t after one step.
    void ExpectServiceStillWorks() {
        EXPECT_TRUE(service.StepSize() > 0 && service.StepSize() <= 1) << service.StepSize();
        EXPECT_TRUE(service.Iterations() >= 1 && service.Iterations() <= companions::kMaxIterations);
        EXPECT_TRUE(service.Erp() >= 0 && service.Erp() <= 1) << service.Erp();
        EXPECT_TRUE(std::isfinite(service.Cfm()) && service.Cfm() >= 0) << service.Cfm();
        EXPECT_TRUE(service.LinearDamping() >= 0 && service.LinearDamping() <= 1);
        EXPECT_TRUE(service.AngularDamping() >= 0 && service.AngularDamping() <= 1);
        const Vector g = service.Gravity();
        EXPECT_TRUE(std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.z));
        EXPECT_TRUE(std::isfinite(service.Time()));

        service.SetServiceVector(Vector{0.0f, 0.0f, -10.0f});
        service.SetServiceFloatA(0.01f);
        service.SetServiceFloatD(0.0f);
        companions::BodyDescription probe = companions::BodyDescription::Sphere(0.5, 1.0);
        probe.position[0] = 100;
        probe.position[2] = 100;
        companions::BodyChannel* falling = Body("probe", probe);
        service.Step();
        EXPECT_NEAR(dBodyGetLinearVel(falling->GetBody())[2], -10.0 * 0.01, 1e-6);
    }

    void ExpectBodiesFinite() {
        for (Kel_Channel* channel : host.Channels()) {
            if (!GuidEqual(host.TypeOf(channel).typeGuid, GUID_OdeBody)) continue;
            const dBodyID body = static_cast<companions::BodyChannel*>(channel)->GetBody();
            if (body != nullptr) {
                EXPECT_TRUE(BodyIsFinite(body)) << corvane::ChannelName(*channel);
            }
        }
    }

    // Declared first: the channels hold the service until the host destroys them.
    companions::WorldService service;
    corvane::Host host;
};

}  // namespace testing_support

#endif
