/* What the shared channel cases need from the program that runs them (the
 * Windows smoke host, the Linux minimal-host test), and the call log they
 * compare with their tables. Written without the C++ standard library, so
 * that the same source builds for both C++ ABIs. */
#ifndef CASE_SUPPORT_H
#define CASE_SUPPORT_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "corvane.h"

/* The longest conversation a table spells out, and what a log keeps. */
#define CASE_MAX_CALLS 16
#define CASE_LOG_CALLS 40
#define CASE_CALL_TEXT 48

/* The running program: the plug-ins' InitDLL functions and where the
 * checks go. Each check is one line of text, passed or failed. */
struct CaseHost {
    Kel_Channel* (*newCommand)();
    Kel_Channel* (*newInfoValue)();
    Kel_Channel* (*newFloat)();
    void (*check)(void* context, bool passed, const char* text);
    void (*format)(char* buffer, size_t size, const char* format, va_list arguments);
    void* context;
};

/* One check: `format` and what follows say what was expected and seen. */
bool CaseCheck(const CaseHost& host, bool passed, const char* format, ...);

/* Calls in the order made, as text: "Lookup(Body,0)" and "CheckRenderCount"
 * from the host, "body.GetElement(2)" and the like from the companions. */
struct CaseLog {
    char calls[CASE_LOG_CALLS][CASE_CALL_TEXT];
    int count;
    bool overflowed;
};

void CaseLogClear(CaseLog& log);
void CaseLogAdd(CaseLog& log, const char* owner, const char* operation);
/* "owner.operation(argument)" */
void CaseLogAddNumber(CaseLog& log, const char* owner, const char* operation, int64_t argument);
/* Starts logging the host's lookups and render-count questions into `log`
 * (MhSetCallHook); other host operations are logged by their names. */
void CaseLogHostCalls(CaseLog& log);

/* The log against `expected` (null-terminated, at most CASE_MAX_CALLS):
 * one check naming the first difference. */
bool CaseCheckCalls(const CaseHost& host, const CaseLog& log, const char* const* expected, const char* what);

/* Appends to the NUL-terminated `text` of `size` bytes, truncating. */
void CaseAppendText(char* text, size_t size, const char* more);
void CaseAppendNumber(char* text, size_t size, int64_t value);

/* The bits of a float, for comparisons in which NaN and -0 count. */
uint32_t CaseBits(float value);
float CaseFloatOfBits(uint32_t bits);

#endif
