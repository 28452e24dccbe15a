// Realtime commands: JSON objects, one per WebSocket text frame. Each class
// reads and writes its keys in one insertion-ordered dictionary, so a key is
// present on the wire exactly when it was set, and what arrived can be
// logged as it arrived.
#ifndef ORVIK_CLOUD_REALTIME_AV_COMMAND_H_
#define ORVIK_CLOUD_REALTIME_AV_COMMAND_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace orvik {

inline constexpr const char* kAVIMErrorDomain = "AVOSCloudIM";
inline constexpr const char* kAVIMReasonPeerId =
    "PeerId should not be nil and length less than 50 characters";
inline constexpr const char* kAVIMReasonSessionPaused = "session paused.";
inline constexpr const char* kAVIMReasonWebSocketClosed = "websocket closed.";
inline constexpr const char* kAVIMReasonWebSocketNotOpened = "websocket not opened";
// Domain "AVOSCloudIM", code 0, the reason under "reason".
platform::Error AVIMError(const std::string& reason);

// What the application's signature delegate supplies.
struct AVSignature {
  std::string signature;
  int64_t timestamp = 0;
  std::string nonce;
  std::vector<std::string> signedPeerIds;
};

class AVCommand;
// (the command sent, the reply or null, an error or none).
using AVCommandResultBlock = std::function<void(const std::shared_ptr<AVCommand>&,
                                                const std::shared_ptr<AVCommand>&,
                                                const std::optional<platform::Error>&)>;

class AVCommand {
 public:
  explicit AVCommand(const std::string& cmd);
  virtual ~AVCommand() = default;

  // The command an incoming JSON object makes (the incoming variant for
  // "direct" and "session"); null for another "cmd", a value that is not an
  // object, or a serial number that is not a 16-bit unsigned integer.
  static std::shared_ptr<AVCommand> commandWithJSON(const platform::Value& json);

  std::string cmd() const { return stringField("cmd").value_or(""); }
  std::optional<std::string> peerId() const { return stringField("peerId"); }
  void setPeerId(const std::string& peerId) { setField("peerId", peerId); }
  std::optional<uint16_t> i() const;
  void setI(uint16_t serial) { setField("i", static_cast<int64_t>(serial)); }
  // Transient direct messages go without a serial number (nobody answers).
  virtual bool needsSerialId() const { return true; }
  // Device seconds the reply may take before the connection is taken to be
  // dead (kept with the command, not sent).
  static constexpr double kDefaultReplyTimeout = 10;
  double replyTimeout() const { return replyTimeout_; }
  void setReplyTimeout(double seconds) { replyTimeout_ = seconds; }

  AVCommandResultBlock callback() const { return callback_; }
  void setCallback(AVCommandResultBlock callback) { callback_ = std::move(callback); }

  const platform::Dictionary& dictionary() const { return fields_; }
  std::string JSONString() const;
  // "i:%hu peerId:%@ command:%@", with " operation:%@" or " message:%@".
  virtual std::string description() const;

  // Typed reads: absent when the key is missing or of another type.
  std::optional<std::string> stringField(const std::string& key) const;
  std::optional<int64_t> integerField(const std::string& key) const;
  std::optional<bool> boolField(const std::string& key) const;
  std::optional<std::vector<std::string>> stringArrayField(const std::string& key) const;
  void setField(const std::string& key, platform::Value value) { fields_.set(key, std::move(value)); }
  void setStringArrayField(const std::string& key, const std::vector<std::string>& values);

 protected:
  platform::Dictionary fields_;
  AVCommandResultBlock callback_;
  double replyTimeout_ = kDefaultReplyTimeout;
};

// "s", "t", "n" and "sessionPeerIds" from a signature.
void AVCommandSetSignature(AVCommand& command, const AVSignature& signature);

class AVSessionOutCommand : public AVCommand {
 public:
  AVSessionOutCommand() : AVCommand("session") {}
  std::optional<std::string> op() const { return stringField("op"); }
  void setOp(const std::string& op) { setField("op", op); }
  void setAppId(const std::string& appId) { setField("appId", appId); }
  void setSessionPeerIds(const std::vector<std::string>& ids) { setStringArrayField("sessionPeerIds", ids); }
  std::optional<std::vector<std::string>> sessionPeerIds() const { return stringArrayField("sessionPeerIds"); }
  void setSignature(const AVSignature& signature) { AVCommandSetSignature(*this, signature); }
  std::string description() const override;
};

class AVSessionInCommand : public AVCommand {
 public:
  AVSessionInCommand() : AVCommand("session") {}
  std::optional<std::string> op() const { return stringField("op"); }
  std::optional<std::vector<std::string>> onlineSessionPeerIds() const {
    return stringArrayField("onlineSessionPeerIds");
  }
  std::string description() const override;
};

class AVDirectOutCommand : public AVCommand {
 public:
  AVDirectOutCommand() : AVCommand("direct") {}
  std::optional<std::string> msg() const { return stringField("msg"); }
  void setMsg(const std::string& msg) { setField("msg", msg); }
  void setToPeerIds(const std::vector<std::string>& ids) { setStringArrayField("toPeerIds", ids); }
  void setRoomId(const std::string& roomId) { setField("roomId", roomId); }
  bool transient() const { return boolField("transient").value_or(false); }
  void setTransient(bool transient) { setField("transient", transient); }
  void setR(bool receipt) { setField("r", receipt); }
  bool needsSerialId() const override { return !transient(); }
  std::string description() const override;
};

class AVDirectInCommand : public AVCommand {
 public:
  AVDirectInCommand() : AVCommand("direct") {}
  std::optional<std::string> id() const { return stringField("id"); }
  std::optional<std::string> fromPeerId() const { return stringField("fromPeerId"); }
  std::optional<std::string> msg() const { return stringField("msg"); }
  std::optional<int64_t> timestamp() const { return integerField("timestamp"); }
  bool offline() const { return boolField("offline").value_or(false); }
  std::optional<std::string> roomId() const { return stringField("roomId"); }
  std::string description() const override;
};

class AVAckCommand : public AVCommand {
 public:
  AVAckCommand() : AVCommand("ack") {}
  // Acks the client sends are not answered.
  bool needsSerialId() const override { return false; }
  std::optional<std::vector<std::string>> ids() const { return stringArrayField("ids"); }
  void setIds(const std::vector<std::string>& ids) { setStringArrayField("ids", ids); }
  std::optional<int64_t> t() const { return integerField("t"); }
  std::optional<std::string> uid() const { return stringField("uid"); }
};

class AVRcpCommand : public AVCommand {
 public:
  AVRcpCommand() : AVCommand("rcp") {}
  std::optional<std::string> id() const { return stringField("id"); }
  std::optional<int64_t> t() const { return integerField("t"); }
};

class AVPresenceCommand : public AVCommand {
 public:
  AVPresenceCommand() : AVCommand("presence") {}
  std::optional<std::vector<std::string>> sessionPeerIds() const { return stringArrayField("sessionPeerIds"); }
  std::optional<std::string> status() const { return stringField("status"); }
};

class AVRoomCommand : public AVCommand {
 public:
  AVRoomCommand() : AVCommand("room") {}
  std::optional<std::string> op() const { return stringField("op"); }
  void setOp(const std::string& op) { setField("op", op); }
  std::optional<std::string> roomId() const { return stringField("roomId"); }
  void setRoomId(const std::string& roomId) { setField("roomId", roomId); }
  void setSignature(const AVSignature& signature) { AVCommandSetSignature(*this, signature); }
  std::string description() const override;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_REALTIME_AV_COMMAND_H_
