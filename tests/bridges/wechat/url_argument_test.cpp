/*
 * Checks the URL-argument helpers. Full escaping keeps only letters, digits and -._~, and the
 * lighter escaping also keeps the characters a URL allows. Unescaping turns + into a space,
 * decodes UTF-8 percent escapes and fails on a bad escape.
 */
#include "bridges/wechat/url_argument.h"

#include <gtest/gtest.h>

namespace orvik::wechat::url_argument {
namespace {

TEST(URLArgumentTest, EscapingForAnArgumentLeavesOnlyUnreservedCharacters) {
  EXPECT_EQ(ov_stringByEscapingForURLArgument("aZ9-._~"), "aZ9-._~");
  EXPECT_EQ(ov_stringByEscapingForURLArgument("!*'();:@&=+$,/?%#[] \"<>"),
            "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20%22%3C%3E");
  EXPECT_EQ(ov_stringByEscapingForURLArgument("微"), "%E5%BE%AE");
}

TEST(URLArgumentTest, EscapingOnlyKeepsWhatAUrlAllows) {
  EXPECT_EQ(ov_stringByEscapingForURLArgumentOnly("a=b&c/d?e:f;g@h$i+j!k*l'm(n)o,p%20"),
            "a=b&c/d?e:f;g@h$i+j!k*l'm(n)o,p%20");
  EXPECT_EQ(ov_stringByEscapingForURLArgumentOnly("a b\"<>{}|\\^`微"),
            "a%20b%22%3C%3E%7B%7D%7C%5C%5E%60%E5%BE%AE");
}

TEST(URLArgumentTest, Unescaping) {
  EXPECT_EQ(ov_stringByUnescapingFromURLArgument("a+b%20c%E5%BE%AE"), std::string("a b c微"));
  // "%zz" is not hex, and "%FF" decodes to a byte that is not valid UTF-8, so both yield nullopt.
  EXPECT_EQ(ov_stringByUnescapingFromURLArgument("%zz"), std::nullopt);
  EXPECT_EQ(ov_stringByUnescapingFromURLArgument("%FF"), std::nullopt);
  // \x41 and \X42 become A and B, + becomes a space and %43 becomes C, giving "A BC".
  EXPECT_EQ(ov_stringByEncodeByJsonAndUrlEncode("\\x41+\\X42%43"), std::string("A BC"));
}

}  // namespace
}  // namespace orvik::wechat::url_argument
