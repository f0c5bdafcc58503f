/* The plain float channel, and Tev_FloatChannel exported whole for the
 * float channels of other libraries. Every member is defined here, out of
 * line, so that this library alone holds the class's code, virtual table
 * and typeinfo (the destructor is the key function).
 *
 * Built twice: with FLOAT_CHANNEL_FILE_BLOCK, the stand-in library with the
 * "FLTV" block (float_channel_standin.h); without it, the plain base of the
 * declared interface, which overrides CallChannel only. */
#include <string.h>

#if defined(FLOAT_CHANNEL_FILE_BLOCK)
#include "float_channel_standin.h"
#else
#include "float_channel.h"
#endif
#include "module_frame.h"

const PluginDefinition g_PluginDefinition = {"Float", GUID_FloatChannel, GUID_FloatChannel};

Kel_Channel* CreatePluginChannel() { return PLUGIN_NEW_NOTHROW(Tev_FloatChannel); }

#if defined(FLOAT_CHANNEL_FILE_BLOCK)
namespace {

char s_FloatTag[] = "FLTV";

/* Block "FLTV": 12 bytes, little-endian. */
struct FloatBlock {
    float value;
    float defaultValue;
    uint8_t defaultSetting; /* 0 or 1 */
    uint8_t padding[3];     /* zero */
};
static_assert(sizeof(FloatBlock) == 12, "FLTV block layout");

}  // namespace
#endif

Tev_FloatChannel::Tev_FloatChannel()
    : Kel_Channel(), m_FloatValue(0.0f), m_DefaultFloatSetting(false), m_DefaultFloat(0.0f) {}

Tev_FloatChannel::Tev_FloatChannel(const Tev_FloatChannel& other)
    : Kel_Channel(other),
      m_FloatValue(other.m_FloatValue),
      m_DefaultFloatSetting(other.m_DefaultFloatSetting),
      m_DefaultFloat(other.m_DefaultFloat) {}

Tev_FloatChannel& Tev_FloatChannel::operator=(const Tev_FloatChannel& other) {
    Kel_Channel::operator=(other);
    m_FloatValue = other.m_FloatValue;
    m_DefaultFloatSetting = other.m_DefaultFloatSetting;
    m_DefaultFloat = other.m_DefaultFloat;
    return *this;
}

Tev_FloatChannel::~Tev_FloatChannel() {}

/* A plain float channel has nothing to evaluate: its value is what was set. */
void Tev_FloatChannel::CallChannel() {}

#if defined(FLOAT_CHANNEL_FILE_BLOCK)
bool Tev_FloatChannel::SaveChannel(KelFileSaver& saver) {
    if (!Kel_Channel::SaveChannel(saver)) return false;
    FloatBlock block;
    memset(&block, 0, sizeof block); /* no stack bytes in the file */
    block.value = m_FloatValue;
    block.defaultValue = m_DefaultFloat;
    block.defaultSetting = m_DefaultFloatSetting ? 1 : 0;
    saver.SaveTag(s_FloatTag);
    saver.SaveBlockSize(sizeof block);
    saver.SaveDataToFile(&block, sizeof block);
    return true;
}

bool Tev_FloatChannel::LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) {
    if (!Kel_Channel::LoadChannel(loader, group)) return false;
    /* A file without the block leaves the constructor's values. */
    if (!loader.GetInfoIfTag(s_FloatTag)) return true;
    if (!PluginBlockFits(loader, sizeof(FloatBlock))) return false;
    FloatBlock block;
    loader.CopyTagDataToPointer(&block);
    if (block.defaultSetting > 1) return false;
    m_FloatValue = block.value;
    m_DefaultFloat = block.defaultValue;
    m_DefaultFloatSetting = block.defaultSetting != 0;
    return true;
}
#endif

float Tev_FloatChannel::GetFloat() { return m_DefaultFloatSetting ? m_DefaultFloat : m_FloatValue; }

float Tev_FloatChannel::GetOldFloat() { return m_FloatValue; }

void Tev_FloatChannel::SetFloat(float value) { m_FloatValue = value; }

float Tev_FloatChannel::GetDefaultFloat() { return m_DefaultFloat; }

void Tev_FloatChannel::SetDefaultFloat(float value) { m_DefaultFloat = value; }

bool Tev_FloatChannel::GetDefaultFloatSetting() { return m_DefaultFloatSetting; }

void Tev_FloatChannel::SetDefaultFloatSetting(bool use) { m_DefaultFloatSetting = use; }
