// The QQ URL and pasteboard wire format, checked where it matters by an
// independent reader (Python's urllib, base64 and plistlib).
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "bridges/qq/qq_api_common_content_object.h"
#include "bridges/qq/qq_api_large_data_slot.h"
#include "bridges/qq/qq_api_message_and_url_converter.h"
#include "bridges/qq/qq_api_url_encoder.h"
#include "bridges/qq/qq_base_req.h"
#include "bridges/qq/qq_open_api_utility.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/keyed_archive.h"
#include "tests/bridges/qq/qq_fixture.h"

namespace orvik::qq::testing {
namespace {

using platform::Data;
using platform::Dictionary;
using platform::URL;
using platform::Value;
using Converter = QQApiMessageAndUrlConverter;

// Shorthand for an optional parsed URL.
std::optional<URL> U(const std::string& text) { return URL::Parse(text); }

// Base64 of the UTF-8 bytes, used both for expected raw items and for building incoming URLs.
std::string B64(const std::string& text) { return platform::Base64Encode(platform::DataFromString(text)); }

// A title whose Base64 holds "+" and "/", which must travel unescaped.
const std::string kTitle = "新闻 >>> ???";

// The page address holds "&" and a percent escape, so the url item must round-trip them untouched.
// The news has no description and carries a JPEG preview.
std::shared_ptr<QQApiNewsObject> News() {
  return QQApiNewsObject::objectWithURL_title_description_previewImageData(
      U("https://bbs.example.com/t/1?a=1&b=%E4%B8%AD"), kTitle, std::nullopt, SmallJPEG());
}

// Send sets currentSendingObject before converting, which is what makes the cflag item appear.
class QQMessageURLTest : public QQTest {
 protected:
  std::optional<URL> Send(std::shared_ptr<QQApiObject> object,
                          QQApiMessageType type = QQApiMessageTypeSendMessageToQQRequest) {
    context_.currentSendingObject = object;
    return Converter::urlWithMessage(QQApiMessage::messageWithObject_andType(object, type), context_);
  }

  // Per the assertions, each item from the reader has a "raw" form, the query value as sent, and a
  // "text" form, which is that value decoded from Base64 where it is Base64.
  Value Items(const URL& url) { return Interop("url", platform::DataFromString(url.absoluteString()))["items"]; }

  // Returns an empty set when the value is not a dictionary, for instance the null that Interop
  // returns on failure.
  std::set<std::string> Keys(const Value& items) {
    std::set<std::string> keys;
    if (auto* d = items.dictionaryIf())
      for (const auto& [k, v] : *d) keys.insert(k);
    return keys;
  }
};

// A chat share of news, read back by Python's URL parser and by plistlib.
TEST_F(QQMessageURLTest, NewsShareReadsBackWithAStandardParserAndPlistlib) {
  auto news = News();
  auto chat = Send(news, QQApiMessageTypeSendMessageToQQRequest);
  ASSERT_TRUE(chat);
  EXPECT_TRUE(chat->absoluteString().starts_with("mqqapi://share/to_fri?")) << chat->absoluteString();

  Value parsed = Interop("url", platform::DataFromString(chat->absoluteString()));
  EXPECT_EQ(parsed["scheme"], Value("mqqapi"));
  EXPECT_EQ(parsed["host"], Value("share"));
  EXPECT_EQ(parsed["path"], Value("/to_fri"));
  const Value& items = parsed["items"];
  // The exact key set: there is no description, openId or messagetype, because the description is
  // absent and this is a plain request.
  EXPECT_EQ(Keys(items), (std::set<std::string>{"src_type", "version", "file_type", "callback_type",
                                                 "callback_name", "objectlocation", "url", "title",
                                                 "thirdAppDisplayName", "shareType", "cflag"}));
  EXPECT_EQ(items["src_type"]["raw"], Value("app"));
  EXPECT_EQ(items["version"]["raw"], Value("1"));
  EXPECT_EQ(items["file_type"]["raw"], Value("news"));
  EXPECT_EQ(items["callback_type"]["raw"], Value("scheme"));
  EXPECT_EQ(items["callback_name"]["raw"], Value(kCallbackScheme));
  EXPECT_EQ(items["objectlocation"]["raw"], Value("pasteboard"));
  EXPECT_EQ(items["url"]["text"], Value("https://bbs.example.com/t/1?a=1&b=%E4%B8%AD"));
  EXPECT_EQ(items["title"]["text"], Value(kTitle));
  EXPECT_EQ(items["title"]["raw"], Value(B64(kTitle)));  // padding and "+" "/" kept
  EXPECT_EQ(items["thirdAppDisplayName"]["text"], Value(kAppName));
  EXPECT_EQ(items["shareType"]["raw"], Value("0"));
  EXPECT_EQ(items["cflag"]["raw"], Value("0"));

  // The large-data record holds the preview only, as plistlib reads it.
  auto pb = named(kQQApiLargeDataSlotName);
  ASSERT_TRUE(pb);
  // The named slot is persistent, so QQ can still read the record after the app has switched away.
  EXPECT_TRUE(pb->isPersistent());
  auto bytes = pb->dataForPasteboardType(kQQApiLargeDataSlotName);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(Interop("archive", *bytes),
            Value(Dictionary{{"previewimagedata",
                              Value(Dictionary{{"$data", Value(platform::Base64Encode(SmallJPEG()))}})}}));

  // QZone differs only by its share type.
  auto qzone = Send(news, QQApiMessageTypeSendMessageToQZoneRequest);
  ASSERT_TRUE(qzone);
  Value qzoneItems = Items(*qzone);
  EXPECT_EQ(qzoneItems["shareType"]["raw"], Value("1"));
  // Apart from shareType, the QZone items equal the chat items one for one.
  Dictionary a = items.asDictionary(), b = qzoneItems.asDictionary();
  a.erase("shareType");
  b.erase("shareType");
  EXPECT_EQ(a, b);
}

// Every optional item is driven by either the object or the context. An empty description still
// travels, openId and generalpastboard come from the context, and a GetMessageFromQQResponse adds
// messagetype=responsefromapp but drops shareType.
TEST_F(QQMessageURLTest, OptionalItemsFollowTheContext) {
  auto news = News();
  news->setDescription("");
  news->setCflag(9);
  news->setPreviewImageURL(U("https://img.example.com/p.png"));
  context_.openId = "OPENID42";
  context_.generalPasteboardSupported = true;
  // Without an app name there is no thirdAppDisplayName item.
  context_.appName.reset();
  auto url = Send(news, QQApiMessageTypeGetMessageFromQQResponse);
  ASSERT_TRUE(url);
  Value items = Items(*url);
  EXPECT_EQ(items["description"]["raw"], Value(""));  // present but empty travels empty
  EXPECT_EQ(items["cflag"]["raw"], Value("9"));
  EXPECT_EQ(items["openId"]["raw"], Value("OPENID42"));
  EXPECT_EQ(items["generalpastboard"]["raw"], Value("1"));
  EXPECT_EQ(items["messagetype"]["raw"], Value("responsefromapp"));
  EXPECT_EQ(items["previewimageUrl"]["text"], Value("https://img.example.com/p.png"));
  EXPECT_FALSE(items.asDictionary().contains("shareType"));
  EXPECT_FALSE(items.asDictionary().contains("thirdAppDisplayName"));
  // The record went to the general pasteboard instead of the named slot.
  EXPECT_TRUE(QQApiLargeDataSlot::readFromGeneralPasteboard());
  // Nothing was written to the named slot for this send.
  EXPECT_FALSE(named(kQQApiLargeDataSlotName));

  // Outside a send there is no cflag, and without registration no callback.
  context_.currentSendingObject.reset();
  context_.scheme.reset();
  auto bare = Converter::urlWithMessage(QQApiMessage::messageWithObject(news), context_);
  ASSERT_TRUE(bare);
  auto keys = Keys(Items(*bare));
  EXPECT_FALSE(keys.contains("cflag"));
  EXPECT_FALSE(keys.contains("callback_name"));
}

// file_type comes from the class and, for URL objects, from the target. Targets 0 to 3 give url,
// audio, video and news, and any other target gives "unknown", even on a news object whose target
// was overwritten.
TEST_F(QQMessageURLTest, FileTypeFollowsClassAndTarget) {
  struct Case {
    std::shared_ptr<QQApiObject> object;
    std::string fileType;
  };
  auto target = [](QQApiURLTargetType t) {
    auto o = QQApiURLObject::objectWithURL_title_description_previewImageData_targetContentType(
        U("https://a.example/"), "t", std::nullopt, std::nullopt, t);
    return o;
  };
  auto forced = News();
  // A target outside 0 to 3.
  forced->setTargetContentType(7);
  std::vector<Case> cases = {
      {QQApiTextObject::objectWithText("hello"), "text"},
      {QQApiExtendObject::objectWithData_previewImageData_title_description(Data{1}, std::nullopt, "f", std::nullopt), "file"},
      {QQApiImageObject::objectWithData_previewImageData_title_description(SmallJPEG(), std::nullopt, "i", std::nullopt), "img"},
      {QQApiCommonContentObject::objectWithLayoutType_textArray_pictureArray_previewImageData(
           1, std::vector<std::string>{"a"}, std::nullopt, Data{7}), "common"},
      {target(0), "url"}, {target(1), "audio"}, {target(2), "video"}, {target(3), "news"},
      {forced, "unknown"}, {target(-1), "unknown"},
      {QQApiAudioObject::objectWithURL_title_description_previewImageURL(U("https://a.example/"), "a", std::nullopt, std::nullopt), "audio"},
  };
  for (const auto& c : cases) {
    auto url = Send(c.object);
    ASSERT_TRUE(url) << c.fileType;
    auto decoder = QQApiURLDecoder::decoderWithUrl(url);
    EXPECT_EQ(decoder->item("file_type"), c.fileType);
    // Every type except text points QQ at a record holding its bytes.
    EXPECT_EQ(decoder->item("objectlocation").has_value(), c.fileType != "text");
  }
}

// Text goes whole in file_data, with its "+" and non-ASCII intact, and no slot is created for it.
TEST_F(QQMessageURLTest, TextTravelsInTheURLAndLeavesThePasteboardAlone) {
  auto url = Send(QQApiTextObject::objectWithText("一段文字 + more"));
  ASSERT_TRUE(url);
  EXPECT_EQ(Items(*url)["file_data"]["text"], Value("一段文字 + more"));
  EXPECT_FALSE(named(kQQApiLargeDataSlotName));
}

// Each limit accepts its boundary and refuses one more, logging the reason. The limits are: title
// 128 units, description 512, preview 1048576 bytes, URL 1024 characters, text 1536, and file or
// image data 5242880 bytes. Empty strings and empty data count as nil.
TEST_F(QQMessageURLTest, LimitsAcceptTheBoundaryAndRefuseOneMore) {
  const std::string units128(128, 'x');
  auto news = [&](std::optional<std::string> title, std::optional<std::string> description, Data preview,
                  std::string url) {
    return QQApiNewsObject::objectWithURL_title_description_previewImageData(U(url), std::move(title),
                                                                             std::move(description),
                                                                             std::move(preview));
  };
  const std::string longURL = "https://a.example/" + std::string(1024 - 18, 'p');
  struct Case {
    std::shared_ptr<QQApiObject> object;
    const char* log;  // null: accepted
  };
  std::vector<Case> cases = {
      {news(units128, std::string(512, 'd'), Data(1048576), longURL), nullptr},
      {news(std::string(129, 'x'), std::nullopt, {}, "https://a.example/"), "param error: title is too long"},
      // A title in UTF-16 units: 64 characters outside the BMP are 128 units.
      {news([] { std::string s; for (int i = 0; i < 64; ++i) s += "😀"; return s; }(), std::nullopt, {},
            "https://a.example/"), nullptr},
      {news("t", std::string(513, 'd'), {}, "https://a.example/"), "param error: description is too long"},
      {news("t", std::nullopt, Data(1048577), "https://a.example/"), "param error: preview image data is too big"},
      {news("t", std::nullopt, {}, longURL + "q"), "param error: url is too long"},
      {news("", std::nullopt, {}, "https://a.example/"), "param error: title is nil"},
      {QQApiNewsObject::objectWithURL_title_description_previewImageData(std::nullopt, "t", std::nullopt, std::nullopt),
       "param error: url is nil"},
      {QQApiTextObject::objectWithText(std::string(1536, 't')), nullptr},
      {QQApiTextObject::objectWithText(std::string(1537, 't')), "param error: text is too long"},
      {QQApiTextObject::objectWithText(""), "param error: text is nil"},
      {QQApiExtendObject::objectWithData_previewImageData_title_description(Data(5242880), std::nullopt, "f", std::nullopt), nullptr},
      {QQApiExtendObject::objectWithData_previewImageData_title_description(Data(5242881), std::nullopt, "f", std::nullopt),
       "param error: data is too big"},
      {QQApiExtendObject::objectWithData_previewImageData_title_description(std::nullopt, std::nullopt, "f", std::nullopt),
       "param error: data is nil"},
      {QQApiImageObject::objectWithData_previewImageData_title_description(Data(5242881), std::nullopt, "i", std::nullopt),
       "param error: image data is too big"},
      {QQApiImageObject::objectWithData_previewImageData_title_description(Data(1), Data(1048577), "i", std::nullopt),
       "param error: preview image data is too big"},
      {QQApiImageObject::objectWithData_previewImageData_title_description(Data{}, std::nullopt, "i", std::nullopt),
       "param error: image data is nil"},
      {QQApiPayObject::objectWithOrderNo_AppInfo(std::nullopt, "info"), "param error: PayID is nil"},
      {QQApiPayObject::objectWithOrderNo_AppInfo("1", ""), "param error: PayAppInfo is nil"},
      {QQApiWPAObject::objectWithUin(""), "param error: uin is nil"},
      {QQApiCommonContentObject::objectWithLayoutType_textArray_pictureArray_previewImageData(
           0, std::vector<std::string>{}, std::vector<Data>{}, Data{1}), "param error: image data is nil"},
      {nullptr, "param error: object is nil"},
  };
  // Reading the log before and after each send isolates exactly the lines this case added, since
  // the log here only grows.
  for (const auto& c : cases) {
    const std::string before = logText();
    auto url = Send(c.object);
    const std::string added = logText().substr(before.size());
    if (c.log == nullptr) {
      EXPECT_TRUE(url) << added;
      EXPECT_EQ(added.find("param error"), std::string::npos) << added;
    } else {
      EXPECT_FALSE(url) << c.log;
      EXPECT_NE(added.find(c.log), std::string::npos) << "expected \"" << c.log << "\", logged: " << added;
    }
  }
}

// Layout 1 with two texts is refused without a log line. Layout 2 with one text and one picture is
// sent as an archived dictionary in file_data, and that dictionary carries the preview, so there
// is no separate top-level previewimagedata.
TEST_F(QQMessageURLTest, CommonContentRefusesSilentlyAndTravelsAsAnArchivedDictionary) {
  auto two = QQApiCommonContentObject::objectWithLayoutType_textArray_pictureArray_previewImageData(
      1, std::vector<std::string>{"a", "b"}, std::nullopt, Data{1});
  const size_t before = logText().size();
  EXPECT_FALSE(Send(two));
  EXPECT_EQ(logText().size(), before);

  auto card = QQApiCommonContentObject::objectWithLayoutType_textArray_pictureArray_previewImageData(
      2, std::vector<std::string>{"卡片"}, std::vector<Data>{SmallJPEG()}, Data{9, 9});
  card->setTitle("card");
  ASSERT_TRUE(Send(card));
  auto record = QQApiLargeDataSlot::read();
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->contains("previewimagedata"));
  const Data* file = record->get("file_data").dataIf();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(Interop("archive", *file),
            Value(Dictionary{{"layoutType", Value(2)},
                             {"pictureArray", Value(platform::Array{Value(Dictionary{
                                                  {"$data", Value(platform::Base64Encode(SmallJPEG()))}})})},
                             {"previewimageData", Value(Dictionary{{"$data", Value("CQk=")}})},
                             {"textArray", Value(platform::Array{Value("卡片")})}}));

  // QQ asking the app to show that card reads it back from the slot.
  auto shown = Converter::messageWithUrl(
      U("mqqapi://request_from_qq/view?file_type=common&title=" + B64("card")), context_);
  ASSERT_TRUE(shown);
  auto back = std::dynamic_pointer_cast<QQApiCommonContentObject>(shown->object());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title(), "card");
  EXPECT_EQ(back->layoutType(), 2u);
  EXPECT_EQ(back->textArray(), (std::vector<std::string>{"卡片"}));
  EXPECT_EQ(back->previewImageData(), (Data{9, 9}));
}

TEST_F(QQMessageURLTest, WalletAndChatURLs) {
  auto pay = QQApiPayObject::objectWithOrderNo_AppInfo("NO 1", "info=x");
  auto url = Send(pay, QQApiMessageTypeGetMessageFromQQResponse);
  ASSERT_TRUE(url);
  Value parsed = Interop("url", platform::DataFromString(url->absoluteString()));
  EXPECT_EQ(parsed["scheme"], Value("mqqapiwallet"));
  EXPECT_EQ(parsed["host"], Value("wallet"));
  EXPECT_EQ(parsed["path"], Value("/pay"));
  EXPECT_EQ(parsed["items"]["order_no"]["raw"], Value("NO 1"));
  EXPECT_EQ(Keys(parsed["items"]), (std::set<std::string>{"src_type", "version", "callback_type", "order_no",
                                                          "app_info", "callback_name",
                                                          "thirdAppDisplayName", "messagetype"}));

  auto wpa = QQApiWPAObject::objectWithUin("10001");
  url = Send(wpa);
  ASSERT_TRUE(url);
  parsed = Interop("url", platform::DataFromString(url->absoluteString()));
  EXPECT_EQ(parsed["scheme"], Value("mqqwpa"));
  EXPECT_EQ(parsed["host"], Value("im"));
  EXPECT_EQ(parsed["path"], Value("/chat"));
  EXPECT_EQ(parsed["items"]["chat_type"]["raw"], Value("wpa"));
  EXPECT_EQ(parsed["items"]["uin"]["raw"], Value("10001"));
  EXPECT_EQ(parsed["items"]["thirdAppDisplayName"]["text"], Value(kAppName));
  EXPECT_FALSE(named(kQQApiLargeDataSlotName));
}

// response_from_qq becomes a SendMessageToQQResponse whose result holds error and its Base64
// description, while a malformed extend info reads as absent.
TEST_F(QQMessageURLTest, IncomingURLs) {
  // QQ's answer to a send.
  auto answer = Converter::messageWithUrl(U("QQ05FB8B52://response_from_qq?error=0"), context_);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type(), QQApiMessageTypeSendMessageToQQResponse);
  auto result = std::dynamic_pointer_cast<QQApiResultObject>(answer->object());
  ASSERT_TRUE(result);
  EXPECT_EQ(result->error(), "0");
  EXPECT_FALSE(result->errorDescription());

  answer = Converter::messageWithUrl(
      U("QQ05FB8B52://response_from_qq?error=-4&error_description=" + B64("用户取消") +
        "&error_extend_info=@@!!"),
      context_);
  ASSERT_TRUE(answer);
  result = std::dynamic_pointer_cast<QQApiResultObject>(answer->object());
  EXPECT_EQ(result->errorDescription(), "用户取消");
  EXPECT_FALSE(result->extendInfo());  // malformed Base64: an absent field

  // pick with any query item gives a GetMessageFromQQRequest that has no content.
  auto pick = Converter::messageWithUrl(U("QQ05FB8B52://request_from_qq/pick?x=1"), context_);
  ASSERT_TRUE(pick);
  EXPECT_EQ(pick->type(), QQApiMessageTypeGetMessageFromQQRequest);
  EXPECT_FALSE(pick->object());

  // These give no message: no query at all, a different path, a different host, no host, and a
  // query whose only piece has no "=" and so yields no item.
  for (const char* nothing : {"QQ05FB8B52://request_from_qq/pick", "QQ05FB8B52://request_from_qq/other?x=1",
                              "QQ05FB8B52://elsewhere/pick?x=1", "QQ05FB8B52:/pick?x=1",
                              "QQ05FB8B52://request_from_qq/pick?novalue"}) {
    EXPECT_FALSE(Converter::messageWithUrl(U(nothing), context_)) << nothing;
  }

  // Content QQ asks the app to show: addresses and texts in Base64, bytes
  // from the named slot.
  ASSERT_TRUE(QQApiLargeDataSlot::store(Dictionary{{"previewimagedata", Value(Data{5})}}, false).ok());
  auto view = Converter::messageWithUrl(
      U("QQ05FB8B52://request_from_qq/view?file_type=news&title=" + B64("标题") + "&url=" +
        B64("https://a.example/x") + "&description=!!"),
      context_);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->type(), QQApiMessageTypeShowMessageFromQQRequest);
  auto news = std::dynamic_pointer_cast<QQApiNewsObject>(view->object());
  ASSERT_TRUE(news);
  EXPECT_EQ(news->title(), "标题");
  EXPECT_FALSE(news->description());
  EXPECT_EQ(news->url()->absoluteString(), "https://a.example/x");
  EXPECT_EQ(news->targetContentType(), QQApiURLTargetTypeNews);
  EXPECT_EQ(news->previewImageData(), Data{5});

  view = Converter::messageWithUrl(U("QQ05FB8B52://request_from_qq/view?file_type=text&file_data=" + B64("hi")),
                                   context_);
  EXPECT_EQ(std::dynamic_pointer_cast<QQApiTextObject>(view->object())->text(), "hi");
  // An unknown file_type still gives a message, just one with no content.
  view = Converter::messageWithUrl(U("QQ05FB8B52://request_from_qq/view?file_type=weird"), context_);
  ASSERT_TRUE(view);
  EXPECT_FALSE(view->object());

  // Foreign bytes in the slot read as no record, not as a failure.
  ASSERT_TRUE(platform::Pasteboard::pasteboardWithName_create(kQQApiLargeDataSlotName, true)
                  ->setData_forPasteboardType(Data{0xde, 0xad}, kQQApiLargeDataSlotName)
                  .ok());
  view = Converter::messageWithUrl(U("QQ05FB8B52://request_from_qq/view?file_type=img"), context_);
  auto image = std::dynamic_pointer_cast<QQApiImageObject>(view->object());
  ASSERT_TRUE(image);
  EXPECT_FALSE(image->data());
}

// A return from a web share, sent to the tencent scheme, is passed to the context's webShareReturn
// reader, and its message is what comes back.
TEST_F(QQMessageURLTest, WebShareReturnsGoThroughTheirReader) {
  context_.webShareReturn = [](const std::string& url) -> std::shared_ptr<QQApiMessage> {
    if (url.find("tencent100371282") == std::string::npos) return nullptr;
    return QQApiMessage::messageWithObject_andType(std::make_shared<QQApiResultObject>(),
                                                   QQApiMessageTypeSendMessageToQQResponse);
  };
  EXPECT_TRUE(Converter::messageWithUrl(U("tencent100371282://share.example/?#action=share"), context_));
}

// A piece splits at its first "=", so "b=c" is kept whole as the value. A piece with no "=" is
// dropped, an empty value is kept, and a repeated key keeps its last value.
TEST(QQApiURLDecoderTest, QueryPieces) {
  auto d = QQApiURLDecoder::decoderWithUrl(URL::Parse("s://h/p?a=b=c&flag&empty=&a2=1&a2=2"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->queryItem(), (std::map<std::string, std::string>{{"a", "b=c"}, {"empty", ""}, {"a2", "2"}}));
  EXPECT_FALSE(QQApiURLDecoder::decoderWithUrl(std::nullopt));
}

TEST(QQApiURLEncoderTest, EscapesWhatAURLCannotHoldAndKeepsBase64) {
  auto url = QQApiURLEncoder::urlWithScheme_host_path_queryItem(
      "mqqapi", "share", "/to_fri", Dictionary{{"a", Value("x+/=y z\"中")}, {"n", Value(12)}});
  ASSERT_TRUE(url);
  EXPECT_EQ(url->absoluteString(), "mqqapi://share/to_fri?a=x+/=y%20z%22%E4%B8%AD&n=12");
  EXPECT_EQ(QQApiURLEncoder::urlWithScheme_host_path_queryItem("s", "h", std::nullopt, {})->absoluteString(),
            "s://h");
  EXPECT_FALSE(QQApiURLEncoder::urlWithScheme_host_path_queryItem(std::nullopt, "h", "/p", {}));
}

// Characters outside the alphabet are skipped, and the characters left must number a multiple of
// four. Nothing left counts as a failure.
TEST(QQOpenApiUtilityTest, LenientBase64) {
  struct Case {
    const char* text;
    std::optional<std::string> bytes;
  } cases[] = {
      {"aGVsbG8=", "hello"},
      {"aGVs\nbG8=", "hello"},          // line breaks skipped
      {"aG!V*sbG8=", "hello"},          // so is anything outside the alphabet
      {"aGk=", "hi"},
      {"aA==", "h"},
      {"aA=x", "h"},                    // third "=": two bytes go, whatever follows
      {"aGVsbG8", std::nullopt},        // not a multiple of four
      {"", std::nullopt},
      {"!!!!", std::nullopt},           // nothing left
  };
  for (const auto& c : cases) {
    auto data = QQOpenApiUtility::dataWithBase64EncodedString(c.text);
    ASSERT_EQ(data.has_value(), c.bytes.has_value()) << c.text;
    if (data) {
      EXPECT_EQ(platform::StringFromData(*data), *c.bytes) << c.text;
    }
  }
  EXPECT_FALSE(QQOpenApiUtility::UTF8StringWithBase64String("/w=="));  // 0xff is not UTF-8
  // No input gives no output, while an empty string encodes to an empty string.
  EXPECT_FALSE(QQOpenApiUtility::base64EncodedStringWithUTF8String(std::nullopt));
  EXPECT_EQ(QQOpenApiUtility::base64EncodedStringWithUTF8String(""), "");
}

// Each factory fixes its target. A plain URL object has none, audio and video keep theirs even
// with no URL, and requests and messages take the send-to-QQ types by default.
TEST(QQApiObjectTest, FactoriesSetTheirTargets) {
  auto news = QQApiNewsObject::objectWithURL_title_description_previewImageData(
      URL::Parse("https://a.example/"), "t", "d", Data{1});
  EXPECT_EQ(news->targetContentType(), QQApiURLTargetTypeNews);
  EXPECT_FALSE(news->previewImageURL());
  EXPECT_EQ(QQApiURLObject::objectWithURL(URL::Parse("https://a.example/"))->targetContentType(),
            QQApiURLTargetTypeNotSpecified);
  EXPECT_EQ(QQApiAudioObject::objectWithURL_title_description_previewImageURL(std::nullopt, "a", std::nullopt, std::nullopt)
                ->targetContentType(), QQApiURLTargetTypeAudio);
  EXPECT_EQ(QQApiVideoObject::objectWithURL_title_description_previewImageData(std::nullopt, "v", std::nullopt, std::nullopt)
                ->targetContentType(), QQApiURLTargetTypeVideo);
  EXPECT_EQ(SendMessageToQQReq::reqWithContent(news)->type(), QQApiReqTypeSendMessageToQQ);
  EXPECT_EQ(QQApiMessage::messageWithObject(news)->type(), QQApiMessageTypeSendMessageToQQRequest);

  // Per these cases, layout 3 and a textArray that is not a list are refused, while layout 4 with
  // pictures is accepted and converts back to the same dictionary.
  EXPECT_FALSE(QQApiCommonContentObject::objectWithDictionary(Dictionary{{"layoutType", Value(3)}}));
  EXPECT_FALSE(QQApiCommonContentObject::objectWithDictionary(Dictionary{{"textArray", Value("not a list")}}));
  auto card = QQApiCommonContentObject::objectWithDictionary(
      Dictionary{{"pictureArray", Value(platform::Array{Value(Data{1})})}, {"layoutType", Value(4)}});
  ASSERT_TRUE(card);
  EXPECT_EQ(card->layoutType(), 4u);
  EXPECT_EQ(card->toDictionary(),
            (Dictionary{{"pictureArray", Value(platform::Array{Value(Data{1})})}, {"layoutType", Value(4)}}));

  // The message does not keep its task alive: once the last owner leaves the block,
  // isAssociatedWithTask turns false.
  auto message = QQApiMessage::messageWithObject(news);
  {
    auto task = std::make_shared<QQApiMessageTask>();
    message->setAssociatedTask(task);
    EXPECT_TRUE(message->isAssociatedWithTask());
    message->setAssociatedTask(nullptr);
    EXPECT_FALSE(message->isAssociatedWithTask());
    message->setAssociatedTask(task);
  }
  EXPECT_FALSE(message->isAssociatedWithTask());  // the task is gone
}

}  // namespace
}  // namespace orvik::qq::testing
