/* The ODE command channel: on every evaluation it runs one of 16 commands
 * that push ODE bodies, hand settings to the shared ODE service or write
 * element values into body channels. */
#ifndef TEV_ODE_ACTION_H
#define TEV_ODE_ACTION_H

#include <stdint.h>

#include "corvane.h"
#include "ode_companions.h"

/* The command numbers (m_ODEAction); every other number selects none. */
enum class OdeCommand : int32_t {
    AddForce = 0,
    AddTorque = 1,
    AddRelForce = 2,
    AddRelTorque = 3,
    AddForceAtPos = 4,
    AddForceAtRelPos = 5,
    AddRelForceAtPos = 6,
    AddRelForceAtRelPos = 7,
    SetServiceVector = 8,   /* gravity in the stand-ins */
    SetServiceFloatA = 9,   /* step size */
    SetServiceInteger = 10, /* solver iterations */
    SetServiceFloatB = 11,  /* error reduction */
    SetServiceFloatC = 12,  /* constraint force mixing */
    SetElementValue = 13,   /* friction in the stand-ins */
    SetServiceFloatD = 14,  /* linear damping */
    SetServiceFloatE = 15,  /* angular damping */
    Last = SetServiceFloatE
};

/* Exported whole so that another library can derive from it. The virtual
 * order is Kel_Channel's, then SetODEAction and GetODEAction. */
class CHANNEL_PLUGIN_API Tev_ODE_Action : public Kel_Channel {
public:
    /* Names the channel "ODE Command", declares its operand children and
     * obtains the shared ODE service; the command number starts at 0. */
    Tev_ODE_Action();
    /* Member-wise; the copy shares the source's service. */
    Tev_ODE_Action(const Tev_ODE_Action& other);
    Tev_ODE_Action& operator=(const Tev_ODE_Action& other);
    /* Releases nothing: the service is borrowed. */
    ~Tev_ODE_Action() override;

    /* Runs the selected command once; each command is described in
     * docs/channel-reference.md. */
    void CallChannel() override;
    /* The host's channel data, then block "OAOT": the command number. */
    bool SaveChannel(KelFileSaver& saver) override;
    /* Takes an "OAOT" block of exactly 4 bytes; a missing one is no error. */
    bool LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) override;

    /* Any number is stored; 0 to 15 select a command, others none. */
    virtual void SetODEAction(int action);
    virtual int GetODEAction();

    int32_t m_ODEAction;
    OdeService* m_ODEService; /* borrowed from the host; may be null */
};

#endif
