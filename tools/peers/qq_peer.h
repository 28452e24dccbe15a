// The simulated QQ app: the QQ bridge's test partner on the simulated device.
// It is installed under "com.tencent.mqq" with the schemes "mqqapi", "mqq",
// "mqqopensdkapiV2", "mqqOpensdkSSoLogin", "mqqwpa" and "mqqapiwallet",
// reads what an app hands it with its own reading of the share URL, of
// Base64 and of the large-data slot, traces what it received, and answers
// when told to.
//
// It shares no code with the bridge on purpose: it is a second reading of the
// same wire format.
//
// What it accepts from an app:
//   mqqapi://share/to_fri?...                 a share (chat or QZone)
//   mqqOpensdkSSoLogin://SSoLogin/APP/NAME?generalpastboard=0|1
//                                              a single sign-on request
//   anything else under its schemes            "open QQ"
// `answer N` sends "<callback_name>://response_from_qq?source=qq&error=N..."
// for the last share; `login allow|deny` answers the last sign-on through
// the pasteboard the app named and "tencent<id>://qzapp/mqzone/0?...".
#ifndef ORVIK_TOOLS_PEERS_QQ_PEER_H_
#define ORVIK_TOOLS_PEERS_QQ_PEER_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace orvik::peers {

class QQPeer : public std::enable_shared_from_this<QQPeer> {
 public:
  static constexpr const char* kBundleIdentifier = "com.tencent.mqq";
  static constexpr const char* kLargeDataType = "com.tencent.mqq.api.apiLargeData";

  struct Received {
    std::string what;  // "share", "login", "open"
    std::string url;
    // The share's query items, Base64 values decoded to text.
    platform::Dictionary items;
    // The large-data record ("previewimagedata" and "file_data" as bytes).
    std::optional<platform::Dictionary> largeData;
    std::optional<std::string> refusal;
  };

  static platform::Result<std::shared_ptr<QQPeer>> Install(std::shared_ptr<platform::Device> device);

  std::vector<Received> received() const;

  // QQ's answer to the last share: `error` "0" for done, anything else as
  // QQ's error code (with a description).
  platform::Status answerLastShare(const std::string& error);
  // QQ's answer to the last sign-on request.
  platform::Status answerLogin(bool allow);

  // Script form, the words after "peer qq": answer N, login allow|deny.
  platform::Status runCommand(const std::vector<std::string>& words);
  static const char* commandHelp();

  // RFC 4648 Base64 as QQ reads it; absent for text that is not Base64.
  static std::optional<platform::Data> DecodeBase64(const std::string& text);
  static std::string EncodeBase64(const platform::Data& bytes);

 private:
  explicit QQPeer(std::shared_ptr<platform::Device> device);
  bool handleURL(const std::string& url);
  void receiveShare(Received& received, const std::string& query);
  void receiveLogin(Received& received, const std::string& path, const std::string& query);
  void record(Received received);

  const std::shared_ptr<platform::Device> device_;
  mutable std::mutex mu_;
  // Guarded by mu_.
  std::vector<Received> received_;
  std::optional<std::string> lastCallback_;
  struct Login {
    std::string appScheme;
    std::string name;
    bool general = false;
  };
  std::optional<Login> lastLogin_;
};

}  // namespace orvik::peers

#endif  // ORVIK_TOOLS_PEERS_QQ_PEER_H_
