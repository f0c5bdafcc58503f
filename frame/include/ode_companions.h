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

/* The shared simulation service, registered with the host under
 * GUID_OdeService. Settings come from command channels, queries from info
 * value channels. */
class OdeService {
public:
    virtual void SetServiceFloatA(float value) = 0;
    virtual void SetServiceVector(Vector value) = 0;
    virtual void SetServiceInteger(int32_t value) = 0;
    virtual void SetServiceFloatB(float value) = 0;
    virtual void SetServiceFloatC(float value) = 0;
    virtual void SetServiceFloatD(float value) = 0;
    virtual void SetServiceFloatE(float value) = 0;
    virtual float QueryObjectFloatA(int32_t handle) = 0;
    virtual float QueryObjectFloatB(int32_t handle) = 0;
    virtual float QueryObjectFloatC(int32_t handle) = 0;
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
    virtual Vector GetBodyVectorA() = 0;
    virtual Vector GetBodyVectorB() = 0;
    virtual Vector GetBodyVectorC() = 0;
    virtual Vector GetBodyVectorD() = 0;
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
