// The backend's object operations and "batch/save" semantics.
#include "tools/cloud/object_operations.h"

#include <gtest/gtest.h>

namespace orvik::cloud {
namespace {

using json = nlohmann::json;

// ApplyOperations returns an empty value on success and an error with a message otherwise, which
// is why success is asserted with ASSERT_FALSE.
TEST(ObjectOperationsTest, OperationsChangeFields) {
  json fields = {{"n", 1}, {"tags", {"a"}}, {"gone", true}};
  json body = {{"n", {{"__op", "Increment"}, {"amount", 4}}},
               {"tags", {{"__op", "AddUnique"}, {"objects", {"a", "b"}}}},
               {"list", {{"__op", "Add"}, {"objects", {1, 1}}}},
               {"gone", {{"__op", "Delete"}}},
               {"objectId", "ignored"},
               {"__internalId", "ignored"},
               {"r", {{"__op", "AddRelation"},
                      {"objects", {{{"__type", "Pointer"}, {"className", "T"}, {"objectId", "t1"}}}}}}};
  // Expected results: Increment gives 1 + 4 = 5; AddUnique appends only "b"; Add creates "list"
  // with both 1s kept; Delete removes "gone"; objectId and __internalId are not stored;
  // AddRelation stores the relation's class and its one pointer.
  ASSERT_FALSE(ApplyOperations(fields, body));
  EXPECT_EQ(fields["n"], 5);
  EXPECT_EQ(fields["tags"], json({"a", "b"}));
  EXPECT_EQ(fields["list"], json({1, 1}));
  EXPECT_FALSE(fields.contains("gone"));
  EXPECT_FALSE(fields.contains("objectId"));
  EXPECT_EQ(fields["r"]["className"], "T");
  EXPECT_EQ(fields["r"]["objects"].size(), 1u);
}

// Accepted dates are rewritten with exactly three fractional digits: none becomes .000, .123456 is
// cut to .123, and .5 becomes .500, even before 1970 and in year 1. An impossible day (Feb 29 of a
// non-leap year) and a space instead of T are refused.
TEST(ObjectOperationsTest, DatesKeepTheirInstantInTheCloudsForm) {
  struct Case {
    const char* iso;
    const char* stored;  // nullptr: refused
  } cases[] = {
      {"2014-05-01T08:30:00.000Z", "2014-05-01T08:30:00.000Z"},
      {"2014-05-01T08:30:00Z", "2014-05-01T08:30:00.000Z"},
      {"2014-05-01T08:30:00.123456Z", "2014-05-01T08:30:00.123Z"},
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500Z"},
      {"0001-01-01T00:00:00.000Z", "0001-01-01T00:00:00.000Z"},
      {"2014-02-29T08:30:00.000Z", nullptr},
      {"2014-05-01 08:30:00.000Z", nullptr},
  };
  for (const auto& c : cases) {
    json fields = json::object();
    auto error = ApplyOperations(fields, {{"d", {{"__type", "Date"}, {"iso", c.iso}}}});
    if (!c.stored) {
      EXPECT_TRUE(error) << c.iso;
      // A refused date must leave the fields untouched, not half-written.
      EXPECT_EQ(fields, json::object());
      continue;
    }
    ASSERT_FALSE(error) << c.iso << ": " << error->message;
    EXPECT_EQ(fields["d"]["iso"], c.stored) << c.iso;
  }
}

TEST(ObjectOperationsTest, MalformedOperationsChangeNothing) {
  // Each body fails in one way: Increment on a string, Increment without an amount, an unknown op,
  // AddUnique onto a string, or a relation object with no __type or objectId.
  for (const json& body : {json{{"s", {{"__op", "Increment"}, {"amount", 1}}}},
                           json{{"n", {{"__op", "Increment"}}}},
                           json{{"n", {{"__op", "Explode"}}}},
                           json{{"s", {{"__op", "AddUnique"}, {"objects", {1}}}}},
                           json{{"r", {{"__op", "AddRelation"}, {"objects", {{{"className", "T"}}}}}}}}) {
    json fields = {{"s", "text"}, {"n", 1}};
    EXPECT_TRUE(ApplyOperations(fields, body)) << body.dump();
    EXPECT_EQ(fields, json({{"s", "text"}, {"n", 1}}));
  }
}

// The update entry (new: true, with __children) comes first, ahead of the two creations it depends
// on, so success shows creations run before updates.
TEST(ObjectOperationsTest, BatchSaveCreatesFirstAndAnswersByInternalId) {
  auto owned = CloudStore::Open(":memory:").value();
  CloudStore& store = *owned;
  json body = {{"requests",
                {{{"method", "PUT"}, {"path", "/1.1/classes/Post"}, {"new", true},
                  {"body", {{"__internalId", "A"}, {"__children", {{{"className", "Tag"}, {"cid", "B"}, {"key", "tag"}}}}}}},
                 {{"method", "POST"}, {"path", "/1.1/classes/Tag"}, {"body", {{"__internalId", "B"}, {"c", 1}}}},
                 {{"method", "POST"}, {"path", "/1.1/classes/Post"}, {"body", {{"__internalId", "A"}}}}}}};
  auto answer = BatchSave(store, body, 1000);
  ASSERT_EQ(answer.status, 200) << answer.body.dump();
  std::string a = answer.body["A"]["objectId"], b = answer.body["B"]["objectId"];
  EXPECT_TRUE(answer.body["A"].contains("createdAt"));
  EXPECT_TRUE(answer.body["A"].contains("updatedAt"));
  // The answer lists each object under its internal id and again under its objectId, with the same
  // content.
  EXPECT_EQ(answer.body[a], answer.body["A"]);
  auto post = store.get("Post", a);
  ASSERT_TRUE(post);
  // The __children entry turned key "tag" into a pointer to B's newly assigned objectId.
  EXPECT_EQ(post->data["tag"], (json{{"__type", "Pointer"}, {"className", "Tag"}, {"objectId", b}}));
}

TEST(ObjectOperationsTest, BatchSaveRefusesWhatItCannotDo) {
  auto owned = CloudStore::Open(":memory:").value();
  CloudStore& store = *owned;
  // Refused in turn: a body that is not an object, "requests" that is not an array, a GET entry, a
  // nested batch path, an update of an internal id nothing creates, and an update of an object id
  // that does not exist.
  for (const json& body :
       {json::array(), json{{"requests", 1}},
        json{{"requests", {{{"method", "GET"}, {"path", "/1.1/classes/A"}}}}},
        json{{"requests", {{{"method", "POST"}, {"path", "/1.1/batch"}}}}},
        json{{"requests", {{{"method", "PUT"}, {"path", "/1.1/classes/A"}, {"body", {{"__internalId", "x"}}}}}}},
        json{{"requests", {{{"method", "PUT"}, {"path", "/1.1/classes/A/missing"}, {"body", json::object()}}}}}}) {
    auto answer = BatchSave(store, body, 1000);
    EXPECT_GE(answer.status, 400) << body.dump();
    EXPECT_TRUE(answer.body.contains("code")) << body.dump();
  }
  // No refused batch may leave an A object behind.
  EXPECT_TRUE(store.list("A").empty());
}

}  // namespace
}  // namespace orvik::cloud
