// The quick reader of plain JSON text: a buffer at a time, each token read
// once, and NotPlain for anything the checked reader might read otherwise
// or refuse.
#include "plain_json.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace chost {

bool PlainJson::Refill() {
    if (in_ == nullptr) return false;
    const std::streamsize got = in_->sgetn(buffer_, std::streamsize(kBuffer));
    if (got <= 0) return false;
    at_ = buffer_;
    end_ = buffer_ + got;
    return true;
}

int PlainJson::Peek() {
    for (;;) {
        if (at_ == end_ && !Refill()) return -1;
        const char c = *at_;
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
        ++at_;
    }
}

void PlainJson::Expect(char c) {
    if (Peek() != static_cast<unsigned char>(c)) throw NotPlain();
    ++at_;
}

bool PlainJson::More(char close, bool* first) {
    const int c = Peek();
    if (c == static_cast<unsigned char>(close)) {
        ++at_;
        return false;
    }
    if (!*first) {
        if (c != ',') throw NotPlain();
        ++at_;
    }
    *first = false;
    return true;
}

void PlainJson::Key(std::string* key) {
    String(key);
    Expect(':');
}

void PlainJson::String(std::string* out) {
    Expect('"');
    out->clear();
    for (;;) {
        if (at_ == end_ && !Refill()) throw NotPlain();  // not closed
        const char* run = at_;
        // Escapes and control characters are the checked reader's: it
        // decodes them, or tells what is wrong.
        while (at_ != end_ && *at_ != '"' && *at_ != '\\' && static_cast<unsigned char>(*at_) >= 0x20 &&
               static_cast<unsigned char>(*at_) < 0x80)
            ++at_;
        out->append(run, size_t(at_ - run));
        if (at_ == end_) continue;
        const unsigned char c = static_cast<unsigned char>(*at_);
        if (c >= 0x80) {
            Utf8(out);
            continue;
        }
        ++at_;
        if (c != '"') throw NotPlain();
        return;
    }
}

// One character of more than one byte, well formed: no overlong form, no
// surrogate, nothing past U+10FFFF; anything else is the checked reader's.
void PlainJson::Utf8(std::string* out) {
    const int lead = Get();
    int more = 0, low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        more = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        more = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        more = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        throw NotPlain();
    }
    out->push_back(char(lead));
    for (int i = 0; i < more; ++i, low = 0x80, high = 0xBF) {
        const int next = Get();
        if (next < low || next > high) throw NotPlain();
        out->push_back(char(next));
    }
}

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the number that starts at `p`, with nothing after it in
// [p, end) that could belong to it; 0 when there is none, or when it may go
// on past `end`.
size_t NumberLength(const char* p, const char* end, bool* integer) {
    const char* q = p;
    const auto digits = [&] {
        const char* first = q;
        while (q != end && IsDigit(*q)) ++q;
        return q != first;
    };
    if (q != end && *q == '-') ++q;
    if (q != end && *q == '0') {
        ++q;
    } else if (!digits()) {
        return 0;
    }
    *integer = true;
    if (q != end && *q == '.') {
        *integer = false;
        ++q;
        if (!digits()) return 0;
    }
    if (q != end && (*q == 'e' || *q == 'E')) {
        *integer = false;
        ++q;
        if (q != end && (*q == '+' || *q == '-')) ++q;
        if (!digits()) return 0;
    }
    return q == end ? 0 : size_t(q - p);
}

// Integers as the checked reader's parser takes them, a double where they
// overflow; doubles rounded exactly, as strtod rounds them.
Json NumberValue(const char* text, size_t n, bool integer) {
    if (integer && text[0] == '-') {
        int64_t v = 0;
        if (std::from_chars(text, text + n, v).ec == std::errc()) return Json(v);
    } else if (integer) {
        uint64_t v = 0;
        if (std::from_chars(text, text + n, v).ec == std::errc()) return Json(v);
    }
    double v = 0;
    const std::from_chars_result got = std::from_chars(text, text + n, v);
    if (got.ec != std::errc() || got.ptr != text + n || !std::isfinite(v)) throw NotPlain();
    return Json(v);
}

}  // namespace

Json PlainJson::Number() {
    Peek();
    bool integer = true;
    // Most numbers lie within the buffer: read where they are.
    if (const size_t n = NumberLength(at_, end_, &integer); n != 0 && n <= 64) {
        const char* text = at_;
        at_ += n;
        return NumberValue(text, n, integer);
    }
    // A number across two buffers, or none: a character at a time.
    char text[64];
    size_t n = 0;
    const auto peek = [&] {
        if (at_ == end_ && !Refill()) return -1;
        return int(static_cast<unsigned char>(*at_));
    };
    const auto take = [&] {
        if (n == sizeof text) throw NotPlain();  // long numbers are the checked reader's
        text[n++] = *at_++;
    };
    const auto digits = [&] {
        if (!(peek() >= '0' && peek() <= '9')) throw NotPlain();
        while (peek() >= '0' && peek() <= '9') take();
    };
    if (peek() == '-') take();
    if (peek() == '0') {
        take();
    } else {
        digits();
    }
    if (peek() == '.') {
        integer = false;
        take();
        digits();
    }
    if (peek() == 'e' || peek() == 'E') {
        integer = false;
        take();
        if (peek() == '+' || peek() == '-') take();
        digits();
    }
    return NumberValue(text, n, integer);
}

void PlainJson::Literal(const char* word) {
    for (const char* c = word; *c != '\0'; ++c) {
        if (at_ == end_ && !Refill()) throw NotPlain();
        if (*at_++ != *c) throw NotPlain();
    }
}

Json PlainJson::Value() { return Value(0); }

Json PlainJson::Value(int depth) {
    if (depth > kDeepest || ++held_ > kMaxHeldValues) throw NotPlain();
    switch (Peek()) {
        case '{': {
            ++at_;
            Json object = Json::object();
            std::string key;
            for (bool first = true; More('}', &first);) {
                Key(&key);
                if (object.contains(key)) throw NotPlain();
                object[key] = Value(depth + 1);
            }
            return object;
        }
        case '[': {
            ++at_;
            Json array = Json::array();
            for (bool first = true; More(']', &first);) array.push_back(Value(depth + 1));
            return array;
        }
        case '"': {
            std::string text;
            String(&text);
            return Json(std::move(text));
        }
        case 't':
            Literal("true");
            return Json(true);
        case 'f':
            Literal("false");
            return Json(false);
        case 'n':
            Literal("null");
            return Json(nullptr);
        case '-':
        case '0':
        case '1':
        case '2':
        case '3':
        case '4':
        case '5':
        case '6':
        case '7':
        case '8':
        case '9':
            return Number();
        default:
            throw NotPlain();
    }
}

}  // namespace chost
