/*
 * Checks the keyed archiver and unarchiver against the platform's archive layout. Values and
 * registered own classes are written with ArchivedDataWithRootObject and read back with
 * UnarchiveObjectWithData. The written bytes are also reread as a plain property list so the tests
 * can inspect the $objects table, its UIDs and its class records. Object tables built by hand with
 * the fixture's Archive helper give the reader forms it did not write, and malformed tables it
 * must refuse. Write failures are expected as kCoderInvalidValueError and read failures as
 * kCoderReadCorruptError.
 */
#include "platform/foundation/keyed_archive.h"

#include <gtest/gtest.h>

#include "platform/foundation/property_list.h"
#include "tests/platform/foundation/test_note.h"
#include "tests/platform/foundation/test_support.h"

namespace platform {
namespace {

using testing::StrictlyEqual;
using testing::TestNote;

class KeyedArchiveTest : public ::testing::Test {
 protected:
  // Runs before each test so the unarchiver can turn ORTestNote records back into TestNote
  // objects.
  void SetUp() override { TestNote::Register(); }

  // The archive as a plain property list, to look at its structure.
  static Value Structure(const Data& archive) {
    auto plist = ReadPropertyList(archive);
    EXPECT_TRUE(plist.ok());
    // On a read failure the EXPECT records it, and a null Value is returned instead of
    // dereferencing the failed result.
    return plist.ok() ? *plist : Value();
  }

  // Wraps any object table in the four top-level keys the archiver writes, so tests can give the
  // unarchiver layouts the archiver would never produce. The default root is UID 1 because entry 0
  // of these tests' tables is the "$null" placeholder. Passing a non-UID root, or a non-array
  // objects value, builds malformed cases.
  static Data Archive(const Value& objects, const Value& root = Value(ArchiveRef{1})) {
    Dictionary top;
    top.set("$archiver", "NSKeyedArchiver");
    // Matches the $version the archiver itself writes, as the layout test checks.
    top.set("$version", 100000);
    top.set("$top", Dictionary{{"root", root}});
    top.set("$objects", objects);
    auto bytes = WritePropertyList(Value(top), PropertyListFormat::kBinary);
    EXPECT_TRUE(bytes.ok());
    return *bytes;
  }
};

TEST_F(KeyedArchiveTest, StandardValuesRoundTrip) {
  const Value v(Dictionary{
      {"title", "分享 to WeChat"},
      {"count", 3},
      {"ratio", 0.75},
      {"on", true},
      {"bytes", Data{0, 255}},
      {"when", Date{1714979289.123}},
      {"list", Array{"a", 1, Array{2, 3}, Dictionary{{"k", "v"}}, Value()}},
      {"empty", Dictionary()},
  });
  auto bytes = ArchivedDataWithRootObject(v);
  ASSERT_TRUE(bytes.ok()) << bytes.error().localizedDescription();
  // The archiver's own output must be recognised; the malformed-archive test checks that garbage
  // and a plain property list are not.
  EXPECT_TRUE(IsKeyedArchive(*bytes));
  auto back = UnarchiveObjectWithData(*bytes);
  ASSERT_TRUE(back.ok()) << back.error().localizedDescription();
  EXPECT_TRUE(StrictlyEqual(*back, v));
  // Scalars and strings at the root are archives too.
  for (const Value& scalar : {Value("text"), Value(-5), Value(2.5), Value(false)}) {
    // Each scalar's archive is written and read back in one expression.
    auto r = UnarchiveObjectWithData(*ArchivedDataWithRootObject(scalar));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(StrictlyEqual(*r, scalar));
  }
}

TEST_F(KeyedArchiveTest, LayoutIsThePlatformsStandardForm) {
  const Value v(Dictionary{{"a", "x"},
                           {"b", "x"},
                           {"n", 7},
                           {"d", Dictionary{{"a", 7}}},
                           {"t", Date::FromReferenceDate(10.5)},
                           {"l", Array{"x"}}});
  const Value s = Structure(*ArchivedDataWithRootObject(v));
  // The top-level keys come back in the order the archiver wrote them.
  EXPECT_EQ(s.asDictionary().keys(),
            (std::vector<std::string>{"$archiver", "$version", "$top", "$objects"}));
  EXPECT_EQ(s["$archiver"], Value("NSKeyedArchiver"));
  EXPECT_TRUE(StrictlyEqual(s["$version"], Value(100000)));
  const Array& objects = s["$objects"].asArray();
  // Entry 0 is the "$null" placeholder, so UID 0 means a null reference and real objects start at
  // index 1.
  EXPECT_EQ(objects[0], Value("$null"));
  // $top.root holds a UID, which is an index into $objects.
  const Value& root = objects[s["$top"]["root"].asArchiveRef().index];
  ASSERT_TRUE(root.isDictionary());
  // A dictionary is stored as parallel NS.keys and NS.objects arrays of UIDs, where key i pairs
  // with object i.
  const Value& keys = root["NS.keys"];
  const Value& values = root["NS.objects"];
  ASSERT_EQ(keys.asArray().size(), 6u);
  // Resolves a UID value to the $objects entry it points at.
  auto at = [&](const Value& ref) { return objects[ref.asArchiveRef().index]; };
  // Keys keep the insertion order a, b, n, d, t, l, so value indexes 0 to 5 below follow that
  // order.
  EXPECT_EQ(at(keys.asArray()[0]), Value("a"));
  // Equal strings and numbers are stored once and stored inline.
  EXPECT_EQ(values.asArray()[0].asArchiveRef(), values.asArray()[1].asArchiveRef());
  EXPECT_TRUE(StrictlyEqual(at(values.asArray()[2]), Value(7)));
  // The 7 inside the nested dictionary d refers to the same entry as the root's n, so sharing
  // reaches across nesting levels.
  EXPECT_EQ(at(values.asArray()[3])["NS.objects"].asArray()[0].asArchiveRef(),
            values.asArray()[2].asArchiveRef());
  // NSDate keeps NS.time as seconds since the reference date, here the 10.5 given to
  // FromReferenceDate.
  EXPECT_TRUE(StrictlyEqual(at(values.asArray()[4])["NS.time"], Value(10.5)));
  // One class record per class, in the platform's form.
  EXPECT_TRUE(StrictlyEqual(at(root["$class"]),
                            Value(Dictionary{{"$classes", Array{"NSDictionary", "NSObject"}},
                                             {"$classname", "NSDictionary"}})));
  // The root and the nested dictionary share one class record UID.
  EXPECT_EQ(at(values.asArray()[3])["$class"].asArchiveRef(), root["$class"].asArchiveRef());
  EXPECT_EQ(at(at(values.asArray()[5])["$class"])["$classname"], Value("NSArray"));
  EXPECT_EQ(at(at(values.asArray()[4])["$class"])["$classname"], Value("NSDate"));
}

TEST_F(KeyedArchiveTest, OwnClassesRoundTripAndSharedObjectsKeepIdentity) {
  auto child = std::make_shared<TestNote>();
  child->title = "inner";
  child->count = -1;
  auto note = std::make_shared<TestNote>();
  note->title = "outer";
  // 2^40 does not fit in 32 bits, so this checks that the whole 64-bit count survives.
  note->count = 1LL << 40;
  note->flag = true;
  note->score = 1.5;
  note->blob = {1, 2, 3};
  note->tags = {"t1", 2};
  note->child = child;
  note->kind = "dollar";
  // note appears twice, and child is both note's child and the array's third element, so object
  // identity has to survive the round trip.
  const Value v(Array{note, note, child});
  auto bytes = ArchivedDataWithRootObject(v);
  ASSERT_TRUE(bytes.ok()) << bytes.error().localizedDescription();

  // Scalars and bytes sit inline in the record; "$kind" is escaped.
  const Value s = Structure(*bytes);
  const Array& objects = s["$objects"].asArray();
  const Value& rootArray = objects[s["$top"]["root"].asArchiveRef().index];
  // The first element of the root NSArray is note's record, whose fields are keyed by the names
  // TestNote encodes.
  const Value& record = objects[rootArray["NS.objects"].asArray()[0].asArchiveRef().index];
  EXPECT_TRUE(StrictlyEqual(record["count"], Value(1LL << 40)));
  EXPECT_TRUE(StrictlyEqual(record["flag"], Value(true)));
  EXPECT_TRUE(StrictlyEqual(record["blob"], Value(Data{1, 2, 3})));
  // title goes through encodeObject, so it is stored as a reference, unlike the inline scalars
  // above.
  EXPECT_TRUE(record["title"].isArchiveRef());
  // The "$kind" key is written with an extra leading $, which keeps it apart from the archiver's
  // own $ keys such as $class.
  EXPECT_TRUE(record["$$kind"].isArchiveRef());
  EXPECT_TRUE(StrictlyEqual(objects[record["$class"].asArchiveRef().index],
                            Value(Dictionary{{"$classes", Array{"ORTestNote", "NSObject"}},
                                             {"$classname", "ORTestNote"}})));

  auto back = UnarchiveObjectWithData(*bytes);
  ASSERT_TRUE(back.ok()) << back.error().localizedDescription();
  const Array& items = back->asArray();
  ASSERT_EQ(items.size(), 3u);
  auto first = items[0].asObjectOf<TestNote>();
  ASSERT_TRUE(first);
  // Both references to note decode to one object, not two copies.
  EXPECT_EQ(items[1].asObject(), items[0].asObject());
  // The third element is the same object as note's child, so an object shared across nesting
  // levels is also decoded once.
  EXPECT_EQ(items[2].asObject(), first->child);
  EXPECT_EQ(first->title, "outer");
  EXPECT_EQ(first->count, 1LL << 40);
  EXPECT_TRUE(first->flag);
  EXPECT_EQ(first->score, 1.5);
  EXPECT_EQ(first->blob, (Data{1, 2, 3}));
  EXPECT_TRUE(StrictlyEqual(Value(first->tags), Value(Array{"t1", 2})));
  // Reading the escaped key back gives the original "$kind" value.
  EXPECT_EQ(first->kind, "dollar");
  EXPECT_EQ(first->child->title, "inner");
  EXPECT_EQ(first->child->count, -1);
}

TEST_F(KeyedArchiveTest, ArchivingFailsForWhatAnArchiveCannotHold) {
  auto loop = std::make_shared<TestNote>();
  loop->title = "loop";
  // The object is its own child, a cycle that the test expects the archiver to report as an error.
  loop->child = loop;
  Value deep = Array();
  // Each pass wraps the previous value in a one-element array, so 600 passes give 601 nested
  // arrays.
  for (int i = 0; i < 600; ++i) deep = Value(Array{std::move(deep)});
  // Each case must fail with kCoderInvalidValueError: a null root, a value holding an ArchiveRef,
  // a self-referencing object, and nesting deeper than allowed.
  const std::pair<const char*, Value> cases[] = {
      {"nil root", Value()},
      {"archive reference", Value(Array{Value(ArchiveRef{1})})},
      {"cycle", Value(loop)},
      {"too deep", deep},
  };
  for (const auto& [label, value] : cases) {
    auto r = ArchivedDataWithRootObject(value);
    ASSERT_FALSE(r.ok()) << label;
    EXPECT_TRUE(r.error().is(kCocoaErrorDomain, kCoderInvalidValueError)) << label;
  }
  // loop holds a shared_ptr to itself, so its count cannot reach zero until this reset breaks the
  // cycle.
  loop->child.reset();  // lets the object go
}

// The bound on how far shared entries expand must leave real archives alone:
// the archiver stores equal texts once, so a long list of one text is a
// small archive that refers to one entry from every place.
TEST_F(KeyedArchiveTest, SharedEntriesReadInEveryPlaceTheyAreReferred) {
  // 100000 references to one stored entry: the reader's expansion bound must allow at least this
  // much repetition of a single shared string.
  const Value many(Array(100000, Value("同一段文字 the same text")));
  auto bytes = ArchivedDataWithRootObject(many);
  ASSERT_TRUE(bytes.ok());
  auto back = UnarchiveObjectWithData(*bytes);
  ASSERT_TRUE(back.ok()) << back.error().localizedDescription();
  EXPECT_TRUE(StrictlyEqual(*back, many));
}

// A hand-built table with mutable dictionary, string and data records, a set, a URL and NSNull,
// checking how each reads back as a plain value.
TEST_F(KeyedArchiveTest, ReadsOtherStandardForms) {
  auto cls = [](const char* name) {
    return Value(Dictionary{{"$classes", Array{name, "NSObject"}}, {"$classname", name}});
  };
  auto ref = [](uint64_t i) { return Value(ArchiveRef{i}); };
  // Index map: 1 is the root dictionary and 3 to 8 are its key strings. 9 is a boxed string, 11 is
  // data, 13 is a set holding entry 3, and 15 is a URL built from 16 and 17. 18 is an NSNull
  // record, and the last key's value is UID 0, the null placeholder.
  const Value objects(Array{
      "$null",
      Dictionary{{"NS.keys", Array{ref(3), ref(4), ref(5), ref(6), ref(7), ref(8)}},
                 {"NS.objects", Array{ref(9), ref(11), ref(13), ref(15), ref(18), ref(0)}},
                 {"$class", ref(2)}},
      cls("NSMutableDictionary"),
      "string",
      "data",
      "set",
      "url",
      "null",
      "missing",
      Dictionary{{"NS.string", "boxed"}, {"$class", ref(10)}},
      cls("NSMutableString"),
      Dictionary{{"NS.data", Data{9}}, {"$class", ref(12)}},
      cls("NSMutableData"),
      Dictionary{{"NS.objects", Array{ref(3)}}, {"$class", ref(14)}},
      cls("NSSet"),
      Dictionary{{"NS.base", ref(16)}, {"NS.relative", ref(17)}, {"$class", ref(20)}},
      "https://example.com/a/b",
      "../c?x=1",
      Dictionary{{"$class", ref(19)}},
      cls("NSNull"),
      cls("NSURL"),
  });
  auto r = UnarchiveObjectWithData(Archive(objects));
  ASSERT_TRUE(r.ok()) << r.error().localizedDescription();
  // Mutable classes read as plain values and the set reads as an array. NSNull and UID 0 both read
  // as null. The URL reads as its relative part resolved against the base: ".." from the base path
  // /a/b leaves /c, and the query is kept.
  EXPECT_TRUE(StrictlyEqual(*r, Value(Dictionary{{"string", "boxed"},
                                                 {"data", Data{9}},
                                                 {"set", Array{"string"}},
                                                 {"url", "https://example.com/c?x=1"},
                                                 {"null", Value()},
                                                 {"missing", Value()}})));
}

TEST_F(KeyedArchiveTest, UnknownSubclassReadsAsItsNearestKnownClass) {
  // $classes lists the class chain from the most specific class upward. ORFancyArray is not
  // registered, so the reader moves on to NSArray and reads the record as a plain array.
  const Value objects(Array{
      "$null",
      Dictionary{{"NS.objects", Array{Value(ArchiveRef{3})}}, {"$class", Value(ArchiveRef{2})}},
      Dictionary{{"$classes", Array{"ORFancyArray", "NSArray", "NSObject"}},
                 {"$classname", "ORFancyArray"}},
      "x",
  });
  auto r = UnarchiveObjectWithData(Archive(objects));
  ASSERT_TRUE(r.ok()) << r.error().localizedDescription();
  EXPECT_TRUE(StrictlyEqual(*r, Value(Array{"x"})));
}

TEST_F(KeyedArchiveTest, MalformedArchivesAreErrors) {
  auto cls = [](const char* name) {
    return Value(Dictionary{{"$classes", Array{name, "NSObject"}}, {"$classname", name}});
  };
  auto ref = [](uint64_t i) { return Value(ArchiveRef{i}); };
  // Builds an NSArray record that points at the class record kept at index 2 of every table in
  // this test.
  auto arrayOf = [&](Array refs) {
    return Value(Dictionary{{"NS.objects", std::move(refs)}, {"$class", ref(2)}});
  };
  // Arrays sharing the next level ten times over, thirty levels deep.
  Array laughs{"$null", arrayOf({}), cls("NSArray")};
  // Index 1 is replaced so the root points ten times at entry 3. Entries 3 to 32 each point ten
  // times at the next, and the leaf lands at 33. Full expansion would give 10^31 references to the
  // leaf.
  laughs[1] = arrayOf(Array(10, ref(3)));
  for (uint64_t i = 3; i < 33; ++i) laughs.push_back(arrayOf(Array(10, ref(i + 1))));
  laughs.push_back("leaf");
  Array deep{"$null", arrayOf({ref(3)}), cls("NSArray")};
  // A chain of one-element arrays from entry 1 through entry 1002, 1001 arrays in all, with the
  // leaf at 1003.
  for (uint64_t i = 3; i < 1003; ++i) deep.push_back(arrayOf({ref(i + 1)}));
  deep.push_back("leaf");

  // Every case must read as kCoderReadCorruptError, whether the bytes fail as a property list, as
  // an archive frame, or while records are decoded. "own class missing a field" relies on
  // TestNote::initWithCoder returning false when title is absent. The two cycle cases point an
  // entry back at itself, through an array slot or through a child field.
  const std::pair<const char*, Data> cases[] = {
      {"not a property list", DataFromString("garbage")},
      {"plain property list",
       *WritePropertyList(Value(Dictionary{{"a", 1}}), PropertyListFormat::kBinary)},
      {"other archiver",
       [] {
         // Differs from a real archive in its $archiver name and in having no $version.
         auto d = *WritePropertyList(
             Value(Dictionary{{"$archiver", "Other"},
                              {"$objects", Array{"$null"}},
                              {"$top", Dictionary{{"root", Value(ArchiveRef{0})}}}}),
             PropertyListFormat::kBinary);
         return d;
       }()},
      {"no root", Archive(Value(Array{"$null", "x"}), Value("root"))},
      {"root out of range", Archive(Value(Array{"$null"}), ref(5))},
      {"objects not an array", Archive(Value("objects"))},
      {"unknown class",
       Archive(Value(Array{"$null", Dictionary{{"$class", ref(2)}}, cls("NSWidget")}))},
      {"class without name",
       Archive(Value(Array{"$null", Dictionary{{"$class", ref(2)}}, Dictionary()}))},
      {"record without class", Archive(Value(Array{"$null", Dictionary{{"a", 1}}}))},
      {"bad reference", Archive(Value(Array{"$null", arrayOf({ref(99)}), cls("NSArray")}))},
      {"reference not a UID", Archive(Value(Array{"$null", arrayOf({Value(3)}), cls("NSArray")}))},
      {"cycle", Archive(Value(Array{"$null", arrayOf({ref(1)}), cls("NSArray")}))},
      {"keys and objects differ",
       Archive(Value(Array{
           "$null",
           Dictionary{{"NS.keys", Array{ref(3)}}, {"NS.objects", Array()}, {"$class", ref(2)}},
           cls("NSDictionary"), "k"}))},
      {"non-string key", Archive(Value(Array{"$null",
                                             Dictionary{{"NS.keys", Array{ref(3)}},
                                                        {"NS.objects", Array{ref(3)}},
                                                        {"$class", ref(2)}},
                                             cls("NSDictionary"), 5}))},
      {"own class missing a field",
       Archive(Value(Array{"$null", Dictionary{{"$class", ref(2)}}, cls("ORTestNote")}))},
      {"own class cycle",
       Archive(Value(Array{"$null",
                           Dictionary{{"title", ref(3)}, {"child", ref(1)}, {"$class", ref(2)}},
                           cls("ORTestNote"), "t"}))},
      {"exponential sharing", Archive(Value(laughs))},
      {"deep nesting", Archive(Value(deep))},
  };
  for (const auto& [label, bytes] : cases) {
    auto r = UnarchiveObjectWithData(bytes);
    ASSERT_FALSE(r.ok()) << label;
    EXPECT_TRUE(r.error().is(kCocoaErrorDomain, kCoderReadCorruptError))
        << label << ": " << r.error().localizedDescription();
  }
  // "garbage" fails as a property list, and cases[1] parses but lacks the archive keys, so neither
  // counts as a keyed archive.
  EXPECT_FALSE(IsKeyedArchive(DataFromString("garbage")));
  EXPECT_FALSE(IsKeyedArchive(cases[1].second));
}

}  // namespace
}  // namespace platform
