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
    bool plain;  // fit to be a name
};

const EscapeCase kCases[] = {
    {"Plain", "speed-1", "speed-1", "speed-1", true},
    {"Utf8", "vitesse \xC3\xA9l\xC3\xA9v\xC3\xA9\x65", "vitesse \xC3\xA9l\xC3\xA9v\xC3\xA9\x65",
     "vitesse \xC3\xA9l\xC3\xA9v\xC3\xA9\x65", true},
    {"EscapeSequence", "red\x1B[31mtext", "red\\x1B[31mtext", "red\xEF\xBF\xBD[31mtext", false},
    {"NewlineAndTab", "a\nb\tc", "a\\x0Ab\\x09c",
     "a\xEF\xBF\xBD"
     "b\xEF\xBF\xBD"
     "c", false},
    {"NotUtf8", "x\xFFy\xC3", "x\\xFFy\\xC3", "x\xEF\xBF\xBDy\xEF\xBF\xBD", false},
    {"Overlong", "\xC0\xAF", "\\xC0\\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},
    {"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},
    {"XmlSpecials", "a<b & \"c\">", "a<b & \"c\">", "a&lt;b &amp; &quot;c&quot;&gt;", true},
    {"Delete",
     std::string("a\x7F"
                 "b"),
     "a\\x7Fb",
     "a\xEF\xBF\xBD"
     "b",
     false},
    // U+009B, the one-character CSI of terminals that obey C1 controls;
    // U+00A0 just after them is text.
    {"C1Control", "a\xC2\x9B" "1m\xC2\xA0", "a\\xC2\\x9B1m\xC2\xA0", "a\xEF\xBF\xBD" "1m\xC2\xA0", false},
    {"NoBreakSpace", "a\xC2\xA0" "b", "a\xC2\xA0" "b", "a\xC2\xA0" "b", true},
};

class TextEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(TextEscape, ForTheTerminalForXmlAndAsAName) {
    EXPECT_EQ(chost::ForTerminal(GetParam().text), GetParam().terminal);
    EXPECT_EQ(chost::ForXml(GetParam().text), GetParam().xml);
    EXPECT_EQ(chost::IsPlainText(GetParam().text), GetParam().plain);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextEscape, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
