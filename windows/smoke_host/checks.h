/* The smoke host's checks: each prints one line, "ok" or "FAIL" with what
 * was seen, and failures are counted for the exit code. */
#ifndef SMOKE_CHECKS_H
#define SMOKE_CHECKS_H

#include <stdarg.h>
#include <stddef.h>

/* One check; `format` and what follows describe it (printf-style). */
bool Check(bool passed, const char* format, ...);
/* |actual - expected| within `tolerance`. */
bool CheckNear(double actual, double expected, double tolerance, const char* what);
/* `size` bytes equal; on a difference, the first differing offset. */
bool CheckBytes(const void* actual, const void* expected, size_t size, const char* what);
/* A heading line for the checks that follow. */
void Section(const char* title);
/* printf-style output to the standard output, flushed at once. */
void Print(const char* format, ...);
/* snprintf-style formatting: always NUL-terminated, truncated to fit. */
void Format(char* buffer, size_t size, const char* format, ...);
/* vsnprintf-style formatting, likewise. */
void FormatArguments(char* buffer, size_t size, const char* format, va_list arguments);
/* The 64-bit integer helpers of 32-bit code (int64_checks.cpp). */
void CheckInt64Helpers();
/* Checks made and failed so far. */
int CheckCount();
int FailureCount();

#endif
