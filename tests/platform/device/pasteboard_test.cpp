/*
 * Exercises named pasteboards backed by files in the current device's pasteboard directory.
 * pasteboardWithName_create looks up a pasteboard, or creates it when asked, and setItems and the
 * typed setters replace its contents. Reads see a file that another writer replaced. The file is a
 * binary property list with name, persistent and items keys and permission mode 0600. Names are
 * escaped into file names that stay inside the directory, and Names lists them back sorted.
 * Creation, writes and removal are traced as "pasteboard" events, and with no current device the
 * factories return null.
 */
#include "platform/device/pasteboard.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/device/atomic_file.h"
#include "platform/device/test_device.h"
#include "platform/foundation/property_list.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class PasteboardTest : public ::testing::Test {
 protected:
  // The directory comes from the test device, so each test's files live under its own device.
  fs::path dir() const { return td_.device().pasteboardDirectory(); }
  TestDevice td_;
};

// Passing false only looks the name up, and gives null while no pasteboard of that name exists.
TEST_F(PasteboardTest, NamedPasteboardsExistOnlyOnceCreated) {
  EXPECT_EQ(Pasteboard::pasteboardWithName_create("wechat_data", false), nullptr);
  auto created = Pasteboard::pasteboardWithName_create("wechat_data", true);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->numberOfItems(), 0u);
  // A newly created pasteboard is not persistent until setPersistent(true) is called.
  EXPECT_FALSE(created->isPersistent());
  EXPECT_NE(Pasteboard::pasteboardWithName_create("wechat_data", false), nullptr);
  // An empty name is refused even when creation is requested.
  EXPECT_EQ(Pasteboard::pasteboardWithName_create("", true), nullptr);

  Pasteboard::removePasteboardWithName("wechat_data");
  // After removal, lookup without create returns null again.
  EXPECT_EQ(Pasteboard::pasteboardWithName_create("wechat_data", false), nullptr);
}

TEST_F(PasteboardTest, SetDataReplacesAllItemsAndReadsFindTheFirstItemWithTheType) {
  auto pb = Pasteboard::pasteboardWithName_create("slots", true);
  // An item maps type names to values; the second item lists "b" before "a" on purpose.
  PasteboardItem first{{"a", Value(Data{1})}};
  PasteboardItem second{{"b", Value(Data{2})}, {"a", Value(Data{3})}};
  ASSERT_TRUE(pb->setItems({first, second}).ok());
  EXPECT_EQ(pb->numberOfItems(), 2u);
  // Reads scan the items in order, so "a" yields 1 from the first item and never 3 from the
  // second.
  EXPECT_EQ(pb->dataForPasteboardType("a"), (Data{1}));
  EXPECT_EQ(pb->dataForPasteboardType("b"), (Data{2}));
  // Each type appears once, in first-seen order: "a" from item 0, then "b" from item 1, and the
  // repeated "a" is skipped.
  EXPECT_EQ(pb->pasteboardTypes(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(pb->items()[1].keys(), (std::vector<std::string>{"b", "a"}));  // order kept

  // Setting one type replaces every item with a single new item.
  ASSERT_TRUE(pb->setData_forPasteboardType(Data{9, 9}, "content").ok());
  ASSERT_EQ(pb->numberOfItems(), 1u);
  EXPECT_EQ(pb->dataForPasteboardType("content"), (Data{9, 9}));
  EXPECT_FALSE(pb->dataForPasteboardType("a"));
}

TEST_F(PasteboardTest, ValuesOtherThanDataReadBackAsData) {
  auto pb = Pasteboard::generalPasteboard();
  ASSERT_TRUE(pb->setString("héllo").ok());
  EXPECT_EQ(pb->string(), "héllo");
  // The string is stored under the UTF-8 plain-text type, so its data view is the string's UTF-8
  // bytes.
  EXPECT_EQ(pb->dataForPasteboardType(kPasteboardTypeUTF8PlainText), DataFromString("héllo"));

  Dictionary dict{{"version", Value("1.5")}};
  ASSERT_TRUE(pb->setValue_forPasteboardType(Value(dict), "info").ok());
  EXPECT_EQ(pb->valueForPasteboardType("info"), Value(dict));
  // A value that is not Data reads back as data holding its property-list serialization, which
  // parses back to the same dictionary.
  auto asData = pb->dataForPasteboardType("info");
  ASSERT_TRUE(asData);
  EXPECT_EQ(*ReadPropertyList(*asData), Value(dict));

  // A null Value is refused, and the earlier contents must stay in place.
  auto refused = pb->setValue_forPasteboardType(Value(), "nothing");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(pb->valueForPasteboardType("info"), Value(dict)) << "a refused write changes nothing";
}

TEST_F(PasteboardTest, FileIsAPrivateBinaryPropertyListInTheDocumentedShape) {
  auto pb = Pasteboard::pasteboardWithName_create("com.tencent.mqq.api.apiMessage", true);
  ASSERT_TRUE(pb->setPersistent(true).ok());
  ASSERT_TRUE(pb->setData_forPasteboardType(Data{0xCA, 0xFE}, "com.tencent.mqq.api.apiMessage").ok());

  // A name needing no escaping maps to itself plus ".plist".
  fs::path file = dir() / "com.tencent.mqq.api.apiMessage.plist";
  ASSERT_EQ(pb->filePath(), file);
  auto bytes = *ReadFileContents(file);
  ASSERT_GE(bytes.size(), 8u);
  // The first eight bytes must be the binary property-list magic.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "bplist00");
  auto plist = *ReadPropertyList(bytes);
  EXPECT_EQ(plist, Value(Dictionary{
                       {"name", Value("com.tencent.mqq.api.apiMessage")},
                       {"persistent", Value(true)},
                       {"items", Value(Array{Value(Dictionary{
                                     {"com.tencent.mqq.api.apiMessage", Value(Data{0xCA, 0xFE})}})})}}));
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // Only the owner may read and write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Any entry without a .plist extension, such as a temporary file from the write, fails here.
  for (const auto& entry : fs::directory_iterator(dir()))
    EXPECT_EQ(entry.path().extension(), ".plist") << "left behind: " << entry.path();
}

TEST_F(PasteboardTest, NamesAreEscapedIntoSafeFileNames) {
  // Covers a slash, a parent reference, a leading dot, non-ASCII text and a percent sign.
  const std::string names[] = {"weibosdk_request_ABC", "a/b", "../up", ".hidden", "含中文", "100%"};
  for (const auto& name : names) {
    auto pb = Pasteboard::pasteboardWithName_create(name, true);
    ASSERT_NE(pb, nullptr) << name;
    // Every escaped name stays directly inside the pasteboard directory, with no subdirectories
    // and no escape upward.
    EXPECT_EQ(pb->filePath().parent_path(), dir()) << name;
    // No name may turn into a hidden file.
    EXPECT_NE(pb->filePath().filename().string().front(), '.') << name;
    ASSERT_TRUE(pb->setData_forPasteboardType(DataFromString(name), "t").ok());
  }
  // Names decodes the file names back to the original names; they are compared against the sorted
  // input.
  auto listed = Pasteboard::Names(dir());
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
  // Looking up each original name finds the file written under its escaped form.
  for (const auto& name : names)
    EXPECT_EQ(Pasteboard::pasteboardWithName_create(name, false)->dataForPasteboardType("t"),
              DataFromString(name));
}

TEST_F(PasteboardTest, EveryReadSeesWhatAnotherWriterPutThere) {
  auto pb = Pasteboard::pasteboardWithName_create("shared", true);
  Dictionary other{{"name", Value("shared")},
                   {"persistent", Value(true)},
                   {"items", Value(Array{Value(Dictionary{{"x", Value(Data{7})}})})}};
  // Writes the file directly, bypassing the Pasteboard object, in the same way another process
  // would.
  ASSERT_TRUE(WriteFileAtomically(pb->filePath(),
                                  *WritePropertyList(Value(other), PropertyListFormat::kBinary))
                  .ok());
  EXPECT_EQ(pb->dataForPasteboardType("x"), (Data{7}));
  // The persistent flag is read from the file as well, not cached from creation.
  EXPECT_TRUE(pb->isPersistent());
}

TEST_F(PasteboardTest, UnreadableFileReadsEmptyAndIsNotOverwrittenByReading) {
  ASSERT_TRUE(CreateDirectories(dir()).ok());
  // Two kinds of junk: text that is not a plist at all, and a valid binary plist whose root is an
  // array instead of a dictionary.
  for (std::string junk : {std::string("garbage, not a plist"),
                           StringFromData(*WritePropertyList(Value(Array{}), PropertyListFormat::kBinary))}) {
    fs::path file = dir() / "broken.plist";
    ASSERT_TRUE(WriteFileAtomically(file, DataFromString(junk)).ok());
    // Creation succeeds over an existing unreadable file without resetting it.
    auto pb = Pasteboard::pasteboardWithName_create("broken", true);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->numberOfItems(), 0u);
    EXPECT_FALSE(pb->dataForPasteboardType("content"));
    // The readable flag reports that parsing failed, separately from the pasteboard simply being
    // empty.
    EXPECT_FALSE(pb->contents().readable);
    // Neither creation nor the reads rewrote the file's bytes.
    EXPECT_EQ(StringFromData(*ReadFileContents(file)), junk);
    // A write does replace it: the pasteboard is the writer's to set.
    ASSERT_TRUE(pb->setData_forPasteboardType(Data{1}, "content").ok());
    EXPECT_TRUE(pb->contents().readable);
  }
}

TEST_F(PasteboardTest, EachWriteIsTracedWithItsTypes) {
  td_.clearEvents();
  auto pb = Pasteboard::pasteboardWithName_create("wechat_register", true);
  ASSERT_TRUE(pb->setItems({PasteboardItem{{"content", Value(Data{1})}, {"extra", Value(Data{})}},
                            PasteboardItem{{"content", Value(Data{2})}}})
                  .ok());
  Pasteboard::removePasteboardWithName("wechat_register");
  auto events = td_.events("pasteboard");
  // Expects three events: one for creation, one for setItems and one for removal.
  ASSERT_EQ(events.size(), 3u);  // created, written, removed
  // The creation event lists no types.
  EXPECT_EQ(events[0].fields.get("types"), Value(Array{}));
  EXPECT_EQ(events[1].fields.get("name"), Value("wechat_register"));
  // Types are listed once each in first-seen order across all items; the second item's "content"
  // is not repeated.
  EXPECT_EQ(events[1].fields.get("types"), Value(Array{Value("content"), Value("extra")}));
  EXPECT_EQ(events[2].fields.get("removed"), Value(true));
}

TEST_F(PasteboardTest, UniqueNamesDoNotCollide) {
  auto a = Pasteboard::pasteboardWithUniqueName();
  auto b = Pasteboard::pasteboardWithUniqueName();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a->name(), b->name());
  // A unique-name pasteboard is registered at once, so a plain lookup of its name finds it.
  EXPECT_NE(Pasteboard::pasteboardWithName_create(a->name(), false), nullptr);
}

// A plain TEST with no TestDevice, so there is no current device.
TEST(PasteboardWithoutDeviceTest, GivesNothingWithoutACurrentDevice) {
  ASSERT_EQ(Device::current(), nullptr);
  EXPECT_EQ(Pasteboard::generalPasteboard(), nullptr);
  EXPECT_EQ(Pasteboard::pasteboardWithName_create("x", true), nullptr);
}

}  // namespace
}  // namespace platform
