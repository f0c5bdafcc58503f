/* The shared cases as groups, for any program to run: each group is one
 * table of command_cases.h or info_value_cases.h (or a scenario), each case
 * one row, run over fresh real ODE bodies in the minimal host. The program
 * calls dInitODE2 and dCloseODE around them and has the plug-ins loaded. */
#ifndef CASE_RUNNER_H
#define CASE_RUNNER_H

#include <stddef.h>

#include "case_support.h"

struct CaseGroup {
    const char* name;
    int count;
    /* Writes the name of case `index` into `buffer`. */
    void (*caseName)(int index, char* buffer, size_t size);
    /* Runs case `index`: sets up its scene, evaluates, reports each check. */
    void (*run)(int index, const CaseHost& host);
};

int CaseGroupCount();
const CaseGroup& CaseGroupAt(int group);

/* The floating-point environment each evaluation of the hostile groups runs
 * in, set up by the program: `enter` unmasks what it tests (or nothing) and
 * clears the exception flags; `leave` puts the program's own environment
 * back. Around each evaluation the cases compare the MXCSR's control bits
 * and the x87 control word, and read the invalid, divide-by-zero and
 * overflow flags (which must stay clear). */
struct CaseFloatingPoint {
    void (*enter)(void* context);
    void (*leave)(void* context);
    void* context;
};

/* Every command and every operation over every operand of hostile_cases.h,
 * each evaluation inside `floatingPoint`'s environment. */
int HostileGroupCount();
const CaseGroup& HostileGroupAt(int group);
void CaseSetFloatingPoint(const CaseFloatingPoint& floatingPoint);

#endif
