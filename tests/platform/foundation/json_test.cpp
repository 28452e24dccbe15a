/*
 * Checks JSON reading and writing of Value trees. Parsing keeps object member order and keeps
 * integers apart from doubles. A parse error carries a byte index under
 * NSJSONSerializationErrorIndex in its userInfo and mentions "byte" in its message. Writing has
 * compact and pretty forms that parse back to the same value. Values with no JSON form are refused
 * in the Cocoa error domain, unless the lenient option writes Data and Date in a substitute form.
 */
#include "platform/foundation/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/platform/foundation/test_support.h"

namespace platform {
namespace {

using testing::StrictlyEqual;

TEST(JSONTest, ParseKeepsMemberOrderAndNumberKinds) {
  // Integers within int64 stay integers, while 9223372036854775808 (one past the maximum) and
  // larger become doubles. 1.0 and 1e2 parse as doubles although they are whole. The escape \/
  // becomes '/', and a surrogate pair joins into one character.
  auto v = ParseJSON(R"( {"z": 1, "a": [1.0, 1e2, -0.5, 9223372036854775807, -9223372036854775808,
      9223372036854775808, 12345678901234567890123], "m": {"b": true, "a": false, "n": null},
      "s": "tab\t quote\" slash\/ \u4f60\u597d \ud83c\udf0f 中文"} )");
  ASSERT_TRUE(v.ok()) << v.error().localizedDescription();
  // The expected "m" object lists "b" before "a" just as the input does, so member order is part
  // of the check.
  EXPECT_TRUE(
      StrictlyEqual(*v, Value(Dictionary{
                            {"z", 1},
                            {"a", Array{1.0, 100.0, -0.5, std::numeric_limits<int64_t>::max(),
                                        std::numeric_limits<int64_t>::min(), 9223372036854775808.0,
                                        12345678901234567890123.0}},
                            {"m", Dictionary{{"b", true}, {"a", false}, {"n", Value()}}},
                            {"s", "tab\t quote\" slash/ 你好 🌏 中文"},
                        })));
  // A bare scalar at top level, with whitespace around it, is accepted.
  auto scalar = ParseJSON("  42 ");
  ASSERT_TRUE(scalar.ok());
  EXPECT_TRUE(StrictlyEqual(*scalar, Value(42)));
}

TEST(JSONTest, ParseErrorsNameTheirPosition) {
  // Expected positions: 3 is the ']' after a trailing comma, 4 is the text after a complete value,
  // 7 is just past a lone high surrogate, and 100000 '[' characters fail near byte 512, so nesting
  // deeper than about 512 is refused.
  const std::pair<std::string, int64_t> cases[] = {
      {"", 0},
      {"{", 1},
      {"[1,]", 3},
      {"{\"a\":1,}", 7},
      {"tru", 3},
      {"[1] x", 4},
      {"{\"a\" 1}", 5},
      {"\"\\x\"", 1},
      {"\"\xC3\x28\"", 1},
      {"\"\\ud800\"", 7},
      {std::string(100000, '['), 512},
  };
  for (const auto& [text, position] : cases) {
    auto r = ParseJSON(text);
    ASSERT_FALSE(r.ok()) << text.substr(0, 20);
    // Every parse error uses the Cocoa domain with the corrupt-property-list read code.
    EXPECT_TRUE(r.error().is(kCocoaErrorDomain, kPropertyListReadCorruptError));
    const Value& index = r.error().userInfo().get("NSJSONSerializationErrorIndex");
    ASSERT_TRUE(index.isInteger()) << text.substr(0, 20);
    // The lexer may stop a byte or two into the faulty token.
    EXPECT_NEAR(static_cast<double>(index.asInteger()), static_cast<double>(position), 2)
        << text.substr(0, 20) << ": " << r.error().localizedDescription();
    EXPECT_NE(r.error().localizedDescription().find("byte"), std::string::npos);
  }
}

TEST(JSONTest, WritesCompactAndPrettyForms) {
  const Value v(Dictionary{{"b", Array{1, 2.5, 1.0, true, Value()}},
                           {"a", "x\"\\\n\x01/中"},
                           {"e", Dictionary()},
                           {"l", Array()}});
  EXPECT_EQ(*WriteJSON(v), R"({"b":[1,2.5,1.0,true,null],"a":"x\"\\\n\u0001/中","e":{},"l":[]})");
  // Pretty form indents by two spaces and puts " : " between key and value.
  EXPECT_EQ(*WriteJSON(Value(Dictionary{{"k", Array{1, Dictionary{{"x", 1}}}}}), {.pretty = true}),
            "{\n  \"k\" : [\n    1,\n    {\n      \"x\" : 1\n    }\n  ]\n}");
  auto back = ParseJSON(*WriteJSON(v));
  ASSERT_TRUE(back.ok());
  EXPECT_TRUE(StrictlyEqual(*back, v));
  // Doubles, including the smallest normal magnitude, must survive a write and parse unchanged.
  for (double d : {0.1, 1e300, -2.2250738585072014e-308, 123456789.125}) {
    auto r = ParseJSON(*WriteJSON(Value(d)));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(StrictlyEqual(*r, Value(d))) << d;
  }
}

TEST(JSONTest, WriteRefusesValuesWithoutAJSONForm) {
  const std::pair<const char*, Value> cases[] = {
      {"data", Value(Data{1})},
      {"date", Value(Date{1})},
      {"reference", Value(ArchiveRef{1})},
      {"nan", Value(std::nan(""))},
      {"infinity", Value(Array{std::numeric_limits<double>::infinity()})},
      {"invalid UTF-8", Value(Dictionary{{"k", std::string("\xFF")}})},
      {"invalid UTF-8 key", Value(Dictionary{{std::string("\xFF"), 1}})},
  };
  for (const auto& [label, value] : cases) {
    auto r = WriteJSON(value);
    ASSERT_FALSE(r.ok()) << label;
    EXPECT_EQ(r.error().domain(), kCocoaErrorDomain);
  }
  // Lenient mode writes Data as base64 and a Date as its number, but an archive reference is still
  // refused.
  EXPECT_EQ(*WriteJSON(Value(Array{Data{0xFB, 0xFF}, Date{1.5}}), {.lenient = true}),
            R"(["+/8=",1.5])");
  EXPECT_FALSE(WriteJSON(Value(ArchiveRef{1}), {.lenient = true}).ok());
}

}  // namespace
}  // namespace platform
