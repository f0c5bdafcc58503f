// The order in which a frame reads the channels that read other channels
// (control floats, control vectors, info values), worked out once at load
// so that no read nests: before a command runs or a value is read, the
// channels it reads are read leaves first, each finding its own operands
// already evaluated in this render count. However long a chain of operands,
// the stack stays flat.
#ifndef CHANNEL_HOST_READ_ORDER_H
#define CHANNEL_HOST_READ_ORDER_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "control_channels.h"
#include "corvane_host.h"
#include "operations.h"
#include "pointer_index.h"

namespace chost {

class ReadOrder {
public:
    // Forgets every read and takes the channels of `host` as they stand.
    void Start(const corvane::Host& host);
    // Starts a new root: the next Add reads what `root` reads that no
    // earlier root read. Call once per root, in the order the frame reaches
    // them; each answers the end of its reads, for ReadUpTo.
    size_t Add(Kel_Channel* root);
    // Drops what Add needed; the reads stay.
    void Finish();
    // Reads, in order, every channel from where the last call stopped up to
    // `end`. Allocates nothing.
    void ReadUpTo(size_t end);
    // Back to the first read, for the next frame.
    void Rewind() { next_ = 0; }

private:
    struct Read {
        Kel_Channel* channel;
        bool vector;
    };
    // A channel of the host while the reads are worked out.
    struct Known {
        Kel_Channel* channel;
        GUID type;
        uint8_t kind;  // an OperandKind
        bool seen;     // a root, or already among the reads
    };
    // What one channel reads, in order: at most the 16 terms of a control
    // float (a command or an info value reads fewer).
    struct Operands;
    struct Reads {
        size_t known[companions::kMaxControlTerms];  // places in known_
        size_t count = 0;
        void Push(size_t k) { known[count++] = k; }
        void FromCommandOrInfo(const Operands& o, const OperandUse& use);
    };
    Reads ReadsOf(size_t k);

    // A place in known_ whose reads are, or are not yet, on the stack.
    struct Step {
        size_t known;
        bool expanded;  // its reads are on the stack above it
    };

    const corvane::Host* host_ = nullptr;
    std::vector<Read> reads_;
    PointerIndex index_;  // places in known_
    std::vector<Known> known_;
    std::vector<Step> stack_;  // Add's, kept between roots
    size_t next_ = 0;
};

}  // namespace chost

#endif
