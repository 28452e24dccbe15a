// Objects in the local backend, driven over real HTTP with requests shaped
// as the cloud client sends them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <regex>

#include "tools/cloud/cloud_server.h"

namespace orvik::cloud {
namespace {

using json = nlohmann::json;

// Same MD5 hex helper as in the other server tests: 16 digest bytes become 32 lowercase hex
// characters.
std::string Md5(const std::string& text) {
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  EVP_Digest(text.data(), text.size(), d, &n, EVP_md5(), nullptr);
  char out[33];
  for (unsigned i = 0; i < n; ++i) std::snprintf(out + 2 * i, 3, "%02x", d[i]);
  return std::string(out, 32);
}

// The wire form requires exactly three fractional digits and a trailing Z; regex_match must match
// the whole string, so a longer fraction fails.
bool IsWireDate(const json& v) {
  static const std::regex kDate(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)");
  return v.is_string() && std::regex_match(v.get<std::string>(), kDate);
}

json Pointer(const std::string& className, const std::string& id) {
  return {{"__type", "Pointer"}, {"className", className}, {"objectId", id}};
}

// The path gets the /1.1/ prefix. extra is merged at the top level of the entry, e.g. {"new":
// true} or {"params": {...}}, and overwrites matching keys.
json Entry(const std::string& method, const std::string& path, json body, json extra = json::object()) {
  json e = {{"method", method}, {"path", "/1.1/" + path}, {"body", std::move(body)}};
  e.update(extra);
  return e;
}

class ObjectsHttpTest : public ::testing::Test {
 protected:
  // The server clock runs 123 ms after the time Signed() signs with, so signatures fall inside the
  // window and stored dates carry a .123 fraction.
  void SetUp() override {
    auto server = CloudServer::Open({.appId = "app1",
                                     .clientKey = "key1",
                                     .clock = [] { return int64_t{1767225600123}; },
                                     .keepAliveSeconds = 1});
    ASSERT_TRUE(server.ok() && (*server)->start().ok());
    server_ = std::move(*server);
    client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
  }

  httplib::Headers Signed() {
    const std::string t = "1767225600000";
    return {{"X-avoscloud-Application-Id", "app1"},
            {"x-avoscloud-request-sign", Md5(t + "key1") + "," + t}};
  }

  // (status, parsed body)
  std::pair<int, json> Call(const std::string& method, const std::string& path,
                            const json& body = nullptr) {
    // Paths are given without the version prefix, which is added here.
    const std::string url = "/1.1/" + path;
    // A null body is sent as empty text; DELETE and GET send none.
    const std::string text = body.is_null() ? "" : body.dump();
    const char* type = "application/json; charset=utf-8";
    // Any method other than GET, POST or PUT falls through to DELETE.
    httplib::Result r = method == "GET"    ? client_->Get(url, Signed())
                        : method == "POST" ? client_->Post(url, Signed(), text, type)
                        : method == "PUT"  ? client_->Put(url, Signed(), text, type)
                                           : client_->Delete(url, Signed());
    // A transport failure returns status 0 and a null body instead of throwing.
    if (!r) return {0, nullptr};
    // Parsing with exceptions off yields a discarded value for a non-JSON body, so the test fails
    // on an assertion instead of crashing.
    return {r->status, json::parse(r->body, nullptr, false)};
  }

  std::pair<int, json> BatchSave(const json& entries) {
    return Call("POST", "batch/save", {{"requests", entries}});
  }

  // Counts through the store directly, so it also sees objects that HTTP reads would filter out.
  size_t Count(const std::string& className) { return server_->store().list(className).size(); }

  std::unique_ptr<CloudServer> server_;
  std::unique_ptr<httplib::Client> client_;
};

// The client's save of a new object A holding a new object B under "b":
// B's creation, A's creation without "b", then A's update naming B by its
// internal id.
TEST_F(ObjectsHttpTest, BatchSaveOfANewGraphLinksChildrenAndAnswersByBothIds) {
  // The entries are in the order the client sends them: B's creation, A's creation without "b",
  // then A's update with new: true, naming B by its internal id under key "b".
  auto [status, answer] = BatchSave(json::array(
      {Entry("POST", "classes/Tag", {{"label", "x"}, {"__internalId", "uuidB"}}),
       Entry("POST", "classes/Post", {{"title", "t"}, {"__internalId", "uuidA"}}),
       Entry("PUT", "classes/Post",
             {{"__internalId", "uuidA"},
              {"__children", {{{"className", "Tag"}, {"cid", "uuidB"}, {"key", "b"}}}}},
             {{"new", true}})}));
  ASSERT_EQ(status, 200) << answer.dump();
  const std::string a = answer["uuidA"]["objectId"], b = answer["uuidB"]["objectId"];
  EXPECT_NE(a, b);
  EXPECT_TRUE(IsWireDate(answer["uuidA"]["createdAt"]));
  EXPECT_TRUE(IsWireDate(answer["uuidA"]["updatedAt"]));
  // createdAt comes from the fixed clock, hence the .123 fraction.
  EXPECT_EQ(answer["uuidA"]["createdAt"], "2026-01-01T00:00:00.123Z");
  EXPECT_EQ(answer[a], answer["uuidA"]);
  EXPECT_EQ(answer[b], answer["uuidB"]);

  auto [getStatus, post] = Call("GET", "classes/Post/" + a);
  EXPECT_EQ(getStatus, 200);
  EXPECT_EQ(post["title"], "t");
  EXPECT_EQ(post["b"], Pointer("Tag", b));
  EXPECT_EQ(post["objectId"], a);

  // A later save of the saved graph: the child is named by its object id,
  // and an entry rewritten to the object path still answers under both ids.
  auto [again, second] = BatchSave(json::array(
      {Entry("PUT", "classes/Post/" + a,
             {{"__internalId", "uuidA"},
              {"n", {{"__op", "Increment"}, {"amount", 2}}},
              {"__children", {{{"className", "Tag"}, {"cid", b}, {"key", "other"}}}}},
             {{"params", {{"new", 1}}}})}));
  ASSERT_EQ(again, 200) << second.dump();
  EXPECT_EQ(second["uuidA"]["n"], 2);
  EXPECT_EQ(second[a]["other"], Pointer("Tag", b));
  EXPECT_FALSE(second["uuidA"].contains("title")) << "only the changed fields";
}

TEST_F(ObjectsHttpTest, BatchSaveIsAllOrNothing) {
  // One existing Post. Each failing batch below first creates u1, so a Post count of 1 afterwards
  // proves that creation was undone.
  const std::string existing = Call("POST", "classes/Post", {{"s", "text"}}).second["objectId"];
  const json failingSecondHalf[] = {
      // the update of a created object fails
      json::array({Entry("POST", "classes/Post", {{"__internalId", "u1"}}),
                   Entry("PUT", "classes/Post/" + existing,
                         {{"s", {{"__op", "Increment"}, {"amount", 1}}}})}),
      // a child that exists nowhere
      json::array({Entry("POST", "classes/Post", {{"__internalId", "u1"}}),
                   Entry("PUT", "classes/Post",
                         {{"__internalId", "u1"},
                          {"__children", {{{"className", "Tag"}, {"cid", "ghost"}, {"key", "k"}}}}},
                         {{"new", true}})}),
      // an update of an internal id nothing created
      json::array({Entry("POST", "classes/Post", {{"__internalId", "u1"}}),
                   Entry("PUT", "classes/Post", {{"__internalId", "u2"}, {"x", 1}}, {{"new", true}})}),
      // a bad value in the last creation
      json::array({Entry("POST", "classes/Post", {{"__internalId", "u1"}}),
                   Entry("POST", "classes/Post",
                         {{"__internalId", "u2"}, {"d", {{"__type", "Date"}, {"iso", "yesterday"}}}})}),
  };
  for (const auto& entries : failingSecondHalf) {
    auto [status, answer] = BatchSave(entries);
    EXPECT_GE(status, 400) << entries.dump();
    EXPECT_TRUE(answer["code"].is_number() && answer["error"].is_string()) << answer.dump();
    EXPECT_EQ(Count("Post"), 1u) << entries.dump();
  }
  // The existing object's "s" also survives the first case's failed Increment.
  EXPECT_EQ(Call("GET", "classes/Post/" + existing).second["s"], "text");
}

TEST_F(ObjectsHttpTest, EveryOperationChangesTheStoredField) {
  // Creation answers 201 with the new objectId and a wire-form createdAt.
  auto [created, first] = Call("POST", "classes/Thing",
                               {{"n", 1}, {"tags", {"a"}}, {"gone", true}, {"list", {1}}});
  ASSERT_EQ(created, 201) << first.dump();
  const std::string id = first["objectId"];
  EXPECT_TRUE(IsWireDate(first["createdAt"]));

  // With ?new=true, the update answers the changed fields. The relation is shown only by type and
  // class, and the deleted field is absent.
  auto [status, answer] = Call(
      "PUT", "classes/Thing/" + id + "?new=true",
      {{"n", {{"__op", "Increment"}, {"amount", 4}}},
       {"tags", {{"__op", "AddUnique"}, {"objects", {"a", "b"}}}},
       {"list", {{"__op", "Add"}, {"objects", {1, 2}}}},
       {"gone", {{"__op", "Delete"}}},
       {"members", {{"__op", "AddRelation"}, {"objects", {Pointer("User2", "u1"), Pointer("User2", "u2")}}}}});
  ASSERT_EQ(status, 200) << answer.dump();
  EXPECT_TRUE(IsWireDate(answer["updatedAt"]));
  EXPECT_EQ(answer["n"], 5);
  EXPECT_EQ(answer["tags"], json({"a", "b"}));
  EXPECT_EQ(answer["members"], json({{"__type", "Relation"}, {"className", "User2"}}));
  EXPECT_FALSE(answer.contains("gone"));

  // The list is now [1, 1, 2]. Remove 1 leaves [2], so Remove drops every copy; RemoveRelation
  // leaves only u2.
  Call("PUT", "classes/Thing/" + id,
       {{"list", {{"__op", "Remove"}, {"objects", {1}}}},
        {"members", {{"__op", "RemoveRelation"}, {"objects", {Pointer("User2", "u1")}}}}});
  // The store keeps the relation's objects, but the HTTP read at 670 shows only its type and
  // class.
  auto stored = server_->store().get("Thing", id)->data;
  EXPECT_EQ(stored["list"], json({2}));
  EXPECT_EQ(stored["members"]["objects"], json::array({Pointer("User2", "u2")}));
  EXPECT_FALSE(stored.contains("gone"));
  auto object = Call("GET", "classes/Thing/" + id).second;
  EXPECT_EQ(object["members"], json({{"__type", "Relation"}, {"className", "User2"}}));
  EXPECT_FALSE(object.contains("gone"));
}

TEST_F(ObjectsHttpTest, TypedValuesComeBackInTheirJSONForms) {
  const json values = {
      {"when", {{"__type", "Date"}, {"iso", "2014-05-01T08:30:00.000Z"}}},
      {"data", {{"__type", "Bytes"}, {"base64", "AauqAA=="}}},
      {"where", {{"__type", "GeoPoint"}, {"latitude", 39.9}, {"longitude", -116.4}}},
      {"file", {{"__type", "File"}, {"id", "f1"}, {"name", "a.png"}, {"url", "http://x/a.png"}}},
      {"avatar", Pointer("_File", "f1")},
      {"owner", Pointer("_User", "u1")},
      {"nested", {{"at", {{"__type", "Date"}, {"iso", "2024-02-29T23:59:59.999Z"}}}, {"list", {Pointer("A", "a1")}}}},
      {"ACL", {{"*", {{"read", true}}}, {"u1", {{"read", true}, {"write", true}}}}},
  };
  auto [status, created] = Call("POST", "classes/Typed", values);
  ASSERT_EQ(status, 201) << created.dump();
  auto object = Call("GET", "classes/Typed/" + created["objectId"].get<std::string>()).second;
  // Each typed value must read back exactly as sent, including nested dates and pointers and the
  // ACL.
  for (auto& [key, value] : values.items()) EXPECT_EQ(object[key], value) << key;

  // A date given to a coarser fraction is kept to the millisecond.
  auto [_, typed] = Call("POST", "classes/Typed?new=1",
                         {{"when", {{"__type", "Date"}, {"iso", "2014-05-01T08:30:00.5Z"}}},
                          {"r", {{"__type", "Relation"}, {"className", "Tag"}}}});
  // The .5 fraction is padded to .500, and a bare Relation value is kept as given.
  EXPECT_EQ(typed["when"]["iso"], "2014-05-01T08:30:00.500Z");
  EXPECT_EQ(typed["r"], json({{"__type", "Relation"}, {"className", "Tag"}}));
}

TEST_F(ObjectsHttpTest, BadBodiesAreRefusedWithTheirCodeAndStoreNothing) {
  // Key faults (hyphen, $, leading underscore, "className") expect 105. Malformed typed values,
  // ops or relations nested inside objects, and mixed-class relations expect 111. A missing amount
  // or an unknown op expects 107. Bad ACLs expect 123.
  struct Case {
    json body;
    int code;
  } cases[] = {
      {{{"bad-key", 1}}, 105},
      {{{"$where", 1}}, 105},
      {{{"_hidden", 1}}, 105},
      {{{"className", "Other"}}, 105},
      {{{"d", {{"__type", "Date"}, {"iso", "2014-02-30T00:00:00.000Z"}}}}, 111},
      {{{"d", {{"__type", "Date"}}}}, 111},
      {{{"b", {{"__type", "Bytes"}, {"base64", "a=bc"}}}}, 111},
      {{{"g", {{"__type", "GeoPoint"}, {"latitude", 91}, {"longitude", 0}}}}, 111},
      {{{"p", {{"__type", "Pointer"}, {"className", "A"}}}}, 111},
      {{{"p", {{"__type", "Pointer"}, {"className", "A;DROP"}, {"objectId", "x"}}}}, 111},
      {{{"x", {{"__type", "Mystery"}}}}, 111},
      {{{"x", {{"inner", {{"__op", "Delete"}}}}}}, 111},
      {{{"x", {{"inner", {{"__type", "Relation"}, {"className", "A"}}}}}}, 111},
      {{{"n", {{"__op", "Increment"}}}}, 107},
      {{{"n", {{"__op", "Explode"}}}}, 107},
      {{{"r", {{"__op", "AddRelation"}, {"objects", {Pointer("A", "a1"), Pointer("B", "b1")}}}}}, 111},
      {{{"r", {{"__op", "AddRelation"}, {"objects", {{{"className", "A"}}}}}}}, 111},
      {{{"ACL", {{"*", {{"read", "yes"}}}}}}, 123},
      {{{"ok", 1}, {"ACL", 5}}, 123},
  };
  for (const auto& c : cases) {
    auto [status, answer] = Call("POST", "classes/Bad", c.body);
    EXPECT_EQ(status, 400) << c.body.dump();
    EXPECT_EQ(answer["code"], c.code) << c.body.dump() << " -> " << answer.dump();
    EXPECT_TRUE(answer["error"].is_string());
  }
  // None of the refused bodies may create an object.
  EXPECT_EQ(Count("Bad"), 0u);

  // An update that fails halfway leaves the object as it was.
  const std::string id = Call("POST", "classes/Bad", {{"s", "text"}, {"n", 1}}).second["objectId"];
  // n = 9 alone would be valid, but Add on the string s fails, and the stored object must keep n =
  // 1, so no part of the update lands.
  auto [status, _] = Call("PUT", "classes/Bad/" + id,
                          {{"n", 9}, {"s", {{"__op", "Add"}, {"objects", {1}}}}});
  EXPECT_EQ(status, 400);
  EXPECT_EQ(server_->store().get("Bad", id)->data, json({{"s", "text"}, {"n", 1}}));
  // An update of a missing id and a create in an underscore class each get their own code.
  EXPECT_EQ(Call("PUT", "classes/Bad/nothere", {{"n", 1}}).second["code"], 101);
  EXPECT_EQ(Call("POST", "classes/_Secret", json::object()).second["code"], 103);
}

TEST_F(ObjectsHttpTest, BatchEntriesStandAloneButAFailedOneWritesNothing) {
  const std::string id = Call("POST", "classes/Bar", {{"s", "x"}, {"a", 0}}).second["objectId"];
  // Each entry of a plain batch stands alone. The second fails, and its a = 2 is not written,
  // while the third still succeeds; the delete answers an empty object.
  auto [status, answer] = Call(
      "POST", "batch",
      {{"requests",
        {Entry("POST", "classes/Bar", {{"a", 1}}),
         Entry("PUT", "classes/Bar/" + id, {{"a", 2}, {"s", {{"__op", "Increment"}, {"amount", 1}}}}),
         Entry("PUT", "classes/Bar/" + id, {{"a", 3}}, {{"params", {{"new", 1}}}}),
         Entry("DELETE", "classes/Bar/" + id, nullptr)}}});
  ASSERT_EQ(status, 200) << answer.dump();
  ASSERT_EQ(answer.size(), 4u);
  EXPECT_TRUE(answer[0]["success"].contains("objectId"));
  EXPECT_EQ(answer[1]["error"]["code"], 111);
  EXPECT_EQ(answer[2]["success"]["a"], 3);
  EXPECT_EQ(answer[3]["success"], json::object());
  // One object created by the first entry and one removed by the last leaves a count of 1.
  EXPECT_EQ(Count("Bar"), 1u);

  // A malformed entry refuses the whole batch before anything runs.
  auto [refused, error] = Call("POST", "batch",
                               {{"requests", {Entry("POST", "classes/Bar", {{"a", 1}}), {{"method", 1}}}}});
  EXPECT_EQ(refused, 400);
  EXPECT_EQ(error["code"], 107);
  EXPECT_EQ(Count("Bar"), 1u);
}

// The installation as the client creates it: the creation body with the
// installation fields, then an update entry carrying the same fields.
TEST_F(ObjectsHttpTest, InstallationsAreOnePerDevice) {
  // A 64-character token with uppercase letters; it is stored lowercased.
  const std::string token = "01AB" + std::string(60, '0');
  const json fields = {{"deviceType", "ios"}, {"timeZone", "Asia/Shanghai"}, {"badge", 0},
                       {"deviceToken", token}};
  json creation = fields, update = fields;
  creation["__internalId"] = "inst";
  update["__internalId"] = "inst";
  auto [status, answer] = BatchSave(json::array({Entry("POST", "installations", creation),
                                                 Entry("PUT", "installations", update, {{"new", true}})}));
  ASSERT_EQ(status, 200) << answer.dump();
  const std::string id = answer["inst"]["objectId"];
  auto stored = Call("GET", "installations/" + id).second;
  EXPECT_EQ(stored["deviceType"], "ios");
  EXPECT_EQ(stored["deviceToken"], "01ab" + std::string(60, '0'));
  EXPECT_EQ(stored["timeZone"], "Asia/Shanghai");
  EXPECT_EQ(stored["badge"], 0);

  // The same device again (its cache lost) gets its record back.
  json again = fields;
  again["badge"] = 3;
  // A second POST with the same token answers 200 instead of 201, with the same id and createdAt,
  // and takes the new badge.
  auto [sameStatus, same] = Call("POST", "installations", again);
  EXPECT_EQ(sameStatus, 200);
  EXPECT_EQ(same["objectId"], id);
  EXPECT_EQ(same["createdAt"], stored["createdAt"]);
  EXPECT_EQ(Count("_Installation"), 1u);
  EXPECT_EQ(Call("GET", "installations/" + id).second["badge"], 3);

  // A wrongly typed badge, a malformed token and a missing device type are each refused with their
  // own code, and none adds a record.
  EXPECT_EQ(Call("PUT", "installations/" + id, {{"badge", "many"}}).second["code"], 111);
  EXPECT_EQ(Call("POST", "installations", {{"deviceType", "ios"}, {"deviceToken", "xyz"}}).second["code"], 114);
  EXPECT_EQ(Call("POST", "installations", {{"deviceToken", "ab"}}).second["code"], 135);
  EXPECT_EQ(Count("_Installation"), 1u);
}

TEST_F(ObjectsHttpTest, UsersAndRolesKeepTheirRules) {
  // The user is created with a password that must not be readable anywhere afterwards.
  auto [status, user] = Call("POST", "users", {{"username", "ann"}, {"password", "secret"}, {"email", "a@x"}});
  ASSERT_EQ(status, 201) << user.dump();
  const std::string id = user["objectId"];
  auto read = Call("GET", "users/" + id).second;
  EXPECT_EQ(read["username"], "ann");
  EXPECT_FALSE(read.contains("password"));
  for (auto& [key, value] : read.items()) EXPECT_FALSE(key.starts_with("_")) << key;
  // The plain password text appears neither in the stored data nor in any logged request body.
  EXPECT_EQ(server_->store().get("_User", id)->data.dump().find("secret"), std::string::npos);
  for (const auto& logged : server_->store().requests()) {
    EXPECT_EQ(logged.body.find("secret"), std::string::npos) << logged.body;
  }

  // A duplicate username, a duplicate email, a missing username and a missing password each get
  // their own code.
  EXPECT_EQ(Call("POST", "users", {{"username", "ann"}, {"password", "p"}}).second["code"], 202);
  EXPECT_EQ(Call("POST", "users", {{"username", "bob"}, {"password", "p"}, {"email", "a@x"}}).second["code"], 203);
  EXPECT_EQ(Call("POST", "users", {{"password", "p"}}).second["code"], 200);
  EXPECT_EQ(Call("POST", "users", {{"username", "cy"}}).second["code"], 201);
  // Only the user's own session may change the record.
  EXPECT_EQ(Call("PUT", "users/" + id, {{"age", 3}}).second["code"], 206);
  ASSERT_TRUE(user["sessionToken"].is_string());
  auto withSession = Signed();
  // The same update succeeds once the user's session token from creation is sent.
  withSession.emplace("X-avoscloud-Session-Token", user["sessionToken"].get<std::string>());
  auto put = client_->Put("/1.1/users/" + id, withSession, json{{"age", 3}}.dump(), "application/json");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 200) << put->body;
  EXPECT_EQ(Count("_User"), 1u);

  auto [roleStatus, role] = Call("POST", "roles", {{"name", "Admins"}, {"ACL", {{"*", {{"read", true}}}}}});
  ASSERT_EQ(roleStatus, 201) << role.dump();
  const std::string roleId = role["objectId"];
  // AddRelation on a role's users answers the relation as type and class only.
  EXPECT_EQ(Call("PUT", "roles/" + roleId + "?new=1",
                 {{"users", {{"__op", "AddRelation"}, {"objects", {Pointer("_User", id)}}}}})
                .second["users"],
            json({{"__type", "Relation"}, {"className", "_User"}}));
  // Duplicate role names, names with a slash and renaming a role are refused, leaving one role.
  EXPECT_EQ(Call("POST", "roles", {{"name", "Admins"}}).second["code"], 137);
  EXPECT_EQ(Call("POST", "roles", {{"name", "a/b"}}).second["code"], 139);
  EXPECT_EQ(Call("PUT", "roles/" + roleId, {{"name", "Other"}}).second["code"], 139);
  EXPECT_EQ(Count("_Role"), 1u);
}

TEST_F(ObjectsHttpTest, ReadsLimitKeysAndIncludePointedObjects) {
  const std::string author = Call("POST", "classes/Person", {{"name", "ann"}}).second["objectId"];
  const std::string post =
      Call("POST", "classes/Post", {{"title", "t"}, {"body", "long"}, {"author", Pointer("Person", author)}})
          .second["objectId"];
  // include=author replaces the pointer with the person's fields, keeping className and objectId.
  auto full = Call("GET", "classes/Post/" + post + "?include=author").second;
  EXPECT_EQ(full["author"]["name"], "ann");
  EXPECT_EQ(full["author"]["className"], "Person");
  EXPECT_EQ(full["author"]["objectId"], author);
  // keys=title drops other fields but always keeps objectId.
  auto some = Call("GET", "classes/Post/" + post + "?keys=title").second;
  EXPECT_EQ(some["title"], "t");
  EXPECT_FALSE(some.contains("body"));
  EXPECT_EQ(some["objectId"], post);
}

TEST_F(ObjectsHttpTest, MultiDeleteIsAllOrNothing) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) ids.push_back(Call("POST", "classes/Foo", {{"i", i}}).second["objectId"]);
  // One malformed id among comma-separated ids refuses the whole delete, leaving all three
  // objects.
  EXPECT_EQ(Call("DELETE", "classes/Foo/" + ids[0] + ",bad!id," + ids[1]).first, 400);
  EXPECT_EQ(Count("Foo"), 3u);
  EXPECT_EQ(Call("DELETE", "classes/Foo/" + ids[0] + "," + ids[1] + "," + ids[2]).first, 200);
  EXPECT_EQ(Count("Foo"), 0u);
}

// The inner scope ends without commit, which undoes only n = 2; the outer commit keeps n = 1. A
// later scope dropped without commit undoes n = 3, leaving one object.
TEST(CloudStoreTransactionTest, NestedScopesUndoOnlyTheirOwnWrites) {
  auto owned = CloudStore::Open(":memory:").value();
  CloudStore& store = *owned;
  {
    CloudStore::Transaction outer(store);
    store.create("A", {{"n", 1}}, 1);
    {
      CloudStore::Transaction inner(store);
      store.create("A", {{"n", 2}}, 1);
    }  // not committed
    outer.commit();
  }
  ASSERT_EQ(store.list("A").size(), 1u);
  EXPECT_EQ(store.list("A")[0].data["n"], 1);
  {
    CloudStore::Transaction dropped(store);
    store.create("A", {{"n", 3}}, 1);
  }
  EXPECT_EQ(store.list("A").size(), 1u);
}

}  // namespace
}  // namespace orvik::cloud
