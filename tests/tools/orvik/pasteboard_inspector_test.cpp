/*
 * Tests turn pasteboard contents into JSON that can be shown: keyed archives, property lists, raw
 * bytes and text, and the inspector that lists and shows the pasteboards stored on a device.
 * Archive writes the $objects table of a keyed archive by hand, and ClassRecord makes its class
 * entries, so a test can build graphs with cycles, missing references, broken bytes, deep chains
 * and heavy sharing that the archiver would not make. The decoder must cut a cycle at a reference
 * it is already inside, repeat shared objects in full, and return errors rather than crash on
 * damaged or oversized graphs. DecodePasteboardValue and DecodePasteboardItemValue report the kind
 * they found as far as the bytes allow, and some item types have their nested archives decoded
 * too.
 */
#include "tools/orvik/pasteboard_inspector.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/device/test_device.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/property_list.h"

namespace orvik::cli {
namespace {

using platform::ArchiveRef;
using platform::Array;
using platform::Data;
using platform::Dictionary;
using platform::Value;

// A keyed archive written by hand, for graphs the archiver would not make.
Data Archive(Array objects, Value root = Value(ArchiveRef{1})) {
  // The four keys an archive holds, with the root placed under "$top" as "root"; the default root
  // refers to object 1, since entry 0 is "$null".
  Dictionary archive{{"$archiver", Value("NSKeyedArchiver")},
                     {"$version", Value(100000)},
                     {"$top", Value(Dictionary{{"root", std::move(root)}})},
                     {"$objects", Value(std::move(objects))}};
  // Written as a binary property list, which DecodeKeyedArchive reads as its input.
  return *platform::WritePropertyList(Value(archive), platform::PropertyListFormat::kBinary);
}

// The class entry of an archived object: its class name and its class chain, ending in NSObject.
Value ClassRecord(const std::string& name) {
  return Value(Dictionary{{"$classname", Value(name)},
                          {"$classes", Value(Array{Value(name), Value("NSObject")})}});
}

// Archived standard types decode to JSON values, with bytes under "$data" as Base64 and a date
// under "$date" as an ISO 8601 text with milliseconds.
TEST(DecodeKeyedArchiveTest, StandardClassesBecomePlainJson) {
  Dictionary root{{"title", Value("分享")},
                  {"count", Value(3)},
                  {"thumb", Value(Data{1, 2, 3})},
                  {"when", Value(platform::Date{1767225600.5})},
                  {"tags", Value(Array{Value("a"), Value(true)})}};
  auto bytes = platform::ArchivedDataWithRootObject(Value(root));
  ASSERT_TRUE(bytes.ok());
  // "AQID" below is the Base64 of the three bytes 1, 2, 3.
  auto decoded = DecodeKeyedArchive(*bytes);
  ASSERT_TRUE(decoded.ok()) << decoded.error().localizedDescription();
  EXPECT_EQ(*decoded, Json::parse(R"({"title":"分享","count":3,"thumb":{"$data":"AQID"},
      "when":{"$date":"2026-01-01T00:00:00.500Z"},"tags":["a",true]})"));
}

// An object of its own class shows its keys plus "$class", a reference to entry 0 shows as null,
// and a reference back to an object being decoded shows as {"$ref": index}.
TEST(DecodeKeyedArchiveTest, OwnClassesShowTheirKeysAndCyclesAreCut) {
  // $objects: 0 "$null", 1 the object, 2 its class, 3 a text, 4 a dictionary
  // pointing back at the object.
  Array objects{
      Value("$null"),
      Value(Dictionary{{"$class", Value(ArchiveRef{2})},
                       {"title", Value(ArchiveRef{3})},
                       {"ApiVersion", Value(1)},
                       {"parent", Value(ArchiveRef{4})},
                       {"none", Value(ArchiveRef{0})}}),
      ClassRecord("QQApiNewsObject"),
      Value("hello"),
      Value(Dictionary{{"$class", Value(ArchiveRef{5})},
                       {"NS.keys", Value(Array{Value(ArchiveRef{3})})},
                       {"NS.objects", Value(Array{Value(ArchiveRef{1})})}}),
      ClassRecord("NSMutableDictionary"),
  };
  // Object 1's "parent" is a dictionary whose only value points back at object 1, so that value is
  // cut to {"$ref":1} instead of recursing.
  auto decoded = DecodeKeyedArchive(Archive(objects));
  ASSERT_TRUE(decoded.ok()) << decoded.error().localizedDescription();
  EXPECT_EQ(*decoded, Json::parse(R"({"$class":"QQApiNewsObject","title":"hello","ApiVersion":1,
      "parent":{"hello":{"$ref":1}},"none":null})"));
}

// Each damaged case has to return an error: a root that refers past the table, a class reference
// that points nowhere, NS.keys with no NS.objects, and bytes that are not a property list at all.
TEST(DecodeKeyedArchiveTest, DamagedArchivesAreErrorsNotCrashes) {
  Data cases[] = {
      Archive({Value("$null")}, Value(ArchiveRef{7})),                               // no object 7
      Archive({Value("$null"), Value(Dictionary{{"$class", Value(ArchiveRef{9})}})}),  // no class
      Archive({Value("$null"), Value(Dictionary{{"$class", Value(ArchiveRef{2})},
                                                 {"NS.keys", Value(Array{Value(1)})}}),
               ClassRecord("NSDictionary")}),  // keys without objects
      platform::DataFromString("not an archive"),
  };
  for (const auto& bytes : cases) EXPECT_FALSE(DecodeKeyedArchive(bytes).ok());
}

// A dictionary key that is not text shows as its JSON text, and bytes in it that are not UTF-8
// become the replacement character.
TEST(DecodeKeyedArchiveTest, AKeyThatIsNotTextShowsEvenWithBrokenUTF8InIt) {
  // A dictionary keyed by an array holding a string whose bytes are not UTF-8.
  Array objects{
      Value("$null"),
      Value(Dictionary{{"$class", Value(ArchiveRef{2})},
                       {"NS.keys", Value(Array{Value(ArchiveRef{3})})},
                       {"NS.objects", Value(Array{Value(ArchiveRef{6})})}}),
      ClassRecord("NSDictionary"),
      Value(Dictionary{{"$class", Value(ArchiveRef{4})},
                       {"NS.objects", Value(Array{Value(ArchiveRef{5})})}}),
      ClassRecord("NSArray"),
      Value(Dictionary{{"$class", Value(ArchiveRef{7})}, {"NS.bytes", Value(Data{0xff, 'a'})}}),
      Value("v"),
      ClassRecord("NSString"),
  };
  // Object 1 is a dictionary whose key is object 3, an array holding object 5, a string given as
  // bytes 0xff then 'a'; its value is object 6.
  auto decoded = DecodeKeyedArchive(Archive(objects));
  ASSERT_TRUE(decoded.ok()) << decoded.error().localizedDescription();
  ASSERT_EQ(decoded->size(), 1u);
  // The key is the JSON text of that array: 0xff became EF BF BD, the UTF-8 of U+FFFD, and "a"
  // stayed.
  EXPECT_EQ(decoded->begin().key(), "[\"\xEF\xBF\xBD" "a\"]");
  EXPECT_EQ(decoded->begin().value(), "v");
}

// A chain of 1999 objects, each pointing at the next, nests too deep and must be refused, not
// decoded by deep recursion.
TEST(DecodeKeyedArchiveTest, DeepNestingIsRefused) {
  Array objects{Value("$null")};
  // Every node uses the class record at index 2000, pushed after the loop; the last node's "next"
  // refers to that record.
  for (uint64_t i = 1; i < 2000; ++i)
    objects.push_back(Value(Dictionary{{"$class", Value(ArchiveRef{2000})},
                                       {"next", Value(ArchiveRef{i + 1})}}));
  objects.push_back(ClassRecord("Node"));
  EXPECT_FALSE(DecodeKeyedArchive(Archive(objects)).ok());
}

// Level i holds level i + 1 twice; the last level is a text.
Array SharedLevels(uint64_t levels) {
  Array objects{Value("$null"), ClassRecord("NSArray")};
  for (uint64_t i = 0; i < levels; ++i)
    objects.push_back(Value(Dictionary{{"$class", Value(ArchiveRef{1})},
                                       {"NS.objects", Value(Array{Value(ArchiveRef{i + 3}),
                                                                  Value(ArchiveRef{i + 3})})}}));
  objects.push_back(Value("leaf"));
  return objects;
}

// Shared objects are repeated in full each place they are referred to, and only a reference to an
// object still on the current decoding path is cut.
TEST(DecodeKeyedArchiveTest, SharedObjectsShowWhereverTheyAreReferred) {
  auto decoded = DecodeKeyedArchive(Archive(SharedLevels(3), Value(ArchiveRef{2})));
  ASSERT_TRUE(decoded.ok()) << decoded.error().localizedDescription();
  EXPECT_EQ(*decoded, Json::parse(R"([[["leaf","leaf"],["leaf","leaf"]],
                                      [["leaf","leaf"],["leaf","leaf"]]])"));

  // A cut cycle shows differently depending on the way in: 3 and 4 refer to
  // each other, 1 reaches them through 2 and through 4 directly.
  auto list = [](std::vector<uint64_t> refs) {
    Array a;
    for (uint64_t r : refs) a.push_back(Value(ArchiveRef{r}));
    return Value(Dictionary{{"$class", Value(ArchiveRef{5})}, {"NS.objects", Value(a)}});
  };
  // Root 1 reaches 2 then 3 then 4, and 4 refers to 3, still on the path, so the first branch ends
  // in {"$ref":3}. Its second branch starts at 4, reaches 3, and cuts at 4 instead; 3 and 4 are
  // decoded again here because they are no longer on the path.
  Array cyclic{Value("$null"), list({2, 4}), list({3}), list({4}), list({3}), ClassRecord("NSArray")};
  decoded = DecodeKeyedArchive(Archive(cyclic));
  ASSERT_TRUE(decoded.ok()) << decoded.error().localizedDescription();
  EXPECT_EQ(*decoded, Json::parse(R"([[[[{"$ref":3}]]], [[{"$ref":4}]]])"));
}

TEST(DecodeKeyedArchiveTest, ExponentialSharingIsRefusedNotExpanded) {
  // Under 2 KB of archive that would show 2^60 texts.
  const Data bytes = Archive(SharedLevels(60), Value(ArchiveRef{2}));
  auto decoded = DecodeKeyedArchive(bytes);
  ASSERT_FALSE(decoded.ok());
  EXPECT_NE(decoded.error().localizedDescription().find("shared too often"), std::string::npos)
      << decoded.error().localizedDescription();
  // Given the same bytes, the pasteboard decoder does not fail; it reports a damaged archive kind.
  auto shown = DecodePasteboardValue(Value(bytes));
  EXPECT_EQ(shown.kind, "data (a damaged keyed archive)");
}

// Each value decodes to the most specific kind its bytes support, with a JSON form: keyed archive,
// binary or XML property list, raw data, or text.
TEST(DecodePasteboardValueTest, DecodesAsFarAsTheBytesAllow) {
  Dictionary dict{{"k", Value("v")}};
  struct Case {
    Value value;
    std::string kind;
    Json json;
  } cases[] = {
      {Value(*platform::ArchivedDataWithRootObject(Value(dict))), "keyed archive", {{"k", "v"}}},
      {Value(*platform::WritePropertyList(Value(dict), platform::PropertyListFormat::kBinary)),
       "binary property list", {{"k", "v"}}},
      {Value(*platform::WritePropertyList(Value(dict), platform::PropertyListFormat::kXML)),
       "XML property list", {{"k", "v"}}},
      {Value(Data{0xff, 0x00, 0x10}), "data", {{"$data", "/wAQ"}}},
      {Value(Data{}), "data", {{"$data", ""}}},
      {Value("plain text"), "text", "plain text"},
  };
  for (const auto& c : cases) {
    auto decoded = DecodePasteboardValue(c.value);
    EXPECT_EQ(decoded.kind, c.kind);
    EXPECT_EQ(decoded.json, c.json) << c.kind;
  }
}

// For the types tested here, an item's pasteboard type picks extra decoding: a large-data record's
// file_data that holds an archive shows as "$archive", and an MD5-named item whose archive has its
// top object under "object" is read as an app message.
TEST(DecodePasteboardItemValueTest, QQRecordsShowTheArchivesTheyHold) {
  // A large-data record whose file is an archived dictionary (a shared card).
  Dictionary card{{"textArray", Value(Array{Value("卡片")})}, {"layoutType", Value(1)}};
  Data cardBytes = *platform::ArchivedDataWithRootObject(Value(card));
  Dictionary record{{"previewimagedata", Value(Data{1, 2})}, {"file_data", Value(cardBytes)}};
  Value item(*platform::ArchivedDataWithRootObject(Value(record)));
  auto decoded = DecodePasteboardItemValue("com.tencent.mqq.api.apiLargeData", item);
  EXPECT_EQ(decoded.kind, "QQ large-data record (keyed archive)");
  EXPECT_EQ(decoded.json, Json::parse(R"({"previewimagedata":{"$data":"AQI="},
      "file_data":{"$archive":{"textArray":["卡片"],"layoutType":1}}})"));
  // Other pasteboards keep showing such data as data.
  EXPECT_EQ(DecodePasteboardItemValue("content", item).json["file_data"],
            Json({{"$data", platform::Base64Encode(cardBytes)}}));

  // A Tencent app message: type is an MD5, the top object is "object".
  Array objects{Value("$null"),
                Value(Dictionary{{"$class", Value(ArchiveRef{2})},
                                 {"nPlatform", Value(1)},
                                 {"description", Value(ArchiveRef{3})}}),
                ClassRecord("TencentApiReq"), Value("想要内容")};
  // Built by hand because the top key is "object" rather than "root", which Archive always uses.
  Dictionary archive{{"$archiver", Value("NSKeyedArchiver")},
                     {"$version", Value(100000)},
                     {"$top", Value(Dictionary{{"object", Value(ArchiveRef{1})}})},
                     {"$objects", Value(std::move(objects))}};
  Value message(*platform::WritePropertyList(Value(archive), platform::PropertyListFormat::kBinary));
  // The type name is the MD5 hex of an app identifier, as the comment above says such messages
  // use.
  decoded = DecodePasteboardItemValue(platform::MD5Hex("com.orvik.community"), message);
  EXPECT_EQ(decoded.kind, "Tencent app message (keyed archive)");
  EXPECT_EQ(decoded.json, Json::parse(R"({"object":{"$class":"TencentApiReq","nPlatform":1,
      "description":"想要内容"}})"));

  // A damaged record is still shown, as data.
  decoded = DecodePasteboardItemValue("com.tencent.mqq.api.apiMessage",
                                      Value(platform::DataFromString("bplist00 nope")));
  EXPECT_EQ(decoded.kind, "data");
}

// The inspector lists every file in a device's pasteboard folder, with unreadable ones marked, and
// shows a readable pasteboard's items decoded as text or JSON.
TEST(PasteboardInspectorTest, ListsAndShowsWhatIsOnTheDevice) {
  platform::TestDevice td;
  auto pb = platform::Pasteboard::pasteboardWithName_create("wechat_data", true);
  ASSERT_TRUE(pb->setPersistent(true).ok());
  ASSERT_TRUE(pb->setItems({{{"content", Value(Data{1})}}, {{"extra", Value("x")}}}).ok());
  // A file in the pasteboard folder that is not a property list, so it must list as unreadable
  // with no items.
  auto junk = platform::Pasteboard::FilePath(td.device().pasteboardDirectory(), "junk");
  std::ofstream(junk) << "nope";

  PasteboardInspector inspector(td.device().pasteboardDirectory());
  // Both files are listed: junk with persistent false, 0 items, no types and readable false, and
  // wechat_data with its two items' types.
  EXPECT_EQ(inspector.listJson(), Json::parse(R"([
      {"name":"junk","persistent":false,"items":0,"types":[],"readable":false},
      {"name":"wechat_data","persistent":true,"items":2,"types":["content","extra"],"readable":true}])"));
  auto shown = inspector.showJson("wechat_data");
  ASSERT_TRUE(shown.ok());
  EXPECT_EQ(*shown, Json::parse(R"({"name":"wechat_data","persistent":true,
      "items":[{"content":{"$data":"AQ=="}},{"extra":"x"}]})"));

  std::ostringstream text;
  ASSERT_TRUE(inspector.printShow("wechat_data", text).ok());
  // The text form reports the data item's kind and its size in bytes.
  EXPECT_NE(text.str().find("content: data, 1 byte"), std::string::npos) << text.str();

  // Showing an unreadable pasteboard or one that does not exist is an error.
  EXPECT_FALSE(inspector.showJson("junk").ok());
  EXPECT_FALSE(inspector.showJson("absent").ok());
}

}  // namespace
}  // namespace orvik::cli

namespace orvik::cli {
namespace {

// Another app's date can be any double; one the calendar cannot place is
// shown as such instead of being cast out of range.
TEST(DecodePasteboardValueTest, DatesBeyondTheCalendarShowAsInvalid) {
  // Values far past the range of any calendar year, positive and negative, each decode to "invalid
  // date" instead of a wrong or out-of-range date.
  for (double seconds : {1e300, -1e300, 1e16, -1e16}) {
    Dictionary dict{{"when", Value(platform::Date{seconds})}};
    auto decoded = DecodePasteboardValue(
        Value(*platform::WritePropertyList(Value(dict), platform::PropertyListFormat::kBinary)));
    EXPECT_EQ(decoded.json, Json::parse(R"({"when":{"$date":"invalid date"}})")) << seconds;
  }
}

}  // namespace
}  // namespace orvik::cli
