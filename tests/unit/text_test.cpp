#include "base/text.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(Utf8Prefix, CountsCharactersNotBytes) {
    EXPECT_EQ(utf8_prefix("0123456789abcdef", 12), "0123456789ab");
    EXPECT_EQ(utf8_prefix("abcde", 12), "abcde");
    EXPECT_EQ(utf8_prefix("", 12), "");
    // Twelve two-byte and four-byte characters are cut whole, never inside a sequence.
    EXPECT_EQ(utf8_prefix("ééééééééééééé", 12), "éééééééééééé");
    EXPECT_EQ(utf8_prefix("😀😀😀", 2), "😀😀");
}

TEST(Utf8Validity, RefusesMalformedSequences) {
    EXPECT_TRUE(is_valid_utf8("ação …"));
    EXPECT_FALSE(is_valid_utf8("\xC3"));          // cut short
    EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
    EXPECT_FALSE(is_valid_utf8("\xFF"));
}

TEST(UnicodeLowerCase, LowersBeyondAscii) {
    EXPECT_EQ(to_lower_unicode("ABCDEF0123"), "abcdef0123");
    EXPECT_EQ(to_lower_unicode("ÀÉÎ"), "àéî");
    EXPECT_EQ(to_lower_unicode("ΣΑΒΒΑΤΟ ЖУК"), "σαββατο жук");
#ifndef _WIN32
    // Special casing: the dotted capital I becomes two code points. Windows has simple mappings
    // only, and its tables differ between systems here.
    EXPECT_EQ(to_lower_unicode("\xC4\xB0"), "i\xCC\x87");
#endif
}

TEST(VisibleAscii, AllowsTabRefusesControlAndHighBytes) {
    EXPECT_TRUE(is_visible_ascii("nginx/1.22.1\t(x)"));
    EXPECT_TRUE(is_visible_ascii(""));
    EXPECT_FALSE(is_visible_ascii("caf\xC3\xA9"));
    EXPECT_FALSE(is_visible_ascii("a\x7F"));
    EXPECT_FALSE(is_visible_ascii("a\x01"));
}

TEST(AsciiLowerCase, LowersOnlyAToZ) {
    EXPECT_EQ(to_lower_ascii("HTTPS"), "https");
    EXPECT_EQ(to_lower_ascii("Proxy.Example:3128"), "proxy.example:3128");
    EXPECT_EQ(to_lower_ascii("ÀÉ@[`{"), "ÀÉ@[`{");
    EXPECT_EQ(to_lower_ascii(""), "");
}

TEST(PercentDecoding, DecodesTwoHexDigitsAndLeavesTheRest) {
    struct Case {
        std::string text;
        std::string decoded;
    };
    const Case cases[] = {
        {"p%40ss", "p@ss"},   {"%3a%3A", "::"}, {"%00", std::string(1, '\0')},
        {"%C3%A9", "é"},      {"100%", "100%"}, {"%4", "%4"},
        {"%zz%4g", "%zz%4g"}, {"%%41", "%A"},   {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(percent_decoded(c.text), c.decoded) << c.text;
}

TEST(VersionTrim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    const Case cases[] = {
        {"1.4.2\r\n", "1.4.2"},
        {" \t1.4.2 \v\f", "1.4.2"},
        {"\u00A0\u20031.4 beta\u3000\u2029", "1.4 beta"},
        {"\u00851.0\u205F", "1.0"},
        {"\uFEFF1.0", "\uFEFF1.0"},  // a byte-order mark is not white space
        {"1.0\u200B", "1.0\u200B"},  // neither is a zero-width space
        {"ação …", "ação …"},
        {" \n ", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace velmor
