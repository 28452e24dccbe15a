// Queries: the "where" they build, and what they find in the local backend
// under each running form and cache policy.
#include <gtest/gtest.h>

#include "cloud/av_geo_point.h"
#include "cloud/av_query.h"
#include "cloud/av_user.h"
#include "cloud_fixture.h"
#include "platform/foundation/json.h"

namespace orvik {

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

std::string JSON(const Value& v) { return *platform::WriteJSON(v); }

// Equality constraints gather into one "$and" list, while range, pattern, membership and geo
// constraints sit as keys of their own. Setting "title" a second time drops the "old" entry and
// appends "new" after "author". So the list reads author, title, owner, not the order of the first
// calls.
TEST(AVQueryWhereTest, ConstraintsBuildTheDocumentTheBackendReads) {
  auto q = AVQuery::queryWithClassName("Post");
  q->whereKey_equalTo("title", "old");
  q->whereKey_equalTo("author", "ann");
  q->whereKey_equalTo("title", "new");
  // Both bounds on "n" merge into a single object, {"$gt":1,"$lt":5}, instead of replacing each
  // other.
  q->whereKey_greaterThan("n", 1);
  q->whereKey_lessThan("n", 5);
  // The prefix becomes the pattern "^a.b.*": it is anchored and the text is placed in it exactly
  // as given.
  q->whereKey_hasPrefix("slug", "a.b");
  q->whereKey_matchesRegex_modifiers("body", "x", "i");
  q->whereKey_containedIn("tag", Array{"a", "b"});
  // Coordinates and the distance come out as doubles (1.0, 2.0, 5.0) even though integers were
  // passed.
  q->whereKey_nearGeoPoint_withinKilometers("loc", AVGeoPoint::geoPointWithLatitude_longitude(1, 2), 5);
  // An object value is written as a Pointer dictionary of class name and id, and still counts as
  // an equality, so it joins the "$and" list.
  q->whereKey_equalTo("owner", Value(AVObject::objectWithoutDataWithClassName_objectId("_User", "u1")));
  EXPECT_EQ(JSON(q->where()),
            R"({"$and":[{"author":"ann"},{"title":"new"},{"owner":{"__type":"Pointer","className":"_User","objectId":"u1"}}],)"
            R"("n":{"$gt":1,"$lt":5},"slug":{"$regex":"^a.b.*"},"body":{"$regex":"x","$options":"i"},)"
            R"("tag":{"$in":["a","b"]},"loc":{"$nearSphere":{"__type":"GeoPoint","latitude":1.0,"longitude":2.0},)"
            R"("$maxDistanceInKilometers":5.0}})");

  // The limit of the inner query travels inside "$inQuery". The "$dontSelect" form below embeds
  // the same query without its limit.
  auto inner = AVQuery::queryWithClassName("User");
  inner->whereKeyExists("vip");
  inner->setLimit(3);
  auto sub = AVQuery::queryWithClassName("Post");
  sub->whereKey_matchesQuery("author", inner);
  sub->whereKey_doesNotMatchKey_inQuery("slug", "name", inner);
  EXPECT_EQ(JSON(sub->where()),
            R"({"author":{"$inQuery":{"className":"User","where":{"vip":{"$exists":true}},"limit":3}},)"
            R"("slug":{"$dontSelect":{"query":{"className":"User","where":{"vip":{"$exists":true}}},"key":"name"}}})");

  auto a = AVQuery::queryWithClassName("Post");
  a->whereKey_equalTo("x", 1);
  auto b = AVQuery::queryWithClassName("Post");
  b->whereKey_notEqualTo("y", 2);
  // The combined query takes its class name from the subqueries. Each branch keeps its own where:
  // a's equality is wrapped in "$and", and b's "$ne" stays bare.
  auto either = AVQuery::orQueryWithSubqueries({a, b});
  EXPECT_EQ(either->className(), "Post");
  EXPECT_EQ(JSON(either->where()), R"({"$or":[{"$and":[{"x":1}]},{"y":{"$ne":2}}]})");
  // An empty list of subqueries yields no query at all.
  EXPECT_EQ(AVQuery::andQueryWithSubqueries({}), nullptr);
  // A single subquery's where is returned as it is, with no "$and" wrapper around it.
  EXPECT_EQ(JSON(AVQuery::andQueryWithSubqueries({b})->where()), R"({"y":{"$ne":2}})");
}

TEST(AVQueryWhereTest, OrderAndParameters) {
  auto q = AVQuery::queryWithClassName("Post");
  // Descending keys get a "-" prefix, and the keys are joined with commas in call order.
  q->addDescendingOrder("score");
  q->addAscendingOrder("title");
  EXPECT_EQ(q->order(), "-score,title");
  // Sort descriptors replace the order built so far. A true flag means ascending ("b") and false
  // means descending ("-a").
  q->orderBySortDescriptors({{"a", false}, {"b", true}});
  EXPECT_EQ(q->order(), "-a,b");
  q->includeKey("author");
  // Including the same key twice still sends "author" only once.
  q->includeKey("author");
  q->selectKeys({"title", "author"});
  // Limit and skip of 0 are not sent.
  EXPECT_EQ(JSON(q->assembleParameters()), R"({"order":"-a,b","include":"author","keys":"title,author"})");
  q->setLimit(10);
  // Once there is a constraint, "where" is sent as a JSON string nested inside the parameters.
  // Date 0 becomes a Date dictionary holding its epoch ISO text.
  q->whereKey_equalTo("when", platform::Date{0});
  EXPECT_EQ(JSON(q->assembleParameters()),
            R"({"where":"{\"$and\":[{\"when\":{\"__type\":\"Date\",\"iso\":\"1970-01-01T00:00:00.000Z\"}}]}",)"
            R"("limit":10,"order":"-a,b","include":"author","keys":"title,author"})");
}

class QueryBackendTest : public CloudFixture {
 protected:
  // Saves six Items with n from 0 to 5, kind "odd" for odd n, and loc at latitude 0, longitude n.
  // An ASSERT failure here returns only from this helper, which ends the loop but not the calling
  // test.
  void SaveItems() {
    for (int i = 0; i < 6; ++i) {
      auto o = AVObject::objectWithClassName("Item");
      o->setObject_forKey(i, "n");
      o->setObject_forKey(i % 2 ? "odd" : "even", "kind");
      o->setObject_forKey(AVGeoPoint::geoPointWithLatitude_longitude(0, i), "loc");
      std::optional<platform::Error> error;
      ASSERT_TRUE(o->save(&error)) << error->localizedDescription();
    }
  }
  // Missing or non-integer "n" values show up as -1, so gaps stay visible in the compared vectors.
  static std::vector<int64_t> Ns(const std::vector<std::shared_ptr<AVObject>>& objects) {
    std::vector<int64_t> out;
    for (const auto& o : objects) out.push_back(o->objectForKey("n").toInteger().value_or(-1));
    return out;
  }
};

// Among the six saved Items, kind "odd" with n > 1 leaves 3 and 5, and descending order gives {5,
// 3}.
TEST_F(QueryBackendTest, FindCountFirstAndGetAgainstTheBackend) {
  SaveItems();
  auto q = AVQuery::queryWithClassName("Item");
  q->whereKey_equalTo("kind", "odd");
  q->whereKey_greaterThan("n", 1);
  q->orderByDescending("n");
  std::optional<platform::Error> error;
  auto found = q->findObjects(&error);
  ASSERT_FALSE(error) << error->localizedDescription();
  EXPECT_EQ(Ns(found), (std::vector<int64_t>{5, 3}));
  EXPECT_TRUE(found[0]->isDataReady());
  EXPECT_EQ(found[0]->className(), "Item");

  // Counting reuses the same constraints. The sent path carries count=1 and limit=0, so only the
  // number is asked for.
  EXPECT_EQ(q->countObjects(&error), 2);
  auto last = requests().back().path;
  EXPECT_NE(last.find("count=1"), std::string::npos) << last;
  EXPECT_NE(last.find("limit=0"), std::string::npos) << last;

  auto near = AVQuery::queryWithClassName("Item");
  near->whereKey_nearGeoPoint_withinKilometers("loc", AVGeoPoint::geoPointWithLatitude_longitude(0, 2.1), 150);
  // One degree of longitude at the equator is about 111 km. From longitude 2.1, n=2 is about 11 km
  // away, n=3 about 100 km and n=1 about 122 km, while n=0 and n=4 lie past 150 km. "$nearSphere"
  // then sorts the hits nearest first.
  EXPECT_EQ(Ns(near->findObjects(&error)), (std::vector<int64_t>{2, 3, 1}));

  auto first = AVQuery::queryWithClassName("Item")->getFirstObject(&error);
  ASSERT_TRUE(first);
  // Fetching by id must return the same stored object as the unconstrained first result.
  auto again = AVQuery::getObjectOfClass_objectId("Item", *first->objectId(), &error);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->objectForKey("n"), first->objectForKey("n"));

  // Nothing there: 101 with the Part's text, for the first object and by id.
  EXPECT_FALSE(AVQuery::queryWithClassName("Empty")->getFirstObject(&error));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 101);
  EXPECT_EQ(error->localizedDescription(), "no results matched the query");
  // A missing id also reports 101.
  EXPECT_FALSE(AVQuery::getObjectOfClass_objectId("Item", "missing1", &error));
  EXPECT_EQ(error->code(), 101);

  // The backend's refusal reaches the caller.
  auto bad = AVQuery::queryWithClassName("Item");
  // An unclosed group makes the pattern invalid. The backend's own error code reaches the caller
  // unchanged.
  bad->whereKey_matchesRegex("kind", "(unclosed");
  bad->findObjects(&error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 139);
}

TEST_F(QueryBackendTest, BackgroundFormsCloudQueryAndDeleteAll) {
  SaveItems();
  auto q = AVQuery::queryWithClassName("Item");
  q->whereKey_containedIn("n", Array{1, 2});
  std::vector<std::shared_ptr<AVObject>> found;
  int calls = 0;
  // The block must run exactly once, with the results for n in {1, 2}.
  q->findObjectsInBackgroundWithBlock([&](const auto& objects, const auto& error) {
    EXPECT_FALSE(error);
    found = objects;
    ++calls;
  });
  // -2 is a sentinel: any callback, including one reporting failure with 0, overwrites it.
  int64_t count = -2;
  q->countObjectsInBackgroundWithBlock([&](int64_t n, const auto&) { count = n; });
  // Both background queries finish only when the fixture settles, so the checks come after this
  // call.
  settle();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(Ns(found), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(count, 2);

  std::optional<platform::Error> error;
  // The "?" is bound from the pvalues array. So n >= 3, sorted and limited to 2, yields 3 and 4.
  auto result = AVQuery::doCloudQueryWithCQL_pvalues_error("select * from Item where n >= ? order by n limit 2",
                                                           Array{3}, &error);
  ASSERT_TRUE(result) << (error ? error->localizedDescription() : "");
  EXPECT_EQ(result->className(), "Item");
  EXPECT_EQ(Ns(result->results()), (std::vector<int64_t>{3, 4}));
  // An empty statement fails with 102 and the message "cql can not be nil".
  EXPECT_FALSE(AVQuery::doCloudQueryWithCQL_error("", &error));
  EXPECT_EQ(error->code(), 102);
  EXPECT_EQ(error->localizedDescription(), "cql can not be nil");
  // A statement that is not a select also fails with 102.
  EXPECT_FALSE(AVQuery::doCloudQueryWithCQL_error("drop table objects", &error));
  EXPECT_EQ(error->code(), 102);

  auto odd = AVQuery::queryWithClassName("Item");
  odd->whereKey_equalTo("kind", "odd");
  bool deleted = false;
  // Deleting the odd kinds removes n = 1, 3 and 5.
  odd->deleteAllInBackgroundWithBlock([&](bool ok, const auto& e) {
    EXPECT_FALSE(e);
    deleted = ok;
  });
  settle();
  EXPECT_TRUE(deleted);
  // Reading the server store directly confirms the three removals, without going through a query.
  EXPECT_EQ(server_->store().list("Item").size(), 3u);
}

TEST_F(QueryBackendTest, CachePolicies) {
  SaveItems();
  auto q = AVQuery::queryWithClassName("Item");
  q->whereKey_equalTo("n", 1);
  std::optional<platform::Error> error;

  // With nothing cached, cache-only fails with 120 and leaves no cached entry behind.
  q->setCachePolicy(kAVCachePolicyCacheOnly);
  q->findObjects(&error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 120);
  EXPECT_FALSE(q->hasCachedResult());

  q->setCachePolicy(kAVCachePolicyNetworkElseCache);
  EXPECT_EQ(q->findObjects(&error).size(), 1u);
  // Cache writes are only visible after the cache manager drains, so hasCachedResult is checked
  // after it.
  AVCacheManager::sharedInstance()->drain();
  EXPECT_TRUE(q->hasCachedResult());
  // With the network dropping requests, network-else-cache falls back to the one cached result.
  fault(R"({"drop": true})");
  EXPECT_EQ(q->findObjects(&error).size(), 1u) << "served from the cache";

  q->setCachePolicy(kAVCachePolicyCacheOnly);
  // A maximum age of 0 makes the stored entry too old, so cache-only fails with 120 again.
  q->setMaxCacheAge(0);
  q->findObjects(&error);
  EXPECT_EQ(error->code(), 120);

  q->setCachePolicy(kAVCachePolicyCacheThenNetwork);
  q->setMaxCacheAge(60);
  // Cache-then-network can answer twice, so the synchronous call throws. The background form
  // instead calls its block twice, once from the cache and once from the network.
  EXPECT_THROW(q->findObjects(&error), AVException);
  int answers = 0;
  q->findObjectsInBackgroundWithBlock([&](const auto&, const auto&) { ++answers; });
  settle();
  EXPECT_EQ(answers, 2);

  // Removal also goes through the cache manager and only shows after a drain.
  q->clearCachedResult();
  AVCacheManager::sharedInstance()->drain();
  EXPECT_FALSE(q->hasCachedResult());
}

}  // namespace

}  // namespace orvik
