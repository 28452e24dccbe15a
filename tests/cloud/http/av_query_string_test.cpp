/*
 * Checks how AVQueryStringFromParametersWithEncoding turns a parameter tree into a query string.
 * Keys are sorted without regard to case, nested dictionaries become bracketed keys, and arrays
 * become repeated `key[]` entries. A null value becomes the bare key and true becomes 1. Reserved
 * characters, space, percent and non-ASCII bytes are percent-escaped while dots and brackets are
 * kept, and an empty Value gives an empty string.
 */
#include "cloud/http/av_query_string.h"

#include <gtest/gtest.h>

namespace orvik {

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;

TEST(AVQueryStringTest, FlattensSortsAndEscapes) {
  struct Case {
    const char* name;
    Value parameters;
    std::string expected;
  } cases[] = {
      {"sorted keys", Dictionary{{"b", 1}, {"a", 2}}, "a=2&b=1"},
      {"case-insensitive order", Dictionary{{"b", 1}, {"A", 2}, {"c", 3}}, "A=2&b=1&c=3"},
      {"nested keeps brackets", Dictionary{{"where", Dictionary{{"k", "v"}}}}, "where[k]=v"},
      {"array elements", Dictionary{{"ids", Array{"x", "y"}}}, "ids[]=x&ids[]=y"},
      {"null is the field alone", Dictionary{{"flag", nullptr}, {"a", 1}}, "a=1&flag"},
      {"booleans and reals", Dictionary{{"t", true}, {"r", 0.5}}, "r=0.5&t=1"},
      {"reserved characters escaped", Dictionary{{"q", ":/?&=;+!@#$()~"}},
       "q=%3A%2F%3F%26%3D%3B%2B%21%40%23%24%28%29%7E"},
      {"dots and brackets kept", Dictionary{{"a.b", "[x].y"}}, "a.b=[x].y"},
      {"space, percent and non-ASCII escaped", Dictionary{{"s", "a b%\xC3\xA9"}},
       "s=a%20b%25%C3%A9"},
      {"JSON text in a value", Dictionary{{"where", "{\"k\":1}"}}, "where=%7B%22k%22%3A1%7D"},
      {"no parameters", Value(), ""},
  };
  // Each row streams its name on failure, so a broken shape is named without stopping the other
  // rows.
  for (const auto& c : cases) {
    EXPECT_EQ(AVQueryStringFromParametersWithEncoding(c.parameters), c.expected) << c.name;
  }
}

}  // namespace

}  // namespace orvik
