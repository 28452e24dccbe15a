// The bridge against the simulated WeChat app, which reads the records with
// its own property-list code: a share travels, is checked and is answered, and
// WeChat's own exchanges reach the delegate. Also the peer's reader on its
// own, against the platform's writer and against broken files.
#include "tools/peers/wechat_peer.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "bridges/wechat/get_message_from_wx_req.h"
#include "bridges/wechat/launch_from_wx_req.h"
#include "bridges/wechat/send_auth_resp.h"
#include "bridges/wechat/send_message_to_wx_req.h"
#include "bridges/wechat/send_message_to_wx_resp.h"
#include "bridges/wechat/show_message_from_wx_req.h"
#include "bridges/wechat/wx_file_object.h"
#include "bridges/wechat/wx_webpage_object.h"
#include "tools/peers/wechat_peer_plist.h"
#include "wechat_fixture.h"

namespace orvik::wechat::testing {
namespace {

using platform::Data;
using platform::Dictionary;
using platform::Value;

// A scene-1 share of a webpage with a title, an empty description and a JPEG thumbnail. The peer
// tests expect it to travel as objectType "5", with mediaUrl taken from the page.
std::shared_ptr<SendMessageToWXReq> MomentsShare(std::string title) {
  auto page = WXWebpageObject::object();
  page->setWebpageUrl(std::string("https://example.org/t/1"));
  auto message = WXMediaMessage::message();
  message->setTitle(std::move(title));
  // Empty, not absent: the plistlib check expects description to be '' in the record.
  message->setDescription(std::string());
  message->setThumbImage(platform::Image::imageWithData(SmallJPEG()));
  message->setMediaObject(page);
  auto req = std::make_shared<SendMessageToWXReq>();
  req->setMessage(message);
  req->setScene(1);
  return req;
}

// The app side as the shell wires it: URLs opened in the app go to the facade.
class PeerExchangeTest : public WeChatTest {
 protected:
  explicit PeerExchangeTest(std::string version = "8.0") : WeChatTest(std::move(version)) {
    // Puts the simulated WeChat on the same device, so opens of its URL schemes reach it.
    auto peer = peers::WeChatPeer::Install(device_.devicePtr());
    EXPECT_TRUE(peer.ok());
    peer_ = *peer;
    // The handler parses the opened text and passes it on with the recording delegate. Text that
    // does not parse returns false.
    app_->setOpenURLHandler([this](const std::string& text, const std::string&) {
      auto url = platform::URL::Parse(text);
      return url && WXApi::handleOpenURL_delegate(*url, &delegate_);
    });
    // Registration comes last, after the handler is in place to take the peer's answers.
    EXPECT_TRUE(WXApi::registerApp(std::string(kAppID)));
  }

  std::vector<peers::WeChatPeer::Received> received() { return peer_->received(); }

  std::shared_ptr<peers::WeChatPeer> peer_;
  RecordingDelegate delegate_;
};

TEST_F(PeerExchangeTest, ShareIsReadCheckedAndAnswered) {
  ASSERT_TRUE(WXApi::sendReq(MomentsShare("Orvik 社区")));
  // The peer reads and answers only when the device runs its queued work, so every check waits
  // until the device is idle.
  device_.runUntilIdle();

  auto got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].what, "sendreq");
  EXPECT_EQ(got[0].appID, kAppID);
  EXPECT_EQ(got[0].refusal, std::nullopt);
  EXPECT_EQ(got[0].record.get("title"), Value("Orvik 社区"));
  // Record values are strings: scene 1 travels as "1".
  EXPECT_EQ(got[0].record.get("scene"), Value("1"));
  EXPECT_EQ(got[0].record.get("objectType"), Value("5"));
  EXPECT_EQ(device_.events("peer").size(), 1u);

  // The peer's answer comes back through the open-URL handler as a SendMessageToWXResp with code
  // 0.
  ASSERT_EQ(delegate_.resps.size(), 1u);
  auto resp = std::dynamic_pointer_cast<SendMessageToWXResp>(delegate_.resps[0]);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->errCode(), 0);
  // Both records were taken: nothing waits on the pasteboard.
  EXPECT_EQ(platform::Pasteboard::generalPasteboard()->dataForPasteboardType("content"), Data{});
}

TEST_F(PeerExchangeTest, ChosenAnswerCodeComesBack) {
  // "answer -2" sets the code the peer answers with. After "answer none" the peer does not answer,
  // so the count stays at 1. A code that is not a number and an unknown command both fail.
  ASSERT_TRUE(peer_->runCommand({"answer", "-2"}).ok());
  ASSERT_TRUE(WXApi::sendReq(MomentsShare("t")));
  device_.runUntilIdle();
  ASSERT_EQ(delegate_.resps.size(), 1u);
  EXPECT_EQ(delegate_.resps[0]->errCode(), -2);

  ASSERT_TRUE(peer_->runCommand({"answer", "none"}).ok());
  ASSERT_TRUE(WXApi::sendReq(MomentsShare("t")));
  device_.runUntilIdle();
  EXPECT_EQ(delegate_.resps.size(), 1u);
  EXPECT_FALSE(peer_->runCommand({"answer", "zero"}).ok());
  EXPECT_FALSE(peer_->runCommand({"dance"}).ok());
}

TEST_F(PeerExchangeTest, WeChatStartedExchangesReachTheDelegate) {
  // Each command is run to idle before the next one, so the delegate sees the three requests in
  // order.
  ASSERT_TRUE(peer_->runCommand({"get-message"}).ok());
  device_.runUntilIdle();
  ASSERT_TRUE(peer_->runCommand({"show-message", "ext-info"}).ok());
  device_.runUntilIdle();
  ASSERT_TRUE(peer_->runCommand({"launch", "m"}).ok());
  device_.runUntilIdle();
  ASSERT_EQ(delegate_.reqs.size(), 3u);
  EXPECT_NE(std::dynamic_pointer_cast<GetMessageFromWXReq>(delegate_.reqs[0]), nullptr);
  auto show = std::dynamic_pointer_cast<ShowMessageFromWXReq>(delegate_.reqs[1]);
  ASSERT_NE(show, nullptr);
  // The peer supplies "zh_CN" as the language; the command gives only the ext info.
  EXPECT_EQ(show->lang(), std::string("zh_CN"));
  auto launch = std::dynamic_pointer_cast<LaunchFromWXReq>(delegate_.reqs[2]);
  ASSERT_NE(launch, nullptr);
  EXPECT_EQ(launch->message()->messageExt(), std::string("m"));

  // A denied authorisation arrives with code -4.
  ASSERT_TRUE(peer_->runCommand({"auth", "deny", "s"}).ok());
  device_.runUntilIdle();
  ASSERT_EQ(delegate_.resps.size(), 1u);
  EXPECT_EQ(delegate_.resps[0]->errCode(), -4);
}

TEST_F(PeerExchangeTest, PeerRefusesRecordsWeChatWouldNot) {
  // WeChat has no registration entry for the app: a sound record is refused.
  platform::Pasteboard::removePasteboardWithName("wechat_register");
  ASSERT_TRUE(WXApi::sendReq(MomentsShare("t")));
  device_.runUntilIdle();
  auto got = received();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_TRUE(got[0].refusal.has_value());
  EXPECT_NE(got[0].refusal->find("not registered"), std::string::npos);
  EXPECT_TRUE(delegate_.resps.empty());
}

class PeerExchangeBefore7Test : public PeerExchangeTest {
 protected:
  // 6.1 puts records on the named pasteboards.
  PeerExchangeBefore7Test() : PeerExchangeTest("6.1") {}
};

TEST_F(PeerExchangeBefore7Test, FileDataTravelsOnItsOwnPasteboard) {
  auto file = WXFileObject::object();
  file->setFileExtension(std::string("txt"));
  file->setFileData(platform::DataFromString("file body"));
  auto req = MomentsShare("t");
  // The webpage object is swapped for a file object. On 6.1 its bytes travel on "wechat_file", and
  // the peer sees them merged into the record under "fileData".
  req->message()->setMediaObject(file);
  ASSERT_TRUE(WXApi::sendReq(req));
  device_.runUntilIdle();
  auto got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].refusal, std::nullopt);
  EXPECT_EQ(got[0].record.get("fileData"), Value(platform::DataFromString("file body")));
  // The general pasteboard is never written on this path, so it reads nullopt.
  EXPECT_FALSE(platform::Pasteboard::generalPasteboard()->dataForPasteboardType("content"));
  ASSERT_EQ(delegate_.resps.size(), 1u);
  EXPECT_EQ(delegate_.resps[0]->errCode(), 0);
}

// Python's plistlib is a third, independent reader of the stored record.
TEST_F(PeerExchangeTest, PythonPlistlibReadsTheRecordAsSpecified) {
  // std::system returns non-zero when python3 or plistlib is missing, and the test is skipped.
  if (std::system("python3 -c 'import plistlib' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 with plistlib is not available";
  }
  ASSERT_TRUE(peer_->runCommand({"answer", "none"}).ok());
  // Keep the record on the pasteboard: WeChat is not there to take it.
  platform::Device& device = device_.device();
  device.uninstallApp(peers::WeChatPeer::kBundleIdentifier);
  // The result is ignored: with WeChat uninstalled the open fails, but the record is still stored
  // and stays on the pasteboard.
  WXApi::sendReq(MomentsShare("Orvik 社区"));
  auto content = platform::Pasteboard::generalPasteboard()->dataForPasteboardType("content");
  ASSERT_TRUE(content.has_value());
  // The raw record bytes go into a file in the device directory for the script to load.
  auto path = device.directory() / "record.plist";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(content->data()),
                                              content->size());
  // The script asserts that the only top-level key is the app id and that thumbData is bytes.
  // After removing thumbData it requires an exact match with every other field, each one a string.
  std::string script =
      "import plistlib,sys\n"
      "d=plistlib.load(open(sys.argv[1],'rb'))\n"
      "r=d['" + std::string(kAppID) + "']\n"
      "assert list(d)==['" + std::string(kAppID) + "'], d\n"
      "assert isinstance(r.pop('thumbData'), bytes)\n"
      "want={'command':'1010','title':'Orvik 社区','description':'','objectType':'5',"
      "'mediaUrl':'https://example.org/t/1','scene':'1','sdkver':'1.4.3',"
      "'returnFromApp':'0','result':'1'}\n"
      "assert r==want, r\n";
  auto scriptPath = device.directory() / "check.py";
  std::ofstream(scriptPath) << script;
  // Both paths are single-quoted for the shell. The exit status is 0 only if every assert passes.
  std::string command = "python3 '" + scriptPath.string() + "' '" + path.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// ---- The peer's reader on its own ---------------------------------------------

TEST(WeChatPeerPlistTest, ReadsWhatThePlatformWritesAndBack) {
  // The record covers non-ASCII and emoji text, data, a negative integer, 2^40, a real, a bool, a
  // nested array and dictionary, and a 300-character string. Each direction, platform writer to
  // peer reader and peer writer to platform reader, must give back the same value.
  Dictionary record{{"command", "1010"},
                    {"title", "微信 😀"},
                    {"thumbData", Data{0, 1, 2, 255}},
                    {"n", int64_t{-5}},
                    {"big", int64_t{1} << 40},
                    {"real", 2.5},
                    {"flag", true},
                    {"list", platform::Array{"a", Dictionary{{"k", "v"}}}},
                    {"long", std::string(300, 'x')}};
  auto bytes = platform::WritePropertyList(record, platform::PropertyListFormat::kBinary);
  ASSERT_TRUE(bytes.ok());
  auto read = peers::wechat_plist::Read(*bytes);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, Value(record));

  auto written = peers::wechat_plist::Write(record);
  ASSERT_TRUE(written.has_value());
  auto back = platform::ReadPropertyList(*written);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, Value(record));
}

TEST(WeChatPeerPlistTest, BrokenFilesAreRefusedWithoutCrashing) {
  auto good = *platform::WritePropertyList(
      Dictionary{{"command", "2020"}, {"list", platform::Array{"a", "b"}}},
      platform::PropertyListFormat::kBinary);
  // Every truncation and every single-byte change reads or fails cleanly.
  for (size_t n = 0; n < good.size(); ++n) {
    Data cut(good.begin(), good.begin() + n);
    EXPECT_FALSE(peers::wechat_plist::Read(cut).has_value()) << n;
    for (uint8_t flip : {0x01, 0x80, 0xFF}) {
      Data changed = good;
      changed[n] ^= flip;
      peers::wechat_plist::Read(changed);
    }
  }
  // An array that holds itself.
  Data cycle = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xA1, 0x00, 0x08};
  cycle.insert(cycle.end(), {0, 0, 0, 0, 0, 0, 1, 1});
  cycle.insert(cycle.end(), {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10});
  std::string error;
  // The reader reports the self-reference with exactly this message.
  EXPECT_FALSE(peers::wechat_plist::Read(cycle, &error).has_value());
  EXPECT_EQ(error, "object contains itself");
}

TEST(WeChatPeerPlistTest, SharedReferencesCannotExpandWithoutEnd) {
  // Forty arrays, each holding the next twice: 2^40 visits if followed blindly.
  const int levels = 40;
  // After the 8-byte header come forty 3-byte arrays, each naming object i + 1 twice, and a final
  // one-byte object. That puts the last object at 8 + 40×3 = 128 and the table at 129.
  Data bytes = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  std::vector<uint64_t> offsets;
  for (int i = 0; i < levels; ++i) {
    offsets.push_back(bytes.size());
    bytes.insert(bytes.end(), {0xA2, static_cast<uint8_t>(i + 1), static_cast<uint8_t>(i + 1)});
  }
  offsets.push_back(bytes.size());
  bytes.push_back(0x09);
  uint64_t table = bytes.size();
  // The offset table uses one byte per offset, which works because every offset here is below 256.
  for (uint64_t offset : offsets) bytes.push_back(static_cast<uint8_t>(offset));
  bytes.insert(bytes.end(), {0, 0, 0, 0, 0, 0, 1, 1});
  // Writes levels + 1 (41, one per object written), zero and the table's offset, each as eight
  // bytes, most significant first.
  for (uint64_t v : {uint64_t(levels + 1), uint64_t{0}, table}) {
    for (int i = 7; i >= 0; --i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::string error;
  // The reader must stop with some error rather than make 2^40 visits.
  EXPECT_FALSE(peers::wechat_plist::Read(bytes, &error).has_value());
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace orvik::wechat::testing
