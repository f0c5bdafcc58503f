// Control channels among the companion stand-ins: a vector put together
// from numbers and float operands, and a float that is a clamped weighted
// sum of float operands. With info value channels as their operands they
// close a loop from the simulation back to the forces of command channels.
#ifndef CONTROL_CHANNELS_H
#define CONTROL_CHANNELS_H

#include <cstddef>
#include <cstdint>

#include "corvane.h"
#include "float_channel.h"
#include "ode_companions.h"

#if defined(BUILDING_ODE_CONTROLS)
#define ODE_CONTROLS_API PLUGIN_EXPORT
#else
#define ODE_CONTROLS_API PLUGIN_IMPORT
#endif

namespace corvane {
class Host;
}

namespace companions {
class WorldService;
}

namespace companions {

// Type GUIDs. A control vector is a vector channel (base type
// GUID_VectorChannel), a control float a float channel (base type
// GUID_FloatChannel), so command channels take them as their vector and
// float operands.
constexpr GUID GUID_ControlVector = {0xE175E068, 0xD1E9, 0x4FCD, {0x8C, 0x12, 0xD7, 0x95, 0xA8, 0xAF, 0xEC, 0x87}};
constexpr GUID GUID_ControlFloat = {0x45C53FAE, 0xE3AF, 0x4EAD, {0xA9, 0x56, 0xD1, 0xA8, 0xAD, 0x32, 0x21, 0xBD}};
// A body sensor is a float channel too (base type GUID_FloatChannel).
constexpr GUID GUID_BodySensor = {0x9B3F6C1E, 0x52A4, 0x4D7B, {0x8E, 0x61, 0x3C, 0x0F, 0xA2, 0x94, 0x7D, 0x15}};

// Float operands a control channel reads at most: the terms of a control
// float, and the operand indices a control vector's components may name.
constexpr int32_t kMaxControlTerms = 16;

// Where one component of a control vector comes from. Saved as it stands,
// three of them in x, y, z order, in block "CTLV" (24 bytes, little-endian).
struct ControlComponent {
    // -1: the number; 0 to kMaxControlTerms - 1: the float operand of that
    // index (among the children of type GUID_FloatChannel, in link order).
    int32_t operand;
    float number;  // finite; used when operand is -1
};
static_assert(sizeof(ControlComponent) == 8, "ControlComponent is saved byte for byte");
static_assert(offsetof(ControlComponent, operand) == 0 && offsetof(ControlComponent, number) == 4,
              "ControlComponent layout, as saved");

// A vector channel whose x, y and z each are a number or the value of a
// float operand. It evaluates when asked (GetVector), once per render
// count, and so reads its float operands in the frame that asks: a command
// channel that reads it in frame n sees the info values of frame n. Asked
// again within the count, or when a component's operand is missing, it
// answers the vector it last computed ((0, 0, 0) at first). The values are
// passed on as they come, NaN and infinities included. At first every
// component is the number 0. Evaluation allocates nothing.
class ODE_CONTROLS_API ControlVectorChannel : public VectorChannel {
public:
    // Named "Control Vector".
    ControlVectorChannel();
    ControlVectorChannel(const ControlVectorChannel& other);
    ControlVectorChannel& operator=(const ControlVectorChannel& other);
    ~ControlVectorChannel() override;

    // The host's channel data, then block "CTLV" (the three components).
    bool SaveChannel(KelFileSaver& saver) override;
    // Takes a "CTLV" block of exactly 24 bytes whose components are valid
    // (as the setters below accept them); false otherwise. A file without
    // the block leaves the components as they are.
    bool LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) override;
    Vector GetVector() override;

    // Component `axis` (0 x, 1 y, 2 z) becomes the finite `number`. False,
    // and nothing changed, for another axis or a number that is not finite.
    bool SetNumber(int axis, float number);
    // Component `axis` becomes float operand `operand`, in [0,
    // kMaxControlTerms). False, and nothing changed, otherwise.
    bool SetOperand(int axis, int32_t operand);
    // The component of axis 0, 1 or 2.
    ControlComponent Component(int axis) const;

private:
    ControlComponent m_Components[3];
    Vector m_Vector;  // the last vector computed
};

// A float channel whose value is bias + sum of gain_i * operand_i over its
// terms, i from 0, operand_i being the value of float operand i (among the
// children of type GUID_FloatChannel, in link order), worked out in double
// precision, then clamped to [Minimum(), Maximum()] and rounded to float
// (an infinity beyond the float range). The sum saturates (SaturatingSum):
// terms beyond the double range that cancel leave the others exact, and a
// sum beyond it is an infinity of its sign, clamped like any value. An
// infinite operand counts as +-DBL_MAX (a zero gain takes nothing from it;
// infinities of both signs leave the gains to decide); a NaN operand makes
// the value NaN, past the clamp. Raises no overflow or invalid-operation
// exception. Like the info value channel it evaluates when asked
// (GetFloat), once per render count; asked again within the count, or when
// the operand of a term is missing, it answers its last value. The float
// channel's default value and default setting
// play no part. At first it has no terms, a bias of 0 and no range.
// Evaluation allocates nothing.
//
// It may also have an integral and a derivative (ControlDynamics), each
// over one more float operand: the integral's is the operand after the
// terms', the derivative's the one after that. Each is advanced once per
// render count in which the channel is evaluated, by the world's step at
// that moment (the service's StepSize(); without a service they stay as
// they are): the integral adds gain * operand * step and is clamped to its
// own range (so it cannot wind up), the derivative is gain * (operand -
// its last value) / step, 0 the first time. Both join the sum. A NaN
// operand leaves its integral or last value as it was (and makes the value
// NaN); an infinite one counts as +-DBL_MAX; an integral or a rate beyond
// the double range is held at +-DBL_MAX.
class ODE_CONTROLS_API ControlFloatChannel : public Tev_FloatChannel {
public:
    // Named "Control Float".
    ControlFloatChannel();
    ControlFloatChannel(const ControlFloatChannel& other);
    ControlFloatChannel& operator=(const ControlFloatChannel& other);
    ~ControlFloatChannel() override;

    // The host's channel data (block "KCHN"), then block "CTLF" (no "FLTV":
    // the float channel base of the declared interface saves nothing of its
    // own, and the value is worked out in every frame, not kept): the
    // term count (32-bit), 4 zero bytes, the bias, minimum and maximum, then
    // one gain per term, all doubles: 32 + 8 * count bytes, little-endian.
    bool SaveChannel(KelFileSaver& saver) override;
    // Takes a "CTLF" block of 32 + 8 * count bytes, count in [0,
    // kMaxControlTerms], whose values the setters below would accept; false
    // for any other. A file without the block leaves the settings as they
    // are.
    //
    // With an integral or a derivative, block "CTLD" follows "CTLF"
    // (ControlDynamicsBlock): their settings, the accumulated integral and
    // the derivative's last operand value. A file without "CTLD" (every file
    // written before there were such terms) loads with neither. Refused:
    // a "CTLD" block of another size, unknown flags, settings the setters
    // would not take, or a state that is not finite.
    bool LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) override;
    float GetFloat() override;

    // A finite bias. False, and nothing changed, otherwise.
    bool SetBias(double bias);
    // `count` terms, in [0, kMaxControlTerms], with finite gains. False, and
    // nothing changed, otherwise.
    bool SetGains(const double* gains, int32_t count);
    // The range the sum is clamped to: minimum <= maximum, neither NaN; an
    // infinite end leaves that side open. False, and nothing changed,
    // otherwise.
    bool SetRange(double minimum, double maximum);

    double Bias() const;
    int32_t TermCount() const;
    // The gain of term `term`; 0 for a term the channel does not have.
    double Gain(int32_t term) const;
    double Minimum() const;  // -inf when open
    double Maximum() const;  // +inf when open

    // An integral of finite gain, clamped to [minimum, maximum] (minimum <=
    // maximum, neither NaN, an infinite end open), starting from 0 (or the
    // nearest end of its range). False, and nothing changed, otherwise.
    bool SetIntegral(double gain, double minimum, double maximum);
    // A derivative of finite gain. False, and nothing changed, otherwise.
    bool SetDerivative(double gain);
    // Drops the integral and the derivative with their state.
    void ClearDynamics();
    bool HasIntegral() const;
    bool HasDerivative() const;
    // The float operands the channel reads: its terms, then the integral's
    // and the derivative's operands.
    int32_t OperandCount() const;
    // The accumulated integral term (gain included).
    double IntegralTerm() const;

    // The "CTLD" block as it lies in the file: 64 bytes, little-endian.
    struct ControlDynamicsBlock {
        uint32_t flags;    // kHasIntegral | kHasDerivative | kHasLast; no other bit
        int32_t reserved;  // zero
        double integralGain;
        double integralMinimum;
        double integralMaximum;
        double derivativeGain;
        double integral;   // the accumulated integral term, within its range
        double last;       // the derivative operand's last value; 0 without kHasLast
        double reserved2;  // zero
    };
    static constexpr uint32_t kHasIntegral = 1, kHasDerivative = 2, kHasLast = 4;

private:
    int32_t m_TermCount;
    double m_Bias;
    double m_Minimum;
    double m_Maximum;
    double m_Gains[kMaxControlTerms];
    ControlDynamicsBlock m_Dynamics;
    WorldService* m_Service;
};
static_assert(sizeof(ControlFloatChannel::ControlDynamicsBlock) == 64, "CTLD block layout");

// How a body sensor reads its body. Velocities and angular velocities are
// given in the world frame or in the body's own axes; roll, pitch and yaw
// are z-y-x angles (rad): the orientation is a yaw about world z, then a
// pitch about the new y, then a roll about the newest x. Pitch lies in
// [-pi/2, pi/2], roll and yaw in [-pi, pi].
enum class SensorQuantity : int32_t {
    kPositionX = 0,
    kPositionY,
    kPositionZ,  // m, world
    kVelocityX,
    kVelocityY,
    kVelocityZ,  // m/s, world
    kBodyVelocityX,
    kBodyVelocityY,
    kBodyVelocityZ,  // m/s, body axes
    kAngularVelocityX,
    kAngularVelocityY,
    kAngularVelocityZ,  // rad/s, world
    kBodyAngularVelocityX,
    kBodyAngularVelocityY,
    kBodyAngularVelocityZ,  // rad/s, body axes
    kRoll,
    kPitch,
    kYaw,  // rad
    kCount
};

// A float channel reading one quantity of a body: its one operand, the
// first child of type GUID_OdeBody. Evaluates when asked (GetFloat), once
// per render count, from the body as it stands; asked again within the
// count, without the operand or while the operand has no body, it answers
// its last value (0 at first). Reads position x at first. Evaluation
// allocates nothing.
class ODE_CONTROLS_API BodySensorChannel : public Tev_FloatChannel {
public:
    // Named "Body Sensor".
    BodySensorChannel();
    BodySensorChannel(const BodySensorChannel& other);
    BodySensorChannel& operator=(const BodySensorChannel& other);
    ~BodySensorChannel() override;

    // The host's channel data, then block "SENS": the quantity (32-bit),
    // then 4 zero bytes; 8 bytes, little-endian.
    bool SaveChannel(KelFileSaver& saver) override;
    // Takes a "SENS" block of exactly 8 bytes naming a quantity, with zero
    // reserved bytes; false for any other. A file without the block leaves
    // the quantity as it is.
    bool LoadChannel(KelFileLoader& loader, Kel_ChannelGroup* group) override;
    float GetFloat() override;

    // False, and nothing changed, for a value outside the enum.
    bool SetQuantity(SensorQuantity quantity);
    SensorQuantity Quantity() const;
    // "position.x", ..., "roll", "pitch", "yaw"; null outside the enum.
    static const char* QuantityName(SensorQuantity quantity);

private:
    SensorQuantity m_Quantity;
};

// Registers factories for "Control Vector" (GUID_ControlVector, base type
// GUID_VectorChannel), "Control Float" (GUID_ControlFloat, base type
// GUID_FloatChannel) and "Body Sensor" (GUID_BodySensor, base type
// GUID_FloatChannel). Call beside RegisterCompanions, before loading a
// channel file that holds them. This library needs the float channel
// library, which RegisterCompanions' library does not.
ODE_CONTROLS_API void RegisterControls(corvane::Host& host);

}  // namespace companions

#endif
