// The backend's "where" language, run as SQL over a small fixture of
// objects: each case names the objects it must find, in order.
#include <gtest/gtest.h>

#include "tools/cloud/query_engine.h"

namespace orvik::cloud {
namespace {

using json = nlohmann::json;

// Geo, Date and Pointer build the tagged objects the engine reads as typed values rather than
// plain JSON; Geo takes latitude first, so Geo(0, 1) lies one degree east of Geo(0, 0).
json Geo(double lat, double lon) { return {{"__type", "GeoPoint"}, {"latitude", lat}, {"longitude", lon}}; }
json Date(const std::string& iso) { return {{"__type", "Date"}, {"iso", iso}}; }
json Pointer(const std::string& cls, const std::string& id) {
  return {{"__type", "Pointer"}, {"className", cls}, {"objectId", id}};
}

// Fixture of two Owners and four Items, a to d, in an in-memory store, with fields chosen so each
// operator case picks a distinct subset.
class QueryEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = CloudStore::Open(":memory:");
    ASSERT_TRUE(store.ok());
    store_ = std::move(*store);
    // The owner labels "b" and "z" feed the $select cases: only Item b has a name equal to some
    // Owner's label, so $select finds "b" and $dontSelect finds "acd".
    vip_ = store_->create("Owner", {{"vip", true}, {"label", "b"}}, 1).objectId;
    plain_ = store_->create("Owner", {{"vip", false}, {"label", "z"}}, 2).objectId;
    // The third argument of create is the creation time, so the items get 10, 11, 12 and 13 ms.
    // The createdAt case compares against 10 ms with $gt and therefore drops a and keeps "bcd".
    int64_t t = 10;
    auto add = [&](json fields) { return store_->create("Item", fields, t++).objectId; };
    ids_["a"] = add({{"name", "a"}, {"n", 1}, {"tags", {"red", "blue"}}, {"loc", Geo(0, 0)},
                     {"when", Date("2020-01-01T00:00:00.000Z")}, {"owner", Pointer("Owner", vip_)},
                     {"s", "Apple pie"}});
    ids_["b"] = add({{"name", "b"}, {"n", 2.5}, {"tags", {"red"}}, {"loc", Geo(0, 1)},
                     {"when", Date("2021-01-01T00:00:00.000Z")}, {"owner", Pointer("Owner", plain_)},
                     {"s", "banana"}});
    // Item c has empty tags and no when or s, and d has none of n, tags, loc or owner; these gaps
    // drive the $size, $exists and $ne cases.
    ids_["c"] = add({{"name", "c"}, {"n", 3}, {"tags", json::array()}, {"loc", Geo(10, 10)},
                     {"owner", Pointer("Owner", vip_)}});
    // The underscore field on d is what the refusal cases probe: querying or ordering by it gives
    // error 105, and it never shows in results.
    ids_["d"] = add({{"name", "d"}, {"flag", true}, {"_secret", "hidden"}});
    // This gives the vip owner a Relation "likes" to b and d, which is exactly what the $relatedTo
    // case expects.
    store_->update("Owner", vip_,
                   {{"likes", {{"__type", "Relation"}, {"className", "Item"},
                               {"objects", {Pointer("Item", ids_["b"]), Pointer("Item", ids_["d"])}}}}},
                   3);
  }

  // Names found, or "error N" with the answer's code.
  std::string Find(const json& params) {
    // Each non-string parameter is replaced by its JSON text, so the engine always receives
    // strings, as it would from a query string; a where object becomes its dump(), while "2" stays
    // as it is.
    json p = params;
    for (auto& [k, v] : p.items()) {
      if (!v.is_string()) v = v.dump();
    }
    Answer a = FindObjects(*store_, "Item", p);
    // Any non-200 answer collapses to "error N", with N taken from the body's code, or 0 if there
    // is none.
    if (a.status != 200) return "error " + std::to_string(a.body.value("code", 0));
    std::string names;
    // Names are concatenated in result order, with "?" for an object without a name; a count, when
    // present, is appended after "#", so a count-only answer reads "#2".
    for (const auto& o : a.body["results"]) names += o.value("name", "?");
    if (a.body.contains("count")) names += "#" + std::to_string(a.body["count"].get<int>());
    return names;
  }
  std::string Where(const json& where) { return Find({{"where", where}}); }

  std::unique_ptr<CloudStore> store_;
  std::string vip_, plain_;
  // Item name to objectId, filled in SetUp.
  std::map<std::string, std::string> ids_;
};

TEST_F(QueryEngineTest, OperatorsFindWhatTheyMean) {
  // The distance cases depend on these numbers: from (0, 1.1), b is 0.1 degree away (about 11 km),
  // a is 1.1 degrees (about 122 km) and c is far off. So 50 km keeps only b, and 100 miles (about
  // 161 km) keeps b and a.
  const std::vector<std::pair<json, std::string>> cases = {
      {json::object(), "abcd"},
      {{{"n", 3}}, "c"},
      {{{"n", {{"$gt", 1}, {"$lt", 3}}}}, "b"},
      {{{"n", {{"$gte", 1}, {"$lte", 2.5}}}}, "ab"},
      // Objects without the key are "not equal".
      {{{"n", {{"$ne", 1}}}}, "bcd"},
      {{{"name", {{"$in", {"a", "c", "zz"}}}}}, "ac"},
      {{{"name", {{"$nin", {"a", "c"}}}}}, "bd"},
      // A value inside an array field matches the array.
      {{{"tags", "red"}}, "ab"},
      {{{"tags", {{"$all", {"red", "blue"}}}}}, "a"},
      {{{"tags", {{"$in", {"blue"}}}}}, "a"},
      {{{"tags", {{"$size", 0}}}}, "c"},
      {{{"flag", {{"$exists", true}}}}, "d"},
      {{{"n", {{"$exists", false}}}}, "d"},
      {{{"flag", true}}, "d"},
      {{{"s", {{"$regex", "^a"}, {"$options", "i"}}}}, "a"},
      {{{"s", {{"$regex", "an.n"}}}}, "b"},
      {{{"owner", Pointer("Owner", "nobody")}}, ""},
      {{{"when", {{"$gte", Date("2020-06-01T00:00:00.000Z")}}}}, "b"},
      {{{"createdAt", {{"$gt", Date("1970-01-01T00:00:00.010Z")}}}}, "bcd"},
      {{{"objectId", "nope"}}, ""},
      {{{"$or", {{{"n", 1}}, {{"flag", true}}}}}, "ad"},
      {{{"$and", {{{"tags", "red"}}, {{"n", {{"$gt", 2}}}}}}}, "b"},
      {{{"loc", {{"$within", {{"$box", {Geo(-1, -1), Geo(1, 2)}}}}}}}, "ab"},
      // Nearest first; 1 degree of longitude at the equator is 111 km.
      {{{"loc", {{"$nearSphere", Geo(0, 1.1)}}}}, "bac"},
      {{{"loc", {{"$nearSphere", Geo(0, 1.1)}, {"$maxDistanceInKilometers", 50.0}}}}, "b"},
      {{{"loc", {{"$nearSphere", Geo(0, 1.1)}, {"$maxDistanceInMiles", 100.0}}}}, "ba"},
      {{{"loc", {{"$nearSphere", Geo(0, 0)}, {"$maxDistanceInRadians", 0.0}}}}, "a"},
      {{{"$relatedTo", {{"object", Pointer("Owner", "OWNER")}, {"key", "likes"}}}}, "bd"},
      {{{"owner", {{"$inQuery", {{"className", "Owner"}, {"where", {{"vip", true}}}}}}}}, "ac"},
      {{{"owner", {{"$notInQuery", {{"className", "Owner"}, {"where", {{"vip", true}}}}}}}}, "bd"},
      {{{"name", {{"$select", {{"query", {{"className", "Owner"}, {"where", json::object()}}}, {"key", "label"}}}}}}, "b"},
      {{{"name", {{"$dontSelect", {{"query", {{"className", "Owner"}}}, {"key", "label"}}}}}}, "acd"},
      // What a client sends is a value, never SQL.
      {{{"name", "a' OR '1'='1"}}, ""},
  };
  // Each case is copied by value so it can be rewritten: the first "OWNER" placeholder (5
  // characters) is replaced by the vip owner's objectId, which is only known after SetUp.
  for (auto [where, expected] : cases) {
    std::string text = where.dump();
    auto at = text.find("OWNER");
    if (at != std::string::npos) where = json::parse(text.replace(at, 5, vip_));
    EXPECT_EQ(Where(where), expected) << where.dump();
  }
}

// Code 102 marks a malformed constraint, 139 a bad regex or regex option, 105 a key that is not
// allowed and 103 a bad class name.
TEST_F(QueryEngineTest, BadConstraintsAreRefusedWithTheirCodes) {
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"n", {{"$near", 1}}}}, "error 102"},
      {{{"$nope", json::array()}}, "error 102"},
      {{{"n", {{"$in", 3}}}}, "error 102"},
      {{{"n", {{"$gt", true}}}}, "error 102"},
      {{{"n", {{"$exists", "yes"}}}}, "error 102"},
      {{{"n", {{"$gt", 1}, {"plain", 2}}}}, "error 102"},
      {{{"s", {{"$regex", "(unclosed"}}}}, "error 139"},
      {{{"s", {{"$regex", "a"}, {"$options", "q"}}}}, "error 139"},
      {{{"loc", {{"$within", {{"$box", {Geo(1, 1), Geo(0, 0)}}}}}}}, "error 102"},
      {{{"loc", {{"$nearSphere", {{"latitude", 1}}}}}}, "error 102"},
      // The server's own fields can be neither read nor probed.
      {{{"_secret", "hidden"}}, "error 105"},
      {{{"name'--", 1}}, "error 105"},
      {{{"owner", {{"$inQuery", {{"className", "Bad-Class"}}}}}}, "error 103"},
  };
  for (const auto& [where, expected] : cases) EXPECT_EQ(Where(where), expected) << where.dump();
  // "[1]" is already a string, so Find passes it through unchanged; it parses to an array rather
  // than an object and is refused.
  EXPECT_EQ(Find({{"where", "[1]"}}), "error 102");
  EXPECT_EQ(Find({{"limit", "-1"}}), "error 102");
  // Order keys are checked like where keys, so the hidden field cannot be probed by sorting
  // either.
  EXPECT_EQ(Find({{"order", "_secret"}}), "error 105");
}

TEST_F(QueryEngineTest, OrderPagingCountAndKeys) {
  // Descending n gives c (3), b (2.5), a (1), and d, which has no n, comes last.
  EXPECT_EQ(Find({{"order", "-n"}}), "cbad");
  // Ties on the first key fall to the second.
  EXPECT_EQ(Find({{"order", "-flag,name"}}), "dabc");
  // By name the order is a b c d; skipping 1 and taking 2 leaves "bc".
  EXPECT_EQ(Find({{"order", "name"}, {"limit", "2"}, {"skip", "1"}}), "bc");
  // With limit 0 no objects come back, but count still reports both red-tagged items, a and b.
  EXPECT_EQ(Find({{"where", {{"tags", "red"}}}, {"count", "1"}, {"limit", "0"}}), "#2");
  // keys trims each result to the named field, so n is absent; the hidden field is absent as well.
  Answer a = FindObjects(*store_, "Item", {{"keys", "name"}, {"include", "owner"}, {"limit", "1"}});
  ASSERT_EQ(a.status, 200);
  const json& first = a.body["results"][0];
  EXPECT_EQ(first["name"], "a");
  EXPECT_FALSE(first.contains("n"));
  EXPECT_FALSE(first.contains("_secret"));
}

TEST_F(QueryEngineTest, CloudQueryStatements) {
  // pvalues travel as JSON text beside the statement, like the other string parameters.
  auto run = [&](const std::string& cql, json pvalues = nullptr) {
    json params = {{"cql", cql}};
    if (!pvalues.is_null()) params["pvalues"] = pvalues.dump();
    return CloudQuery(*store_, params);
  };
  auto names = [](const Answer& a) {
    std::string out;
    for (const auto& o : a.body["results"]) out += o.value("name", "?");
    return out;
  };
  // "and" binds tighter than "or": (n > 1 and name != 'c') matches b, "or flag = true" adds d, and
  // "desc" by name gives "db".
  Answer a = run("select * from Item where n > 1 and name != 'c' or flag = true order by name desc");
  ASSERT_EQ(a.status, 200) << a.body.dump();
  EXPECT_EQ(names(a), "db");
  EXPECT_EQ(a.body["className"], "Item");
  EXPECT_EQ(a.body["count"], 2);
  // The two placeholders bind to 'a' and 'b', and "LIMIT 1, 5" skips one and takes up to five,
  // which leaves "b".
  EXPECT_EQ(names(run("SELECT name FROM Item WHERE name IN (?, ?) LIMIT 1, 5", {"a", "b"})), "b");
  EXPECT_EQ(names(run("select * from Item where s like 'ban%' or not (name in ('a', 'b', 'c'))")), "bd");
  // count(*) answers with a count only: a, b and c have n, so 3, and results is empty.
  Answer count = run("select count(*) from Item where n is not null");
  EXPECT_EQ(count.body["count"], 3);
  EXPECT_TRUE(count.body["results"].empty());

  // Every one of these is refused with 400 and code 102: empty text, a statement other than
  // select, a dangling where, a non-numeric limit, a placeholder with no values, an unterminated
  // string and a second statement.
  for (const char* bad : {"", "delete from Item", "select * from Item where", "select * from Item limit x",
                          "select * from Item where name = ?", "select * from Item where name = 'open",
                          "select * from Item; drop table objects"}) {
    Answer refused = run(bad);
    EXPECT_EQ(refused.status, 400) << bad;
    EXPECT_EQ(refused.body["code"], 102) << bad;
  }
  // More values than placeholders is refused the same way.
  EXPECT_EQ(run("select * from Item where n = ?", {1, 2}).body["code"], 102);
}

}  // namespace
}  // namespace orvik::cloud
