#include "platform/foundation/text.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(TextTest, UTF16LengthCountsCodeUnits) {
  const std::pair<std::string, size_t> cases[] = {
      {"", 0},
      {"abc", 3},
      {"你好", 2},
      {"🌏", 2},
      {"a你🌏b", 5},
      {"\xFF\xFE", 2},      // invalid bytes count one each
      {"\xE4\xBD", 2},      // truncated sequence
      {"\xC0\xAF", 2},      // overlong
      {"\xED\xA0\x80", 3},  // encoded surrogate
  };
  for (const auto& [text, units] : cases) EXPECT_EQ(UTF16Length(text), units) << text;
}

TEST(TextTest, PrefixAndSubstringNeverSplitAPair) {
  const std::string s = "a🌏b你";  // units: a | 🌏 🌏 | b | 你
  EXPECT_EQ(UTF16Prefix(s, 0), "");
  EXPECT_EQ(UTF16Prefix(s, 1), "a");
  EXPECT_EQ(UTF16Prefix(s, 2), "a");
  EXPECT_EQ(UTF16Prefix(s, 3), "a🌏");
  EXPECT_EQ(UTF16Prefix(s, 99), s);
  EXPECT_EQ(UTF16Substring(s, 1, 2), "🌏");
  EXPECT_EQ(UTF16Substring(s, 2, 2), "b") << "starting inside the pair leaves it out";
  EXPECT_EQ(UTF16Substring(s, 3, 99), "b你");
  EXPECT_EQ(UTF16Substring(s, 9, 1), "");
  EXPECT_EQ(UTF16Substring(s, 1, SIZE_MAX), "🌏b你");
  EXPECT_EQ(UTF16Prefix("a\xFF"
                        "b",
                        2),
            "a\xFF")
      << "broken bytes are kept as they were";
}

TEST(TextTest, ConversionsAndValidation) {
  const std::string s = "Aé你🌏";
  EXPECT_EQ(ToUTF16(s), u"Aé你🌏");
  EXPECT_EQ(FromUTF16(ToUTF16(s)), s);
  EXPECT_EQ(FromUTF16(std::u16string(1, u'\xD83C') + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(ToUTF16("a\xFF"), u"a\uFFFD");
  for (const char* ok : {"", "plain", "é", "你", "🌏", "\xF4\x8F\xBF\xBF"})
    EXPECT_TRUE(IsValidUTF8(ok)) << ok;
  for (const char* bad : {"\xFF", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                          "\xE4\xBD", "\x80"}) {
    EXPECT_FALSE(IsValidUTF8(bad));
  }
}

TEST(TextTest, AsciiHelpers) {
  EXPECT_EQ(ToLower("AbC-中"), "abc-中");
  EXPECT_EQ(ToUpper("wx123abc"), "WX123ABC");
  EXPECT_TRUE(StartsWith("weixin://", "weixin"));
  EXPECT_FALSE(StartsWith("wx", "weixin"));
  EXPECT_TRUE(EndsWith("a.plist", ".plist"));
  EXPECT_FALSE(EndsWith("t", ".plist"));
  EXPECT_EQ(ReplaceAll("a\\nb\\n", "\\n", "\n"), "a\nb\n");
  EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
}

}  // namespace
}  // namespace platform
