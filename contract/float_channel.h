/* Tev_FloatChannel, the base of float channels, exported whole by the float
 * channel library. Its field order and virtual order are the host's ABI.
 * Of Kel_Channel's operations it overrides CallChannel only; a derived class
 * may rely on nothing more. */
#ifndef FLOAT_CHANNEL_H
#define FLOAT_CHANNEL_H

#include <stddef.h>
#include <stdint.h>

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
/* Polymorphic classes have no portable offsetof; the size pins the three
 * fields behind Kel_Channel (float, bool, float: 12 bytes, then padding to
 * the pointer alignment: 16 with 8-byte pointers, none with 4-byte ones),
 * and a test checks each offset. */
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(Tev_FloatChannel) == sizeof(Kel_Channel) + 16, "Tev_FloatChannel layout");
#else
static_assert(sizeof(Tev_FloatChannel) == sizeof(Kel_Channel) + 12, "Tev_FloatChannel layout");
#endif
#if defined(_MSC_VER)
/* Under MSVC the offsets themselves: x64 40 bytes, x86 24. */
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winvalid-offsetof"
#endif
#if defined(_WIN64)
static_assert(sizeof(Tev_FloatChannel) == 40, "Tev_FloatChannel layout (x64)");
static_assert(offsetof(Tev_FloatChannel, m_FloatValue) == 24 &&
                  offsetof(Tev_FloatChannel, m_DefaultFloatSetting) == 28 &&
                  offsetof(Tev_FloatChannel, m_DefaultFloat) == 32,
              "Tev_FloatChannel layout (x64)");
#elif defined(_M_IX86)
static_assert(sizeof(Tev_FloatChannel) == 24, "Tev_FloatChannel layout (x86)");
static_assert(offsetof(Tev_FloatChannel, m_FloatValue) == 12 &&
                  offsetof(Tev_FloatChannel, m_DefaultFloatSetting) == 16 &&
                  offsetof(Tev_FloatChannel, m_DefaultFloat) == 20,
              "Tev_FloatChannel layout (x86)");
#endif
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
#endif

#endif
