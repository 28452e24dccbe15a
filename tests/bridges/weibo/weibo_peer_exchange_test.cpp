// The bridge against the simulated Weibo app, which reads and writes the
// transfer pasteboards with its own keyed-archive code: a fault shared by the
// bridge and the platform archiver shows up here.
#include <gtest/gtest.h>

#include "bridges/weibo/wb_provide_message_for_weibo_request.h"
#include "bridges/weibo/wb_provide_message_for_weibo_response.h"
#include "bridges/weibo/wb_send_message_to_weibo_request.h"
#include "bridges/weibo/wb_send_message_to_weibo_response.h"
#include "bridges/weibo/weibo_sdk.h"
#include "platform/device/pasteboard.h"
#include "platform/device/test_device.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/property_list.h"
#include "platform/ui/alert_view.h"
#include "tools/peers/weibo_peer.h"
#include "tools/peers/weibo_peer_archive.h"

namespace orvik::weibo {
namespace {

using platform::Data;
using platform::Dictionary;
using platform::Value;

// The same digits appear in the app's "wb2045436852" URL scheme installed in SetUp and in the
// refusal text the peer records, so all three must change together.
constexpr const char* kAppKey = "2045436852";

// Keeps every request and response the facade hands over, in arrival order, so the tests can count
// deliveries and downcast each one to its concrete class.
class RecordingDelegate : public WeiboSDKDelegate {
 public:
  void didReceiveWeiboRequest(const std::shared_ptr<WBBaseRequest>& request) override {
    requests.push_back(request);
  }
  void didReceiveWeiboResponse(const std::shared_ptr<WBBaseResponse>& response) override {
    responses.push_back(response);
  }
  std::vector<std::shared_ptr<WBBaseRequest>> requests;
  std::vector<std::shared_ptr<WBBaseResponse>> responses;
};

// Parameterised on the device system version string. Each test runs once for every value given to
// INSTANTIATE_TEST_SUITE_P below, which covers a version with private transfer pasteboards and one
// that uses the general pasteboard.
class WeiboPeerExchangeTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The order matters. The device comes first, and the peer is installed onto it. Next comes this
  // app, with its "wb" scheme and a URL handler that feeds the facade. Registration comes last,
  // because the registry entry it writes describes the app installed just before it.
  void SetUp() override {
    td_ = std::make_unique<platform::TestDevice>(
        platform::TestDevice::Options{.systemVersion = GetParam()});
    auto peer = peers::WeiboPeer::Install(td_->devicePtr());
    // Install reports failure through its result rather than by throwing, so SetUp stops here
    // instead of using an empty peer.
    ASSERT_TRUE(peer.ok());
    peer_ = *peer;
    auto app = td_->installApp(
        platform::TestDevice::AppInfo("com.example.app", {"wb2045436852"}, "Example"));
    // Every URL opened in this app goes through the facade to delegate_. This is the only way the
    // peer's answers become visible to the tests.
    app->setOpenURLHandler([this](const std::string& url, const std::string&) {
      return WeiboSDK::handleOpenURL_delegate(url, &delegate_);
    });
    ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
  }

  // A share of text plus an image. The first test compares these same seven bytes with what the
  // peer decoded, so a change here must be made there too.
  std::shared_ptr<WBSendMessageToWeiboRequest> Share() {
    auto message = WBMessageObject::message();
    message->setText("Example page https://example.org/t/1");
    auto image = WBImageObject::object();
    image->setImageData(Data{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3});
    message->setImageObject(image);
    return WBSendMessageToWeiboRequest::requestWithMessage(message);
  }

  std::unique_ptr<platform::TestDevice> td_;
  std::shared_ptr<peers::WeiboPeer> peer_;
  RecordingDelegate delegate_;
};

TEST_P(WeiboPeerExchangeTest, AShareReachesWeiboAndItsAnswerComesBack) {
  auto request = Share();
  request->setUserInfo(Dictionary{{"page", "t/1"}});
  ASSERT_TRUE(WeiboSDK::sendRequest(request));
  // Sending only writes the transfer objects and asks to open the peer. The peer reads them, and
  // its reply reaches this app only while the run loop runs.
  td_->runUntilIdle();

  auto received = peer_->received();
  ASSERT_EQ(received.size(), 1u);
  const auto& r = received[0];
  EXPECT_EQ(r.what, "request");
  EXPECT_EQ(r.refusal, std::nullopt);
  EXPECT_EQ(r.objectClass, "WBSendMessageToWeiboRequest");
  // The peer decodes the archive with its own code, not the platform's. Matching fields here shows
  // that the bridge's archive can be read by a reader other than the one that wrote it.
  EXPECT_EQ(r.content.get("requestID"), Value(*request->requestID()));
  const Value& message = r.content.get("message");
  EXPECT_EQ(message["__class"], Value("WBMessageObject"));
  EXPECT_EQ(message["text"], Value("Example page https://example.org/t/1"));
  EXPECT_EQ(message["imageObject"]["imageData"], Value(Data{0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3}));
  // User info travels as its own pasteboard item next to the transfer object, so the peer reports
  // it apart from the object's content.
  EXPECT_EQ(r.userInfo, (Dictionary{{"page", "t/1"}}));
  ASSERT_TRUE(r.sender);
  EXPECT_EQ(r.sender->get("appKey"), Value(kAppKey));
  EXPECT_EQ(r.sdkVersion, "2.5.1");
  // No "answer" command was given, so the peer replies with status 0, which is what the response
  // below carries.
  EXPECT_EQ(r.answer, 0);
  ASSERT_EQ(td_->events("peer").size(), 1u);
  EXPECT_EQ(td_->events("peer")[0].fields.get("class"), Value("WBSendMessageToWeiboRequest"));

  ASSERT_EQ(delegate_.responses.size(), 1u);
  // The reply arrives as a URL opened in this app. The facade rebuilds the matching response class
  // from the pasteboard before the delegate sees it.
  auto response = std::dynamic_pointer_cast<WBSendMessageToWeiboResponse>(delegate_.responses[0]);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->statusCode(), 0);
  EXPECT_EQ(response->requestID(), request->requestID());
  // The facade supplies the request's user info to the response. The facade tests check that its
  // cache of these is empty again after delivery.
  EXPECT_EQ(response->requestUserInfo(), (Dictionary{{"page", "t/1"}}));
}

TEST_P(WeiboPeerExchangeTest, TheAnswerCodeAndWeibosRefusalsComeBackAsStatus) {
  // "answer" sets the status code the peer replies with. It takes a number or "none", as the later
  // commands show.
  ASSERT_TRUE(peer_->runCommand({"answer", "-1"}).ok());
  ASSERT_TRUE(WeiboSDK::sendRequest(Share()));
  td_->runUntilIdle();
  ASSERT_EQ(delegate_.responses.size(), 1u);
  EXPECT_EQ(delegate_.responses[0]->statusCode(), -1);

  // Weibo only serves registered apps.
  platform::Pasteboard::removePasteboardWithName("weibosdk_registed_apps");
  // The answer is set back to 0 so the status that follows can only come from the peer's refusal
  // of an unregistered key, not from the answer setting.
  ASSERT_TRUE(peer_->runCommand({"answer", "0"}).ok());
  ASSERT_TRUE(WeiboSDK::sendRequest(Share()));
  td_->runUntilIdle();
  ASSERT_EQ(delegate_.responses.size(), 2u);
  EXPECT_EQ(delegate_.responses[1]->statusCode(), peers::WeiboPeer::kSentFail);
  EXPECT_EQ(peer_->received().back().refusal, "app key 2045436852 is not registered");

  // With "none" the peer stays silent, so the response count must stay at 2. registerApp first
  // restores the registry removed above, so this request is not refused either.
  ASSERT_TRUE(peer_->runCommand({"answer", "none"}).ok());
  ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
  ASSERT_TRUE(WeiboSDK::sendRequest(Share()));
  td_->runUntilIdle();
  EXPECT_EQ(delegate_.responses.size(), 2u);

  // A non-numeric answer and an unknown command are both rejected without changing the peer.
  EXPECT_FALSE(peer_->runCommand({"answer", "x1"}).ok());
  EXPECT_FALSE(peer_->runCommand({"dance"}).ok());
}

TEST_P(WeiboPeerExchangeTest, WeiboCanAskTheAppForAMessage) {
  // The peer starts this exchange itself and returns the request ID it used. The app's delegate
  // must see that same ID.
  auto id = peer_->sendProvideMessageRequest();
  ASSERT_TRUE(id.ok());
  td_->runUntilIdle();
  ASSERT_EQ(delegate_.requests.size(), 1u);
  auto request = std::dynamic_pointer_cast<WBProvideMessageForWeiboRequest>(delegate_.requests[0]);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->requestID(), *id);

  auto message = WBMessageObject::message();
  message->setText("from the app");
  auto response = WBProvideMessageForWeiboResponse::responseWithMessage(message);
  // The response carries the request's ID back, and the peer matches on it when it records what it
  // received.
  response->setRequestID(request->requestID());
  ASSERT_TRUE(WeiboSDK::sendResponse(response));
  td_->runUntilIdle();
  auto received = peer_->received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].what, "response");
  EXPECT_EQ(received[0].refusal, std::nullopt);
  EXPECT_EQ(received[0].objectClass, "WBProvideMessageForWeiboResponse");
  EXPECT_EQ(received[0].content.get("requestID"), Value(*id));
  EXPECT_EQ(received[0].content.get("message")["text"], Value("from the app"));
}

// "6.1" keeps transfer objects on private named pasteboards and "8.0" puts them on the general
// pasteboard, so every exchange is checked under both layouts.
INSTANTIATE_TEST_SUITE_P(SystemVersions, WeiboPeerExchangeTest, ::testing::Values("6.1", "8.0"));

// Archives one tree in each direction: the platform writes and the peer reads, then the peer
// writes and the platform reads. The tree covers a negative int, a value above 32 bits (1 << 40),
// a double, a bool, non-ASCII text, raw bytes, a date and nested containers.
TEST(WeiboPeerArchiveTest, ReadsWhatThePlatformArchivesAndBack) {
  const Value tree(Dictionary{
      {"__class", "WBSendMessageToWeiboResponse"},
      {"statusCode", -99},
      {"big", int64_t{1} << 40},
      {"ratio", 0.25},
      {"ok", true},
      {"text", "微博 ✓"},
      {"bytes", Data{0, 1, 254, 255}},
      {"when", platform::Date{1767225600.5}},
      {"list", platform::Array{"a", Dictionary{{"k", 1}}}},
  });
  auto ours = platform::ArchivedDataWithRootObject(tree);
  ASSERT_TRUE(ours.ok());
  std::string error;
  // Read returns an empty result on failure and fills error, which is streamed into the assertion
  // message.
  auto read = peers::weibo_archive::Read(*ours, &error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ(*read, tree);

  auto theirs = peers::weibo_archive::Write(tree);
  ASSERT_TRUE(theirs);
  auto back = platform::UnarchiveObjectWithData(*theirs);
  ASSERT_TRUE(back.ok()) << back.error().localizedDescription();
  EXPECT_EQ(*back, tree);
}

// Four inputs must each be refused with a message: no bytes, only the eight-character binary
// property list header, a well-formed binary property list that is not a keyed archive, and the
// first half of an archive the peer itself wrote.
TEST(WeiboPeerArchiveTest, RefusesWhatIsNotAnArchiveOfWeibosClasses) {
  auto plain = platform::WritePropertyList(Value(Dictionary{{"a", 1}}),
                                           platform::PropertyListFormat::kBinary);
  ASSERT_TRUE(plain.ok());
  auto archive = peers::weibo_archive::Write(Value(Dictionary{{"a", "b"}}));
  ASSERT_TRUE(archive);
  // Keeps size / 2 bytes, rounded down. For example, a 101-byte archive keeps bytes 0 to 49, which
  // cuts the object table short.
  Data truncated(archive->begin(), archive->begin() + archive->size() / 2);
  for (const Data& bytes :
       {Data{}, Data{'b', 'p', 'l', 'i', 's', 't', '0', '0'}, *plain, truncated}) {
    std::string error;
    EXPECT_FALSE(peers::weibo_archive::Read(bytes, &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace orvik::weibo
