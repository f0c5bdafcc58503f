/* The companion ODE plug-ins as the channels see them: the shared service
 * and the body, vector and object channel types. Only the operations the
 * channels call are declared, in virtual-table order; implementations may
 * append their own after them. */
#ifndef ODE_COMPANIONS_H
#define ODE_COMPANIONS_H

#include <stddef.h>
#include <stdint.h>

#include "corvane.h"

/* ODE's body handle (the same declaration as ODE's own). */
struct dxBody;
typedef struct dxBody* dBodyID;

/* Three 32-bit floats, passed and returned by value. */
struct Vector {
    float x;
    float y;
    float z;
};
static_assert(sizeof(Vector) == 12, "Vector must be three floats");
static_assert(offsetof(Vector, x) == 0 && offsetof(Vector, y) == 4 && offsetof(Vector, z) == 8, "Vector layout");

/* The body channel's element record. The channels write m_ElementValue
 * only; the rest belongs to the body channel. */
struct OdeBodyElement {
    unsigned char m_BodyChannelData[216];  /* neither read nor written */
    float m_ElementValue;
};
static_assert(offsetof(OdeBodyElement, m_ElementValue) == 216, "OdeBodyElement layout");
static_assert(sizeof(OdeBodyElement) == 220, "OdeBodyElement layout");

/* The shared simulation service, handed out by the host for
 * GUID_OdeService. Settings come from command channels, queries from info
 * value channels. The channels pass every value on untested; what each one
 * means is the service's. In this project's stand-in service
 * (stand-ins/ode_companions, z up, SI units, world frame), where a setting
 * it cannot use is ignored and the last one stays: */
class OdeService {
public:
    /* step size (s), in (0, 1]; command 9 */
    virtual void SetServiceFloatA(float value) = 0;
    /* gravity (m/s²); command 8 */
    virtual void SetServiceVector(Vector value) = 0;
    /* iterations of each quick step; command 10 */
    virtual void SetServiceInteger(int32_t value) = 0;
    /* error reduction parameter, in [0, 1]; command 11 */
    virtual void SetServiceFloatB(float value) = 0;
    /* constraint force mixing, 0 or more; command 12 */
    virtual void SetServiceFloatC(float value) = 0;
    /* linear damping, the fraction of velocity removed per step, in [0, 1]; command 14 */
    virtual void SetServiceFloatD(float value) = 0;
    /* angular damping, likewise; command 15 */
    virtual void SetServiceFloatE(float value) = 0;
    /* mass (kg) of the object's body, 0 for an unknown handle; operation 0 */
    virtual float QueryObjectFloatA(int32_t handle) = 0;
    /* kinetic energy (J), linear and rotational; operation 1 */
    virtual float QueryObjectFloatB(int32_t handle) = 0;
    /* height: z of the body's position (m); operation 2 */
    virtual float QueryObjectFloatC(int32_t handle) = 0;
    /* number of bodies; operation 3 */
    virtual int32_t QueryServiceCount() = 0;

protected:
    ~OdeService() = default;  /* never destroyed through this interface */
};

/* A channel that owns an ODE body, its element records and four vectors. */
class OdeBodyChannel : public Kel_Channel {
public:
    virtual int32_t GetElementCount() = 0;
    /* The element at `index`, or null where there is none. */
    virtual OdeBodyElement* GetElement(int32_t index) = 0;
    /* The body's handle, or null while the channel has none. */
    virtual dBodyID GetBody() = 0;
    /* The four vectors, answered also without a body; in the stand-in body
     * channel: A linear velocity (m/s), B angular velocity (rad/s),
     * C position of the centre (m), D force accumulated for the next step
     * (N), all in the world frame. */
    virtual Vector GetBodyVectorA() = 0;
    virtual Vector GetBodyVectorB() = 0;
    virtual Vector GetBodyVectorC() = 0;
    virtual Vector GetBodyVectorD() = 0;
    /* In the stand-in: the velocity (m/s, world) of world point `point` as
     * if fixed to the body. */
    virtual Vector GetPointVector(Vector point) = 0;
};

/* A channel whose value is a Vector. */
class VectorChannel : public Kel_Channel {
public:
    virtual Vector GetVector() = 0;
};

/* A channel that yields a handle for the service's queries. */
class OdeObjectChannel : public Kel_Channel {
public:
    virtual int32_t GetObjectHandle() = 0;
};

#endif
