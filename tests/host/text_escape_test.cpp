// Names and messages with any bytes in them, on their way to a terminal and
// into XML.
#include "text_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EscapeCase {
    const char* label;
    std::string text;
    std::string terminal;
    std::string xml;
};

const EscapeCase kCases[] = {
    {"Plain", "speed-1", "speed-1", "speed-1"},
    {"Utf8", "vitesse \xC3\xA9l\xC3\xA9v\xC3\xA9\x65", "vitesse \xC3\xA9l\xC3\xA9v\xC3\xA9\x65",
     "vitesse \xC3\xA9l\xC3\xA9v\xC3\xA9\x65"},
    {"EscapeSequence", "red\x1B[31mtext", "red\\x1B[31mtext", "red\xEF\xBF\xBD[31mtext"},
    {"NewlineAndTab", "a\nb\tc", "a\\x0Ab\\x09c",
     "a\xEF\xBF\xBD"
     "b\xEF\xBF\xBD"
     "c"},
    {"NotUtf8", "x\xFFy\xC3", "x\\xFFy\\xC3", "x\xEF\xBF\xBDy\xEF\xBF\xBD"},
    {"Overlong", "\xC0\xAF", "\\xC0\\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"XmlSpecials", "a<b & \"c\">", "a<b & \"c\">", "a&lt;b &amp; &quot;c&quot;&gt;"},
    {"Delete",
     std::string("a\x7F"
                 "b"),
     "a\\x7Fb",
     "a\xEF\xBF\xBD"
     "b"},
};

class TextEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TextEscape, ForTheTerminalAndForXml) {
    EXPECT_EQ(chost::ForTerminal(GetParam().text), GetParam().terminal);
    EXPECT_EQ(chost::ForXml(GetParam().text), GetParam().xml);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextEscape, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
