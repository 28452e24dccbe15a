// The QQ share road against the simulated QQ app: what a send returns, what
// QQ reads from the URL and the slots, and QQ's answer reaching the delegate.
#include <gtest/gtest.h>

#include "bridges/qq/qq_api.h"
#include "bridges/qq/qq_api_datastore.h"
#include "bridges/qq/qq_api_interface.h"
#include "bridges/qq/qq_api_url_object.h"
#include "bridges/qq/qq_web_view_kit.h"
#include "bridges/qq/reporting/mta4qc.h"
#include "bridges/qq/tencent_oauth.h"
#include "bridges/qq/tx_appid_convert.h"
#include "platform/net/scripted_url_loader.h"
#include "platform/runtime/run_loop.h"
#include "tests/bridges/qq/qq_fixture.h"
#include "tools/peers/qq_peer.h"

namespace orvik::qq::testing {
namespace {

// Collects every callback for the assertions: each response in arrival order, a count of
// successful logins, and the cancelled flag of each failed login, so a test can check both how
// many calls came and what they carried.
class RecordingDelegate : public QQApiInterfaceDelegate, public TencentSessionDelegate {
 public:
  void onResp(const std::shared_ptr<QQBaseResp>& resp) override { responses.push_back(resp); }
  void tencentDidLogin() override { ++logins; }
  void tencentDidNotLogin(bool cancelled) override { notLogins.push_back(cancelled); }
  std::vector<std::shared_ptr<QQBaseResp>> responses;
  int logins = 0;
  std::vector<bool> notLogins;
};

// Fixture for sends through the simulated QQ. Each test installs QQ and registers as it needs, so
// the refusal tests can leave either step out; a send is only delivered once the main run loop is
// settled.
class QQShareTest : public QQTest {
 protected:
  QQShareTest() {
    loader_ = platform::ScriptedURLLoader::Create();
    // The bridge's downloads and its usage-report uploads go through this shared loader, so only
    // answers scripted with `on` ever come back; the destructor puts back nullptr only after the
    // app's process has ended.
    platform::URLLoader::setShared(loader_);
    delegate_ = std::make_shared<RecordingDelegate>();
    app_->setOpenURLHandler([this](const std::string& url, const std::string&) {
      bool handled = QQApiInterface::handleOpenURL_delegate(platform::URL::Parse(url), delegate_.get());
      // `|=` always evaluates its right side, so the OAuth handler sees every URL the share
      // handler saw, and the app reports the URL handled when either of them took it.
      handled |= TencentOAuth::HandleOpenURL(platform::URL::Parse(url));
      return handled;
    });
  }
  ~QQShareTest() override {
    // Registering starts the usage reporting: its uploads meet the scripted
    // loader (nothing answers them) until the app's process ends.
    if (auto reporting = MTA4QC::sharedInstance()) reporting->drain();
    // The OAuth object is released before the process ends, and the loader is detached last.
    oauth_.reset();
    app_->endProcess();
    platform::URLLoader::setShared(nullptr);
  }

  // Puts the simulated QQ on the same device as the app; the peer keeps a log of everything QQ was
  // sent and can answer through `runCommand`.
  void installQQ() { peer_ = *peers::QQPeer::Install(device_.device().shared_from_this()); }
  // Registers application id 100371282, the same id the fixture's callback scheme and the web
  // page's appId stand for.
  void registerApp() { oauth_ = TencentOAuth::initWithAppId_andDelegate("100371282", delegate_); }

  // Passing std::nullopt gives a news item without preview bytes.
  std::shared_ptr<SendMessageToQQReq> newsRequest(std::optional<platform::Data> preview = SmallJPEG()) {
    return SendMessageToQQReq::reqWithContent(QQApiNewsObject::objectWithURL_title_description_previewImageData(
        platform::URL::Parse("https://bbs.example.com/t/1"), std::string("标题"), std::string("the page"),
        std::move(preview)));
  }

  // Keeps only the peer's records whose kind is "share", so login traffic never counts as a share.
  std::vector<peers::QQPeer::Received> shares() const {
    std::vector<peers::QQPeer::Received> out;
    for (auto& r : peer_->received())
      if (r.what == "share") out.push_back(r);
    return out;
  }

  std::shared_ptr<platform::ScriptedURLLoader> loader_;
  std::shared_ptr<RecordingDelegate> delegate_;
  std::shared_ptr<peers::QQPeer> peer_;
  std::shared_ptr<TencentOAuth> oauth_;
};

// One full round trip. The send succeeds at once, the short fields travel in the URL, and the
// preview bytes travel in the large-data record with no file_data entry. QQ's answer of "0" then
// comes back through the app's open-URL handler as a SendMessageToQQResp whose result is "0".
TEST_F(QQShareTest, NewsShareReachesQQAndItsAnswerReachesTheDelegate) {
  installQQ();
  registerApp();
  ASSERT_EQ(QQApiInterface::sendReq(newsRequest()), QQApiSendSuccess);
  platform::RunLoop::main().settle();
  auto received = shares();
  ASSERT_EQ(received.size(), 1u);
  const auto& items = received[0].items;
  // The streamed message is only evaluated when the check fails, which is exactly when refusal
  // holds a value to print.
  EXPECT_FALSE(received[0].refusal) << *received[0].refusal;
  EXPECT_EQ(items.get("file_type").toString(), "news");
  // A chat share reads "0" here; a QZone send of the same content differs only by this item being
  // "1".
  EXPECT_EQ(items.get("shareType").toString(), "0");
  EXPECT_EQ(items.get("callback_name").toString(), kCallbackScheme);
  EXPECT_EQ(items.get("title").toString(), "标题");
  EXPECT_EQ(items.get("url").toString(), "https://bbs.example.com/t/1");
  EXPECT_EQ(items.get("cflag").toString(), "0");
  ASSERT_TRUE(received[0].largeData);
  EXPECT_EQ(received[0].largeData->get("previewimagedata"), platform::Value(SmallJPEG()));
  EXPECT_FALSE(received[0].largeData->contains("file_data"));

  // The peer opens the app's callback scheme, and the fixture's handler passes that URL on to the
  // delegate.
  ASSERT_TRUE(peer_->runCommand({"answer", "0"}).ok());
  platform::RunLoop::main().settle();
  ASSERT_EQ(delegate_->responses.size(), 1u);
  EXPECT_EQ(delegate_->responses[0]->className(), SendMessageToQQResp::kClassName);
  EXPECT_EQ(delegate_->responses[0]->type(), QQApiRespTypeSendMessageToQQ);
  EXPECT_EQ(delegate_->responses[0]->result(), "0");
}

// Each call below is refused inside the bridge, so after settling, QQ has still received no share
// at all.
TEST_F(QQShareTest, RefusalsBeforeAnythingReachesQQ) {
  installQQ();
  // Not registered yet: 6 even though QQ is there.
  EXPECT_EQ(QQApiInterface::sendReq(newsRequest()), QQApiSendAppNotRegistered);
  registerApp();
  auto changed = newsRequest();
  // The same content under a show-message type is no longer a send, and sendReq refuses it.
  changed->setType(QQApiReqTypeShowMessageFromQQ);
  EXPECT_EQ(QQApiInterface::sendReq(changed), QQApiSendFailed);
  auto qzone = [](std::shared_ptr<QQApiObject> o) {
    return QQApiInterface::SendReqToQZone(SendMessageToQQReq::reqWithContent(std::move(o)));
  };
  EXPECT_EQ(qzone(QQApiTextObject::objectWithText(std::string("hi"))), QQApiSendQZoneNotSupportText);
  EXPECT_EQ(qzone(QQApiImageObject::objectWithData_previewImageData_title_description(
                SmallJPEG(), std::nullopt, std::string("t"), std::nullopt)),
            QQApiSendQZoneNotSupportImage);
  // Extend content sent to QZone fails with the general unsupported-API code rather than a
  // QZone-specific one.
  EXPECT_EQ(qzone(QQApiExtendObject::objectWithData_previewImageData_title_description(
                SmallJPEG(), std::nullopt, std::string("t"), std::nullopt)),
            QQApiSendQQNotSupportApi);
  platform::RunLoop::main().settle();
  EXPECT_TRUE(shares().empty());
}

// Without QQ, text content has nowhere to go, while news content can still be turned into a web
// share address. That address carries the title as percent-escaped UTF-8, the description with its
// space as %20, and the registered appId.
TEST_F(QQShareTest, WithoutQQATextFailsAndANewsShareGoesToTheWebPage) {
  registerApp();
  EXPECT_EQ(QQApiInterface::sendReq(SendMessageToQQReq::reqWithContent(
                QQApiTextObject::objectWithText(std::string("hi")))),
            QQApiSendQQNotInstalled);
  QQApiSendResultCode refusal = 0;
  const std::string address = QQWebViewKit::webShareAddress(
      QQApiMessage::messageWithObject(newsRequest()->message()), &refusal);
  EXPECT_TRUE(address.starts_with("https://openmobile.qq.com/api/check?title=%E6%A0%87%E9%A2%98&summary=the%20page"))
      << address;
  EXPECT_NE(address.find("&appId=100371282"), std::string::npos);
}

// A 40-unit title goes out whole, but a 41-unit title is sent as 39 units.
TEST_F(QQShareTest, WebPageTitleIsCutPastFortyUnits) {
  registerApp();
  for (auto [length, sent] : {std::pair{40, 40}, std::pair{41, 39}}) {
    auto object = QQApiNewsObject::objectWithURL_title_description_previewImageData(
        platform::URL::Parse("https://e.com/"), std::string(length, 'a'), std::nullopt, std::nullopt);
    const std::string address = QQWebViewKit::webShareAddress(QQApiMessage::messageWithObject(object));
    // Matching through the following "&" pins the exact length of the title that was sent.
    EXPECT_NE(address.find("title=" + std::string(sent, 'a') + "&"), std::string::npos) << length;
  }
}

// A news item with only a preview address makes sendReq answer ShareAsync. The bridge then
// downloads the image through the loader and sends once, with the bytes in the record and the
// address kept in the items.
TEST_F(QQShareTest, PreviewAddressOnlyIsFetchedThenSentOnce) {
  installQQ();
  registerApp();
  loader_->on("GET", "https://img.example.com/p.jpg", platform::ScriptedAnswer{.status = 200, .headers = {}, .body = SmallJPEG(), .error = std::nullopt});
  auto request = SendMessageToQQReq::reqWithContent(QQApiNewsObject::objectWithURL_title_description_previewImageURL(
      platform::URL::Parse("https://bbs.example.com/t/1"), std::string("t"), std::nullopt,
      platform::URL::Parse("https://img.example.com/p.jpg")));
  EXPECT_EQ(QQApiInterface::sendReq(request), QQApiSendAppShareAsync);
  platform::RunLoop::main().settle();
  auto received = shares();
  ASSERT_EQ(received.size(), 1u);
  ASSERT_TRUE(received[0].largeData);
  EXPECT_EQ(received[0].largeData->get("previewimagedata"), platform::Value(SmallJPEG()));
  EXPECT_EQ(received[0].items.get("previewimageUrl").toString(), "https://img.example.com/p.jpg");
}

// The download is scripted to take an hour. Nothing goes out at 4.9 s, but by 5.1 s one share has
// left without preview bytes, long before the download would have ended.
TEST_F(QQShareTest, PreviewDownloadThatNeverEndsSendsOnceAfterFiveSeconds) {
  installQQ();
  registerApp();
  platform::ScriptedAnswer slow{.status = 200, .headers = {}, .body = SmallJPEG(), .error = std::nullopt};
  slow.delay = 3600;
  loader_->on("GET", "https://img.example.com/", slow);
  auto request = SendMessageToQQReq::reqWithContent(QQApiNewsObject::objectWithURL_title_description_previewImageURL(
      platform::URL::Parse("https://bbs.example.com/t/1"), std::string("t"), std::nullopt,
      platform::URL::Parse("https://img.example.com/p.jpg")));
  const double start = device_.clock().now();
  EXPECT_EQ(QQApiInterface::sendReq(request), QQApiSendAppShareAsync);
  device_.advance(4.9);
  EXPECT_TRUE(shares().empty());
  device_.advance(0.2);
  platform::RunLoop::main().settle();
  auto received = shares();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_LT(device_.clock().now() - start, 3600);
  ASSERT_TRUE(received[0].largeData);
  EXPECT_FALSE(received[0].largeData->contains("previewimagedata"));
}

// Registering through TencentOAuth and then again through registerPluginWithId with the same
// scheme leaves a single record, which holds the fixture's scheme and bundle id.
TEST_F(QQShareTest, RegistrationKeepsOneRecordPerApp) {
  registerApp();
  QQApi::registerPluginWithId(kCallbackScheme);
  auto apps = QQApiDatastore::instance()->registeredApps();
  ASSERT_EQ(apps.size(), 1u);
  EXPECT_EQ(apps[0]->scheme, kCallbackScheme);
  EXPECT_EQ(apps[0]->bundleIdentifier, kBundleID);
  EXPECT_EQ(QQApiDatastore::instance()->scheme(), kCallbackScheme);
}

// An id is accepted in decimal or as "QQ" plus eight hex digits, and both forms come out. For
// example 16 gives "16" and "QQ00000010", while the lower-case "QQ41db2662" reads back as
// 1104881250 and is given out in upper case.
TEST(TXAppidConvertTest, IdForms) {
  struct Case {
    const char* id;
    const char* connection;
    const char* mqq;
  };
  for (auto c : {Case{"1104881250", "1104881250", "QQ41DB2662"}, Case{"16", "16", "QQ00000010"},
                 Case{"", "0", "QQ00000000"}, Case{"QQ41db2662", "1104881250", "QQ41DB2662"}}) {
    auto ids = TXAppidConvert::InitWithAppId(c.id);
    ASSERT_TRUE(ids) << c.id;
    EXPECT_EQ(ids->GetConnectionAppId(), c.connection);
    EXPECT_EQ(ids->GetMQQAppId(), c.mqq);
  }
  // These are refused in turn: seven hex digits, eleven decimal digits, no digits at all, a
  // non-hex character, and 2^32, one past the largest uint32_t.
  for (const char* bad : {"QQ41DB266", "12345678901", "abc", "QQ41DB266Z", "4294967296"})
    EXPECT_FALSE(TXAppidConvert::InitWithAppId(bad)) << bad;
  // With this table, 222 and 0x10 map onto each other in both directions.
  const std::pair<uint32_t, uint32_t> table[] = {{0x10, 222}, {0, 0}};
  EXPECT_EQ(TXAppidConvert::InitWithAppId("222", table)->GetMQQAppId(), "QQ00000010");
  EXPECT_EQ(TXAppidConvert::InitWithAppId("QQ00000010", table)->GetConnectionAppId(), "222");
}

// Single sign-on through QQ. An "allow" gives one tencentDidLogin, a valid session and openId, and
// the same openId in the datastore. A later "deny" gives exactly one tencentDidNotLogin(true),
// which also shows that the allow caused no not-login call.
TEST_F(QQShareTest, SingleSignOnThroughQQ) {
  installQQ();
  registerApp();
  ASSERT_TRUE(oauth_->authorize_inSafari({"get_user_info"}, false));
  platform::RunLoop::main().settle();
  ASSERT_TRUE(peer_->runCommand({"login", "allow"}).ok());
  platform::RunLoop::main().settle();
  EXPECT_EQ(delegate_->logins, 1);
  EXPECT_TRUE(oauth_->isSessionValid());
  EXPECT_TRUE(oauth_->isOpenIdValid());
  EXPECT_EQ(QQApiDatastore::instance()->openId(), oauth_->openId());

  ASSERT_TRUE(oauth_->authorize_inSafari({"get_user_info"}, false));
  platform::RunLoop::main().settle();
  ASSERT_TRUE(peer_->runCommand({"login", "deny"}).ok());
  platform::RunLoop::main().settle();
  EXPECT_EQ(delegate_->notLogins, std::vector<bool>{true});
}

}  // namespace
}  // namespace orvik::qq::testing
