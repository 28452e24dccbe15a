#include "platform/foundation/value.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/foundation/error.h"
#include "tests/platform/foundation/test_note.h"

namespace platform {
namespace {

TEST(ValueTest, DictionaryKeepsInsertionOrder) {
  Dictionary d{{"z", 1}, {"a", 2}};
  d.set("m", 3);
  d.set("z", 9);  // replaced in place
  d["b"];         // inserts null
  EXPECT_EQ(d.keys(), (std::vector<std::string>{"z", "a", "m", "b"}));
  EXPECT_EQ(d.get("z"), Value(9));
  EXPECT_TRUE(d.get("b").isNull());
  EXPECT_TRUE(d.get("absent").isNull());
  EXPECT_TRUE(d.erase("a"));
  EXPECT_FALSE(d.erase("a"));
  EXPECT_EQ(d.keys(), (std::vector<std::string>{"z", "m", "b"}));
}

TEST(ValueTest, EqualityComparesNumbersByValueAndDictionariesWithoutOrder) {
  EXPECT_EQ(Value(1), Value(1.0));
  EXPECT_EQ(Value(true), Value(1));
  EXPECT_NE(Value(true), Value(2));
  EXPECT_NE(Value(1), Value("1"));
  EXPECT_NE(Value(0.5), Value(0));
  EXPECT_EQ(Value(Dictionary{{"a", 1}, {"b", 2}}), Value(Dictionary{{"b", 2}, {"a", 1.0}}));
  EXPECT_NE(Value(Dictionary{{"a", 1}}), Value(Dictionary{{"a", 1}, {"b", Value()}}));
  EXPECT_NE(Value(Array{1, 2}), Value(Array{2, 1}));
  EXPECT_EQ(Value(), Value(nullptr));
  EXPECT_NE(Value(), Value(0));
  EXPECT_EQ(Value(Date{5}), Value(Date::FromReferenceDate(5 - Date::kReferenceOffset)));
  auto a = std::make_shared<testing::TestNote>(), b = std::make_shared<testing::TestNote>();
  EXPECT_EQ(Value(a), Value(a));
  EXPECT_NE(Value(a), Value(b)) << "objects compare by identity";
}

TEST(ValueTest, CopiesAreDeepExceptForObjects) {
  auto note = std::make_shared<testing::TestNote>();
  Value original(Dictionary{{"list", Array{1, 2}}, {"note", note}});
  Value copy = original;
  copy.asDictionary()["list"].asArray().push_back(3);
  EXPECT_EQ(original["list"].asArray().size(), 2u);
  EXPECT_EQ(copy["note"].asObject(), original["note"].asObject());
}

TEST(ValueTest, LenientReads) {
  EXPECT_EQ(Value(2.9).toInteger(), 2);
  EXPECT_EQ(Value(true).toInteger(), 1);
  EXPECT_FALSE(Value(1e300).toInteger());
  EXPECT_FALSE(Value(std::numeric_limits<double>::quiet_NaN()).toInteger());
  EXPECT_FALSE(Value("3").toInteger());
  EXPECT_EQ(Value(3).toReal(), 3.0);
  EXPECT_TRUE(Value(0.1).toBool());
  EXPECT_FALSE(Value(0).toBool(true));
  EXPECT_TRUE(Value("x").toBool(true)) << "non-numbers give the fallback";
  EXPECT_EQ(Value("x").toString(), "x");
  EXPECT_FALSE(Value(1).toString());
  EXPECT_TRUE(Value(1)["k"].isNull());
  EXPECT_EQ(Value(std::shared_ptr<testing::TestNote>()).type(), Value::Type::kNull);
}

TEST(ValueTest, ErrorDescription) {
  EXPECT_EQ(Error::WithMessage(kCocoaErrorDomain, 1, "Broken.").localizedDescription(), "Broken.");
  EXPECT_EQ(Error(kURLErrorDomain, kURLErrorTimedOut).localizedDescription(),
            "The operation couldn't be completed. (NSURLErrorDomain error -1001.)");
}

}  // namespace
}  // namespace platform
