// Reads worked out once at load, leaves first, with an explicit stack.
#include "read_order.h"

#include <algorithm>

#include "Tev_ODE_Action.h"
#include "Tev_ODE_InfoValue.h"
#include "control_channels.h"
#include "load_checks.h"
#include "operations.h"

namespace chost {
namespace {

// The most operands of one kind any channel reads: the terms of a control
// float.
constexpr size_t kMostReads = companions::kMaxControlTerms;

bool Evaluates(const GUID& type) {
    return GuidEqual(type, GUID_OdeInfoValue) || GuidEqual(type, companions::GUID_ControlFloat) ||
           GuidEqual(type, companions::GUID_ControlVector);
}

}  // namespace

// A channel's first operands by kind, in link order, as GetChildFromLinkGuid
// counts them.
struct ReadOrder::Operands {
    size_t bodies = 0, vectors = 0, floats = 0;
    size_t vector[kMostReads];  // places in known_
    size_t floating[kMostReads];
};

// A command or an info value reads its vector and float operands, in that
// order, once every operand it needs is there.
void ReadOrder::Reads::FromCommandOrInfo(const Operands& o, const OperandUse& use) {
    if (o.bodies < size_t(use.bodies) || o.vectors < size_t(use.vectors) || o.floats < size_t(use.floats)) return;
    for (int i = 0; i < use.vectors; ++i) Push(o.vector[i]);
    const size_t floats = std::min(o.floats, size_t(use.floats + use.optionalFloats));
    for (size_t i = 0; i < floats; ++i) Push(o.floating[i]);
}

void ReadOrder::Start(const corvane::Host& host) {
    host_ = &host;
    reads_.clear();
    next_ = 0;
    const size_t count = host.Channels().size();
    index_ = PointerIndex(count);
    known_.clear();
    known_.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        Kel_Channel* c = host.Channels()[i];
        const ChannelType t = host.TypeAt(i);
        index_.Insert(c, uint32_t(known_.size()));
        known_.push_back(Known{c, t.typeGuid, uint8_t(KindOf(t)), false});
    }
}

void ReadOrder::Finish() {
    index_ = PointerIndex();
    known_ = {};
    stack_ = {};
    host_ = nullptr;
}

// What `c` reads when it evaluates, in the order it reads it; none for a
// channel that reads no other.
ReadOrder::Reads ReadOrder::ReadsOf(size_t k) {
    Reads out;
    Kel_Channel* c = known_[k].channel;
    const GUID type = known_[k].type;
    const bool command = GuidEqual(type, GUID_OdeCommand), info = GuidEqual(type, GUID_OdeInfoValue);
    const bool controlFloat = GuidEqual(type, companions::GUID_ControlFloat);
    if (!command && !info && !controlFloat && !GuidEqual(type, companions::GUID_ControlVector)) return out;
    Operands o;
    host_->ForEachChild(c, [this, &o](Kel_Channel* child, const ChannelType& type) {
        const OperandKind kind = KindOf(type);
        if (kind == OperandKind::Body) ++o.bodies;
        if (kind == OperandKind::Vector && o.vectors < kMostReads) o.vector[o.vectors++] = index_.Find(child);
        if (kind == OperandKind::Float && o.floats < kMostReads) o.floating[o.floats++] = index_.Find(child);
    });
    if (command) {
        out.FromCommandOrInfo(o, CommandOperands(static_cast<Tev_ODE_Action*>(c)->GetODEAction()));
    } else if (info) {
        out.FromCommandOrInfo(o, OperationOperands(static_cast<Tev_ODE_InfoValue*>(c)->GetOperationType()));
    } else if (controlFloat) {
        const auto terms = size_t(std::max(0, static_cast<companions::ControlFloatChannel*>(c)->OperandCount()));
        for (size_t i = 0; i < std::min(terms, o.floats); ++i) out.Push(o.floating[i]);
    } else {
        for (int axis = 0; axis < 3; ++axis) {
            const int32_t operand = static_cast<companions::ControlVectorChannel*>(c)->Component(axis).operand;
            if (operand < 0) continue;
            if (size_t(operand) >= o.floats) break;  // it stops at the missing operand
            out.Push(o.floating[operand]);
        }
    }
    return out;
}

// Depth first, each channel once: a channel goes into the list after
// everything it reads, as the nested reads would have reached it. Its reads
// go on the stack last first, so that the first is read first, whole, and
// the second, when its turn comes, may already have been read.
size_t ReadOrder::Add(Kel_Channel* root) {
    const size_t start = index_.Find(root);
    std::vector<Step>& stack = stack_;
    stack.assign(1, Step{start, false});
    while (!stack.empty()) {
        Step& top = stack.back();
        Known& known = known_[top.known];
        if (top.expanded) {
            if (top.known != start)
                reads_.push_back(Read{known.channel, OperandKind(known.kind) == OperandKind::Vector});
            stack.pop_back();
            continue;
        }
        if (known.seen || (top.known != start && !Evaluates(known.type))) {
            stack.pop_back();
            continue;
        }
        known.seen = true;
        top.expanded = true;
        const Reads reads = ReadsOf(top.known);
        for (size_t i = reads.count; i-- > 0;) stack.push_back(Step{reads.known[i], false});
    }
    return reads_.size();
}

// A long chain's channels and their host states lie far beyond the caches,
// and each read waits first for the channel, then for its state. So the
// channel 32 reads ahead is fetched, and the state of the one 16 ahead,
// whose channel was fetched 16 reads ago (16 was the best of 4 to 32 over a
// chain of a million, 0.68 s in 10 frames without).
void ReadOrder::ReadUpTo(size_t end) {
    constexpr size_t kAhead = 16;
    for (; next_ < end; ++next_) {
        if (next_ + 2 * kAhead < end) __builtin_prefetch(reads_[next_ + 2 * kAhead].channel);
        if (next_ + kAhead < end) __builtin_prefetch(reads_[next_ + kAhead].channel->m_State);
        const Read& r = reads_[next_];
        if (r.vector) {
            static_cast<VectorChannel*>(r.channel)->GetVector();
        } else {
            static_cast<Tev_FloatChannel*>(r.channel)->GetFloat();
        }
    }
}

}  // namespace chost
