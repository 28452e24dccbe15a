// Objects, their pending-operation record and the wire encoding of values.
#include "cloud/av_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "cloud/av_acl.h"
#include "cloud/av_exception.h"
#include "cloud/av_file.h"
#include "cloud/av_geo_point.h"
#include "cloud/av_object_utils.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_relation.h"
#include "cloud/av_user.h"
#include "cloud/av_utils.h"
#include "platform/device/test_device.h"
#include "platform/foundation/json.h"

namespace orvik {

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// Gives the JSON text of a value, so expectations can be written as raw string literals.
std::string JSON(const Value& v) { return platform::WriteJSON(v).value(); }

// Joins the bodies that the object's pending operations would send into one JSON array. This shows
// both each operation's wire form and how many bodies the operations need.
std::string Bodies(const AVObject& o) {
  Array bodies;
  for (auto& b : o.requestManager().jsonForCloud()) bodies.push_back(b);
  return JSON(bodies);
}

// Gives an object with a class and an id but no data, the state of one already on the server;
// tests use it where a saved object behaves unlike a new one.
std::shared_ptr<AVObject> Saved(const std::string& cls = "Post", const std::string& id = "p1") {
  return AVObject::objectWithoutDataWithClassName_objectId(cls, id);
}

// A subclass with two dynamic properties; the second is flagged true, and later the test finds a
// relation under "owners" without setting one.
class Armor : public AVObject {
 public:
  static std::string parseClassName() { return "Armor"; }
  static std::vector<AVPropertyInfo> dynamicProperties() {
    return {AVPropertyInfo::Dynamic("displayName"), AVPropertyInfo::Dynamic("owners", true)};
  }
};

// Claims to be the user class under a class name of its own, which registration must refuse.
class BadUser : public AVObject {
 public:
  static constexpr bool kIsUserClass = true;
  static std::string parseClassName() { return "Person"; }
};

class ObjectTest : public ::testing::Test {
 protected:
  // Objects are built only after an app is installed on the test device.
  void SetUp() override { device_.installApp(platform::TestDevice::AppInfo("com.example.orvik")); }
  platform::TestDevice device_;
};

TEST_F(ObjectTest, ReservedKeysRaiseAndRecordNothing) {
  // Six of the reserved keys; each must throw and leave the object with no pending operation and
  // no local data.
  for (const std::string key : {"objectId", "ACL", "createdAt", "className", "description", "code"}) {
    auto o = Saved();
    try {
      o->setObject_forKey("x", key);
      FAIL() << key << " was accepted";
    } catch (const AVException& e) {
      EXPECT_EQ(e.name(), "AVOS Cloud Error Domain");
      EXPECT_EQ(e.reason(), "Invalid key name:" + key);
    }
    EXPECT_FALSE(o->requestManager().containsRequest()) << key;
    EXPECT_TRUE(o->localData().empty()) << key;
  }
  // The reserved set has fourteen keys, and reading one throws just as writing does.
  EXPECT_EQ(AVObject::invalidKeys().size(), 14u);
  EXPECT_THROW(Saved()->objectForKey("description"), AVException);
}

TEST_F(ObjectTest, RemovingAServerKeyRecordsDelete) {
  auto o = Saved();
  // On a saved object, setting a null value records a Delete operation.
  o->setObject_forKey(Value(), "title");
  EXPECT_EQ(Bodies(*o), R"([{"title":{"__op":"Delete"}}])");
  // An unsaved object without the key has nothing to delete.
  auto fresh = AVObject::objectWithClassName("Post");
  fresh->removeObjectForKey("title");
  EXPECT_FALSE(fresh->requestManager().containsRequest());
}

TEST_F(ObjectTest, IncrementsMergeOnSavedAndSetTotalOnNew) {
  auto saved = Saved();
  saved->incrementKey_byAmount("score", 2);
  saved->incrementKey_byAmount("score", 3);
  // 2 and 3 merge into one Increment of 5, and the local value already reads 5 before any save.
  EXPECT_EQ(Bodies(*saved), R"([{"score":{"__op":"Increment","amount":5}}])");
  EXPECT_EQ(saved->objectForKey("score"), Value(5));

  auto fresh = AVObject::objectWithClassName("Post");
  fresh->setObject_forKey(10, "score");
  fresh->incrementKey_byAmount("score", 2);
  fresh->incrementKey_byAmount("score", 3);
  // A new object has no server value to add to, so setting 10 and then adding 2 and 3 goes out as
  // a plain 15. The total is kept in estimated data, not in local data.
  EXPECT_EQ(Bodies(*fresh), R"([{"score":15}])");
  EXPECT_FALSE(fresh->localData().contains("score"));
  EXPECT_EQ(fresh->estimatedData().get("score"), Value(15));
}

TEST_F(ObjectTest, SetAndIncrementReplaceEachOther) {
  auto o = Saved();
  o->incrementKey("n");
  o->setObject_forKey(7, "n");
  // A set after an increment replaces the increment.
  EXPECT_EQ(Bodies(*o), R"([{"n":7}])");
  o->incrementKey_byAmount("n", 4);
  // An increment after a set replaces the set instead of adding to 7, so only the amount 4 is
  // recorded.
  EXPECT_EQ(Bodies(*o), R"([{"n":{"__op":"Increment","amount":4}}])");
}

TEST_F(ObjectTest, IncrementWrapsAt32Bits) {
  auto o = Saved();
  o->incrementKey_byAmount("n", 2147483647);
  o->incrementKey_byAmount("n", 1);
  // 2147483647 plus 1 overflows 32 bits and the recorded amount wraps to -2147483648.
  EXPECT_EQ(o->requestManager().map(AVRequestManager::kIncrement).get("n"), Value(-2147483648LL));
}

TEST_F(ObjectTest, RelationsRecordAndRender) {
  auto parent = Saved();
  auto member = Saved("Tag", "t1");
  auto relation = parent->relationforKey("tags");
  relation->addObject(member);
  relation->removeObject(member);
  // An add and then a remove of the same member leave only the RemoveRelation.
  EXPECT_EQ(Bodies(*parent),
            R"([{"tags":{"__op":"RemoveRelation","objects":[{"__type":"Pointer","className":"Tag","objectId":"t1"}]}}])");
  // The target class is still unset even though a Tag went through the relation.
  EXPECT_EQ(parent->relationforKey("tags")->targetClass(), std::nullopt);

  // A pending set and a pending add-relation of one key go in two bodies.
  auto other = Saved();
  other->setObject_forKey("x", "tags");
  other->relationforKey("tags")->addObject(member);
  EXPECT_EQ(Bodies(*other),
            R"([{"tags":"x"},{"tags":{"__op":"AddRelation","objects":[{"__type":"Pointer","className":"Tag","objectId":"t1"}]}}])");

  try {
    // A new object has no id, so addObject raises before recording anything.
    parent->relationforKey("tags")->addObject(AVObject::objectWithClassName("Tag"));
    FAIL();
  } catch (const AVException& e) {
    EXPECT_EQ(e.name(), "NSInvalidArgumentException");
    EXPECT_EQ(e.reason(), "All objects in a relation must have object ids.");
  }
}

TEST_F(ObjectTest, RelationQueriesBuildTheirWhere) {
  auto parent = Saved();
  auto relation = parent->relationforKey("tags");
  relation->addObject(Saved("Tag", "t1"));
  auto query = relation->query();
  // The query takes the class of the added member, and its where names the parent as a Pointer
  // together with the key.
  EXPECT_EQ(query->className(), "Tag");
  EXPECT_EQ(JSON(query->where()),
            R"({"$relatedTo":{"object":{"__type":"Pointer","className":"Post","objectId":"p1"},"key":"tags"}})");
  auto reverse = AVRelation::reverseQuery_relationKey_childObject("Post", "tags", Saved("Tag", "t1"));
  // The reverse query matches parents whose key points at the child, wrapped in an $and.
  EXPECT_EQ(JSON(reverse->where()), R"({"$and":[{"tags":{"__type":"Pointer","className":"Tag","objectId":"t1"}}]})");
}

TEST_F(ObjectTest, ArraysRecordAddUniqueOrTheWholeArray) {
  auto o = Saved();
  o->addUniqueObjectsFromArray_forKey(Array{"a", "b", "a"}, "tags");
  // Duplicates in the input are dropped before recording: a, b, a becomes a, b in both the body
  // and the local value.
  EXPECT_EQ(Bodies(*o), R"([{"tags":{"__op":"AddUnique","objects":["a","b"]}}])");
  EXPECT_EQ(o->objectForKey("tags"), Value(Array{"a", "b"}));

  auto p = Saved();
  p->setObject_forKey("solo", "list");
  p->addObject_forKey("x", "list");
  p->removeObject_forKey("solo", "list");
  // On a saved object, a set, an add and a remove on one list collapse into the resulting array
  // ["x"] instead of three operations.
  EXPECT_EQ(Bodies(*p), R"([{"list":["x"]}])");
}

TEST_F(ObjectTest, ValuesEncodeToTheirWireForms) {
  auto acl = AVACL::ACL();
  acl->setPublicReadAccess(true);
  auto file = AVFile::fileFromDictionary(Dictionary{{"objectId", "f1"}, {"name", "a.png"}});
  struct Case {
    Value value;
    std::string json;
  } cases[] = {
      {Value(platform::Date{1399451400.0}), R"({"__type":"Date","iso":"2014-05-07T08:30:00.000Z"})"},
      {Value(platform::Data{1, 2, 3}), R"({"__type":"Bytes","base64":"AQID"})"},
      {Value(AVGeoPoint::geoPointWithLatitude_longitude(39.9, 116.4)),
       R"({"__type":"GeoPoint","latitude":39.9,"longitude":116.4})"},
      {Value(AVObject::objectWithClassName("Post")), R"({"__type":"Pointer","className":"Post"})"},
      {Value(file), R"({"__type":"File","id":"f1","name":"a.png"})"},
      {Value(acl), R"({"*":{"read":true}})"},
      {Value(Array{Value(Saved()), 1, "s"}),
       R"([{"__type":"Pointer","className":"Post","objectId":"p1"},1,"s"])"},
  };
  for (const auto& c : cases) {
    auto encoded = AVObjectUtils::dictionaryFromObject(c.value);
    ASSERT_TRUE(encoded) << c.json;
    EXPECT_EQ(JSON(*encoded), c.json);
  }
  // A relation has no wire form here, so encoding gives an empty result.
  EXPECT_FALSE(AVObjectUtils::dictionaryFromObject(Value(std::make_shared<AVRelation>())));
}

TEST_F(ObjectTest, DatesRoundTripToTheMillisecond) {
  for (double t : {1399451400.0, 1767225600.123, 951782400.999, -86400.5, 0.0}) {
    std::string text = AVObjectUtils::stringFromDate(platform::Date{t});
    // 24 characters fit the form YYYY-MM-DDTHH:MM:SS.mmmZ; the negative time and zero must fit it
    // too.
    ASSERT_EQ(text.size(), 24u) << text;
    EXPECT_EQ(text.back(), 'Z');
    auto back = AVObjectUtils::dateFromString(text);
    ASSERT_TRUE(back) << text;
    // The expected time is floored to whole milliseconds: -86400.5 stays -86400.5 and
    // 951782400.999 keeps its .999.
    EXPECT_NEAR(back->secondsSince1970, std::floor(t * 1000) / 1000, 1e-6) << text;
  }
  // 951782400 falls on 29 February 2000, which checks the calendar arithmetic across a leap year.
  EXPECT_EQ(AVObjectUtils::stringFromDate(platform::Date{951782400.0}), "2000-02-29T00:00:00.000Z");
  // Each of these is rejected: a space instead of T, month 13, an empty string, and a time with no
  // milliseconds.
  for (const char* bad : {"2014-05-07 08:30:00.000Z", "2014-13-07T08:30:00.000Z", "", "2014-05-07T08:30:00Z"}) {
    EXPECT_FALSE(AVObjectUtils::dateFromString(bad)) << bad;
  }
}

TEST_F(ObjectTest, TypedDictionariesDecode) {
  Value file = AVObjectUtils::objectFromDictionary(
      Dictionary{{"__type", "Pointer"}, {"className", "_File"}, {"objectId", "f9"}});
  // A pointer to _File decodes as a file object, not as a plain object.
  ASSERT_TRUE(file.asObjectOf<AVFile>());
  EXPECT_EQ(file.asObjectOf<AVFile>()->objectId(), "f9");

  // Users are users though the app registered no class for them.
  Value user = AVObjectUtils::objectFromDictionary(
      Dictionary{{"__type", "Pointer"}, {"className", "_User"}, {"objectId", "u3"}});
  ASSERT_TRUE(user.asObjectOf<AVUser>());
  EXPECT_EQ(user.asObjectOf<AVUser>()->objectId(), "u3");

  Value pointer = AVObjectUtils::objectFromDictionary(
      Dictionary{{"__type", "Pointer"}, {"className", "Post"}, {"objectId", "p7"}});
  auto object = pointer.asObjectOf<AVObject>();
  ASSERT_TRUE(object);
  // An unregistered class decodes to a pointer object: it has its id, no data and nothing pending.
  EXPECT_TRUE(object->isPointer());
  EXPECT_EQ(object->objectId(), "p7");
  EXPECT_TRUE(object->localData().empty());
  EXPECT_FALSE(object->requestManager().containsRequest());

  Value date = AVObjectUtils::objectFromDictionary(
      Dictionary{{"__type", "Date"}, {"iso", "2014-05-07T08:30:00.250Z"}});
  EXPECT_EQ(date, Value(platform::Date{1399451400.25}));
  Value now = AVObjectUtils::objectFromDictionary(Dictionary{{"__type", "Date"}});
  // A Date without iso decodes to the device clock's current time.
  EXPECT_EQ(now, Value(platform::Date{device_.clock().now()}));
  Value bytes = AVObjectUtils::objectFromDictionary(Dictionary{{"__type", "Bytes"}, {"base64", "AQID"}});
  EXPECT_EQ(bytes, Value(platform::Data{1, 2, 3}));
  Value geo = AVObjectUtils::objectFromDictionary(
      Dictionary{{"__type", "GeoPoint"}, {"latitude", 1.5}, {"longitude", 2}});
  // The integer longitude 2 decodes as 2.0.
  EXPECT_EQ(geo.asObjectOf<AVGeoPoint>()->longitude(), 2.0);
  Value plain = AVObjectUtils::objectFromDictionary(Dictionary{{"a", 1}});
  // A dictionary without __type stays a dictionary.
  EXPECT_EQ(plain, Value(Dictionary{{"a", 1}}));
}

TEST_F(ObjectTest, MergingServerResultsRecordsNothing) {
  auto o = Saved();
  // createdAt comes as a bare string and updatedAt as a typed Date; both decode, and 1399537800 is
  // one day after 1399451400.
  AVObjectUtils::copyDictionary_toObject(
      Dictionary{{"objectId", "p2"},
                 {"createdAt", "2014-05-07T08:30:00.000Z"},
                 {"updatedAt", Dictionary{{"__type", "Date"}, {"iso", "2014-05-08T08:30:00.000Z"}}},
                 {"ACL", Dictionary{{"*", Dictionary{{"read", true}}}}},
                 {"title", "hello"},
                 {"tags", Array{Dictionary{{"__type", "Bytes"}, {"base64", "AQ=="}}}},
                 {"author", Dictionary{{"__type", "Pointer"}, {"className", "_User"}, {"objectId", "u1"}}},
                 {"likes", Dictionary{{"__type", "Relation"}, {"className", "_User"}}}},
      *o);
  // Copying server fields sets values without recording any operation.
  EXPECT_FALSE(o->requestManager().containsRequest());
  EXPECT_EQ(o->objectId(), "p2");
  EXPECT_EQ(o->createdAt(), platform::Date{1399451400.0});
  EXPECT_EQ(o->updatedAt(), platform::Date{1399537800.0});
  EXPECT_TRUE(o->ACL()->getPublicReadAccess());
  EXPECT_EQ(o->objectForKey("title"), Value("hello"));
  EXPECT_EQ(o->objectForKey("tags"), Value(Array{platform::Data{1}}));
  EXPECT_EQ(o->objectForKey("author").asObjectOf<AVObject>()->objectId(), "u1");
  // The pointer's typed keys are used up in decoding, not kept as data.
  EXPECT_FALSE(o->objectForKey("author").asObjectOf<AVObject>()->localData().contains("__type"));
  // The Relation entry gives the relation its target class.
  EXPECT_EQ(o->relationforKey("likes")->targetClass(), "_User");
}

TEST_F(ObjectTest, SnapshotRestoresTheObject) {
  auto child = AVObject::objectWithClassName("Tag");
  child->setObject_forKey("red", "color");
  auto o = Saved();
  o->setCreatedAt(platform::Date{1399451400.5});
  o->setObject_forKey("hello", "title");
  o->setObject_forKey(child, "tag");
  o->incrementKey_byAmount("n", 3);
  auto acl = AVACL::ACL();
  acl->setWriteAccess_forUserId(true, "u1");
  o->setACL(acl);
  Dictionary snapshot = AVObjectUtils::objectSnapshot(*o);
  // The snapshot keeps pending values, the nested child object and the identifying fields.
  for (const char* key : {"title", "tag", "n", "objectId", "className", "createdAt", "ACL"}) {
    EXPECT_TRUE(snapshot.contains(key)) << key;
  }
  // Runtime state and updatedAt stay out of the snapshot.
  for (const char* key : {"localData", "uuid", "running", "updatedAt"}) {
    EXPECT_FALSE(snapshot.contains(key)) << key;
  }
  // An object created with an empty class name takes its class from the snapshot.
  auto restored = AVObject::objectWithClassName("");
  AVObjectUtils::copyDictionary_toObject(snapshot, *restored);
  EXPECT_EQ(restored->className(), "Post");
  EXPECT_EQ(restored->objectId(), "p1");
  EXPECT_EQ(restored->createdAt(), platform::Date{1399451400.5});
  EXPECT_EQ(restored->objectForKey("title"), Value("hello"));
  // The pending increment of 3 comes back as the plain value 3, and nothing is pending afterwards.
  EXPECT_EQ(restored->objectForKey("n"), Value(3));
  EXPECT_TRUE(restored->ACL()->getWriteAccessForUserId("u1"));
  // The child is snapshotted whole, so its color survives the restore.
  EXPECT_EQ(restored->objectForKey("tag").asObjectOf<AVObject>()->objectForKey("color"), Value("red"));
  EXPECT_FALSE(restored->requestManager().containsRequest());

  // A cycle ends in a pointer instead of recursing for ever.
  child->setObject_forKey(o, "back");
  EXPECT_NO_THROW(AVObjectUtils::objectSnapshot(*o));
  // Objects hold each other strongly; the test's cycle is broken so that it
  // does not outlive the test.
  child->removeObjectForKey("back");
}

TEST_F(ObjectTest, CompactIdsAre23Base62Characters) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = AVUtils::generateCompactUUID();
    ASSERT_EQ(id.size(), 23u);
    for (char c : id) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << id;
    seen.insert(id);
  }
  // 200 ids, each 23 alphanumeric characters, all distinct.
  EXPECT_EQ(seen.size(), 200u);
  auto o = AVObject::objectWithClassName("Post");
  // An object's uuid is fixed once made, so repeated reads agree.
  EXPECT_EQ(o->uuid(), o->uuid());
  auto child = AVObject::objectWithClassName("Tag");
  // A child is referred to by class, cid and key, and cid is the child's uuid.
  EXPECT_EQ(JSON(AVObjectUtils::childDictionaryFromAVObject_withKey(*child, "tag")),
            R"({"className":"Tag","cid":")" + child->uuid() + R"(","key":"tag"})");
}

TEST_F(ObjectTest, RegisteredSubclassesDecodeAsThemselves) {
  // After registration both object<Armor> and decoding a pointer of class Armor give Armor
  // instances.
  AVObject::registerSubclass<Armor>();
  auto armor = AVObject::object<Armor>();
  EXPECT_EQ(armor->className(), "Armor");
  // The setter name is "set" followed by the property name with its first letter upper-cased.
  EXPECT_EQ(AVObject::generatedSetterName("displayName"), "setDisplayName");
  EXPECT_TRUE(armor->performSetter("setDisplayName", "Wooden Shield"));
  // A setter with no matching dynamic property reports false and sets nothing.
  EXPECT_FALSE(armor->performSetter("setColour", "red"));
  EXPECT_EQ(armor->performGetter("displayName"), Value("Wooden Shield"));
  EXPECT_EQ(Bodies(*armor), R"([{"displayName":"Wooden Shield"}])");
  EXPECT_TRUE(armor->objectForKey("owners").asObjectOf<AVRelation>());

  Value decoded = AVObjectUtils::objectFromDictionary(
      Dictionary{{"__type", "Pointer"}, {"className", "Armor"}, {"objectId", "a1"}});
  EXPECT_TRUE(std::dynamic_pointer_cast<Armor>(decoded.asObjectOf<AVObject>()));

  try {
    // A class flagged as the user class may not register under a custom class name.
    AVObject::registerSubclass<BadUser>();
    FAIL();
  } catch (const AVException& e) {
    EXPECT_EQ(e.reason(), "Cannot initialize a AVUser with a custom class name.");
  }
}

TEST_F(ObjectTest, AccessListsGrantAndRevoke) {
  auto acl = AVACL::ACLWithUser(Saved("_User", "u1"));
  // ACLWithUser grants both read and write to the user's id.
  EXPECT_TRUE(acl->getReadAccessForUserId("u1"));
  EXPECT_TRUE(acl->getWriteAccessForUserId("u1"));
  acl->setWriteAccess_forUserId(false, "u1");
  acl->setReadAccess_forRoleWithName(true, "admins");
  EXPECT_FALSE(acl->getWriteAccessForUserId("u1"));
  EXPECT_FALSE(acl->getPublicReadAccess());
  // Permissions are keyed by user id and by "role:" plus the role name; u1 keeps only read once
  // write is revoked, and the public entry stays absent.
  EXPECT_EQ(JSON(acl->permissionsById()), R"({"u1":{"read":true},"role:admins":{"read":true}})");
}

TEST_F(ObjectTest, GeoPointDistances) {
  auto beijing = AVGeoPoint::geoPointWithLatitude_longitude(39.9042, 116.4074);
  auto shanghai = AVGeoPoint::geoPointWithLatitude_longitude(31.2304, 121.4737);
  double km = beijing->distanceInKilometersTo(*shanghai);
  // About 1067 km, within 5 km. Miles and radians are checked as the kilometre figure divided by
  // 1.609344 and by 6378.14.
  EXPECT_NEAR(km, 1067.0, 5.0);
  EXPECT_DOUBLE_EQ(beijing->distanceInMilesTo(*shanghai), km / 1.609344);
  EXPECT_DOUBLE_EQ(beijing->distanceInRadiansTo(*shanghai), km / 6378.14);
}

}  // namespace

}  // namespace orvik
