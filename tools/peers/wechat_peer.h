// The simulated WeChat app: the WeChat bridge's test partner on the simulated
// device. It is installed under "com.tencent.xin" with the schemes "weixin"
// and "wechat", reads the records that apps leave on the pasteboards with
// its own property-list reader, checks them as WeChat does (registration,
// command, required keys, limits), traces what it received, and answers.
//
// It shares no code with the bridge on purpose: it is a second reading of the
// same wire format.
//
// What it accepts from an app:
//   weixin://app/<app id>/sendreq/?   a request record (1010, 1020, 1030)
//   weixin://app/<app id>/sendresp/?  a response record (1010, 1020, 1070, 2020, 2030)
//   weixin://app/<app id>/auth/?scope=..&state=..   authorisation by URL
//   weixin://app/<app id>/pay/?...    payment by URL
//   weixin://app/<app id>/            "open WeChat"
// A valid share request is answered with a 2020 record and the URL
// "<app id>://platformId=wechat"; the result is the answer code (default 0).
#ifndef ORVIK_TOOLS_PEERS_WECHAT_PEER_H_
#define ORVIK_TOOLS_PEERS_WECHAT_PEER_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace orvik::peers {

class WeChatPeer : public std::enable_shared_from_this<WeChatPeer> {
 public:
  static constexpr const char* kBundleIdentifier = "com.tencent.xin";
  // The interface version WeChat writes into its own records.
  static constexpr const char* kSDKVersion = "1.4.3";

  // One thing an app sent.
  struct Received {
    std::string what;   // "sendreq", "sendresp", "auth", "pay", "open"
    std::string appID;
    std::string url;
    platform::Dictionary record;       // the decoded record or the URL's query
    std::optional<std::string> refusal;  // why WeChat refused it, if it did
  };

  // Installs the app on the device (updating an earlier install) and takes
  // its URLs from then on.
  static platform::Result<std::shared_ptr<WeChatPeer>> Install(
      std::shared_ptr<platform::Device> device);

  std::vector<Received> received() const;

  // The result of later share answers; absent: do not answer at all.
  void setAnswer(std::optional<int32_t> code);

  // Exchanges WeChat starts, with the app of the last request (or the one
  // registered app). Each stores a record (or builds a URL) and opens the app.
  platform::Status sendGetMessageRequest();
  platform::Status sendShowMessageRequest(const std::string& extInfo);
  platform::Status sendLaunchRequest(const std::string& messageExt);
  platform::Status sendAuthAnswer(const std::string& code, const std::string& state);

  // Script form, the words after "peer wechat":
  //   answer CODE|none, get-message, show-message EXTINFO, launch MESSAGEEXT,
  //   auth CODE [STATE], auth deny [STATE]
  platform::Status runCommand(const std::vector<std::string>& words);
  static const char* commandHelp();

 private:
  explicit WeChatPeer(std::shared_ptr<platform::Device> device);
  bool handleURL(const std::string& url, const std::string& source);
  void receiveRecord(Received& received, const std::string& source);
  void answerShare(const std::string& appID);
  platform::Status storeRecord(const std::string& appID, const platform::Dictionary& record,
                               const std::optional<platform::Data>& fileData);
  std::optional<platform::Dictionary> takeRecord(const std::string& appID,
                                                 std::optional<platform::Data>* fileData,
                                                 std::string* refusal);
  platform::Result<std::string> targetAppID() const;
  platform::Status openApp(const std::string& url);
  bool usesGeneralPasteboard() const;
  void record(Received received);

  const std::shared_ptr<platform::Device> device_;
  mutable std::mutex mu_;
  // Guarded by mu_.
  std::optional<int32_t> answer_ = 0;
  std::optional<std::string> lastAppID_;
  std::vector<Received> received_;
};

}  // namespace orvik::peers

#endif  // ORVIK_TOOLS_PEERS_WECHAT_PEER_H_
