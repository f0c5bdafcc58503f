// Number and field formatting for the CSV rows.
#include "csv.h"

#include <charconv>
#include <cmath>

namespace chost {
namespace {

template <class T>
void Append(std::string* out, T value, int precision) {
    if (std::isnan(value)) {
        *out += "nan";
        return;
    }
    if (std::isinf(value)) {
        *out += value < 0 ? "-inf" : "inf";
        return;
    }
    char buffer[40];
    // General format with a precision is defined as printf's %.*g, and is
    // several times faster than snprintf on the large rows of many bodies.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    out->append(buffer, result.ptr);
}

}  // namespace

void AppendFloat(std::string* out, float value) { Append(out, value, 9); }
void AppendDouble(std::string* out, double value) { Append(out, value, 17); }

std::string CsvField(const std::string& text) {
    bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
                 (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quote) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace chost
