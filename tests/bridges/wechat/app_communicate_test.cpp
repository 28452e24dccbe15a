/*
 * Tests the store that carries records between this app and WeChat on pasteboards, keyed by app
 * id. On the fixture's default 8.0 device, a stored record fills the general pasteboard's
 * "content" item alone. On 6.1 it is merged into the persistent "wechat_data" pasteboard beside
 * other apps' entries, and its file bytes go to "wechat_file". Fetching consumes what it reads, so
 * a second fetch yields null, while content that does not parse is left in place.
 */
#include "bridges/wechat/app_communicate.h"

#include "wechat_fixture.h"

namespace orvik::wechat::testing {
namespace {

using platform::Data;
using platform::Dictionary;
using platform::Value;

// Builds a record from its property-list form, with the result as decimal text: 0 becomes "0".
std::shared_ptr<AppCommunicateData> ResponseRecord(int32_t result) {
  Dictionary entry{{"command", "2020"}, {"result", std::to_string(result)}};
  return AppCommunicateData::initWithPropertList(entry);
}

class RecordStoreTest : public WeChatTest {};

TEST_F(RecordStoreTest, From7TheGeneralPasteboardHoldsThisAppsRecordAlone) {
  auto general = platform::Pasteboard::generalPasteboard();
  // Another app's entry already waits; the store replaces the whole content, so only this app's
  // key remains.
  PutPlist(general, Dictionary{{"wxother", Dictionary{{"command", "2020"}}}});
  ASSERT_TRUE(AppCommunicate::setAppCommunicateData_forAppID(ResponseRecord(0), kAppID));
  auto stored = PasteboardPlist(general);
  ASSERT_TRUE(stored && stored->isDictionary());
  EXPECT_EQ(stored->asDictionary().keys(), std::vector<std::string>{kAppID});
  // Looking up without creating returns null, so this path never made the named data pasteboard.
  EXPECT_EQ(platform::Pasteboard::pasteboardWithName_create("wechat_data", false), nullptr);
}

TEST_F(RecordStoreTest, FetchConsumesTheRecordAndKeepsFileDataFromTheEntry) {
  auto general = platform::Pasteboard::generalPasteboard();
  PutPlist(general, Dictionary{{kAppID, Dictionary{{"command", "1010"},
                                                   {"objectType", "7"},
                                                   {"fileData", Data{1, 2}}}}});
  auto record = AppCommunicate::appCommunicateDataForAppID(kAppID);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->command(), 1010u);
  EXPECT_EQ(record->fileData(), Data({1, 2}));
  // The fetch leaves the content item as zero-length data rather than removing it, so it reads as
  // an empty Data, not nullopt.
  EXPECT_EQ(general->dataForPasteboardType("content"), Data{});
  EXPECT_EQ(AppCommunicate::appCommunicateDataForAppID(kAppID), nullptr);
}

TEST_F(RecordStoreTest, UnreadableContentIsNeitherDeliveredNorDestroyed) {
  auto general = platform::Pasteboard::generalPasteboard();
  const Data garbage = platform::DataFromString("bplist00 but then nothing sensible");
  // Bytes that begin like a binary property list but do not parse: the fetch returns null and
  // leaves them byte for byte.
  ASSERT_TRUE(general->setData_forPasteboardType(garbage, "content").ok());
  EXPECT_EQ(AppCommunicate::appCommunicateDataForAppID(kAppID), nullptr);
  EXPECT_EQ(general->dataForPasteboardType("content"), garbage);

  // A property list that is not a dictionary is consumed but yields nothing.
  PutPlist(general, platform::Array{"a"});
  EXPECT_EQ(AppCommunicate::appCommunicateDataForAppID(kAppID), nullptr);
  EXPECT_EQ(general->dataForPasteboardType("content"), Data{});

  // An entry that is not a dictionary yields nothing either.
  PutPlist(general, Dictionary{{kAppID, "text"}});
  EXPECT_EQ(AppCommunicate::appCommunicateDataForAppID(kAppID), nullptr);
}

TEST_F(RecordStoreTest, StoringNeedsARecordAnAppIdAndAPackedDictionary) {
  // Each missing piece alone is refused: a null record, no app id, or a default-constructed
  // record.
  EXPECT_FALSE(AppCommunicate::setAppCommunicateData_forAppID(nullptr, kAppID));
  EXPECT_FALSE(AppCommunicate::setAppCommunicateData_forAppID(ResponseRecord(0), std::nullopt));
  EXPECT_FALSE(AppCommunicate::setAppCommunicateData_forAppID(
      std::make_shared<AppCommunicateData>(), kAppID));
  EXPECT_EQ(AppCommunicate::appCommunicateDataForAppID(std::nullopt), nullptr);
}

class RecordStoreBefore7Test : public WeChatTest {
 protected:
  // 6.1 selects the named-pasteboard path.
  RecordStoreBefore7Test() : WeChatTest("6.1") {}
};

TEST_F(RecordStoreBefore7Test, NamedPasteboardsHoldRecordAndFileAndKeepOtherApps) {
  // Unlike on 8.0, this other app's entry must survive the store.
  PutPlist(Named("wechat_data"), Dictionary{{"wxother", Dictionary{{"command", "1010"}}}});
  auto record = ResponseRecord(0);
  record->setFileData(Data{5, 6, 7});
  ASSERT_TRUE(AppCommunicate::setAppCommunicateData_forAppID(record, kAppID));

  auto data = platform::Pasteboard::pasteboardWithName_create("wechat_data", false);
  auto file = platform::Pasteboard::pasteboardWithName_create("wechat_file", false);
  ASSERT_NE(data, nullptr);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(data->isPersistent());
  EXPECT_TRUE(file->isPersistent());
  auto all = PasteboardPlist(data);
  ASSERT_TRUE(all && all->isDictionary());
  // The stored dictionary keeps insertion order: the earlier entry first, then this app.
  EXPECT_EQ(all->asDictionary().keys(), (std::vector<std::string>{"wxother", kAppID}));
  EXPECT_EQ(file->dataForPasteboardType("content"), Data({5, 6, 7}));
  // The general pasteboard was never written here, so it reads nullopt rather than empty.
  EXPECT_EQ(platform::Pasteboard::generalPasteboard()->dataForPasteboardType("content"),
            std::nullopt);

  auto fetched = AppCommunicate::appCommunicateDataForAppID(kAppID);
  ASSERT_NE(fetched, nullptr);
  EXPECT_EQ(fetched->fileData(), Data({5, 6, 7}));
  // The fetch empties the file pasteboard as well as removing this app's entry.
  EXPECT_EQ(file->dataForPasteboardType("content"), Data{});
  // The other app's waiting record survives this app's fetch.
  auto rest = PasteboardPlist(data);
  ASSERT_TRUE(rest && rest->isDictionary());
  EXPECT_EQ(rest->asDictionary().keys(), std::vector<std::string>{"wxother"});
  EXPECT_EQ(AppCommunicate::appCommunicateDataForAppID(kAppID), nullptr);
}

TEST_F(RecordStoreBefore7Test, RecordWithoutFileLeavesTheFilePasteboardEmpty) {
  // File bytes left over from an earlier setFileData must not be attached to a record stored
  // without file data.
  ASSERT_TRUE(AppCommunicate::setFileData_forAppID(Data{1}, kAppID));
  ASSERT_TRUE(AppCommunicate::setAppCommunicateData_forAppID(ResponseRecord(0), kAppID));
  EXPECT_EQ(Named("wechat_file")->dataForPasteboardType("content"), Data{});
  auto fetched = AppCommunicate::appCommunicateDataForAppID(kAppID);
  ASSERT_NE(fetched, nullptr);
  EXPECT_FALSE(fetched->fileData().has_value());
}

TEST_F(RecordStoreBefore7Test, PropertyListForAllAppReadsAndClearsEverything) {
  PutPlist(Named("wechat_data"), Dictionary{{"a", Dictionary{}}, {"b", Dictionary{}}});
  // Returns every waiting entry at once and empties the pasteboard; the second call finds empty
  // content, which does not parse, and yields nullopt.
  auto all = AppCommunicate::propertyListForAllApp();
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 2u);
  EXPECT_EQ(Named("wechat_data")->dataForPasteboardType("content"), Data{});
  EXPECT_FALSE(AppCommunicate::propertyListForAllApp().has_value());
}

}  // namespace
}  // namespace orvik::wechat::testing
