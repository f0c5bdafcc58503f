// The control vector and the control float: evaluation once per render
// count over float operands, their blocks, and their factories.
#include "control_channels.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "corvane_host.h"
#include "finite_math.h"

namespace companions {

namespace {

char s_VectorTag[] = "CTLV";
char s_FloatTag[] = "CTLF";

constexpr int32_t kNumberSource = -1;
constexpr double kOpen = std::numeric_limits<double>::infinity();

bool IsValidComponent(const ControlComponent& c) {
    if (c.operand == kNumberSource) return std::isfinite(c.number);
    return c.operand >= 0 && c.operand < kMaxControlTerms;
}

// The "CTLF" block's fixed part; the gains follow it.
struct ControlFloatHeader {
    int32_t termCount;
    int32_t reserved;  // zero
    double bias;
    double minimum;
    double maximum;
};
static_assert(sizeof(ControlFloatHeader) == 32, "CTLF block layout");
static_assert(offsetof(ControlFloatHeader, termCount) == 0 && offsetof(ControlFloatHeader, reserved) == 4 &&
                  offsetof(ControlFloatHeader, bias) == 8 && offsetof(ControlFloatHeader, minimum) == 16 &&
                  offsetof(ControlFloatHeader, maximum) == 24,
              "CTLF block layout");

// The largest "CTLF" block, as it lies in the file.
struct ControlFloatBlock {
    ControlFloatHeader header;
    double gains[kMaxControlTerms];
};
static_assert(sizeof(ControlFloatBlock) == 32 + 8 * kMaxControlTerms, "CTLF block layout");

bool IsValidRange(double minimum, double maximum) { return minimum <= maximum; }  // false for NaN

// An operand as a term takes it: an infinity counts as the largest double
// of its sign, so that a zero gain gives 0 and infinities of both signs
// leave the gains to decide.
double TermOperand(float operand) {
    if (std::isinf(operand)) return operand > 0.0f ? DBL_MAX : -DBL_MAX;
    return operand;
}

bool AllFiniteGains(const double* gains, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(gains[i])) return false;
    }
    return true;
}

}  // namespace

// ---- Control vector ----------------------------------------------------------------

ControlVectorChannel::ControlVectorChannel()
    : m_Components{{kNumberSource, 0.0f}, {kNumberSource, 0.0f}, {kNumberSource, 0.0f}}, m_Vector{0.0f, 0.0f, 0.0f} {
    SetChannelName("Control Vector");
}

ControlVectorChannel::ControlVectorChannel(const ControlVectorChannel& other) = default;
ControlVectorChannel& ControlVectorChannel::operator=(const ControlVectorChannel& other) = default;
ControlVectorChannel::~ControlVectorChannel() = default;

bool ControlVectorChannel::SaveChannel(KelFileSaver& saver) {
    if (!Kel_Channel::SaveChannel(saver)) return false;
    saver.SaveTag(s_VectorTag);
    saver.SaveBlockSize(sizeof m_Components);
    saver.SaveDataToFile(m_Components, sizeof m_Components);
    return true;
}

bool ControlVectorChannel::LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) {
    if (!Kel_Channel::LoadChannel(loader, group)) return false;
    if (!loader.GetInfoIfTag(s_VectorTag)) return true;
    if (corvane::TagDataSize(loader) != sizeof m_Components) return false;
    ControlComponent components[3];
    loader.CopyTagDataToPointer(components);
    for (const ControlComponent& c : components) {
        if (!IsValidComponent(c)) return false;
    }
    std::memcpy(m_Components, components, sizeof m_Components);
    return true;
}

Vector ControlVectorChannel::GetVector() {
    if (!CheckRenderCount()) return m_Vector;
    float values[3];
    for (int axis = 0; axis < 3; ++axis) {
        const ControlComponent& c = m_Components[axis];
        if (c.operand == kNumberSource) {
            values[axis] = c.number;
            continue;
        }
        Kel_Channel* child = GetChildFromLinkGuid(GUID_FloatChannel, c.operand);
        if (child == nullptr) return m_Vector;
        values[axis] = static_cast<Tev_FloatChannel*>(child)->GetFloat();
    }
    m_Vector = Vector{values[0], values[1], values[2]};
    return m_Vector;
}

bool ControlVectorChannel::SetNumber(int axis, float number) {
    const ControlComponent c{kNumberSource, number};
    if (axis < 0 || axis > 2 || !IsValidComponent(c)) return false;
    m_Components[axis] = c;
    return true;
}

bool ControlVectorChannel::SetOperand(int axis, int32_t operand) {
    const ControlComponent c{operand, 0.0f};
    if (axis < 0 || axis > 2 || operand == kNumberSource || !IsValidComponent(c)) return false;
    m_Components[axis] = c;
    return true;
}

ControlComponent ControlVectorChannel::Component(int axis) const {
    if (axis < 0 || axis > 2) return ControlComponent{kNumberSource, 0.0f};
    return m_Components[axis];
}

// ---- Control float -----------------------------------------------------------------

ControlFloatChannel::ControlFloatChannel()
    : m_TermCount(0), m_Bias(0.0), m_Minimum(-kOpen), m_Maximum(kOpen), m_Gains() {
    SetChannelName("Control Float");
}

ControlFloatChannel::ControlFloatChannel(const ControlFloatChannel& other) = default;
ControlFloatChannel& ControlFloatChannel::operator=(const ControlFloatChannel& other) = default;
ControlFloatChannel::~ControlFloatChannel() = default;

bool ControlFloatChannel::SaveChannel(KelFileSaver& saver) {
    if (!Tev_FloatChannel::SaveChannel(saver)) return false;
    ControlFloatBlock block;
    std::memset(&block, 0, sizeof block);  // no stack bytes in the file
    block.header.termCount = m_TermCount;
    block.header.bias = m_Bias;
    block.header.minimum = m_Minimum;
    block.header.maximum = m_Maximum;
    std::memcpy(block.gains, m_Gains, sizeof(double) * static_cast<size_t>(m_TermCount));
    const unsigned long size = sizeof block.header + sizeof(double) * static_cast<unsigned long>(m_TermCount);
    saver.SaveTag(s_FloatTag);
    saver.SaveBlockSize(size);
    saver.SaveDataToFile(&block, size);
    return true;
}

bool ControlFloatChannel::LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) {
    if (!Tev_FloatChannel::LoadChannel(loader, group)) return false;
    if (!loader.GetInfoIfTag(s_FloatTag)) return true;
    // The size is checked before the copy, which takes the block whole.
    const unsigned long size = corvane::TagDataSize(loader);
    if (size < sizeof(ControlFloatHeader) || size > sizeof(ControlFloatBlock) ||
        (size - sizeof(ControlFloatHeader)) % sizeof(double) != 0) {
        return false;
    }
    ControlFloatBlock block;
    loader.CopyTagDataToPointer(&block);
    const ControlFloatHeader& h = block.header;
    const unsigned long count = (size - sizeof(ControlFloatHeader)) / sizeof(double);
    if (h.termCount < 0 || static_cast<unsigned long>(h.termCount) != count || h.reserved != 0) return false;
    if (!std::isfinite(h.bias) || !IsValidRange(h.minimum, h.maximum) || !AllFiniteGains(block.gains, h.termCount)) {
        return false;
    }
    m_TermCount = h.termCount;
    m_Bias = h.bias;
    m_Minimum = h.minimum;
    m_Maximum = h.maximum;
    for (int32_t i = 0; i < kMaxControlTerms; ++i) m_Gains[i] = i < m_TermCount ? block.gains[i] : 0.0;
    return true;
}

float ControlFloatChannel::GetFloat() {
    if (!CheckRenderCount()) return m_FloatValue;
    SaturatingSum sum(m_Bias);
    bool undefined = false;
    for (int32_t i = 0; i < m_TermCount; ++i) {
        Kel_Channel* child = GetChildFromLinkGuid(GUID_FloatChannel, i);
        if (child == nullptr) return m_FloatValue;
        const float operand = static_cast<Tev_FloatChannel*>(child)->GetFloat();
        undefined = undefined || std::isnan(operand);
        if (!undefined) sum.AddProduct(m_Gains[i], TermOperand(operand));
    }
    // NaN is never compared: an ordered comparison with it would raise the
    // invalid-operation exception.
    if (undefined) {
        m_FloatValue = std::numeric_limits<float>::quiet_NaN();
        return m_FloatValue;
    }
    const double value = sum.Value();
    m_FloatValue = ToFloat(value < m_Minimum ? m_Minimum : value > m_Maximum ? m_Maximum : value);
    return m_FloatValue;
}

bool ControlFloatChannel::SetBias(double bias) {
    if (!std::isfinite(bias)) return false;
    m_Bias = bias;
    return true;
}

bool ControlFloatChannel::SetGains(const double* gains, int32_t count) {
    if (count < 0 || count > kMaxControlTerms || (count > 0 && gains == nullptr)) return false;
    if (!AllFiniteGains(gains, count)) return false;
    m_TermCount = count;
    for (int32_t i = 0; i < kMaxControlTerms; ++i) m_Gains[i] = i < count ? gains[i] : 0.0;
    return true;
}

bool ControlFloatChannel::SetRange(double minimum, double maximum) {
    if (!IsValidRange(minimum, maximum)) return false;
    m_Minimum = minimum;
    m_Maximum = maximum;
    return true;
}

double ControlFloatChannel::Bias() const { return m_Bias; }
int32_t ControlFloatChannel::TermCount() const { return m_TermCount; }
double ControlFloatChannel::Gain(int32_t term) const { return term >= 0 && term < m_TermCount ? m_Gains[term] : 0.0; }
double ControlFloatChannel::Minimum() const { return m_Minimum; }
double ControlFloatChannel::Maximum() const { return m_Maximum; }

// ---- Registration ------------------------------------------------------------------

void RegisterControls(corvane::Host& host) {
    host.RegisterFactory(GUID_ControlVector, GUID_VectorChannel, "Control Vector",
                         []() -> Kel_Channel* { return new (std::nothrow) ControlVectorChannel; });
    host.RegisterFactory(GUID_ControlFloat, GUID_FloatChannel, "Control Float",
                         []() -> Kel_Channel* { return new (std::nothrow) ControlFloatChannel; });
}

}  // namespace companions
