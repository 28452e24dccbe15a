// Messages, media, requests and responses: their dictionary form, rebuilding
// by class name, validation in the documented order, and the word count.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bridges/weibo/wb_authorize_request.h"
#include "bridges/weibo/wb_authorize_response.h"
#include "bridges/weibo/wb_music_object.h"
#include "bridges/weibo/wb_provide_message_for_weibo_request.h"
#include "bridges/weibo/wb_provide_message_for_weibo_response.h"
#include "bridges/weibo/wb_send_message_to_weibo_request.h"
#include "bridges/weibo/wb_send_message_to_weibo_response.h"
#include "bridges/weibo/wb_video_object.h"
#include "bridges/weibo/wb_webpage_object.h"
#include "bridges/weibo/wb_word_count.h"
#include "bridges/weibo/weibo_sdk_3rd_app.h"

namespace orvik::weibo {
namespace {

using platform::Data;
using platform::Dictionary;
using platform::Value;
using WBSDKStringWordCount::wb_wordCount;

// Concatenates `piece` the given number of times, so zero gives an empty string; the cases use it
// to build text exactly at a limit and one unit past it, such as 280 against 281 letters.
std::string Repeat(const std::string& piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Returns a web page with object ID, title and URL all filled, so a case can clear or overload one
// field and see only that field's error.
std::shared_ptr<WBWebpageObject> Webpage() {
  auto page = WBWebpageObject::object();
  page->setObjectID("page-1");
  page->setTitle("A page");
  page->setWebpageUrl("https://example.org/t/1");
  return page;
}

// Builds an image whose data is `size` bytes, each 0xAB; the message cases show 10485760 bytes
// passing and 10485761 failing.
std::shared_ptr<WBImageObject> Image(size_t size) {
  auto image = WBImageObject::object();
  image->setImageData(Data(size, 0xAB));
  return image;
}

// Narrow units count half and wide ones count one each, and the sum is rounded up: 281 letters
// give 140.5, reported as 141, while 141 Chinese characters give 141. Yet text made only of blanks
// reports zero, so blanks count only when other text is present, as "a b" shows: three narrow
// units, 1.5, rounded to 2.
TEST(WBWordCountTest, CountsWideUnitsOnceAndNarrowOnesByHalves) {
  struct Case {
    std::string text;
    size_t count;
  } cases[] = {
      {"", 0},
      {"    \t ", 0},  // blanks only count nothing
      {Repeat("a", 280), 140},
      {Repeat("a", 281), 141},  // rounded up
      {Repeat("中", 140), 140},
      {Repeat("中", 141), 141},
      {"a b", 2},               // the blank counts with the narrow units
      {" 中", 2},               // ceil(0.5) + 1
      {"\xF0\x9F\x98\x80", 2},  // one emoji is two UTF-16 units
  };
  // The text is streamed after each check so a failing case shows which input it was.
  for (const auto& c : cases) {
    EXPECT_EQ(wb_wordCount(c.text), c.count) << c.text;
  }
}

// A validation case pairs a label with a deferred validate call; an empty `expected` means the
// object must pass, otherwise the returned message must match the exact string.
struct ValidationCase {
  const char* name;
  std::function<std::optional<std::string>()> validate;
  std::optional<std::string> expected;
};

// Message cases show the emptiness error ahead of the image and media clash, and text passing at
// 280 letters (140 units) but failing at 281 (141 units); a message of five spaces passes although
// its count is zero.
TEST(WBValidationTest, MessagesAndMediaFollowTheRulesInOrder) {
  // Each call makes a fresh message, lets `fill` set its fields and returns its validation result,
  // so no case sees another case's fields.
  auto message = [](std::function<void(WBMessageObject&)> fill) {
    auto m = WBMessageObject::message();
    fill(*m);
    return m->validate();
  };
  // Cases that build a message capture the `message` helper by reference, which holds because
  // every lambda runs in the loop below while the helper is still in scope.
  const ValidationCase cases[] = {
      {"empty message", [&] { return message([](auto&) {}); },
       "消息中文本内容、图片内容和多媒体内容必须至少有一项不能为空"},
      {"image and media",
       [&] {
         return message([](auto& m) {
           m.setImageObject(Image(10));
           m.setMediaObject(Webpage());
         });
       },
       "消息中图片内容和多媒体内容不能共存"},
      {"text and image",
       [&] {
         return message([](auto& m) {
           m.setText("hi");
           m.setImageObject(Image(10));
         });
       },
       std::nullopt},
      {"text and web page",
       [&] {
         return message([](auto& m) {
           m.setText("hi");
           m.setMediaObject(Webpage());
         });
       },
       std::nullopt},
      {"280 letters", [&] { return message([](auto& m) { m.setText(Repeat("a", 280)); }); },
       std::nullopt},
      {"281 letters", [&] { return message([](auto& m) { m.setText(Repeat("a", 281)); }); },
       "消息文本内容长度必须小于140个汉字"},
      {"spaces only", [&] { return message([](auto& m) { m.setText("     "); }); }, std::nullopt},
      {"image of 10485760 bytes",
       [&] { return message([](auto& m) { m.setImageObject(Image(10485760)); }); }, std::nullopt},
      {"image one byte over",
       [&] { return message([](auto& m) { m.setImageObject(Image(10485761)); }); },
       "消息的图片内容中，图片数据不能为空并且大小不能超过10M"},
      {"image without data",
       [&] { return message([](auto& m) { m.setImageObject(WBImageObject::object()); }); },
       "消息的图片内容中，图片数据不能为空并且大小不能超过10M"},
      {"web page without object id, before its URL",
       [] {
         // With a title but neither an object ID nor a URL, the object-ID error is the one
         // returned, so the ID is checked before the URL.
         auto page = WBWebpageObject::object();
         page->setTitle("t");
         return page->validate();
       },
       "多媒体对象ID不能为空且长度不能超过255"},
      {"web page without URL",
       [] {
         // Setting the URL to no value clears it, leaving ID and title valid so only the URL rule
         // fails.
         auto page = Webpage();
         page->setWebpageUrl(std::nullopt);
         return page->validate();
       },
       "Webpage多媒体内容的webpageUrl不能为空并且长度不能超过255"},
      {"base media object",
       [] {
         // The base media object is refused even with a valid ID and title, so only its subclasses
         // can pass.
         auto media = WBBaseMediaObject::object();
         media->setObjectID("x");
         media->setTitle("t");
         return media->validate();
       },
       "不能直接发送 WBBaseMediaObject 类型的多媒体对象"},
      {"title of 1024 Chinese characters",
       [] {
         // 1024 Chinese characters pass although they take 3072 bytes in UTF-8, so the 1K title
         // limit is not measured in those bytes.
         auto page = Webpage();
         page->setTitle(Repeat("标", 1024));
         return page->validate();
       },
       std::nullopt},
      {"title of 1025 Chinese characters",
       [] {
         auto page = Webpage();
         page->setTitle(Repeat("标", 1025));
         return page->validate();
       },
       "多媒体内容中标题不能为空且长度不能大于1K"},
      {"thumbnail over 32K",
       [] {
         auto page = Webpage();
         // 32769 is one byte over 32 × 1024 = 32768.
         page->setThumbnailData(Data(32769, 1));
         return page->validate();
       },
       "多媒体内容中缩略图大小不能大于32K"},
      {"scheme over 255",
       [] {
         auto page = Webpage();
         // 256 is one over the 255 limit that the scheme must not exceed.
         page->setScheme(Repeat("s", 256));
         return page->validate();
       },
       "多媒体点击打开第三方应用的scheme长度不能大于255"},
      {"music low band over 255",
       [] {
         // Object ID, title and music URL are set so that the only rule left to fail is the low
         // band URL length.
         auto music = WBMusicObject::object();
         music->setObjectID("m");
         music->setTitle("t");
         music->setMusicUrl("u");
         music->setMusicLowBandUrl(Repeat("u", 256));
         return music->validate();
       },
       "Music多媒体内容的musicLowBandUrl长度不能超过255"},
      {"video without URL",
       [] {
         // ID and title are valid, so the missing video URL is what fails.
         auto video = WBVideoObject::object();
         video->setObjectID("v");
         video->setTitle("t");
         return video->validate();
       },
       "Video多媒体内容的videoUrl不能为空并且长度不能超过255"},
  };
  // The label is streamed with each comparison so a mismatch names its case.
  for (const auto& c : cases) {
    EXPECT_EQ(c.validate(), c.expected) << c.name;
  }
}

// These cases cover the type checks before sending and after receiving, the userInfo checks, and
// the order between userInfo and message.
TEST(WBValidationTest, RequestsAndResponses) {
  const ValidationCase cases[] = {
      {"authorize without redirect", [] { return WBAuthorizeRequest::request()->validate(); },
       "认证请求中的redirectURI不能为空且长度小于1K"},
      {"authorize with long scope",
       [] {
         // The redirect URI is set so validation gets past it to the scope; 1025 letters is one
         // over 1K.
         auto r = WBAuthorizeRequest::request();
         r->setRedirectURI("https://example.org/cb");
         r->setScope(Repeat("a", 1025));
         return r->validate();
       },
       "认证请求中的scope长度小于1K"},
      {"share without message", [] { return WBSendMessageToWeiboRequest::request()->validate(); },
       "请求中的消息体不能为空"},
      {"share with invalid message",
       [] {
         // A request holding an empty message reports the message's own error rather than a
         // request-level one.
         return WBSendMessageToWeiboRequest::requestWithMessage(WBMessageObject::message())
             ->validate();
       },
       "消息中文本内容、图片内容和多媒体内容必须至少有一项不能为空"},
      {"provide-message response without message",
       [] { return WBProvideMessageForWeiboResponse::response()->validate(); },
       "响应中的消息体不能为空"},
      {"authorize response without token",
       [] {
         // A user ID alone is not enough; the access token is still required.
         auto r = WBAuthorizeResponse::response();
         r->setUserID("u");
         return r->validate();
       },
       "认证响应中的accessToken不能为空"},
      {"base response cannot be sent",
       [] { return WBBaseResponse::response()->validateBeforeSend(); },
       "不允许发送此种类型的数据 WBBaseResponse"},
      {"a -99 answer passes",
       [] {
         // A base response with the default status code is refused before sending, but status code
         // -99 lets it pass.
         auto r = WBBaseResponse::response();
         r->setStatusCode(-99);
         return r->validateBeforeSend();
       },
       std::nullopt},
      {"share request cannot be received",
       [] {
         // The message is valid, so the refusal comes only from the request type not being allowed
         // on receipt.
         auto m = WBMessageObject::message();
         m->setText("x");
         return WBSendMessageToWeiboRequest::requestWithMessage(m)->validateAfterReceive();
       },
       "不允许接收此种类型的数据 WBSendMessageToWeiboRequest"},
      {"provide-message request is received",
       [] { return WBProvideMessageForWeiboRequest::request()->validateAfterReceive(); },
       std::nullopt},
      {"user info that cannot be archived",
       [] {
         // An archive reference value cannot be serialised, so the userInfo check fails even
         // though the message is valid.
         auto m = WBMessageObject::message();
         m->setText("x");
         auto r = WBSendMessageToWeiboRequest::requestWithMessage(m);
         r->setUserInfo(Dictionary{{"ref", Value(platform::ArchiveRef{3})}});
         return r->validateBeforeSend();
       },
       "userInfo中的数据必须是可序列化的"},
      {"user info over 10M",
       [] {
         // Data of exactly 10485760 bytes, with its key and encoding around it, cannot serialise
         // to less than 10M.
         auto m = WBMessageObject::message();
         m->setText("x");
         auto r = WBSendMessageToWeiboRequest::requestWithMessage(m);
         r->setUserInfo(Dictionary{{"blob", Value(Data(10485760, 7))}});
         return r->validateBeforeSend();
       },
       "userInfo中的数据序列化后必须小于10M"},
      {"user info checked before the message",
       [] {
         // The request has no message at all, yet the userInfo error is returned, so userInfo is
         // checked before the message.
         auto r = WBSendMessageToWeiboRequest::request();
         r->setUserInfo(Dictionary{{"ref", Value(platform::ArchiveRef{3})}});
         return r->validateBeforeSend();
       },
       "userInfo中的数据必须是可序列化的"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.validate(), c.expected) << c.name;
  }
}

// The stored form keeps only the class name, request ID and message; the auth request and token
// given at creation are not written.
TEST(WBDictionaryFormTest, ShareRequestFlattensToTheWireKeys) {
  auto message = WBMessageObject::message();
  message->setText("Title https://example.org/t/1");
  message->setImageObject(Image(4));
  auto auth = WBAuthorizeRequest::request();
  auth->setRedirectURI("https://example.org/cb");
  auto request =
      WBSendMessageToWeiboRequest::requestWithMessage_authInfo_access_token(message, auth, "tok");
  // A request gets an ID when it is created, 36 characters long, and the rebuilt copy must carry
  // the same ID.
  ASSERT_TRUE(request->requestID().has_value());
  EXPECT_EQ(request->requestID()->size(), 36u);
  // A request made this way asks for the composer when sharing in the app is not possible.
  EXPECT_TRUE(request->shouldShowComposerIfCannotShareInWBApp());

  Dictionary stored;
  // Key order is compared exactly, so the dictionary keeps insertion order: the request writes
  // `__class` first, while the message adds it after its fields.
  request->storeToDictionary(stored);
  EXPECT_EQ(stored.keys(), (std::vector<std::string>{"__class", "requestID", "message"}));
  EXPECT_EQ(stored.get("__class"), Value("WBSendMessageToWeiboRequest"));
  const Dictionary& m = stored.get("message").asDictionary();
  EXPECT_EQ(m.keys(), (std::vector<std::string>{"text", "imageObject", "__class"}));
  EXPECT_EQ(m.get("__class"), Value("WBMessageObject"));
  // An image is stored with its data as the only key.
  EXPECT_EQ(m.get("imageObject").asDictionary().keys(), std::vector<std::string>{"imageData"});

  // Rebuilding picks the concrete type from `__class`, so the result must cast back to the share
  // request type.
  auto rebuilt = std::dynamic_pointer_cast<WBSendMessageToWeiboRequest>(
      WBDataTransferObject::mappedObjectWithDictionary(stored));
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->requestID(), request->requestID());
  EXPECT_EQ(rebuilt->message()->text(), message->text());
  EXPECT_EQ(rebuilt->message()->imageObject()->imageData(), Data(4, 0xAB));
  EXPECT_FALSE(rebuilt->authRequest());  // not transferred
  EXPECT_FALSE(rebuilt->access_token());
}

// Media keeps its class name in the stored form and is rebuilt as the same type; a class name that
// is not recognised drops the media but keeps the message.
TEST(WBDictionaryFormTest, MediaKeepsItsClassAndUnknownMediaIsDropped) {
  auto message = WBMessageObject::message();
  auto video = WBVideoObject::object();
  video->setObjectID("v1");
  video->setTitle("clip");
  video->setVideoUrl("https://example.org/v");
  video->setVideoStreamUrl("https://example.org/s");
  message->setMediaObject(video);
  // Only the fields that were set appear, followed by `__class`; the unset low band URL has no
  // key.
  Dictionary stored = WBMessageObject::dictionaryWithMessage(*message);
  const Dictionary& media = stored.get("mediaObject").asDictionary();
  EXPECT_EQ(media.keys(), (std::vector<std::string>{"objectID", "title", "videoUrl",
                                                    "videoStreamUrl", "__class"}));

  auto rebuilt = WBMessageObject::messageWithDictionary(stored);
  ASSERT_TRUE(rebuilt);
  auto back = std::dynamic_pointer_cast<WBVideoObject>(rebuilt->mediaObject());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->videoStreamUrl(), video->videoStreamUrl());
  EXPECT_FALSE(back->videoLowBandUrl());

  // Changing the stored class to a name that is not recognised still yields a message, but without
  // its media.
  stored.find("mediaObject")->asDictionary().set("__class", "WBWebpageObjectX");
  rebuilt = WBMessageObject::messageWithDictionary(stored);
  ASSERT_TRUE(rebuilt);
  EXPECT_FALSE(rebuilt->mediaObject());
}

// An empty dictionary, a class that is not a transfer class, and a class name stored as a number
// all give no object.
TEST(WBDictionaryFormTest, RebuildingRefusesWhatIsNotAKnownTransferClass) {
  const Dictionary cases[] = {
      {},
      {{"__class", "NSObject"}, {"requestID", "x"}},
      {{"__class", "WBMessageObject"}, {"text", "x"}},  // a class, but not a transfer class
      {{"__class", 7}},
  };
  for (const auto& c : cases) {
    // The dictionary's debug form labels a failing case.
    EXPECT_FALSE(WBDataTransferObject::mappedObjectWithDictionary(c)) << Value(c).debugString();
  }
  // Members of the wrong type count as absent instead of being trusted.
  auto response =
      std::dynamic_pointer_cast<WBBaseResponse>(WBDataTransferObject::mappedObjectWithDictionary(
          {{"__class", "WBBaseResponse"}, {"responseID", 12}, {"statusCode", "bad"}}));
  // A numeric response ID and a text status code are both ignored, leaving no ID and status code
  // 0.
  ASSERT_TRUE(response);
  EXPECT_FALSE(response->responseID());
  EXPECT_EQ(response->statusCode(), 0);
}

TEST(WBDictionaryFormTest, MessagesNeedTheirClassAndSomeContent) {
  // A message needs its own class name and at least one content field; a missing class, a
  // different class or no content each give no message.
  EXPECT_FALSE(WBMessageObject::messageWithDictionary({{"text", "x"}}));
  EXPECT_FALSE(WBMessageObject::messageWithDictionary({{"__class", "WBMessageObject"}}));
  EXPECT_FALSE(WBMessageObject::messageWithDictionary({{"__class", "WBOther"}, {"text", "x"}}));
  auto imageOnly = WBMessageObject::messageWithDictionary(
      {{"__class", "WBMessageObject"}, {"imageObject", Dictionary{{"other", 1}}}});
  // The message rebuilds because it has an image entry, even though that entry yields no image.
  ASSERT_TRUE(imageOnly);
  EXPECT_FALSE(imageOnly->imageObject());  // no "imageData": no image
}

// The authorisation is flattened into dotted `authResponse.` keys, and it comes back only when the
// user ID key is present.
TEST(WBDictionaryFormTest, ShareResponseCarriesItsAuthorisationOnlyWithAUserID) {
  auto response = WBSendMessageToWeiboResponse::response();
  response->setRequestID("req");
  response->setStatusCode(-8);
  auto auth = WBAuthorizeResponse::response();
  auth->setUserID("u1");
  auth->setAccessToken("t1");
  // The expiration date must survive storing and rebuilding unchanged.
  auth->setExpirationDate(platform::Date{1800000000});
  response->setAuthResponse(auth);
  Dictionary stored;
  response->storeToDictionary(stored);
  EXPECT_EQ(stored.keys(),
            (std::vector<std::string>{"__class", "responseID", "requestID", "statusCode",
                                      "authResponse.userID", "authResponse.accessToken",
                                      "authResponse.expirationDate"}));
  auto rebuilt = std::dynamic_pointer_cast<WBSendMessageToWeiboResponse>(
      WBDataTransferObject::mappedObjectWithDictionary(stored));
  ASSERT_TRUE(rebuilt && rebuilt->authResponse());
  EXPECT_EQ(rebuilt->statusCode(), -8);
  EXPECT_EQ(rebuilt->responseID(), response->responseID());
  EXPECT_EQ(rebuilt->authResponse()->accessToken(), "t1");
  EXPECT_EQ(rebuilt->authResponse()->expirationDate(), platform::Date{1800000000});

  // With only the user ID removed, the token and date keys remain, but no authorisation is
  // rebuilt.
  stored.erase("authResponse.userID");
  rebuilt = std::dynamic_pointer_cast<WBSendMessageToWeiboResponse>(
      WBDataTransferObject::mappedObjectWithDictionary(stored));
  ASSERT_TRUE(rebuilt);
  EXPECT_FALSE(rebuilt->authResponse());

  Dictionary plain;
  WBBaseResponse::response()->storeToDictionary(plain);
  // A base response still writes its status code when it is 0.
  EXPECT_EQ(plain.get("statusCode"), Value(0));  // always written
}

// A request matches only its own response class, and once either side has an app, both apps must
// be present and equal.
TEST(WBRequestTest, AssociatesOnlyWithItsResponseClassAndTheSameApp) {
  auto request = WBSendMessageToWeiboRequest::request();
  auto response = WBSendMessageToWeiboResponse::response();
  // Neither side has an app yet, so the matching response class alone is enough.
  EXPECT_TRUE(request->canAssociateWithResponse(*response));
  EXPECT_FALSE(request->canAssociateWithResponse(*WBAuthorizeResponse::response()));
  EXPECT_EQ(&WBSendMessageToWeiboRequest::associateResponseClass(),
            &WBSendMessageToWeiboResponse::kClass);

  auto app = [](std::optional<std::string> key, std::optional<std::string> bundle) {
    auto a = std::make_shared<WeiboSDK3rdApp>();
    a->setAppKey(std::move(key));
    a->setBundleID(std::move(bundle));
    return a;
  };
  request->setApp(app("123", "com.example"));
  // Only the request has an app, so the pair no longer matches.
  EXPECT_FALSE(request->canAssociateWithResponse(*response));  // one app absent
  response->setApp(app("123", "com.example"));
  EXPECT_TRUE(request->canAssociateWithResponse(*response));
  // The response's bundle ID is now absent while the request's is set, so the apps differ even
  // though the keys match.
  response->setApp(app("123", std::nullopt));
  EXPECT_FALSE(request->canAssociateWithResponse(*response));  // absent equals nothing
  // An app with both fields absent still equals itself.
  auto same = app(std::nullopt, std::nullopt);
  EXPECT_TRUE(same->isEqual(*same));
}

}  // namespace
}  // namespace orvik::weibo
