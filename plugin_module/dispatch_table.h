/* A table of one function per selection number, filled by name at compile
 * time and checked there to leave no number without its function: the
 * channels then evaluate with a single bounds test and an indirect call. */
#ifndef DISPATCH_TABLE_H
#define DISPATCH_TABLE_H

#include <stddef.h>

template <class Number, class Function, size_t count>
struct DispatchTable {
    Function run[count];
    /* What Complete reads: function addresses are no constants under the
     * sanitizers, so they are not compared. */
    bool filled[count];

    constexpr void Fill(Number number, Function function) {
        run[static_cast<size_t>(number)] = function;
        filled[static_cast<size_t>(number)] = true;
    }
    constexpr bool Complete() const {
        for (bool f : filled)
            if (!f) return false;
        return true;
    }
};

#endif
