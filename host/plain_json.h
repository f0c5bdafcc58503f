// A quick reader of plain JSON text: UTF-8 strings without escapes, numbers
// a double holds, shallow nesting, no key twice. On such text it reads what
// the checked reader (json_reader.h) reads, token by token; on anything
// else it gives up with NotPlain, and the caller reads the text again with
// the checked reader, which has the messages.
#ifndef CHANNEL_HOST_PLAIN_JSON_H
#define CHANNEL_HOST_PLAIN_JSON_H

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

#include "json_reader.h"

namespace chost {

// The text is not plain: read it again with the checked reader.
struct NotPlain {};

class PlainJson {
public:
    // Reads `in` as it goes, a buffer at a time: the text is never held.
    explicit PlainJson(std::istream& in) : in_(in.rdbuf()) {}
    PlainJson(const char* begin, const char* end) : at_(begin), end_(end) {}
    PlainJson(const PlainJson&) = delete;
    PlainJson& operator=(const PlainJson&) = delete;

    // The next character after whitespace, not taken; -1 at the end.
    int Peek();
    // Takes `c`, after whitespace.
    void Expect(char c);
    // Between the members of an object or the elements of an array opened
    // with Expect: false, and `close` taken, at its end; otherwise true, with
    // the comma before all but the first taken.
    bool More(char close, bool* first);
    // A member's key and its colon.
    void Key(std::string* key);
    void String(std::string* out);
    // A number as the checked reader holds it: an integer (no fraction, no
    // exponent) that a uint64_t holds if it is not negative, or an int64_t
    // if it is, and otherwise a double.
    Json Number();
    // Any value, as the checked reader would hold it.
    Json Value();
    // Only whitespace is left.
    bool AtEnd() { return Peek() < 0; }

    // Values read through Value since the last call: the checked reader
    // refuses more than kMaxHeldValues in one member or element.
    void ResetHeld() { held_ = 0; }

private:
    static constexpr size_t kBuffer = size_t(1) << 16;
    static constexpr int kDeepest = 32;  // deeper is left to the checked reader

    int Get() {
        if (at_ == end_ && !Refill()) return -1;
        return static_cast<unsigned char>(*at_++);
    }
    bool Refill();
    Json Value(int depth);
    void Literal(const char* rest);
    void Utf8(std::string* out);

    std::streambuf* in_ = nullptr;
    const char* at_ = nullptr;
    const char* end_ = nullptr;
    size_t held_ = 0;
    char buffer_[kBuffer];
};

}  // namespace chost

#endif
