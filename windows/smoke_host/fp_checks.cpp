/* Every command and operation over the hostile operands of the shared
 * cases, under the floating-point environment a host may set with
 * _controlfp_s: invalid-operation, divide-by-zero and overflow unmasked,
 * then all masked. */
#include "fp_checks.h"

#include <float.h>
#include <xmmintrin.h>

#include "case_runner.h"
#include "checks.h"
#include "minimal_host.h"

namespace {

// These are mask bits, and a set bit keeps the trap off. Enter therefore removes them from
// _MCW_EM, which leaves denormal, underflow and inexact masked in both modes.
const unsigned int kUnmasked = _EM_INVALID | _EM_ZERODIVIDE | _EM_OVERFLOW;

struct Tally {
    int checks;
    int failures;
};

void Result(void* context, bool passed, const char* text) {
    Tally* tally = static_cast<Tally*>(context);
    ++tally->checks;
    if (passed) return;
    ++tally->failures;
    Print("        FAIL %s\n", text);
}

// The flags are cleared before the masks change, because a flag left over from earlier work could
// trap on x87 as soon as its exception is unmasked.
void Enter(void* unmask) {
    _clearfp();
    unsigned int control = 0;
    const unsigned int masks = *static_cast<bool*>(unmask) ? _MCW_EM & ~kUnmasked : _MCW_EM;
    _controlfp_s(&control, masks, _MCW_EM);
}

// The masks go back on before the flags are cleared, so reporting code that runs after a case
// cannot trap on something the case raised.
void Leave(void*) {
    unsigned int control = 0;
    _controlfp_s(&control, _MCW_EM, _MCW_EM);
    _clearfp();
}

}  // namespace

void RunFloatingPointChecks(Kel_Channel* (*newCommand)(), Kel_Channel* (*newInfoValue)(), Kel_Channel* (*newFloat)()) {
    Section("Hostile operands with floating-point exceptions unmasked, then masked");
    const bool modes[] = {true, false};
    for (bool unmask : modes) {
        // Enter reads this through the pointer kept in floatingPoint, so it has to outlive every
        // group run of this pass.
        bool mode = unmask;
        /* The MXCSR's invalid, divide-by-zero and overflow masks (bits 7, 9
         * and 10): clear while unmasked. */
        Enter(&mode);
        const unsigned int masks = _mm_getcsr() & 0x0680u;
        Leave(&mode);
        Check(masks == (unmask ? 0u : 0x0680u), "_controlfp_s %s the three exceptions (MXCSR masks %04X)",
              unmask ? "unmasks" : "masks", masks);
        const CaseFloatingPoint floatingPoint = {Enter, Leave, &mode};
        CaseSetFloatingPoint(floatingPoint);
        for (int g = 0; g < HostileGroupCount(); ++g) {
            const CaseGroup& group = HostileGroupAt(g);
            Tally tally = {0, 0};
            const CaseHost host = {newCommand, newInfoValue, newFloat, Result, FormatArguments, &tally};
            for (int i = 0; i < group.count; ++i) group.run(i, host);
            // A group that reports no checks at all counts as failed, so an empty run cannot pass
            // unnoticed.
            Check(tally.failures == 0 && tally.checks > 0, "%s, %s: %d cases, %d checks, %d failed", group.name,
                  unmask ? "unmasked" : "masked", group.count, tally.checks, tally.failures);
        }
    }
    // The hooks still hold the address of the loop's `mode`, which is gone by now, so they are
    // replaced before other cases can run.
    const CaseFloatingPoint none = {NULL, NULL, NULL};
    CaseSetFloatingPoint(none);
    MhReset();
}
