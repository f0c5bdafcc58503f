/* Printing and counting the smoke host's checks. Output goes straight to the
 * C runtime DLL's formatter (the Windows SDK's inline printf does the same;
 * mingw's printf is a static wrapper, built for another toolchain). */
#include "checks.h"

#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

namespace {
int s_Checks = 0;
int s_Failures = 0;

/* The C runtime's options: 0 is the standard behaviour; for a buffer,
 * always terminate it and truncate what does not fit. */
const uint64_t kStandardPrinting = 0;
const uint64_t kStandardBufferPrinting = 2;

void FormatList(char* buffer, size_t size, const char* format, va_list arguments) {
    if (__stdio_common_vsprintf(kStandardBufferPrinting, buffer, size, format, NULL, arguments) < 0 && size > 0)
        buffer[0] = '\0';
}
}  // namespace

void FormatArguments(char* buffer, size_t size, const char* format, va_list arguments) {
    FormatList(buffer, size, format, arguments);
}

void Print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    __stdio_common_vfprintf(kStandardPrinting, stdout, format, NULL, arguments);
    va_end(arguments);
    fflush(stdout);
}

void Format(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    FormatList(buffer, size, format, arguments);
    va_end(arguments);
}

bool Check(bool passed, const char* format, ...) {
    ++s_Checks;
    if (!passed) ++s_Failures;
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    FormatList(line, sizeof line, format, arguments);
    va_end(arguments);
    Print("%s %s\n", passed ? "  ok  " : "  FAIL", line);
    return passed;
}

bool CheckNear(double actual, double expected, double tolerance, const char* what) {
    return Check(fabs(actual - expected) <= tolerance, "%s: %.9g (expected %.9g, tolerance %.1g)", what, actual,
                 expected, tolerance);
}

bool CheckBytes(const void* actual, const void* expected, size_t size, const char* what) {
    const unsigned char* a = static_cast<const unsigned char*>(actual);
    const unsigned char* e = static_cast<const unsigned char*>(expected);
    for (size_t i = 0; i < size; ++i) {
        if (a[i] != e[i]) return Check(false, "%s: byte 0x%02zX is %02X, expected %02X", what, i, a[i], e[i]);
    }
    return Check(true, "%s: %zu bytes as expected", what, size);
}

void Section(const char* title) { Print("%s\n", title); }

int CheckCount() { return s_Checks; }
int FailureCount() { return s_Failures; }
