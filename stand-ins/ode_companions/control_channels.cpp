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
#include "ode_companions_standin.h"

namespace companions {

namespace {

// Evaluates three channels on demand: a vector of numbers or float operands, a float worked out as
// a weighted sum with an optional integral and derivative, and a float read from a simulated body.
// A getter first asks CheckRenderCount; if that refuses, the stored result is returned, otherwise
// the operands are pulled through the child links, which evaluates them in turn. Results go into a
// member that also serves as the answer when an operand is missing. Setters and loaders share the
// same validators, so evaluation can rely on finite settings and operand indices within the
// arrays. Blocks are saved as raw bytes under the four-letter tags here, which ties the struct
// layouts to the file format.
char s_VectorTag[] = "CTLV";
char s_FloatTag[] = "CTLF";
char s_DynamicsTag[] = "CTLD";
char s_SensorTag[] = "SENS";

using DynamicsBlock = ControlFloatChannel::ControlDynamicsBlock;
// The block is written and read as raw memory, so moving a field would silently change the meaning
// of saved files. These checks turn such a move into a build error.
static_assert(offsetof(DynamicsBlock, flags) == 0 && offsetof(DynamicsBlock, reserved) == 4 &&
                  offsetof(DynamicsBlock, integralGain) == 8 && offsetof(DynamicsBlock, integralMinimum) == 16 &&
                  offsetof(DynamicsBlock, integralMaximum) == 24 && offsetof(DynamicsBlock, derivativeGain) == 32 &&
                  offsetof(DynamicsBlock, integral) == 40 && offsetof(DynamicsBlock, last) == 48 &&
                  offsetof(DynamicsBlock, reserved2) == 56,
              "CTLD block layout");
// The bits a saved block may carry: 1 | 2 | 4 = 7. IsValidDynamics refuses a block with any bit
// outside this mask, so a new flag has to be added here as well before it can be loaded.
constexpr uint32_t kDynamicsFlags =
    ControlFloatChannel::kHasIntegral | ControlFloatChannel::kHasDerivative | ControlFloatChannel::kHasLast;

// Lies outside the operand indices, which start at 0, so one field can hold both the kind of
// source and the index.
constexpr int32_t kNumberSource = -1;
constexpr double kOpen = std::numeric_limits<double>::infinity();

// The number is checked just when it is the source, because GetVector does not read it for a
// component that names an operand. With kMaxControlTerms at 16, operands 0 to 15 pass, and 16 or
// -2 is refused.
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
// 4 + 4 + 3 * 8 = 32 bytes: the fields leave no padding, and the gains start at an offset that is
// a multiple of 8.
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
// 32 + 8 * 16 = 160 bytes. LoadChannel uses this size as the upper limit for a block before
// copying it to the stack.
static_assert(sizeof(ControlFloatBlock) == 32 + 8 * kMaxControlTerms, "CTLF block layout");

bool IsValidRange(double minimum, double maximum) { return minimum <= maximum; }  // false for NaN

// An operand as a term takes it: an infinity counts as the largest double
// of its sign, so that a zero gain gives 0 and infinities of both signs
// leave the gains to decide.
double TermOperand(float operand) {
    // Zero times an infinity would be NaN, whereas 0 * DBL_MAX is 0. A NaN operand passes through
    // unchanged, so callers test for it before they add the product.
    if (std::isinf(operand)) return operand > 0.0f ? DBL_MAX : -DBL_MAX;
    return operand;
}

// A value beyond the double range held at its end; NaN stays NaN.
double HoldInRange(double value) { return std::fmax(-DBL_MAX, std::fmin(DBL_MAX, value)); }

// Needs minimum <= maximum, which IsValidRange has established for the stored ranges. An infinite
// end leaves its side open, since no finite value compares beyond it.
double Clamp(double value, double minimum, double maximum) {
    return value < minimum ? minimum : value > maximum ? maximum : value;
}

// The integral's limits may be infinite, so they are left out of the finiteness test and checked
// as a range instead. The accumulated integral has to lie inside that range when kHasIntegral is
// set; without the flag the test is skipped.
bool IsValidDynamics(const DynamicsBlock& d) {
    if ((d.flags & ~kDynamicsFlags) != 0 || d.reserved != 0 || d.reserved2 != 0) return false;
    if (!std::isfinite(d.integralGain) || !std::isfinite(d.derivativeGain) || !std::isfinite(d.integral) ||
        !std::isfinite(d.last)) {
        return false;
    }
    if (!IsValidRange(d.integralMinimum, d.integralMaximum)) return false;
    if ((d.flags & ControlFloatChannel::kHasIntegral) == 0) return true;
    return d.integral >= d.integralMinimum && d.integral <= d.integralMaximum;
}

// A count of 0 gives true without touching the pointer, which is why SetGains can take a null
// pointer with no terms.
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

// Memberwise copying takes the last computed vector along with the components, so a copy has the
// same fallback answer as its source.
ControlVectorChannel::ControlVectorChannel(const ControlVectorChannel& other) = default;
ControlVectorChannel& ControlVectorChannel::operator=(const ControlVectorChannel& other) = default;
ControlVectorChannel::~ControlVectorChannel() = default;

bool ControlVectorChannel::SaveChannel(KelFileSaver& saver) {
    if (!Kel_Channel::SaveChannel(saver)) return false;
    // LoadChannel looks for the tag first, then checks the size, then copies the data, so the
    // three calls must stay in this order.
    saver.SaveTag(s_VectorTag);
    saver.SaveBlockSize(sizeof m_Components);
    saver.SaveDataToFile(m_Components, sizeof m_Components);
    return true;
}

bool ControlVectorChannel::LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) {
    if (!Kel_Channel::LoadChannel(loader, group)) return false;
    if (!loader.GetInfoIfTag(s_VectorTag)) return true;
    // The copy below writes into a fixed array of three components, so a block of any other size
    // must be turned away before it.
    if (corvane::TagDataSize(loader) != sizeof m_Components) return false;
    ControlComponent components[3];
    loader.CopyTagDataToPointer(components);
    // Components are checked in a local array and stored after the third one passes. A refused
    // block therefore leaves the channel's own components as they were.
    for (const ControlComponent& c : components) {
        if (!IsValidComponent(c)) return false;
    }
    std::memcpy(m_Components, components, sizeof m_Components);
    return true;
}

Vector ControlVectorChannel::GetVector() {
    if (!CheckRenderCount()) return m_Vector;
    // Values are gathered here instead of in m_Vector, so that a missing operand on a later axis
    // cannot leave a mix of new and old components behind.
    float values[3];
    for (int axis = 0; axis < 3; ++axis) {
        const ControlComponent& c = m_Components[axis];
        if (c.operand == kNumberSource) {
            values[axis] = c.number;
            continue;
        }
        Kel_Channel* child = GetChildFromLinkGuid(GUID_FloatChannel, c.operand);
        if (child == nullptr) return m_Vector;
        // The cast relies on the GUID asked for: children of base type GUID_FloatChannel have to
        // derive from Tev_FloatChannel. The call evaluates the child if it has not yet been
        // evaluated in this render count.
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
    // The operand -1 needs its own test, because the validator would accept {-1, 0.0f} as the
    // number 0 and the call would quietly turn the axis into a constant.
    if (axis < 0 || axis > 2 || operand == kNumberSource || !IsValidComponent(c)) return false;
    m_Components[axis] = c;
    return true;
}

ControlComponent ControlVectorChannel::Component(int axis) const {
    // An axis out of range reads as the number 0, the same as an untouched component.
    if (axis < 0 || axis > 2) return ControlComponent{kNumberSource, 0.0f};
    return m_Components[axis];
}

// ---- Control float -----------------------------------------------------------------

ControlFloatChannel::ControlFloatChannel()
    : m_TermCount(0), m_Bias(0.0), m_Minimum(-kOpen), m_Maximum(kOpen), m_Gains(), m_Dynamics(), m_Service(nullptr) {
    SetChannelName("Control Float");
    // Value initialisation leaves the integral's range at [0, 0]; this opens it to both
    // infinities, the state that a later ClearDynamics also restores.
    ClearDynamics();
    if (m_Host != nullptr) {
        void* shared = m_Host->GetSharedObject(GUID_OdeService, 0);
        // The step comes from this stand-in's own service only.
        if (shared != nullptr) m_Service = dynamic_cast<WorldService*>(static_cast<OdeService*>(shared));
    }
}

// A copy takes over the accumulated integral, the derivative's last value and the service pointer,
// so it goes on from the same state as its source.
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
    // The block is cut to the gains in use: 3 terms give 32 + 3 * 8 = 56 bytes. LoadChannel works
    // the count back out of this size and compares it with termCount.
    const unsigned long size = sizeof block.header + sizeof(double) * static_cast<unsigned long>(m_TermCount);
    saver.SaveTag(s_FloatTag);
    saver.SaveBlockSize(size);
    saver.SaveDataToFile(&block, size);
    // Without an integral or derivative no second block is written, and LoadChannel reads that
    // absence as having neither. When it is written it carries the running state too, so a loaded
    // channel resumes where the saved one stood.
    if ((m_Dynamics.flags & (kHasIntegral | kHasDerivative)) != 0) {
        saver.SaveTag(s_DynamicsTag);
        saver.SaveBlockSize(sizeof m_Dynamics);
        saver.SaveDataToFile(&m_Dynamics, sizeof m_Dynamics);
    }
    return true;
}

bool ControlFloatChannel::LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) {
    if (!Tev_FloatChannel::LoadChannel(loader, group)) return false;
    if (!loader.GetInfoIfTag(s_FloatTag)) return true;
    // The size is checked before the copy, which takes the block whole.
    const unsigned long size = corvane::TagDataSize(loader);
    // The lower limit is tested first because the sizes are unsigned and the subtraction would
    // wrap below 32. A size of 56 passes with 24 / 8 = 3 gains; 60 is refused because 28 is not a
    // multiple of 8.
    if (size < sizeof(ControlFloatHeader) || size > sizeof(ControlFloatBlock) ||
        (size - sizeof(ControlFloatHeader)) % sizeof(double) != 0) {
        return false;
    }
    // Bytes past the loaded size stay uninitialised. The code below reads just the first termCount
    // gains, a number proved equal to the count the size gives.
    ControlFloatBlock block;
    loader.CopyTagDataToPointer(&block);
    const ControlFloatHeader& h = block.header;
    const unsigned long count = (size - sizeof(ControlFloatHeader)) / sizeof(double);
    // The sign is tested before the cast, since a negative count would turn into a huge unsigned
    // one. Equality with the count from the size also keeps termCount within the gains array.
    if (h.termCount < 0 || static_cast<unsigned long>(h.termCount) != count || h.reserved != 0) return false;
    if (!std::isfinite(h.bias) || !IsValidRange(h.minimum, h.maximum) || !AllFiniteGains(block.gains, h.termCount)) {
        return false;
    }
    m_TermCount = h.termCount;
    m_Bias = h.bias;
    m_Minimum = h.minimum;
    m_Maximum = h.maximum;
    // Gains past the last term are set to 0, so nothing from earlier settings remains in the
    // array.
    for (int32_t i = 0; i < kMaxControlTerms; ++i) m_Gains[i] = i < m_TermCount ? block.gains[i] : 0.0;
    // Cleared before the tag test, so that a file without "CTLD" does not inherit the integral or
    // derivative the channel had before. If the block is present but refused, the channel keeps
    // the "CTLF" values just taken and has no dynamics.
    ClearDynamics();
    if (!loader.GetInfoIfTag(s_DynamicsTag)) return true;
    if (corvane::TagDataSize(loader) != sizeof(DynamicsBlock)) return false;
    DynamicsBlock dynamics;
    loader.CopyTagDataToPointer(&dynamics);
    if (!IsValidDynamics(dynamics)) return false;
    m_Dynamics = dynamics;
    return true;
}

// Reads the operands, adds up bias and terms, advances the integral and then the derivative, and
// finally clamps and rounds. The running state changes here, so the guard by render count also
// keeps a second reader in the same frame from advancing it twice.
float ControlFloatChannel::GetFloat() {
    if (!CheckRenderCount()) return m_FloatValue;
    const int32_t count = OperandCount();
    // Room for the 16 terms plus one operand each for the integral and the derivative, the largest
    // value OperandCount can give.
    float operands[kMaxControlTerms + 2];
    for (int32_t i = 0; i < count; ++i) {
        Kel_Channel* child = GetChildFromLinkGuid(GUID_FloatChannel, i);
        // Operands are read in full before any state is touched, so a missing one leaves the
        // integral and the last value where they were.
        if (child == nullptr) return m_FloatValue;
        operands[i] = static_cast<Tev_FloatChannel*>(child)->GetFloat();
    }
    SaturatingSum sum(m_Bias);
    bool undefined = false;
    for (int32_t i = 0; i < m_TermCount; ++i) {
        // Once a NaN has been met the flag stays set and nothing more is added to the sum. The
        // loops and blocks below still run, because the integral and derivative advance on their
        // own operands even when a term is NaN.
        undefined = undefined || std::isnan(operands[i]);
        if (!undefined) sum.AddProduct(m_Gains[i], TermOperand(operands[i]));
    }
    const double step = m_Service != nullptr ? m_Service->StepSize() : 0.0;
    // Dynamics operands follow the terms. With 2 terms and both dynamics, operand 2 feeds the
    // integral and operand 3 the derivative; with the derivative alone, operand 2 feeds the
    // derivative.
    int32_t next = m_TermCount;
    if ((m_Dynamics.flags & kHasIntegral) != 0) {
        const float e = operands[next++];
        // Without a positive step no time has passed for the integral, so it keeps its value and
        // still joins the sum below.
        if (!std::isnan(e) && step > 0.0) {
            SaturatingSum integral(m_Dynamics.integral);
            integral.AddProduct(m_Dynamics.integralGain, TermOperand(e) * step);
            // With a gain of 0.5, an operand of 4 and a step of 0.01, the integral grows by 0.02.
            // It is held to the double range before the clamp, because an open range would let an
            // infinity through and IsValidDynamics refuses a saved integral that is not finite.
            m_Dynamics.integral =
                Clamp(HoldInRange(integral.Value()), m_Dynamics.integralMinimum, m_Dynamics.integralMaximum);
        }
        undefined = undefined || std::isnan(e);
        // The factor is 1.0 because the gain went in when the integral was accumulated.
        if (!undefined) sum.AddProduct(1.0, m_Dynamics.integral);
    }
    if ((m_Dynamics.flags & kHasDerivative) != 0) {
        const float e = operands[next++];
        double rate = 0.0;
        // With a last value of 1, an operand of 3 and a step of 0.01, the rate is (1.5 - 0.5) *
        // 200 = 200. Until kHasLast is set the rate stays 0, which avoids a jump measured from the
        // placeholder 0 in last.
        if (!std::isnan(e) && step > 0.0) {
            const double now = TermOperand(e);
            // Halves first, so that the difference of two finite values stays finite.
            if ((m_Dynamics.flags & kHasLast) != 0) rate = HoldInRange((now / 2 - m_Dynamics.last / 2) * (2 / step));
            // Stored after the rate has used the old value. An infinite operand is remembered as
            // DBL_MAX of its sign, which keeps last finite, as loading requires.
            m_Dynamics.last = now;
            m_Dynamics.flags |= kHasLast;
        }
        undefined = undefined || std::isnan(e);
        if (!undefined) sum.AddProduct(m_Dynamics.derivativeGain, rate);
    }
    // NaN is never compared: an ordered comparison with it would raise the
    // invalid-operation exception.
    if (undefined) {
        // The NaN is stored as well, so later calls in the same render count return it too.
        m_FloatValue = std::numeric_limits<float>::quiet_NaN();
        return m_FloatValue;
    }
    // The sum may be infinite here. A finite limit brings it back, for example to 1 with a maximum
    // of 1; with that side open it goes on to ToFloat as it is.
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
    // The dynamics operands sit after the terms, so a new count shifts them: going from 2 to 3
    // terms moves the integral from operand 2 to operand 3, and the child links have to match.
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

bool ControlFloatChannel::SetIntegral(double gain, double minimum, double maximum) {
    if (!std::isfinite(gain) || !IsValidRange(minimum, maximum)) return false;
    // Settings are checked before the flag is set, so a refused call leaves an existing integral
    // running. An accepted call restarts the accumulation, even if just the gain differs.
    m_Dynamics.flags |= kHasIntegral;
    m_Dynamics.integralGain = gain;
    m_Dynamics.integralMinimum = minimum;
    m_Dynamics.integralMaximum = maximum;
    // Starting from 0 could fall outside the range: with [2, 5] the integral begins at 2. GetFloat
    // and the load check both count on it being inside.
    m_Dynamics.integral = Clamp(0.0, minimum, maximum);
    return true;
}

bool ControlFloatChannel::SetDerivative(double gain) {
    if (!std::isfinite(gain)) return false;
    // Dropping kHasLast makes the next evaluation with a positive step record its operand and give
    // a rate of 0, so a change of gain does not use the earlier value.
    m_Dynamics.flags = (m_Dynamics.flags | kHasDerivative) & ~kHasLast;
    m_Dynamics.derivativeGain = gain;
    m_Dynamics.last = 0.0;
    return true;
}

void ControlFloatChannel::ClearDynamics() {
    // Also zeroes the flags and both reserved fields, which must be 0 for a saved block to load
    // again.
    std::memset(&m_Dynamics, 0, sizeof m_Dynamics);
    m_Dynamics.integralMinimum = -kOpen;
    m_Dynamics.integralMaximum = kOpen;
}

bool ControlFloatChannel::HasIntegral() const { return (m_Dynamics.flags & kHasIntegral) != 0; }
bool ControlFloatChannel::HasDerivative() const { return (m_Dynamics.flags & kHasDerivative) != 0; }
// GetFloat reads exactly this many float children, in the order terms, integral, derivative.
// Adding an integral therefore moves the derivative's operand up by one.
int32_t ControlFloatChannel::OperandCount() const {
    return m_TermCount + (HasIntegral() ? 1 : 0) + (HasDerivative() ? 1 : 0);
}
double ControlFloatChannel::IntegralTerm() const { return m_Dynamics.integral; }

// ---- Body sensor -------------------------------------------------------------------

namespace {

// kCount marks the end of the enum and is not a quantity itself.
bool IsQuantity(SensorQuantity q) { return q >= SensorQuantity::kPositionX && q < SensorQuantity::kCount; }

// z-y-x angles of a unit quaternion (w, x, y, z).
double EulerAngle(const dReal* q, SensorQuantity which) {
    // ODE keeps the scalar part first. For a quarter turn about z, w and z are both about 0.7071,
    // so yaw is atan2(1, 0), or pi/2, while roll and pitch are 0.
    const double w = q[0], x = q[1], y = q[2], z = q[3];
    switch (which) {
        case SensorQuantity::kRoll:
            return std::atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y));
        // Rounding can push the sine slightly past 1 when the pitch is near a right angle, and
        // asin is undefined there, hence the limits.
        case SensorQuantity::kPitch:
            // fmin and fmax raise nothing on NaN, as asin does not.
            return std::asin(std::fmax(-1.0, std::fmin(1.0, 2 * (w * y - z * x))));
        default:
            return std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z));
    }
}

double ReadBody(dBodyID body, SensorQuantity q) {
    const int n = static_cast<int>(q);
    // Angles leave first, because the arithmetic below covers just the five groups of three before
    // kRoll. It depends on the order of the enum: kBodyVelocityY is 7, so axis 7 % 3 = 1 and group
    // 7 / 3 = 2, the linear velocity in body axes.
    if (q >= SensorQuantity::kRoll) return EulerAngle(dBodyGetQuaternion(body), q);
    const int axis = n % 3;
    const int group = n / 3;  // position, velocity, body velocity, spin, body spin
    if (group == 0) return dBodyGetPosition(body)[axis];
    const dReal* v = group <= 2 ? dBodyGetLinearVel(body) : dBodyGetAngularVel(body);
    // ODE reports both velocities in the world frame, so groups 1 and 3 need no conversion; groups
    // 2 and 4 are rotated into the body's axes below.
    if (group == 1 || group == 3) return v[axis];
    dVector3 local;
    dBodyVectorFromWorld(body, v[0], v[1], v[2], local);
    return local[axis];
}

}  // namespace

BodySensorChannel::BodySensorChannel() : m_Quantity(SensorQuantity::kPositionX) { SetChannelName("Body Sensor"); }
BodySensorChannel::BodySensorChannel(const BodySensorChannel& other) = default;
BodySensorChannel& BodySensorChannel::operator=(const BodySensorChannel& other) = default;
BodySensorChannel::~BodySensorChannel() = default;

bool BodySensorChannel::SaveChannel(KelFileSaver& saver) {
    if (!Tev_FloatChannel::SaveChannel(saver)) return false;
    // The second integer fills the reserved bytes, which LoadChannel insists are zero.
    const int32_t block[2] = {static_cast<int32_t>(m_Quantity), 0};
    saver.SaveTag(s_SensorTag);
    saver.SaveBlockSize(sizeof block);
    saver.SaveDataToFile(block, sizeof block);
    return true;
}

bool BodySensorChannel::LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) {
    if (!Tev_FloatChannel::LoadChannel(loader, group)) return false;
    if (!loader.GetInfoIfTag(s_SensorTag)) return true;
    int32_t block[2];
    if (corvane::TagDataSize(loader) != sizeof block) return false;
    loader.CopyTagDataToPointer(block);
    // The enum has int32_t as its fixed underlying type, so casting any stored integer is well
    // defined and the range can be tested afterwards. The member changes after both tests pass.
    if (block[1] != 0 || !IsQuantity(static_cast<SensorQuantity>(block[0]))) return false;
    m_Quantity = static_cast<SensorQuantity>(block[0]);
    return true;
}

float BodySensorChannel::GetFloat() {
    if (!CheckRenderCount()) return m_FloatValue;
    Kel_Channel* child = GetChildFromLinkGuid(GUID_OdeBody, 0);
    if (child == nullptr) return m_FloatValue;
    const dBodyID body = static_cast<OdeBodyChannel*>(child)->GetBody();
    // The operand can exist while its body does not, and the ODE getters need a real body, so the
    // last reading is kept.
    if (body == nullptr) return m_FloatValue;
    m_FloatValue = ToFloat(ReadBody(body, m_Quantity));
    return m_FloatValue;
}

bool BodySensorChannel::SetQuantity(SensorQuantity quantity) {
    if (!IsQuantity(quantity)) return false;
    m_Quantity = quantity;
    return true;
}

SensorQuantity BodySensorChannel::Quantity() const { return m_Quantity; }

const char* BodySensorChannel::QuantityName(SensorQuantity quantity) {
    // Indexed by the enum's value, so the names must follow its order. The assertion below catches
    // a differing number of names but not two that are swapped.
    static const char* const kNames[] = {"position.x",
                                         "position.y",
                                         "position.z",
                                         "velocity.x",
                                         "velocity.y",
                                         "velocity.z",
                                         "body_velocity.x",
                                         "body_velocity.y",
                                         "body_velocity.z",
                                         "angular_velocity.x",
                                         "angular_velocity.y",
                                         "angular_velocity.z",
                                         "body_angular_velocity.x",
                                         "body_angular_velocity.y",
                                         "body_angular_velocity.z",
                                         "roll",
                                         "pitch",
                                         "yaw"};
    static_assert(sizeof kNames / sizeof kNames[0] == static_cast<size_t>(SensorQuantity::kCount), "a name each");
    return IsQuantity(quantity) ? kNames[static_cast<int>(quantity)] : nullptr;
}

// ---- Registration ------------------------------------------------------------------

void RegisterControls(corvane::Host& host) {
    // The second GUID has to agree with the class's real base, because readers such as GetVector
    // find children by that GUID and cast them without a check. The factories use the nothrow form
    // of new, so a failed allocation gives the host a null pointer instead of an exception.
    host.RegisterFactory(GUID_ControlVector, GUID_VectorChannel, "Control Vector",
                         []() -> Kel_Channel* { return new (std::nothrow) ControlVectorChannel; });
    host.RegisterFactory(GUID_ControlFloat, GUID_FloatChannel, "Control Float",
                         []() -> Kel_Channel* { return new (std::nothrow) ControlFloatChannel; });
    host.RegisterFactory(GUID_BodySensor, GUID_FloatChannel, "Body Sensor",
                         []() -> Kel_Channel* { return new (std::nothrow) BodySensorChannel; });
}

}  // namespace companions
