// The operand check and the starting-overlap warnings of a loaded scene.
#include "load_checks.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "control_channels.h"
#include "corvane_host.h"
#include "operations.h"
#include "text_escape.h"

namespace chost {

// Warns through a callback about channels whose children do not fit the operands they look up, and
// about bodies that start overlapping. Children are sorted by the first link type they match and
// counted per kind against an OperandUse. That check runs in two stages: UseOf and
// HasOperandFaults decide without building text, then CheckedChannel and FindOperandFaults work
// out the same answer again in words, so a rule changed in one stage must change in the other.
// Overlaps are split into ground and body pairs, with at most one warning for each group.
OperandKind KindOf(const ChannelType& t) {
    auto is = [&](const GUID& g) { return corvane::LinkMatches(t, g); };
    if (is(GUID_OdeObject)) return OperandKind::Object;
    if (is(GUID_OdeBody)) return OperandKind::Body;
    if (is(GUID_VectorChannel)) return OperandKind::Vector;
    if (is(GUID_FloatChannel)) return OperandKind::Float;
    return OperandKind::Other;
}

namespace {

using Kind = OperandKind;

const char* KindName(Kind k) {
    switch (k) {
        case Kind::Object:
            return "object";
        case Kind::Body:
            return "body";
        case Kind::Vector:
            return "vector";
        case Kind::Float:
            return "float";
        case Kind::Other:
            break;
    }
    return "channel";
}

// What a channel is, the operands it needs and looks up, and what it does
// without them; `is` stays empty for a channel the check leaves alone.
struct Checked {
    std::string is;
    OperandUse use;
    const char* without = ", so it keeps its first value";
    std::string refusal;  // set for an operation outside the table
};

// `command` chooses the static_cast, which checks nothing at run time, so it must agree with the
// channel's real type; CheckedChannel derives it from the type GUID.
Checked CheckedCommandOrInfo(Kel_Channel* c, bool command) {
    Checked out;
    const int32_t number = command ? static_cast<Tev_ODE_Action*>(c)->GetODEAction()
                                   : static_cast<Tev_ODE_InfoValue*>(c)->GetOperationType();
    const char* operation = command ? CommandName(number) : OperationName(number);
    // A null name is the test for a number outside the table. Returning here leaves `is` and `use`
    // unset, so the caller has to look at `refusal` first.
    if (!operation) {
        out.refusal = std::string(command ? "command " : "operation ") + std::to_string(number) + " is outside 0.." +
                      std::to_string((command ? kCommandCount : kOperationCount) - 1) +
                      (command ? "; the channel does nothing" : "; the channel keeps its first value");
        return out;
    }
    out.is = (command ? "command " : "operation ") + std::to_string(number) + ", " + operation;
    out.use = command ? CommandOperands(number) : OperationOperands(number);
    if (command) out.without = ", so it does nothing";
    return out;
}

Checked CheckedChannel(Kel_Channel* c, const GUID& type) {
    const bool command = GuidEqual(type, GUID_OdeCommand);
    if (command || GuidEqual(type, GUID_OdeInfoValue)) return CheckedCommandOrInfo(c, command);
    Checked out;
    if (GuidEqual(type, companions::GUID_ControlFloat)) {
        const auto* control = static_cast<companions::ControlFloatChannel*>(c);
        const int32_t terms = control->TermCount();
        out.use.floats = control->OperandCount();
        out.is = "control float, " + std::to_string(terms) + (terms == 1 ? " term" : " terms") +
                 (control->HasIntegral() ? ", an integral" : "") + (control->HasDerivative() ? ", a derivative" : "");
    } else if (GuidEqual(type, companions::GUID_BodySensor)) {
        out.use.bodies = 1;
        out.is = std::string("sensor, ") + companions::BodySensorChannel::QuantityName(
                                               static_cast<companions::BodySensorChannel*>(c)->Quantity());
    } else if (GuidEqual(type, companions::GUID_ControlVector)) {
        // Operands are numbered from 0, so the highest one used plus one is the count of floats
        // needed: components reading operands 2, 0 and 0 need 3 floats. An operand of -1 adds 0
        // and so never raises the count.
        for (int axis = 0; axis < 3; ++axis) {
            const int32_t operand = static_cast<companions::ControlVectorChannel*>(c)->Component(axis).operand;
            out.use.floats = std::max(out.use.floats, operand + 1);
        }
        out.is = "control vector";
    }
    return out;
}

// What the check needs of a channel, before any text: whether it looks at
// the channel, whether the channel's number is outside its table, and the
// operands it needs. CheckedChannel tells the same with the text.
struct Use {
    bool checked = false;
    bool outside = false;
    OperandUse use;
};

// Must pick the same types and work out the same operand counts as CheckedChannel. A type handled
// only there would never be warned about, since WarnAboutOperands skips whatever comes back
// unchecked.
Use UseOf(Kel_Channel* c, const GUID& type) {
    Use out;
    const bool command = GuidEqual(type, GUID_OdeCommand);
    if (command || GuidEqual(type, GUID_OdeInfoValue)) {
        const int32_t number = command ? static_cast<Tev_ODE_Action*>(c)->GetODEAction()
                                       : static_cast<Tev_ODE_InfoValue*>(c)->GetOperationType();
        out.checked = true;
        out.outside = (command ? CommandName(number) : OperationName(number)) == nullptr;
        // For a number outside the table `use` keeps its defaults and means nothing; the caller
        // tests `outside` before it counts operands.
        if (!out.outside) out.use = command ? CommandOperands(number) : OperationOperands(number);
        return out;
    }
    if (GuidEqual(type, companions::GUID_ControlFloat)) {
        out.use.floats = static_cast<companions::ControlFloatChannel*>(c)->OperandCount();
    } else if (GuidEqual(type, companions::GUID_BodySensor)) {
        out.use.bodies = 1;
    } else if (GuidEqual(type, companions::GUID_ControlVector)) {
        for (int axis = 0; axis < 3; ++axis) {
            const int32_t operand = static_cast<companions::ControlVectorChannel*>(c)->Component(axis).operand;
            out.use.floats = std::max(out.use.floats, operand + 1);
        }
    } else {
        return out;
    }
    out.checked = true;
    return out;
}

// Whether a channel lacks an operand or has one it never looks up:
// FindOperandFaults without the text.
bool HasOperandFaults(const corvane::Host& host, Kel_Channel* c, const OperandUse& use) {
    // Both arrays are indexed by int(KindOf(...)), so their order has to follow the values of
    // OperandKind. The last 0 stands for Other: no such child is looked up, so a single one
    // already counts as unused.
    const int wanted[] = {use.objects, use.bodies, use.vectors, use.floats, 0};
    // Optional floats raise only this limit, not `wanted`. With 1 needed and 1 optional float, one
    // child is enough, two are accepted, and a third is unused.
    const int lookedUp[] = {use.objects, use.bodies, use.vectors, use.floats + use.optionalFloats, 0};
    int count[5] = {};
    bool unused = false;
    host.ForEachChild(c, [&](Kel_Channel*, const ChannelType& type) {
        const int k = int(KindOf(type));
        // The count before the increment is the child's index within its kind, so kinds may be
        // mixed in any order. `|=` evaluates its right side every time, which keeps the counting
        // going after a first unused child.
        unused |= count[k]++ >= lookedUp[k];
    });
    if (unused) return true;
    for (int k = 0; k < 4; ++k) {
        if (count[k] < wanted[k]) return true;
    }
    return false;
}

// The operands a channel lacks, and the first few it never looks up by
// name (the rest counted).
struct OperandFaults {
    std::string missing, unused;
};

// Repeats the counting of HasOperandFaults with the same two limits, but walks the children in
// order to name them. The strings stay empty where there is no fault.
OperandFaults FindOperandFaults(const corvane::Host& host, Kel_Channel* c, const OperandUse& use) {
    const int wanted[] = {use.objects, use.bodies, use.vectors, use.floats, 0};
    const int lookedUp[] = {use.objects, use.bodies, use.vectors, use.floats + use.optionalFloats, 0};
    int count[5] = {};
    constexpr size_t kNamed = 4;
    OperandFaults out;
    size_t unusedCount = 0;
    for (Kel_Channel* child : host.Children(c)) {
        const Kind k = KindOf(host.TypeOf(child));
        const int index = count[int(k)]++;
        // The `||` stops early for a child that is looked up, so unusedCount grows only for unused
        // ones. With 6 unused children the first 4 are named and the rest become "and 2 more".
        if (index < lookedUp[int(k)] || ++unusedCount > kNamed) continue;
        out.unused += (out.unused.empty() ? "" : ", ") + Quoted(corvane::ChannelName(*child)) + " (" + KindName(k) +
                      (k == Kind::Other ? "" : " operand " + std::to_string(index)) + ")";
    }
    if (unusedCount > kNamed) out.unused += " and " + std::to_string(unusedCount - kNamed) + " more";
    for (Kind k : {Kind::Object, Kind::Body, Kind::Vector, Kind::Float}) {
        // Children fill a kind's operands from 0 up, so the missing ones start at the count found:
        // 1 float where 3 are wanted gives "float operand 1, float operand 2".
        for (int i = count[int(k)]; i < wanted[int(k)]; ++i) {
            out.missing +=
                (out.missing.empty() ? "" : ", ") + std::string(KindName(k)) + " operand " + std::to_string(i);
        }
    }
    return out;
}

// How a scene gives a channel what it lacks: its operands of each kind are
// looked up in the order they are listed, whatever the other kinds' places.
std::string FixHint(const OperandUse& use) {
    std::vector<std::string> kinds;
    const auto add = [&kinds](int count, const char* one, const char* many) {
        if (count > 0) kinds.push_back(count == 1 ? std::string("1 ") + one : std::to_string(count) + " " + many);
    };
    add(use.objects, "object", "objects");
    add(use.bodies, "body", "bodies");
    add(use.vectors, "vector", "vectors");
    add(use.floats, "float", "floats");
    std::string list;
    // The first kind gets no separator, the last " and ", those between a comma: "1 object, 2
    // vectors and 1 float". Testing for the first one before the last keeps a lone kind free of "
    // and ".
    for (size_t i = 0; i < kinds.size(); ++i) list += (i == 0 ? "" : i + 1 == kinds.size() ? " and " : ", ") + kinds[i];
    return "to fix it, list " + list + " among its \"operands\", each kind in the order it takes them";
}

using Overlaps = std::vector<companions::StartingOverlap>;

// Gives 0 for an empty list; both callers return before this when they have no recorded overlap.
double Deepest(const Overlaps& list) {
    double d = 0.0;
    for (const companions::StartingOverlap& o : list) d = std::max(d, o.depth);
    return d;
}

std::string DepthText(double depth) {
    char text[64];
    snprintf(text, sizeof text, "%g m", depth);
    return text;
}

}  // namespace

// The text is made only for a channel that is warned about: most are not.
void WarnAboutOperands(const corvane::Host& host, const std::string& path, const Warn& warn) {
    // Channels() and TypeAt() are read with the same index, so the type belongs to the channel at
    // hand.
    for (size_t i = 0; i < host.Channels().size(); ++i) {
        Kel_Channel* c = host.Channels()[i];
        const GUID type = host.TypeAt(i).typeGuid;
        const Use use = UseOf(c, type);
        // An outside number has to pass without an operand check, as its operand counts were not
        // filled in.
        if (!use.checked || (!use.outside && !HasOperandFaults(host, c, use.use))) continue;
        const Checked checked = CheckedChannel(c, type);
        const std::string who = path + ": channel " + Quoted(corvane::ChannelName(*c));
        if (!checked.refusal.empty()) {
            warn(who + ": " + checked.refusal);
            continue;
        }
        if (checked.is.empty()) continue;
        const OperandFaults faults = FindOperandFaults(host, c, checked.use);
        if (faults.missing.empty() && faults.unused.empty()) continue;
        std::string what = who + " (" + checked.is + ")";
        if (!faults.missing.empty())
            what += " lacks " + faults.missing + checked.without + " (" + FixHint(checked.use) + ")";
        // The semicolon only joins the two halves: "lacks ...; never looks up ..." when both
        // faults exist, plain "never looks up ..." when nothing is missing.
        if (!faults.unused.empty())
            what += std::string(faults.missing.empty() ? "" : ";") + " never looks up " + faults.unused;
        warn(what);
    }
}

namespace {

// How fast the push-out goes, and how to avoid it.
std::string PushOut(const char* them, double speed, const char* start) {
    char text[256];
    snprintf(text, sizeof text,
             "; the first steps push %s at up to %g m/s (world.max_correcting_speed); to avoid it, start %s, or "
             "lower world.max_correcting_speed for a slower push",
             them, speed, start);
    return text;
}

// `total` is the report's count while `ground` holds only the overlaps recorded, so the depth
// given is the deepest among the recorded ones.
void WarnAboutGround(const Overlaps& ground, size_t total, const std::function<std::string(int32_t)>& name,
                     double speed, const std::string& path, const Warn& warn) {
    constexpr size_t kNamed = 3;
    if (total == 0) return;
    if (ground.empty()) {  // none among those recorded
        warn(path + ": " + std::to_string(total) + " bodies start inside the ground" +
             PushOut("them out", speed, "them above it"));
        return;
    }
    std::string who;
    for (size_t i = 0; i < ground.size() && i < kNamed; ++i) who += (i ? ", " : "") + name(ground[i].first);
    if (total > kNamed) who += " and " + std::to_string(total - kNamed) + " more";
    const std::string depth = DepthText(Deepest(ground));
    warn(path + ": " +
         (total == 1 ? "body " + who + " starts " + depth + " inside the ground"
                     : "bodies " + who + " start inside the ground (up to " + depth + ")") +
         PushOut(total == 1 ? "it out" : "them out", speed, total == 1 ? "it above the ground" : "them above it"));
}

void WarnAboutPairs(const Overlaps& pairs, size_t total, const std::function<std::string(int32_t)>& name, double speed,
                    const std::string& path, const Warn& warn) {
    // The message names pairs[0], so it needs at least one recorded pair whatever the total says.
    if (total == 0 || pairs.empty()) return;
    // The depth is the largest of all recorded pairs and need not belong to the pair named: depths
    // of 0.01 and 0.2 name the first pair and say "up to 0.2 m".
    const std::string depth = DepthText(Deepest(pairs));
    const std::string first = name(pairs[0].first) + " and " + name(pairs[0].second);
    warn(path + ": " +
         (total == 1 ? "bodies " + first + " start " + depth + " inside each other"
                     : std::to_string(total) + " pairs of bodies start inside each other (" + first +
                           " the first, up to " + depth + ")") +
         PushOut("them apart", speed, "them apart"));
}

}  // namespace

void WarnAboutOverlaps(const companions::OverlapReport& report, const std::map<int32_t, std::string>& names,
                       double correctingSpeed, const std::string& path, const Warn& warn) {
    if (report.total == 0) return;
    // A handle without an entry in `names` is shown as an empty quoted name, so the warning still
    // goes out.
    auto name = [&names](int32_t handle) {
        const auto found = names.find(handle);
        return Quoted(found == names.end() ? "" : found->second.c_str());
    };
    Overlaps ground, pairs;
    // A second handle of 0 marks the ground. Both branches are lvalues of one type, so the
    // conditional yields the vector itself and push_back fills the real one, not a copy.
    for (const companions::StartingOverlap& o : report.overlaps) (o.second == 0 ? ground : pairs).push_back(o);
    WarnAboutGround(ground, report.withGround, name, correctingSpeed, path, warn);
    // Pair totals come from the report's counters, not from the size of `pairs`: a total of 10
    // with 4 on the ground leaves 6 pairs, however many were recorded.
    WarnAboutPairs(pairs, report.total - report.withGround, name, correctingSpeed, path, warn);
}

}  // namespace chost
