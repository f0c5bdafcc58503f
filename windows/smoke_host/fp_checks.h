/* The smoke host's floating-point checks (fp_checks.cpp). */
#ifndef SMOKE_FP_CHECKS_H
#define SMOKE_FP_CHECKS_H

class Kel_Channel;

/* The shared hostile-operand groups, with invalid-operation, divide-by-zero
 * and overflow unmasked by _controlfp_s (a trap ends the program), then
 * masked (no flag may be raised). The arguments are the plug-ins' and the
 * float channel library's InitDLL. */
void RunFloatingPointChecks(Kel_Channel* (*newCommand)(), Kel_Channel* (*newInfoValue)(), Kel_Channel* (*newFloat)());

#endif
