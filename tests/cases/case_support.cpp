/* The shared cases' call log and checks. */
#include "case_support.h"

#include <string.h>

#include "minimal_host.h"

namespace {

// `text` must already hold a terminated string, since the write starts at its strlen. What does
// not fit is cut off silently: with size 8 and "abcde" in place, strncat may add 2 characters, and
// the last byte is left for its terminator.
void AppendText(char* text, size_t size, const char* more) {
    const size_t used = strlen(text);
    if (used + 1 >= size) return;
    strncat(text, more, size - used - 1);
}

// Builds the digits from the right end of the buffer, lowest first, then appends from the first
// one used. The longest value, INT64_MIN, takes 19 digits, a sign and the terminator, 21 of the 24
// bytes.
void AppendNumber(char* text, size_t size, int64_t value) {
    char digits[24];
    int at = static_cast<int>(sizeof digits) - 1;
    digits[at] = '\0';
    /* In unsigned arithmetic, so that INT64_MIN has a magnitude too. */
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // The body runs once even for a magnitude of 0, so zero gives "0" and not an empty text.
    do {
        digits[--at] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) digits[--at] = '-';
    AppendText(text, size, digits + at);
}

// Hands out the next free entry, emptied because AppendText continues from whatever is there. A
// full log gives NULL and stays marked as overflowed until CaseLogClear, so callers must test the
// result.
char* NextCall(CaseLog& log) {
    if (log.count == CASE_LOG_CALLS) {
        log.overflowed = true;
        return NULL;
    }
    char* text = log.calls[log.count++];
    text[0] = '\0';
    return text;
}

const char* TypeName(const GUID& type) {
    if (GuidEqual(type, GUID_OdeBody)) return "Body";
    if (GuidEqual(type, GUID_VectorChannel)) return "Vector";
    if (GuidEqual(type, GUID_FloatChannel)) return "Float";
    if (GuidEqual(type, GUID_OdeObject)) return "Object";
    return "Other";
}

// `context` must be the CaseLog given to CaseLogHostCalls. A child lookup is logged with its type
// and index, such as "Lookup(Body,0)"; if MhLastLookup returns false, the bare operation name is
// logged like that of other calls.
void LogHostCall(const char* operation, void* context) {
    CaseLog& log = *static_cast<CaseLog*>(context);
    GUID type;
    int index = 0;
    if (strcmp(operation, "GetChildFromLinkGuid") == 0 && MhLastLookup(&type, &index)) {
        char* text = NextCall(log);
        if (text == NULL) return;
        AppendText(text, CASE_CALL_TEXT, "Lookup(");
        AppendText(text, CASE_CALL_TEXT, TypeName(type));
        AppendText(text, CASE_CALL_TEXT, ",");
        AppendNumber(text, CASE_CALL_TEXT, index);
        AppendText(text, CASE_CALL_TEXT, ")");
        return;
    }
    char* text = NextCall(log);
    if (text != NULL) AppendText(text, CASE_CALL_TEXT, operation);
}

}  // namespace

void CaseAppendText(char* text, size_t size, const char* more) { AppendText(text, size, more); }
void CaseAppendNumber(char* text, size_t size, int64_t value) { AppendNumber(text, size, value); }

// The message lives in a local buffer, so host.check can use it only during the call. Returning
// `passed` lets a caller report and branch in one expression.
bool CaseCheck(const CaseHost& host, bool passed, const char* format, ...) {
    char text[320];
    va_list arguments;
    va_start(arguments, format);
    host.format(text, sizeof text, format, arguments);
    va_end(arguments);
    host.check(host.context, passed, text);
    return passed;
}

// Old texts stay in the entries; NextCall empties each one when it is reused.
void CaseLogClear(CaseLog& log) {
    log.count = 0;
    log.overflowed = false;
}

void CaseLogAdd(CaseLog& log, const char* owner, const char* operation) {
    char* text = NextCall(log);
    if (text == NULL) return;
    AppendText(text, CASE_CALL_TEXT, owner);
    AppendText(text, CASE_CALL_TEXT, ".");
    AppendText(text, CASE_CALL_TEXT, operation);
}

void CaseLogAddNumber(CaseLog& log, const char* owner, const char* operation, int64_t argument) {
    char* text = NextCall(log);
    if (text == NULL) return;
    AppendText(text, CASE_CALL_TEXT, owner);
    AppendText(text, CASE_CALL_TEXT, ".");
    AppendText(text, CASE_CALL_TEXT, operation);
    AppendText(text, CASE_CALL_TEXT, "(");
    AppendNumber(text, CASE_CALL_TEXT, argument);
    AppendText(text, CASE_CALL_TEXT, ")");
}

// The hook gets the address of `log`, which must therefore outlive the hook's use.
void CaseLogHostCalls(CaseLog& log) { MhSetCallHook(LogHostCall, &log); }

// `expected` ends at a NULL or after CASE_MAX_CALLS entries. Exactly one check is reported, for
// the first difference or for the whole match.
bool CaseCheckCalls(const CaseHost& host, const CaseLog& log, const char* const* expected, const char* what) {
    int wanted = 0;
    while (wanted < CASE_MAX_CALLS && expected[wanted] != NULL) ++wanted;
    // Tested before comparing, because an overflowed log has dropped calls and its count is no
    // longer the true one.
    if (log.overflowed) return CaseCheck(host, false, "%s: more than %d calls", what, CASE_LOG_CALLS);
    // Runs to the end of the longer list, so missing and surplus calls both fail: with 3 expected
    // and 2 logged, call 3 is "(nothing)".
    for (int i = 0; i < wanted || i < log.count; ++i) {
        const char* seen = i < log.count ? log.calls[i] : "(nothing)";
        const char* want = i < wanted ? expected[i] : "(nothing)";
        if (strcmp(seen, want) != 0)
            return CaseCheck(host, false, "%s: call %d is %s, expected %s (%d calls, expected %d)", what, i + 1, seen,
                             want, log.count, wanted);
    }
    return CaseCheck(host, true, "%s: %d calls in order", what, log.count);
}

uint32_t CaseBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The inverse of CaseBits: 0x3F800000 gives 1.0f.
float CaseFloatOfBits(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}
