/* The stand-in float channel library's Tev_FloatChannel: the class of
 * contract/float_channel.h plus overrides of SaveChannel and
 * LoadChannel, which keep a float channel's value in block "FLTV" so that
 * channel files and channel-host can save plain float values (saved files
 * hold the block). The host's float channel library declares neither: a
 * plug-in deriving from Tev_FloatChannel may rely only on the declared
 * class. The info value channel saves and loads past the base, straight to
 * Kel_Channel's operations, so it never sees the block; it also runs over a
 * float base without the overrides (stand-ins/minimal_host). Included by
 * the stand-in library's own source only: everything else includes
 * float_channel.h. The field and virtual orders are those of that header,
 * with the two overrides in Kel_Channel's slots. */
#ifndef FLOAT_CHANNEL_STANDIN_H
#define FLOAT_CHANNEL_STANDIN_H

#include <stddef.h>

#include "corvane.h"

class FLOAT_CHANNEL_API Tev_FloatChannel : public Kel_Channel {
public:
    Tev_FloatChannel();
    Tev_FloatChannel(const Tev_FloatChannel& other);
    Tev_FloatChannel& operator=(const Tev_FloatChannel& other);
    ~Tev_FloatChannel() override;

    void CallChannel() override;
    /* The host's channel data, then block "FLTV": the value, the default
     * value and the default setting (12 bytes). */
    bool SaveChannel(KelFileSaver& saver) override;
    /* Takes an "FLTV" block; a missing one is no error. Where the host's
     * loader tells the block's size, one of another size is refused (false);
     * where it cannot, the block is taken as saved. */
    bool LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) override;

    virtual float GetFloat();
    virtual float GetOldFloat();
    virtual void SetFloat(float value);
    virtual float GetDefaultFloat();
    virtual void SetDefaultFloat(float value);
    virtual bool GetDefaultFloatSetting();
    virtual void SetDefaultFloatSetting(bool use);

    float m_FloatValue;
    bool m_DefaultFloatSetting;
    float m_DefaultFloat;
};
static_assert(sizeof(Tev_FloatChannel) == sizeof(Kel_Channel) + 16, "Tev_FloatChannel layout");

#endif
