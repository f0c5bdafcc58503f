// Minimal companion channels and service for the measurements: each
// operation does the least a real companion could, so that what is timed is
// the channels' own path and the host's lookups, not the companions.
#ifndef BENCH_COMPANIONS_H
#define BENCH_COMPANIONS_H

#include <ode/ode.h>

#include <cstdint>

#include "float_channel.h"
#include "ode_companions.h"

namespace bench {

// Takes every setting into a field and answers queries from fields.
class SinkService final : public OdeService {
public:
    void SetServiceFloatA(float value) override;
    void SetServiceVector(Vector value) override;
    void SetServiceInteger(int32_t value) override;
    void SetServiceFloatB(float value) override;
    void SetServiceFloatC(float value) override;
    void SetServiceFloatD(float value) override;
    void SetServiceFloatE(float value) override;
    float QueryObjectFloatA(int32_t handle) override;
    float QueryObjectFloatB(int32_t handle) override;
    float QueryObjectFloatC(int32_t handle) override;
    int32_t QueryServiceCount() override;

    float m_Float = 0.0f;
    Vector m_Vector = {0.0f, 0.0f, 0.0f};
    int32_t m_Integer = 0;
};

// A body channel over one ODE body with up to kElementCount elements.
class FixedBody final : public OdeBodyChannel {
public:
    static constexpr int32_t kElementCount = 8;

    FixedBody(dBodyID body, int32_t elementCount);
    int32_t GetElementCount() override;
    OdeBodyElement* GetElement(int32_t index) override;
    dBodyID GetBody() override;
    // The body's linear velocity, read from ODE as a real body channel
    // reads it; the other vectors are constants.
    Vector GetBodyVectorA() override;
    Vector GetBodyVectorB() override;
    Vector GetBodyVectorC() override;
    Vector GetBodyVectorD() override;
    Vector GetPointVector(Vector point) override;

    dBodyID m_Body;
    int32_t m_ElementCount;
    OdeBodyElement m_Elements[kElementCount];
};

// A vector channel answering a constant.
class ConstantVector final : public VectorChannel {
public:
    explicit ConstantVector(Vector value);
    Vector GetVector() override;

    Vector m_Value;
};

// An object channel answering a constant handle.
class ConstantObject final : public OdeObjectChannel {
public:
    explicit ConstantObject(int32_t handle);
    int32_t GetObjectHandle() override;

    int32_t m_Handle;
};

// A float operand answering a constant.
class ConstantFloat final : public Tev_FloatChannel {
public:
    explicit ConstantFloat(float value);
    float GetFloat() override;
};

// The reference for the gated info value path: a virtual GetFloat that
// only answers the stored value. A class of its own, so that the
// instruction count can single out its GetFloat.
class BareFloat final : public Tev_FloatChannel {
public:
    float GetFloat() override;
};

}  // namespace bench

#endif
