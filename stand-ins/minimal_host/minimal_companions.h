/* Small companion channels and a simulation service over real ODE for the
 * minimal host: just enough to run the plug-ins' commands and operations
 * against real bodies. Plain C++ without the standard library, like the
 * minimal host itself. The caller owns every object; nothing here
 * allocates except ODE. */
#ifndef MINIMAL_COMPANIONS_H
#define MINIMAL_COMPANIONS_H

#include <ode/ode.h>

#include "corvane.h"
#include "ode_companions.h"

/* One ODE world without collision: settings take effect as given, queries
 * answer for the bodies registered with it.
 *   SetServiceVector   gravity (m/s², world)
 *   SetServiceFloatA   step size (s) of Step
 *   SetServiceInteger  the last integer received (kept only)
 *   SetServiceFloatB..E the last float received (kept only)
 *   QueryObjectFloatA  mass (kg) of the body with that handle, 0 for none
 *   QueryObjectFloatB  kinetic energy (J) of its linear motion
 *   QueryObjectFloatC  z of its position (m)
 *   QueryServiceCount  registered bodies
 * The caller pairs dInitODE2 and dCloseODE around its life. */
class MhWorldService final : public OdeService {
public:
    MhWorldService();
    ~MhWorldService();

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

    /* Handle of a new body made in this world (1, 2, ...), or 0 when full. */
    int32_t AddBody(dBodyID body);
    dBodyID Body(int32_t handle) const;
    /* One dWorldStep of the current step size. */
    void Step();

    dWorldID m_World;
    double m_StepSize;     /* s */
    int32_t m_LastInteger; /* from SetServiceInteger */
    float m_LastFloat[5];  /* from SetServiceFloatA..E, in that order */
    dBodyID m_Bodies[16];
    int32_t m_BodyCount;
};

/* A body channel over one box body: element 0 is its one shape's record.
 * Vectors: A linear velocity, B angular velocity, C position, D the force
 * accumulated for the next step; the point vector is the velocity of that
 * world point as if fixed to the body. */
class MhBodyChannel : public OdeBodyChannel {
public:
    /* A box of edge lengths lx, ly, lz (m) and `mass` (kg) at `position`. */
    MhBodyChannel(MhWorldService& service, double lx, double ly, double lz, double mass, const double position[3]);
    ~MhBodyChannel() override;

    int32_t GetElementCount() override;
    OdeBodyElement* GetElement(int32_t index) override;
    dBodyID GetBody() override;
    Vector GetBodyVectorA() override;
    Vector GetBodyVectorB() override;
    Vector GetBodyVectorC() override;
    Vector GetBodyVectorD() override;
    Vector GetPointVector(Vector point) override;

    dBodyID m_Body;
    int32_t m_Handle;
    OdeBodyElement m_Element;

private:
    MhBodyChannel(const MhBodyChannel&);
    MhBodyChannel& operator=(const MhBodyChannel&);
};

/* A vector channel of a settable value. */
class MhVectorChannel : public VectorChannel {
public:
    explicit MhVectorChannel(Vector value);
    Vector GetVector() override;
    Vector m_Vector;
};

/* An object channel of a settable handle. */
class MhObjectChannel : public OdeObjectChannel {
public:
    explicit MhObjectChannel(int32_t handle);
    int32_t GetObjectHandle() override;
    int32_t m_Handle;
};

#endif
