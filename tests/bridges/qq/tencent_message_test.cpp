// Tencent app messages: size rules, the pasteboard record (read back by
// plistlib under its "object" key), URL recognition and the answer to QZone.
#include <gtest/gtest.h>

#include "bridges/qq/tencent_api_interface.h"
#include "bridges/qq/tencent_message_pack.h"
#include "bridges/qq/tencent_message_parse.h"
#include "platform/foundation/crypto.h"
#include "tests/bridges/qq/qq_fixture.h"

namespace orvik::qq::testing {
namespace {

using platform::Data;
using platform::Dictionary;
using platform::Value;

// Keeps every request and response the interface hands it, in order. onTencentReq returns
// `answer`, so a test sets it to false to make the app decline a request; AnsweringQZone then
// expects an answer with nRetCode -1.
class RecordingDelegate : public TencentApiInterfaceDelegate {
 public:
  std::optional<bool> onTencentReq(const std::shared_ptr<TencentApiReq>& req) override {
    reqs.push_back(req);
    return answer;
  }
  void onTencentResp(const std::shared_ptr<TencentApiResp>& resp) override { resps.push_back(resp); }
  std::optional<bool> answer = true;
  std::vector<std::shared_ptr<TencentApiReq>> reqs;
  std::vector<std::shared_ptr<TencentApiResp>> resps;
};

class TencentMessageTest : public QQTest {
 protected:
  // Every request carries seq 5 and two messages, a text one and an image made from SmallJPEG().
  // Later checks rely on that seq, on the count of two and on the image bytes coming back
  // unchanged after the pasteboard round trip.
  std::shared_ptr<TencentApiReq> Request(int64_t platformId) {
    auto req = std::make_shared<TencentApiReq>();
    req->setNPlatform(platformId);
    req->setNSeq(5);
    req->setSDescription("想要内容");
    req->setArrMessage({std::make_shared<TencentTextMessageObjV1>("你好"),
                        TencentImageMessageObjV1::initWithImageData(SmallJPEG())});
    return req;
  }

  // The same URL delivers a packed request to handleOpenURL_delegate and, in AnsweringQZone, is
  // handed to getRespFromUrl to read the answer back.
  std::string RequestURL() {
    return TencentMessagePack::messageURL(kMessageScheme, false);
  }

  // Installs an app whose bundle id is com.tencent.mqzone and whose only URL scheme is mqzone,
  // plus tencentapi.qzone.reqContent when `withApi` is set. AnsweringQZone gets code 2 without
  // that second scheme and moves past it with it.
  void InstallQZone(bool withApi) {
    platform::Array schemes{Value("mqzone")};
    if (withApi) schemes.emplace_back("tencentapi.qzone.reqContent");
    Dictionary info{{platform::kCFBundleIdentifierKey, Value("com.tencent.mqzone")},
                    {platform::kCFBundleURLTypesKey,
                     Value(platform::Array{Value(Dictionary{{platform::kCFBundleURLSchemesKey, Value(schemes)}})})}};
    ASSERT_TRUE(device_.device().installApp(info).ok());
  }
};

// An image of type 1 is checked by its URL and one of type 2 by its bytes, which must decode as an
// image. A text of exactly kTencentMessageMaxFieldSize bytes passes, and one byte more fails, so
// the limit is inclusive.
TEST(TencentMessageObjectsTest, SizeRules) {
  auto image = TencentImageMessageObjV1::initWithType(1);
  EXPECT_FALSE(image->isVaild());  // by address, without one
  image->setSUrl("https://img.example/1.png");
  EXPECT_TRUE(image->isVaild());
  auto bytes = TencentImageMessageObjV1::initWithType(2);
  bytes->setDataImage(Data{1, 2, 3});
  EXPECT_FALSE(bytes->isVaild());  // by bytes that are no image
  bytes->setDataImage(SmallJPEG());
  EXPECT_TRUE(bytes->isVaild());
  // Data one byte over kTencentMessageMaxImageSize with type 0 is still rejected.
  bytes->setDataImage(Data(kTencentMessageMaxImageSize + 1));
  bytes->setNType(0);
  EXPECT_FALSE(bytes->isVaild());

  TencentTextMessageObjV1 text(std::string(kTencentMessageMaxFieldSize, 'a'));
  EXPECT_TRUE(text.isVaild());
  text.setSText(std::string(kTencentMessageMaxFieldSize + 1, 'a'));
  EXPECT_FALSE(text.isVaild());
  TencentAudioMessageObjV1 audio;
  audio.setSName(std::string(kTencentMessageMaxFieldSize + 1, 'n'));
  EXPECT_FALSE(audio.isVaild());

  // Each message class reports its own nVersion, 0 through 4, as checked here and on the mixed
  // message below.
  EXPECT_EQ(TencentTextMessageObjV1().nVersion(), 0);
  EXPECT_EQ(TencentImageMessageObjV1().nVersion(), 1);
  EXPECT_EQ(TencentAudioMessageObjV1::initWithAudioUrl("u")->nVersion(), 2);
  EXPECT_EQ(TencentVideoMessageV1::initWithVideoUrl_type("u", 1)->nVersion(), 3);

  // Bytes that are no image are dropped and the video URL is kept. With a valid JPEG the image is
  // kept and the video URL is absent, so the mixed message holds one or the other.
  auto mixed = TencentImageAndVideoMessageObjV1::initWithMessage_videoUrl(Data{1, 2}, "https://v.example/1");
  EXPECT_EQ(mixed->nVersion(), 4);
  EXPECT_FALSE(mixed->objImageMessage()->dataImage());
  EXPECT_EQ(mixed->objVideoMessage()->sUrl(), "https://v.example/1");
  mixed = TencentImageAndVideoMessageObjV1::initWithMessage_videoUrl(SmallJPEG(), "https://v.example/1");
  EXPECT_EQ(mixed->objImageMessage()->dataImage(), SmallJPEG());
  EXPECT_FALSE(mixed->objVideoMessage()->sUrl());

  // respFromReq rejects a response given in place of a request by throwing std::invalid_argument.
  EXPECT_THROW(TencentApiResp::respFromReq(std::make_shared<TencentApiResp>()), std::invalid_argument);
}

TEST_F(TencentMessageTest, RecordTravelsUnderItsKeyAndIsTakenOffThePasteboard) {
  auto req = Request(kTencentPlatformQZone);
  ASSERT_TRUE(TencentMessagePack::packTencentReqMessage_appId(req, "100371282"));
  // The pasteboard type is the MD5 hex of the bundle id, so both apps can derive it without
  // exchanging it.
  const std::string type = platform::MD5Hex(kBundleID);
  EXPECT_EQ(TencentMessagePack::pasteboardType(), type);
  auto general = platform::Pasteboard::generalPasteboard();
  auto bytes = general->dataForPasteboardType(type);
  ASSERT_TRUE(bytes);

  // plistlib reads the record under "object".
  Value read = Interop("archive", *bytes, "object");
  EXPECT_EQ(read["$class"], Value("TencentApiReq"));
  // The archive stores kTencentPlatformQZone as the number 1, and the image message keeps its
  // nVersion of 1 below.
  EXPECT_EQ(read["nPlatform"], Value(1));
  EXPECT_EQ(read["sAppID"], Value("100371282"));
  EXPECT_EQ(read["description"], Value("想要内容"));
  ASSERT_TRUE(read["arrMessage"].isArray());
  const platform::Array& messages = read["arrMessage"].asArray();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["$class"], Value("TencentTextMessageObjV1"));
  EXPECT_EQ(messages[0]["sText"], Value("你好"));
  EXPECT_EQ(messages[1]["nVersion"], Value(1));

  RecordingDelegate delegate;
  auto url = platform::URL::Parse(RequestURL());
  // canOpenURL_delegate only recognises the URL, while handleOpenURL_delegate unarchives the
  // record and passes one request to the delegate.
  EXPECT_TRUE(TencentApiInterface::canOpenURL_delegate(url, &delegate));
  EXPECT_TRUE(TencentApiInterface::handleOpenURL_delegate(url, &delegate));
  ASSERT_EQ(delegate.reqs.size(), 1u);
  EXPECT_EQ(delegate.reqs[0]->nSeq(), 5);
  ASSERT_EQ(delegate.reqs[0]->arrMessage().size(), 2u);
  auto image = std::dynamic_pointer_cast<TencentImageMessageObjV1>(delegate.reqs[0]->arrMessage()[1]);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->dataImage(), SmallJPEG());
  // Reading the record removes it from the pasteboard, so a second handle of the same URL finds
  // nothing and returns false.
  EXPECT_FALSE(general->dataForPasteboardType(type));  // taken off
  EXPECT_FALSE(TencentApiInterface::handleOpenURL_delegate(url, &delegate));  // nothing left to read
}

// Each rejected URL changes one part of the accepted shape: the scheme, the host or the last path
// component. The upper-case scheme below is still accepted, so scheme matching ignores case.
TEST_F(TencentMessageTest, URLRecognition) {
  RecordingDelegate delegate;
  for (const std::string& url : {std::string("other://kTecentReqContent/kTencentReqContent?x=1"),
                                 std::string(kCallbackScheme) + "://kTecentReqContent/kTencentReqContent",
                                 std::string(kMessageScheme) + "://elsewhere/kTencentReqContent",
                                 std::string(kMessageScheme) + "://kTecentReqContent/other"}) {
    EXPECT_FALSE(TencentApiInterface::canOpenURL_delegate(platform::URL::Parse(url), &delegate)) << url;
  }
  EXPECT_TRUE(TencentApiInterface::canOpenURL_delegate(
      platform::URL::Parse("TENCENT100371282.QZONE://kTecentReqContent/kTencentRespContent"), &delegate));

  // A response is read and handed over, but not "handled".
  auto resp = TencentApiResp::respFromReq(Request(kTencentPlatformQZone));
  // The response URL is addressed to the api scheme. Swapping in kMessageScheme while keeping
  // everything from "://" on makes it a URL this app receives. That handle returns false, yet the
  // delegate still gets exactly one response.
  auto respURL = TencentMessagePack::packTencentRespMessage_platform(resp, kTencentPlatformQZone);
  ASSERT_TRUE(respURL);
  EXPECT_TRUE(respURL->starts_with("tencentapi.qzone.reqContent://kTecentReqContent/kTencentRespContent?"));
  const std::string own = std::string(kMessageScheme) + respURL->substr(respURL->find("://"));
  EXPECT_FALSE(TencentApiInterface::handleOpenURL_delegate(platform::URL::Parse(own), &delegate));
  EXPECT_EQ(delegate.resps.size(), 1u);

  // Foreign bytes where the record should be: nothing, and the log says so.
  auto general = platform::Pasteboard::generalPasteboard();
  // Three stray bytes under the record's type cannot be unarchived. No request reaches the
  // delegate, and a log event carries the serialization error text.
  ASSERT_TRUE(general->setData_forPasteboardType(Data{1, 2, 3}, TencentMessagePack::pasteboardType()).ok());
  EXPECT_FALSE(TencentApiInterface::handleOpenURL_delegate(platform::URL::Parse(RequestURL()), &delegate));
  EXPECT_TRUE(delegate.reqs.empty());
  // Every log event is scanned, since the error line's position among them is not fixed.
  bool logged = false;
  for (const auto& e : device_.events("log"))
    logged |= e.fields.get("text").toString().value_or("").find("序列化对象的时候出错") != std::string::npos;
  EXPECT_TRUE(logged);
}

// The return codes run in order: -1 for null, and 0 with no URL opened for a request that was not
// for kTencentPlatformQZone. Then 1 while the target app is missing, 2 when it lacks the api
// scheme and 3 for an invalid message. A final 0 opens one URL naming the general pasteboard and
// the MD5 type.
TEST_F(TencentMessageTest, AnsweringQZone) {
  auto resp = TencentApiResp::respFromReq(Request(kTencentPlatformQQ));
  EXPECT_EQ(TencentApiInterface::sendRespMessageToTencentApp(nullptr), -1);
  EXPECT_EQ(TencentApiInterface::sendRespMessageToTencentApp(resp), 0);  // not QZone: nothing sent
  EXPECT_TRUE(device_.events("open-url").empty());

  resp = TencentApiResp::respFromReq(Request(kTencentPlatformQZone));
  EXPECT_EQ(TencentApiInterface::sendRespMessageToTencentApp(resp), 1);
  InstallQZone(false);
  EXPECT_EQ(TencentApiInterface::sendRespMessageToTencentApp(resp), 2);
  InstallQZone(true);
  auto invalid = TencentApiResp::respFromReq(Request(kTencentPlatformQZone));
  // An image of type 1 with no URL fails isVaild, as SizeRules shows, which gives code 3. No
  // record is left on the pasteboard after that failure.
  invalid->objReq()->setArrMessage({TencentImageMessageObjV1::initWithType(1)});
  EXPECT_EQ(TencentApiInterface::sendRespMessageToTencentApp(invalid), 3);
  EXPECT_FALSE(platform::Pasteboard::generalPasteboard()->dataForPasteboardType(TencentMessagePack::pasteboardType()));

  EXPECT_EQ(TencentApiInterface::sendRespMessageToTencentApp(resp), 0);
  auto opened = device_.events("open-url");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].fields.get("url"),
            Value("tencentapi.qzone.reqContent://kTecentReqContent/kTencentRespContent?kPastboardName=general"
                  "&kPastboardType=" + platform::MD5Hex(kBundleID)));

  // A request the app declines is answered at once with -1.
  device_.clearEvents();
  // A declined request is still handled (true), and an answer is opened at once. Reading that
  // answer back through RequestURL gives nRetCode -1 and the original seq 5.
  ASSERT_TRUE(TencentMessagePack::packTencentReqMessage_appId(Request(kTencentPlatformQZone), "1"));
  RecordingDelegate delegate;
  delegate.answer = false;
  EXPECT_TRUE(TencentApiInterface::handleOpenURL_delegate(platform::URL::Parse(RequestURL()), &delegate));
  EXPECT_EQ(device_.events("open-url").size(), 1u);
  auto answer = TencentMessageParse::getRespFromUrl(platform::URL::Parse(RequestURL()));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->nRetCode(), -1);
  EXPECT_EQ(answer->objReq()->nSeq(), 5);
}

}  // namespace
}  // namespace orvik::qq::testing
