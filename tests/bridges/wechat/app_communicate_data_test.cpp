/*
 * Tests AppCommunicateData in both directions: packing WeChat request and response objects into a
 * flat dictionary of text fields under a numeric command, and reading such dictionaries back into
 * objects. Packing is checked for the exact key set, the command of each class, inclusive length
 * limits that fail the whole packing, content rules, and where object data goes depending on the
 * WeChat version the fixture is built with. Reading is checked for a missing command, values of
 * the wrong type, numbers parsed from text with clamping, and readers that apply the same limits.
 */
#include "bridges/wechat/app_communicate_data.h"

#include <functional>

#include "bridges/wechat/get_message_from_wx_req.h"
#include "bridges/wechat/get_message_from_wx_resp.h"
#include "bridges/wechat/launch_from_wx_req.h"
#include "bridges/wechat/pay_req.h"
#include "bridges/wechat/send_auth_req.h"
#include "bridges/wechat/send_auth_resp.h"
#include "bridges/wechat/send_message_to_wx_req.h"
#include "bridges/wechat/send_message_to_wx_resp.h"
#include "bridges/wechat/show_message_from_wx_req.h"
#include "bridges/wechat/show_message_from_wx_resp.h"
#include "bridges/wechat/wx_app_extend_object.h"
#include "bridges/wechat/wx_emoticon_object.h"
#include "bridges/wechat/wx_file_object.h"
#include "bridges/wechat/wx_image_object.h"
#include "bridges/wechat/wx_music_object.h"
#include "bridges/wechat/wx_video_object.h"
#include "bridges/wechat/wx_webpage_object.h"
#include "wechat_fixture.h"

namespace orvik::wechat::testing {
namespace {

using platform::Data;
using platform::Dictionary;

// Builds a webpage share whose description is the empty string, so it packs as "" rather than
// being left out. Each call creates fresh objects, so no two cases share state.
std::shared_ptr<SendMessageToWXReq> PageShare(std::string title, std::string url, int scene) {
  auto page = WXWebpageObject::object();
  page->setWebpageUrl(std::move(url));
  auto message = WXMediaMessage::message();
  message->setTitle(std::move(title));
  message->setDescription(std::string());
  message->setMediaObject(page);
  auto req = std::make_shared<SendMessageToWXReq>();
  req->setMessage(message);
  req->setScene(scene);
  return req;
}

class RecordPackingTest : public WeChatTest {};

// The expected dictionary is compared whole, so any extra or missing key fails. Numbers such as
// command 1010, object type 5 and scene 1 are written as text. returnFromApp "0" and result "1"
// are what the record writes when neither is set. thumbData stays raw bytes.
TEST_F(RecordPackingTest, PageShareWritesExactlyTheRecordWeChatReads) {
  auto req = PageShare("Orvik 社区", "https://example.org/t/1", 1);
  req->message()->setThumbData(SmallJPEG());
  AppCommunicateData record;
  ASSERT_TRUE(record.ReqToData(req));
  Dictionary expected{{"command", "1010"},
                      {"returnFromApp", "0"},
                      {"result", "1"},
                      {"sdkver", "1.4.3"},
                      {"title", "Orvik 社区"},
                      {"description", ""},
                      {"thumbData", SmallJPEG()},
                      {"objectType", "5"},
                      {"mediaUrl", "https://example.org/t/1"},
                      {"scene", "1"}};
  EXPECT_EQ(*record.propertList(), expected);
}

// Header fields set on the record before packing are written into it. The result -2 becomes the
// text "-2", and "country" is left out because the response never set one.
TEST_F(RecordPackingTest, HeaderCarriesAccountAndResultSetBeforePacking) {
  AppCommunicateData record;
  record.setConversationAccount(std::string("acct"));
  record.setReturnFromApp(true);
  record.setResult(-2);
  auto resp = std::make_shared<SendMessageToWXResp>();
  resp->setLang(std::string("zh_CN"));
  ASSERT_TRUE(record.RespToData(resp));
  const Dictionary& d = *record.propertList();
  EXPECT_EQ(d.get("command"), platform::Value("2020"));
  EXPECT_EQ(d.get("account"), platform::Value("acct"));
  EXPECT_EQ(d.get("returnFromApp"), platform::Value("1"));
  EXPECT_EQ(d.get("result"), platform::Value("-2"));
  EXPECT_EQ(d.get("language"), platform::Value("zh_CN"));
  EXPECT_FALSE(d.contains("country"));
}

// The command depends on the class and, for messages, on the content. A text request and a text
// GetMessageFromWXResp both use 1020, and ShowMessageFromWXReq shares 1010 with a media share.
TEST_F(RecordPackingTest, EveryClassPacksUnderItsCommand) {
  auto text = std::make_shared<SendMessageToWXReq>();
  text->setBText(true);
  text->setText(std::string("hello"));
  auto auth = std::make_shared<SendAuthReq>();
  auth->setScope(std::string("snsapi_userinfo"));
  auto getReq = std::make_shared<GetMessageFromWXReq>();
  auto showReq = std::make_shared<ShowMessageFromWXReq>();
  auto launch = std::make_shared<LaunchFromWXReq>();
  auto authResp = std::make_shared<SendAuthResp>();
  auto getText = std::make_shared<GetMessageFromWXResp>();
  getText->setBText(true);
  getText->setText(std::string("x"));
  auto showResp = std::make_shared<ShowMessageFromWXResp>();

  struct Case {
    std::function<bool(AppCommunicateData&)> pack;
    const char* command;
  } cases[] = {
      {[&](auto& r) { return r.ReqToData(text); }, "1020"},
      {[&](auto& r) { return r.ReqToData(auth); }, "1030"},
      {[&](auto& r) { return r.ReqToData(getReq); }, "2000"},
      {[&](auto& r) { return r.ReqToData(showReq); }, "1010"},
      {[&](auto& r) { return r.ReqToData(launch); }, "2040"},
      {[&](auto& r) { return r.RespToData(authResp); }, "2030"},
      {[&](auto& r) { return r.RespToData(getText); }, "1020"},
      {[&](auto& r) { return r.RespToData(showResp); }, "1070"},
  };
  for (const Case& c : cases) {
    // A fresh record for each case, so a command left from an earlier pack cannot make a case
    // pass.
    AppCommunicateData record;
    EXPECT_TRUE(c.pack(record)) << c.command;
    EXPECT_EQ(record.propertList()->get("command"), platform::Value(c.command));
  }
  AppCommunicateData record;
  // PayReq and a plain BaseResp have no command here, so packing fails rather than writing a
  // partial record.
  EXPECT_FALSE(record.ReqToData(std::make_shared<PayReq>()));
  EXPECT_FALSE(record.RespToData(std::make_shared<BaseResp>()));
}

TEST_F(RecordPackingTest, InternalMessageFillsShowAndLaunchRecords) {
  auto internal = WXMediaInternalMessage::message();
  internal->setObjectType(7);
  internal->setExtInfo(std::string("ext"));
  internal->setFileData(Data{1, 2, 3});
  auto launch = std::make_shared<LaunchFromWXReq>();
  launch->setLang(std::string("en"));
  AppCommunicateData record;
  // The internal message's objectType, extInfo and fileData go into the launch record next to the
  // request's language, with objectType written as text.
  ASSERT_TRUE(record.ReqToData_withMediaInternalMessage(launch, internal));
  const Dictionary& d = *record.propertList();
  EXPECT_EQ(d.get("command"), platform::Value("2040"));
  EXPECT_EQ(d.get("objectType"), platform::Value("7"));
  EXPECT_EQ(d.get("extInfo"), platform::Value("ext"));
  EXPECT_EQ(d.get("fileData"), platform::Value(Data{1, 2, 3}));
  EXPECT_EQ(d.get("language"), platform::Value("en"));
}

// Every limit: the value at the limit packs, one over fails the packing.
TEST_F(RecordPackingTest, FieldLimitsAreInclusiveAndFailTheWholePacking) {
  using Setter = std::function<void(SendMessageToWXReq&, size_t)>;
  // Accessors into a packed request, so each setter reaches the message or its media object
  // without repeating the chain.
  auto message = [](SendMessageToWXReq& r) { return r.message(); };
  auto object = [](SendMessageToWXReq& r) { return r.message()->mediaObject(); };
  struct Case {
    const char* field;
    size_t limit;
    std::function<std::shared_ptr<SendMessageToWXReq>()> make;
    Setter set;
  };
  auto page = [] { return PageShare("t", "https://x", 0); };
  // Each request gets a fresh object, so one case cannot leak into the next.
  auto withObject = [](std::function<std::shared_ptr<WXMediaObject>()> makeObject) {
    // Starts from the webpage share and swaps in a fresh object of the kind under test, so limits
    // on music, app-extend and file objects are checked on those objects.
    return [makeObject] {
      auto r = PageShare("t", "https://x", 0);
      r->message()->setMediaObject(makeObject());
      return r;
    };
  };
  auto ext = [] { return WXAppExtendObject::object(); };
  auto file = [] {
    auto f = WXFileObject::object();
    f->setFileData(Data{1});
    return f;
  };
  auto music = [] {
    auto m = WXMusicObject::object();
    m->setMusicUrl(std::string("u"));
    return m;
  };
  // Each case names a field, its limit and a setter that builds a value of exactly n units. For
  // example, "mediaTagName" accepts 64 characters and fails at 65.
  std::vector<Case> cases = {
      {"title", 512, page, [&](auto& r, size_t n) { message(r)->setTitle(std::string(n, 'a')); }},
      {"title in UTF-16 units", 512, page,
       [&](auto& r, size_t n) {
         // "😀" is two UTF-16 units; an odd n ends with one single unit.
         std::string s;
         // With n = 512, 256 emoji are 512 UTF-16 units but 1024 UTF-8 bytes, so passing at the
         // limit shows the title is counted in UTF-16 units, not bytes. With n = 513, the trailing
         // "a" makes 513 units.
         for (size_t i = 0; i < n / 2; ++i) s += "😀";
         if (n % 2) s += "a";
         message(r)->setTitle(s);
       }},
      {"description", 1024, page,
       [&](auto& r, size_t n) { message(r)->setDescription(std::string(n, 'd')); }},
      {"mediaTagName", 64, page,
       [&](auto& r, size_t n) { message(r)->setMediaTagName(std::string(n, 'm')); }},
      {"messageExt", 2048, page,
       [&](auto& r, size_t n) { message(r)->setMessageExt(std::string(n, 'e')); }},
      {"messageAction", 2048, page,
       [&](auto& r, size_t n) { message(r)->setMessageAction(std::string(n, 'a')); }},
      {"webpageUrl", 10240, page,
       [&](auto& r, size_t n) {
         // The static cast is sound only because this case's make() built a webpage object; the
         // same pairing holds for the casts below.
         std::static_pointer_cast<WXWebpageObject>(object(r))->setWebpageUrl(std::string(n, 'u'));
       }},
      {"musicLowBandDataUrl", 10240, withObject(music),
       [&](auto& r, size_t n) {
         std::static_pointer_cast<WXMusicObject>(object(r))
             ->setMusicLowBandDataUrl(std::string(n, 'u'));
       }},
      {"extInfo", 2048, withObject(ext),
       [&](auto& r, size_t n) {
         std::static_pointer_cast<WXAppExtendObject>(object(r))->setExtInfo(std::string(n, 'x'));
       }},
      {"fileExtension", 64, withObject(file),
       [&](auto& r, size_t n) {
         std::static_pointer_cast<WXFileObject>(object(r))->setFileExtension(std::string(n, 'f'));
       }},
      {"fileData", 10485760, withObject(file),
       [&](auto& r, size_t n) {
         // 10485760 bytes is 10 × 1024 × 1024, so a file of exactly 10 MiB packs and one byte more
         // fails.
         std::static_pointer_cast<WXFileObject>(object(r))->setFileData(Data(n, 7));
       }},
      {"thumbData", 32768, page,
       [&](auto& r, size_t n) {
         // A real JPEG padded after its end marker still decodes.
         Data jpeg = SmallJPEG();
         // The padding counts toward the size, so the limit applies to the whole buffer and not
         // just the image inside it.
         jpeg.resize(n, 0);
         message(r)->setThumbData(jpeg);
       }},
  };
  for (const Case& c : cases) {
    // Each case builds two fresh requests and packs them into separate records: one at the limit
    // must pack, one at the limit plus one must fail.
    SCOPED_TRACE(c.field);
    auto atLimit = c.make();
    c.set(*atLimit, c.limit);
    AppCommunicateData ok;
    EXPECT_TRUE(ok.ReqToData(atLimit));
    auto over = c.make();
    c.set(*over, c.limit + 1);
    AppCommunicateData failed;
    EXPECT_FALSE(failed.ReqToData(over));
  }
}

// Packing also fails for reasons other than length: a thumbnail that does not decode as an image,
// a webpage with no address, no media object, a media type it does not know, no message, empty
// text, text over 10240, an auth request without scope, and a state over 1024.
TEST_F(RecordPackingTest, ContentRulesBeyondLengths) {
  auto notImage = PageShare("t", "https://x", 0);
  notImage->message()->setThumbData(platform::DataFromString("not an image at all"));
  auto noUrl = PageShare("t", "https://x", 0);
  std::static_pointer_cast<WXWebpageObject>(noUrl->message()->mediaObject())
      ->setWebpageUrl(std::nullopt);
  auto noObject = PageShare("t", "https://x", 0);
  noObject->message()->setMediaObject(nullptr);
  struct Unknown : WXMediaObject {};
  auto unknownObject = PageShare("t", "https://x", 0);
  unknownObject->message()->setMediaObject(std::make_shared<Unknown>());
  auto noMessage = std::make_shared<SendMessageToWXReq>();
  auto emptyText = std::make_shared<SendMessageToWXReq>();
  emptyText->setBText(true);
  emptyText->setText(std::string());
  auto longText = std::make_shared<SendMessageToWXReq>();
  longText->setBText(true);
  longText->setText(std::string(10241, 't'));
  auto noScope = std::make_shared<SendAuthReq>();
  auto longState = std::make_shared<SendAuthReq>();
  longState->setScope(std::string("s"));
  longState->setState(std::string(1025, 's'));

  for (const auto& req : std::vector<std::shared_ptr<BaseReq>>{
           notImage, noUrl, noObject, unknownObject, noMessage, emptyText, longText, noScope,
           longState}) {
    AppCommunicateData record;
    EXPECT_FALSE(record.ReqToData(req));
  }
  auto fullText = std::make_shared<SendMessageToWXReq>();
  fullText->setBText(true);
  fullText->setText(std::string(10240, 't'));
  AppCommunicateData record;
  ASSERT_TRUE(record.ReqToData(fullText));
  // Text of exactly 10240 packs, and plain text is stored under "title" rather than a key of its
  // own.
  EXPECT_EQ(record.propertList()->get("title"), platform::Value(std::string(10240, 't')));
}

class RecordPackingBefore7Test : public WeChatTest {
 protected:
  // Builds the fixture with version "6.1" so packing follows the pre-7 rules.
  RecordPackingBefore7Test() : WeChatTest("6.1") {}
};

TEST_F(RecordPackingBefore7Test, ObjectDataTravelsOutsideTheRecord) {
  auto image = WXImageObject::object();
  image->setImageData(Data{9, 9});
  auto req = PageShare("t", "https://x", 0);
  req->message()->setMediaObject(image);
  AppCommunicateData record;
  ASSERT_TRUE(record.ReqToData(req));
  // Before 7, the image bytes are kept in the record's separate fileData and not in the
  // dictionary.
  EXPECT_FALSE(record.propertList()->contains("fileData"));
  EXPECT_EQ(record.fileData(), Data({9, 9}));
}

TEST_F(RecordPackingTest, ObjectDataTravelsInsideTheRecordFrom7) {
  auto image = WXImageObject::object();
  image->setImageData(Data{9, 9});
  auto req = PageShare("t", "https://x", 0);
  req->message()->setMediaObject(image);
  AppCommunicateData record;
  ASSERT_TRUE(record.ReqToData(req));
  // From 7 the same bytes go inside the dictionary under "fileData", and the separate field stays
  // empty.
  EXPECT_EQ(record.propertList()->get("fileData"), platform::Value(Data{9, 9}));
  EXPECT_FALSE(record.fileData().has_value());
}

// ---- Reading ----------------------------------------------------------------

TEST(RecordReadingTest, RecordWithoutCommandReadsAsNothing) {
  // Without a command the record reads command 0, exposes no property list, and every reader
  // returns null; result reads 0.
  auto record = AppCommunicateData::initWithPropertList(Dictionary{{"result", "0"}});
  EXPECT_EQ(record->command(), 0u);
  EXPECT_FALSE(record->propertList().has_value());
  EXPECT_EQ(record->result(), 0);
  EXPECT_EQ(record->DataToReq(), nullptr);
  EXPECT_EQ(record->DataToResp(), nullptr);
  EXPECT_EQ(record->mediaMessage(), nullptr);
}

// Both 2020 and 2010 read as SendMessageToWXResp with errCode taken from the "result" text. Only
// 2010 also fills lang and country.
TEST(RecordReadingTest, SendResponsesCarryLanguageOnlyIn2010) {
  Dictionary base{{"command", "2020"}, {"result", "-2"}, {"language", "en"}, {"country", "US"},
                  {"account", "acct"}, {"returnFromApp", "1"}};
  auto plain = std::dynamic_pointer_cast<SendMessageToWXResp>(
      AppCommunicateData::initWithPropertList(base)->DataToResp());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->errCode(), -2);
  EXPECT_FALSE(plain->lang().has_value());

  base.set("command", "2010");
  auto record = AppCommunicateData::initWithPropertList(base);
  EXPECT_TRUE(record->returnFromApp());
  EXPECT_EQ(record->conversationAccount(), std::string("acct"));
  auto withLanguage = std::dynamic_pointer_cast<SendMessageToWXResp>(record->DataToResp());
  ASSERT_NE(withLanguage, nullptr);
  EXPECT_EQ(withLanguage->lang(), std::string("en"));
  EXPECT_EQ(withLanguage->country(), std::string("US"));
}

// Command 1010 with object type 7 reads as a ShowMessageFromWXReq holding an app-extend object.
// That object's fileData comes from the record's separate field, not from the dictionary.
TEST(RecordReadingTest, ShowMessageOnlyForAppExtensionContent) {
  Dictionary show{{"command", "1010"}, {"objectType", "7"}, {"extInfo", "e"},
                  {"title", "t"}, {"openID", "o"}};
  auto record = AppCommunicateData::initWithPropertList(show);
  record->setFileData(Data{4});
  auto req = std::dynamic_pointer_cast<ShowMessageFromWXReq>(record->DataToReq());
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->openID(), std::string("o"));
  auto ext = std::dynamic_pointer_cast<WXAppExtendObject>(req->message()->mediaObject());
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->extInfo(), std::string("e"));
  EXPECT_EQ(ext->fileData(), Data({4}));
  EXPECT_EQ(req->message()->title(), std::string("t"));

  show.set("objectType", "5");
  // With object type 5 the same record gives no show request, and with the unknown type 99 not
  // even a media message.
  EXPECT_EQ(AppCommunicateData::initWithPropertList(show)->DataToReq(), nullptr);
  show.set("objectType", "99");
  EXPECT_EQ(AppCommunicateData::initWithPropertList(show)->mediaMessage(), nullptr);
}

TEST(RecordReadingTest, GetMessageAndLaunchRequests) {
  auto get = std::dynamic_pointer_cast<GetMessageFromWXReq>(
      AppCommunicateData::initWithPropertList(
          Dictionary{{"command", "2000"}, {"language", "zh_CN"}, {"country", "CN"}})
          ->DataToReq());
  ASSERT_NE(get, nullptr);
  EXPECT_EQ(get->lang(), std::string("zh_CN"));

  // A launch request takes messageExt from the record, but the title in the same record is
  // ignored.
  auto launch = std::dynamic_pointer_cast<LaunchFromWXReq>(
      AppCommunicateData::initWithPropertList(
          Dictionary{{"command", "2040"}, {"messageExt", "m"}, {"title", "ignored"}})
          ->DataToReq());
  ASSERT_NE(launch, nullptr);
  EXPECT_EQ(launch->message()->messageExt(), std::string("m"));
  EXPECT_FALSE(launch->message()->title().has_value());
}

// Whatever another app leaves under the keys, reading never trusts the type.
TEST(RecordReadingTest, ValuesOfTheWrongTypeReadAsAbsent) {
  // Only text values are read, with one exception: command 1010 given as an integer is still read.
  // Data, arrays, booleans, doubles and dictionaries under text keys read as absent, so
  // returnFromApp given as true reads false and result reads 0.
  Dictionary odd{{"command", platform::Value(int64_t{1010})},
                 {"account", Data{1}},
                 {"result", platform::Array{}},
                 {"returnFromApp", true},
                 {"objectType", "7"},
                 {"extInfo", platform::Value(3.5)},
                 {"title", Dictionary{}},
                 {"thumbData", "text, not data"}};
  auto record = AppCommunicateData::initWithPropertList(odd);
  EXPECT_EQ(record->command(), 1010u);
  EXPECT_FALSE(record->conversationAccount().has_value());
  EXPECT_FALSE(record->returnFromApp());
  EXPECT_EQ(record->result(), 0);
  auto message = record->mediaMessage();
  ASSERT_NE(message, nullptr);
  EXPECT_FALSE(message->title().has_value());
  EXPECT_FALSE(message->thumbData().has_value());
}

TEST(RecordReadingTest, NumbersReadLikeThePhoneReadsTexts) {
  struct Case {
    platform::Value text;
    int32_t result;
  } cases[] = {{"42", 42},        {" -7x", -7},          {"abc", 0},
               {"+3", 3},         {"99999999999", INT32_MAX}, {"-99999999999", INT32_MIN},
               {platform::Value(int64_t{5}), 5}};
  for (const Case& c : cases) {
    auto record = AppCommunicateData::initWithPropertList(
        Dictionary{{"command", "2020"}, {"result", c.text}});
    EXPECT_EQ(record->result(), c.result) << c.text.debugString();
  }
}

TEST(RecordReadingTest, ReadersThatApplyLimits) {
  auto text = AppCommunicateData::initWithPropertList(
      Dictionary{{"command", "1020"}, {"title", std::string(10241, 'x')}});
  // The text reader applies the packing limit: 10241 characters read as nothing, while short text
  // comes back unchanged.
  EXPECT_FALSE(text->textMessage().has_value());
  auto shortText = AppCommunicateData::initWithPropertList(
      Dictionary{{"command", "1020"}, {"title", "hi"}});
  EXPECT_EQ(shortText->textMessage(), std::string("hi"));

  auto auth = AppCommunicateData::initWithPropertList(
      Dictionary{{"command", "1030"}, {"scope", "s"}, {"state", "st"}});
  ASSERT_NE(auth->authRequest(), nullptr);
  EXPECT_EQ(auth->authRequest()->state(), std::string("st"));
  // An auth record without a scope gives no request, matching the packing rule that scope is
  // required.
  EXPECT_EQ(AppCommunicateData::initWithPropertList(Dictionary{{"command", "1030"}})
                ->authRequest(),
            nullptr);

  Dictionary media{{"command", "1010"}, {"objectType", "5"}, {"mediaUrl", "https://x"}};
  ASSERT_NE(AppCommunicateData::initWithPropertList(media)->mediaInternalMessage(), nullptr);
  media.set("title", std::string(513, 't'));
  // A media record needs a mediaUrl for object type 5, and a title over 512 makes the whole
  // internal message unreadable.
  EXPECT_EQ(AppCommunicateData::initWithPropertList(media)->mediaInternalMessage(), nullptr);
  EXPECT_EQ(AppCommunicateData::initWithPropertList(
                Dictionary{{"command", "1010"}, {"objectType", "5"}})
                ->mediaInternalMessage(),
            nullptr);
}

}  // namespace
}  // namespace orvik::wechat::testing
