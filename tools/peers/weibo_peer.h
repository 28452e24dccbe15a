// The simulated Weibo app: the Weibo bridge's test partner on the simulated
// device. It is installed under "com.sina.weibo" with the schemes
// "sinaweibo", "weibosdk" and "weibosdk2.5", reads what apps leave on the
// transfer pasteboards with its own keyed-archive reading, checks it as
// Weibo does (the request named in the URL, a registered app, a message
// within Weibo's limits), traces what it received and answers.
//
// It shares no code with the bridge on purpose: it is a second reading of the
// same wire format.
//
// What it accepts from an app:
//   weibosdk://request?id=ID&sdkversion=V    a request on its transfer pasteboard
//   weibosdk://response?id=ID&sdkversion=V   an answer to a request Weibo sent
//   sinaweibo://..., weibosdk://, weibosdk2.5://   "open Weibo"
// A share or authorisation request is answered with a response of the
// matching class (status: the answer code, default 0) on the response's
// transfer pasteboard and the URL "wb<app key>://response?id=…&sdkversion=2.5.1".
#ifndef ORVIK_TOOLS_PEERS_WEIBO_PEER_H_
#define ORVIK_TOOLS_PEERS_WEIBO_PEER_H_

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

class WeiboPeer : public std::enable_shared_from_this<WeiboPeer> {
 public:
  static constexpr const char* kBundleIdentifier = "com.sina.weibo";
  static constexpr const char* kSDKVersion = "2.5.1";
  // Weibo's status for a request it refused to carry out.
  static constexpr int64_t kSentFail = -2;

  // One thing an app sent.
  struct Received {
    std::string what;  // "request", "response", "open"
    std::string url;
    std::optional<std::string> objectClass;  // "__class" of the transfer object
    platform::Dictionary content;            // the transfer object's dictionary
    std::optional<platform::Dictionary> userInfo;
    std::optional<platform::Dictionary> sender;  // the app's description
    std::optional<std::string> sdkVersion;
    std::optional<std::string> refusal;  // why Weibo refused it, if it did
    std::optional<int64_t> answer;       // the status Weibo answered with
  };

  // Installs the app on the device (updating an earlier install) and takes
  // its URLs from then on.
  static platform::Result<std::shared_ptr<WeiboPeer>> Install(
      std::shared_ptr<platform::Device> device);

  std::vector<Received> received() const;

  // The status of later answers; absent: do not answer at all.
  void setAnswer(std::optional<int64_t> code);

  // Asks the app for a message to post (WBProvideMessageForWeiboRequest),
  // addressed to the app of the last request or else the first registered
  // app. Returns the request's id.
  platform::Result<std::string> sendProvideMessageRequest();

  // Script form, the words after "peer weibo":
  //   answer CODE|none, provide-message
  platform::Status runCommand(const std::vector<std::string>& words);
  static const char* commandHelp();

 private:
  explicit WeiboPeer(std::shared_ptr<platform::Device> device);
  bool handleURL(const std::string& url);
  void receiveRequest(Received& received, const std::string& id);
  void receiveResponse(Received& received, const std::string& id);
  // Reads the transfer pasteboard of `kind` ("request"/"response") for `id`
  // into `received`; false with the refusal set when it cannot.
  bool readTransfer(Received& received, const std::string& kind, const std::string& id);
  std::optional<std::string> checkRequest(const Received& received, const std::string& id,
                                          const std::optional<std::string>& appKey) const;
  bool isRegistered(const std::string& appKey) const;
  platform::Status answerRequest(const Received& received, const std::string& appKey, int64_t code);
  platform::Status writeTransfer(const std::string& kind, const std::string& id,
                                 const platform::Dictionary& object);
  bool usesGeneralPasteboard() const;
  void record(Received received);

  const std::shared_ptr<platform::Device> device_;
  mutable std::mutex mu_;
  // Guarded by mu_.
  std::optional<int64_t> answer_ = 0;
  std::optional<std::string> lastAppKey_;
  std::vector<Received> received_;
};

}  // namespace orvik::peers

#endif  // ORVIK_TOOLS_PEERS_WEIBO_PEER_H_
