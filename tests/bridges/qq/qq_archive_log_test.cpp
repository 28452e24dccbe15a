// The archived forms of QQ messages, content and ad items, and the bridge's
// log file with its banner and size rule.
#include <gtest/gtest.h>

#include <fstream>

#include "bridges/qq/qq_api_ad_item.h"
#include "bridges/qq/qq_api_archive_support.h"
#include "bridges/qq/qq_api_message.h"
#include "bridges/qq/qq_api_object_coder_impl.h"
#include "bridges/qq/qq_api_url_object.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/property_list.h"
#include "tests/bridges/qq/qq_fixture.h"

namespace orvik::qq::testing {
namespace {

using platform::Data;
using platform::Dictionary;
using platform::Value;

// Archives the message and reads it back. A failure on either side is recorded with EXPECT but
// does not stop the test, and it returns null so the caller's own checks stop there.
std::shared_ptr<QQApiMessage> RoundTrip(const std::shared_ptr<QQApiMessage>& message) {
  auto bytes = message->archivedData();
  EXPECT_TRUE(bytes.ok());
  auto back = QQApiMessage::messageWithArchivedData(*bytes);
  EXPECT_TRUE(back.ok()) << (back.ok() ? "" : back.error().localizedDescription());
  return back.ok() ? *back : nullptr;
}

// Each content class keeps only its own archived fields. News keeps its texts, URL, preview,
// target and the message type; image keeps its data and preview; and result keeps its error and
// description.
TEST(QQApiArchiveTest, MessagesKeepTheFieldsOfTheirContentType) {
  auto news = QQApiNewsObject::objectWithURL_title_description_previewImageData(
      platform::URL::Parse("https://a.example/n"), "标题", "描述", Data{1, 2});
  news->setCflag(3);
  auto back = RoundTrip(QQApiMessage::messageWithObject_andType(news, QQApiMessageTypeSendMessageToQZoneRequest));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type(), QQApiMessageTypeSendMessageToQZoneRequest);
  auto n = std::dynamic_pointer_cast<QQApiNewsObject>(back->object());
  ASSERT_TRUE(n);
  EXPECT_EQ(n->title(), "标题");
  EXPECT_EQ(n->description(), "描述");
  EXPECT_EQ(n->url()->absoluteString(), "https://a.example/n");
  EXPECT_EQ(n->previewImageData(), (Data{1, 2}));
  EXPECT_EQ(n->targetContentType(), QQApiURLTargetTypeNews);

  auto image = QQApiImageObject::objectWithData_previewImageData_title_description(Data{9}, Data{8}, "i", std::nullopt);
  auto i = std::dynamic_pointer_cast<QQApiImageObject>(RoundTrip(QQApiMessage::messageWithObject(image))->object());
  ASSERT_TRUE(i);
  EXPECT_EQ(i->data(), Data{9});
  EXPECT_EQ(i->previewImageData(), Data{8});

  auto result = std::make_shared<QQApiResultObject>();
  result->setError("-4");
  result->setErrorDescription("取消");
  // extendInfo is not part of the archive, so it comes back absent.
  result->setExtendInfo("not archived");
  auto r = std::dynamic_pointer_cast<QQApiResultObject>(RoundTrip(QQApiMessage::messageWithObject(result))->object());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error(), "-4");
  EXPECT_EQ(r->errorDescription(), "取消");
  EXPECT_FALSE(r->extendInfo());

  // Classes without fields of their own travel as plain objects.
  auto pay = QQApiPayObject::objectWithOrderNo_AppInfo("1", "2");
  pay->setTitle("p");
  auto p = RoundTrip(QQApiMessage::messageWithObject(pay))->object();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->className(), "QQApiObject");
  EXPECT_EQ(p->title(), "p");

  // A message without content still archives, and it reads back with no object.
  auto empty = RoundTrip(QQApiMessage::messageWithObject(nullptr));
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->object());
}

// A keyed archive of one object of `className` with the given fields.
Data ArchiveOf(const std::string& className, Dictionary fields) {
  // Builds an NSKeyedArchiver layout by hand. Entry 0 is "$null", entry 1 is the object record,
  // and entry 2 is the class description; each non-integer field value is appended after these.
  platform::Array objects{Value("$null")};
  // "$class" points at entry 2, the class description pushed right after the record.
  Dictionary record{{"$class", Value(platform::ArchiveRef{2})}};
  for (auto& [k, v] : fields) {
    // Integers are stored inline in the record, while every other value is stored as a reference
    // to an entry in `$objects`.
    if (v.isInteger()) {
      record.set(k, v);
    } else {
      record.set(k, Value(platform::ArchiveRef{objects.size() + 2}));
    }
  }
  objects.push_back(Value(record));
  objects.push_back(Value(Dictionary{{"$classname", Value(className)},
                                     {"$classes", Value(platform::Array{Value(className), Value("NSObject")})}}));
  for (auto& [k, v] : fields)
    if (!v.isInteger()) objects.push_back(v);
  // The top-level keys of a keyed archive; "root" refers to entry 1, the record.
  Dictionary archive{{"$archiver", Value("NSKeyedArchiver")},
                     {"$version", Value(100000)},
                     {"$top", Value(Dictionary{{"root", Value(platform::ArchiveRef{1})}})},
                     {"$objects", Value(std::move(objects))}};
  return *platform::WritePropertyList(Value(archive), platform::PropertyListFormat::kBinary);
}

// Input from another version or another app should degrade rather than fail. An unknown content
// class gives a coder without an object, and a version-0 text object is created with its text
// unread. A version-0 message keeps its type, and a message whose content bytes are broken keeps
// its type but loses its object.
TEST(QQApiArchiveTest, ForeignAndOldRecordsReadAsEmptyNotAsFailures) {
  // Registered before the direct UnarchiveObjectWithData calls, which name the bridge's classes.
  archive::RegisterClasses();
  auto unknown = platform::UnarchiveObjectWithData(
      ArchiveOf("QQApiObjectCoderImpl", Dictionary{{"objectType", Value("QQApiRocketObject")}, {"ApiVersion", Value(1)}}));
  ASSERT_TRUE(unknown.ok());
  EXPECT_FALSE(unknown->asObjectOf<QQApiObjectCoderImpl>()->object());

  auto old = platform::UnarchiveObjectWithData(ArchiveOf(
      "QQApiObjectCoderImpl",
      Dictionary{{"objectType", Value("QQApiTextObject")}, {"ApiVersion", Value(0)}, {"text", Value("t")}}));
  ASSERT_TRUE(old.ok());
  auto text = std::dynamic_pointer_cast<QQApiTextObject>(old->asObjectOf<QQApiObjectCoderImpl>()->object());
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->text());

  auto oldMessage = QQApiMessage::messageWithArchivedData(
      ArchiveOf("QQApiMessage", Dictionary{{"ApiVersion", Value(0)}, {"type", Value(7)}}));
  ASSERT_TRUE(oldMessage.ok());
  EXPECT_EQ((*oldMessage)->type(), QQApiMessageTypeSendMessageToQQRequest);

  // A message whose content bytes are not an archive keeps its type.
  auto broken = QQApiMessage::messageWithArchivedData(ArchiveOf(
      "QQApiMessage", Dictionary{{"ApiVersion", Value(1)}, {"type", Value(4)}, {"object", Value(Data{1, 2})}}));
  ASSERT_TRUE(broken.ok());
  EXPECT_EQ((*broken)->type(), QQApiMessageTypeGetMessageFromQQResponse);
  EXPECT_FALSE((*broken)->object());

  // Two bytes that are no property list fail, and so does a valid archive whose root is a string
  // rather than a message.
  EXPECT_FALSE(QQApiMessage::messageWithArchivedData(Data{0xff, 0x00}).ok());
  EXPECT_FALSE(QQApiMessage::messageWithArchivedData(*platform::ArchivedDataWithRootObject(Value("text"))).ok());

  // Ad items are read only in version 1.
  auto item = std::make_shared<QQApiAdItem>();
  item->setTitle("广告");
  item->setDescription("d");
  item->setImageData(Data{1});
  item->setTarget(platform::URL::Parse("https://ad.example/"));
  auto bytes = platform::ArchivedDataWithRootObject(Value(item));
  auto back = platform::UnarchiveObjectWithData(*bytes)->asObjectOf<QQApiAdItem>();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title(), "广告");
  EXPECT_EQ(back->target()->absoluteString(), "https://ad.example/");
  // A version-2 ad item unarchives without error, but none of its fields are read.
  auto v2 = platform::UnarchiveObjectWithData(
      ArchiveOf("QQApiAdItem", Dictionary{{"version", Value(2)}, {"title", Value("x")}}));
  ASSERT_TRUE(v2.ok());
  EXPECT_FALSE(v2->asObjectOf<QQApiAdItem>()->title());
}

// Built on QQTest, so an app with a documents directory exists and the log has a file to write.
class QQApiLogTest : public QQTest {};

// QQAPI_LOG stamps this test file's base name and line, while write() takes any path and keeps
// only its base name. The banner of five blank lines and BEGIN LOG appears once for each QQApiLog
// that is opened.
TEST_F(QQApiLogTest, LinesGoToTheDocumentsLogAfterABanner) {
  QQApiLog log;
  QQAPI_LOG(log, "param error: title is too long");
  log.write("/some/where/QQApiInterface.mm", 77, "second");
  const std::string text = logText();
  // The manual clock starts at 2026-01-01 00:00:00 UTC; the stamp is local.
  EXPECT_TRUE(text.starts_with("\n\n\n\n\n********** BEGIN LOG ON ")) << text;
  EXPECT_NE(text.find(" **********\n"), std::string::npos);
  // The stamp ends in ":000" right before the tag while the manual clock has not moved.
  EXPECT_NE(text.find(":000-QQAPI- qq_archive_log_test.cpp:"), std::string::npos) << text;
  EXPECT_NE(text.find(" param error: title is too long\n"), std::string::npos);
  EXPECT_NE(text.find("-QQAPI- QQApiInterface.mm:77 second\n"), std::string::npos);
  EXPECT_EQ(text.find("BEGIN LOG"), text.rfind("BEGIN LOG"));  // one banner per opening
  EXPECT_EQ(log.filePath(), documents() / "QQApi.log");

  // A 100-character file name is cut to its first 63 characters in the line.
  const std::string longName(100, 'n');
  log.write("/x/" + longName, 1, "cut");
  EXPECT_NE(logText().find("-QQAPI- " + std::string(63, 'n') + ":1 cut"), std::string::npos);
}

// The old file is 1048577 bytes, one over 1 MiB, so on opening it is trimmed to its last 524288
// bytes. START sits at offset 1048577 - 524288 = 524289, so after the trim it begins the file, and
// the new banner starts exactly at offset 524288.
TEST_F(QQApiLogTest, AnOversizedLogKeepsItsLastHalfMegabyte) {
  const auto path = documents() / "QQApi.log";
  std::string old(1048577, 'a');
  old.replace(old.size() - 524288, 5, "START");
  { std::ofstream(path, std::ios::binary) << old; }
  QQApiLog log;
  QQAPI_LOG(log, "after");
  const std::string text = logText();
  EXPECT_TRUE(text.starts_with("START")) << text.substr(0, 20);
  EXPECT_EQ(text.find("\n\n\n\n\n********** BEGIN LOG ON "), 524288u);
  // The trim goes through QQApiTemp.log, which must not be left behind.
  EXPECT_FALSE(std::filesystem::exists(documents() / "QQApiTemp.log"));

  // A log at the limit is left whole.
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(1048576, 'b'); }
  QQApiLog again;
  QQAPI_LOG(again, "x");
  EXPECT_GT(std::filesystem::file_size(path), 1048576u);
}

// A plain TEST with a bare device has no app and so no documents directory. Lines then go to
// standard output with the same tag, and filePath stays empty.
TEST(QQApiLogNoAppTest, WithoutAnAppLinesGoToStandardOutputOnly) {
  platform::TestDevice device;  // no app installed
  QQApiLog log;
  ::testing::internal::CaptureStdout();
  QQAPI_LOG(log, "no documents");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(" -QQAPI- qq_archive_log_test.cpp:"), std::string::npos) << out;
  EXPECT_NE(out.find(" no documents\n"), std::string::npos);
  EXPECT_FALSE(log.filePath());
}

}  // namespace
}  // namespace orvik::qq::testing
