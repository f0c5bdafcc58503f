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
        // Escapes, control characters and all but ASCII are the checked
        // reader's: it decodes and checks them.
        while (at_ != end_ && *at_ != '"' && *at_ != '\\' && static_cast<unsigned char>(*at_) >= 0x20 &&
               static_cast<unsigned char>(*at_) < 0x80)
            ++at_;
        out->append(run, size_t(at_ - run));
        if (at_ == end_) continue;
        if (*at_++ != '"') throw NotPlain();
        return;
    }
}

Json PlainJson::Number() {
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
    bool integer = true;
    Peek();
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
    // Integers as the checked reader's parser takes them, a double where
    // they overflow; doubles rounded exactly, as strtod rounds them.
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
