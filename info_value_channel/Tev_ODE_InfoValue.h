/* The ODE info value channel: a float channel whose value is one of 15
 * quantities read from the running simulation. */
#ifndef TEV_ODE_INFOVALUE_H
#define TEV_ODE_INFOVALUE_H

#include <stdint.h>

#include "float_channel.h"
#include "ode_companions.h"

/* The operation numbers (m_OperationType); every other number selects none. */
enum class InfoOperation : int32_t {
    ObjectFloatA = 0,      /* mass in the stand-ins */
    ObjectFloatB = 1,      /* kinetic energy */
    ObjectFloatC = 2,      /* height */
    ServiceCount = 3,      /* body count */
    BodyVectorALength = 4, /* speed */
    BodyVectorBLength = 5, /* spin rate */
    BodyVectorCLength = 6, /* distance from the origin */
    BodyVectorDLength = 7, /* force magnitude */
    PointVectorLength = 8,
    PointVectorX = 9,
    PointVectorY = 10,
    PointVectorZ = 11,
    BodyVectorAX = 12, /* velocity x */
    BodyVectorAY = 13,
    BodyVectorAZ = 14,
    Last = BodyVectorAZ
};

/* Exported whole so that another library can derive from it. The virtual
 * order is Tev_FloatChannel's, then SetOperationType and GetOperationType. */
class CHANNEL_PLUGIN_API Tev_ODE_InfoValue : public Tev_FloatChannel {
public:
    /* Declares its operand children and obtains the shared ODE service; the
     * operation number starts at 0. Sets no channel name. */
    Tev_ODE_InfoValue();
    /* Member-wise; the copy shares the source's service. */
    Tev_ODE_InfoValue(const Tev_ODE_InfoValue& other);
    Tev_ODE_InfoValue& operator=(const Tev_ODE_InfoValue& other);
    /* Releases nothing: the service is borrowed. */
    ~Tev_ODE_InfoValue() override;

    /* The host's channel data (past Tev_FloatChannel's), then block "NAOT":
     * the operation number. */
    bool SaveChannel(KelFileSaver& saver) override;
    /* Takes a "NAOT" block of exactly 4 bytes; a missing one is no error. */
    bool LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) override;
    /* Once per render count, computes the selected quantity into
     * m_FloatValue; otherwise, or when an input is missing, answers the
     * value last computed. Operations are described in
     * docs/channel-reference.md. */
    float GetFloat() override;

    /* Any number is stored; 0 to 14 select an operation, others none. */
    virtual void SetOperationType(int type);
    virtual int GetOperationType();

    int32_t m_OperationType;
    OdeService* m_ODEService; /* borrowed from the host; may be null */
};

#endif
