// The CSV text of a run: numbers that read back exactly, and names quoted
// where a comma or a quote would break the row.
#ifndef CHANNEL_HOST_CSV_H
#define CHANNEL_HOST_CSV_H

#include <cstddef>
#include <string>

namespace chost {

// As printf's %.9g, which any float survives; "nan", "inf" and "-inf" for
// the non-finite (printf would write "-nan" for some NaNs).
void AppendFloat(std::string* out, float value);
// As printf's %.17g, which any double survives; non-finite as above.
void AppendDouble(std::string* out, double value);
// The room WriteFloat and WriteDouble need: the longest number is 24
// characters ("-1.2345678901234567e-308"), but they may write scratch bytes
// past its end.
constexpr size_t kMostNumberChars = 48;
// As AppendFloat and AppendDouble, into `at`, which has room for
// kMostNumberChars; returns the end of the number.
char* WriteFloat(char* at, float value);
char* WriteDouble(char* at, double value);
// The field as it must stand in a CSV row (RFC 4180 quoting when needed).
std::string CsvField(const std::string& text);

}  // namespace chost

#endif
