/* Tev_FloatChannel, the base of float channels, exported whole by the float
 * channel library. Its field order and virtual order are the host's ABI.
 * Of Kel_Channel's operations it overrides CallChannel only; a derived class
 * may rely on nothing more. */
#ifndef FLOAT_CHANNEL_H
#define FLOAT_CHANNEL_H

#include <stddef.h>

#include "corvane.h"

class FLOAT_CHANNEL_API Tev_FloatChannel : public Kel_Channel {
public:
    Tev_FloatChannel();
    Tev_FloatChannel(const Tev_FloatChannel& other);
    Tev_FloatChannel& operator=(const Tev_FloatChannel& other);
    ~Tev_FloatChannel() override;

    void CallChannel() override;

    /* The channel's current value. */
    virtual float GetFloat();
    /* The value last stored, without evaluating anything. */
    virtual float GetOldFloat();
    virtual void SetFloat(float value);
    virtual float GetDefaultFloat();
    virtual void SetDefaultFloat(float value);
    /* Whether the default value stands in for the current one. */
    virtual bool GetDefaultFloatSetting();
    virtual void SetDefaultFloatSetting(bool use);

    float m_FloatValue;
    bool m_DefaultFloatSetting;
    float m_DefaultFloat;
};
/* Polymorphic classes have no offsetof; the size pins the three fields
 * behind Kel_Channel (float, bool, float: 12 bytes, then padding to the
 * pointer alignment), and a test checks each offset. */
static_assert(sizeof(Tev_FloatChannel) == sizeof(Kel_Channel) + 16, "Tev_FloatChannel layout");

#endif
