/*
 * Models realtime commands as a dictionary of wire fields plus local state: a reply callback and a
 * timeout. Outgoing commands are built with setters and serialized with JSONString. Incoming
 * frames go through commandWithJSON, which picks the subclass from "cmd" and adopts the whole
 * dictionary. The typed readers return nothing, rather than coercing, when a key is missing or
 * holds another type.
 */
#include "cloud/realtime/av_command.h"

#include <cmath>

#include "platform/foundation/json.h"

namespace orvik {

platform::Error AVIMError(const std::string& reason) {
  // The code is always 0, so only the reason text tells these errors apart.
  return platform::Error(kAVIMErrorDomain, 0, platform::Dictionary{{"reason", reason}});
}

AVCommand::AVCommand(const std::string& cmd) { fields_.set("cmd", cmd); }

std::shared_ptr<AVCommand> AVCommand::commandWithJSON(const platform::Value& json) {
  const platform::Dictionary* fields = json.dictionaryIf();
  if (!fields) return nullptr;
  const std::string* cmd = fields->get("cmd").stringIf();
  if (!cmd) return nullptr;
  std::shared_ptr<AVCommand> command;
  // The outgoing-only types are never built here: "direct" and "session" map to their incoming
  // variants.
  if (*cmd == "presence") {
    command = std::make_shared<AVPresenceCommand>();
  } else if (*cmd == "direct") {
    command = std::make_shared<AVDirectInCommand>();
  } else if (*cmd == "session") {
    command = std::make_shared<AVSessionInCommand>();
  } else if (*cmd == "ack") {
    command = std::make_shared<AVAckCommand>();
  } else if (*cmd == "rcp") {
    command = std::make_shared<AVRcpCommand>();
  } else if (*cmd == "room") {
    command = std::make_shared<AVRoomCommand>();
  } else {
    return nullptr;
  }
  // The whole object is kept, so unknown keys are preserved and JSONString writes them back out.
  command->fields_ = *fields;
  // A serial number is matched against the ones waiting: one that could
  // never have been sent is not a reply to anything.
  if (command->fields_.contains("i") && !command->i()) return nullptr;
  return command;
}

std::optional<uint16_t> AVCommand::i() const {
  auto value = integerField("i");
  // Whole reals count, so 3.0 gives serial 3, while 3.5 or 65536 gives none.
  if (!value || *value < 0 || *value > 0xFFFF) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

std::string AVCommand::JSONString() const {
  // Texts that are not UTF-8 cannot go out; the command's owner logged them.
  auto text = platform::WriteJSON(platform::Value(fields_));
  // If writing fails, the frame becomes an empty object rather than an error.
  return text.ok() ? *text : "{}";
}

std::string AVCommand::description() const {
  // A missing or invalid serial shows as 0, the same as serial 0 itself.
  return "i:" + std::to_string(i().value_or(0)) + " peerId:" + peerId().value_or("(null)") +
         " command:" + cmd();
}

std::string AVSessionOutCommand::description() const {
  return AVCommand::description() + " operation:" + op().value_or("(null)");
}
std::string AVSessionInCommand::description() const {
  return AVCommand::description() + " operation:" + op().value_or("(null)");
}
std::string AVRoomCommand::description() const {
  return AVCommand::description() + " operation:" + op().value_or("(null)");
}
std::string AVDirectOutCommand::description() const {
  return AVCommand::description() + " message:" + msg().value_or("(null)");
}
std::string AVDirectInCommand::description() const {
  return AVCommand::description() + " message:" + msg().value_or("(null)");
}

std::optional<std::string> AVCommand::stringField(const std::string& key) const {
  const std::string* text = fields_.get(key).stringIf();
  return text ? std::optional(*text) : std::nullopt;
}

std::optional<int64_t> AVCommand::integerField(const std::string& key) const {
  const platform::Value& value = fields_.get(key);
  if (value.isInteger()) return value.asInteger();
  // JSON numbers with a fraction are not integers; whole reals are, when
  // they fit (casting a larger one, or NaN, is undefined).
  if (!value.isReal()) return std::nullopt;
  const double real = value.asReal();
  // Written as a negated range so that NaN, for which both comparisons are false, is rejected. The
  // upper bound is exclusive because 2^63 itself does not fit in int64_t.
  if (!(real >= -9223372036854775808.0 && real < 9223372036854775808.0)) return std::nullopt;
  if (real != std::trunc(real)) return std::nullopt;
  return static_cast<int64_t>(real);
}

std::optional<bool> AVCommand::boolField(const std::string& key) const {
  const platform::Value& value = fields_.get(key);
  return value.isBoolean() ? std::optional(value.asBoolean()) : std::nullopt;
}

std::optional<std::vector<std::string>> AVCommand::stringArrayField(const std::string& key) const {
  const platform::Array* items = fields_.get(key).arrayIf();
  if (!items) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *items) {
    const std::string* text = item.stringIf();
    // One non-string element makes the whole field absent; an empty array gives an empty list.
    if (!text) return std::nullopt;
    out.push_back(*text);
  }
  return out;
}

void AVCommand::setStringArrayField(const std::string& key, const std::vector<std::string>& values) {
  platform::Array items(values.begin(), values.end());
  setField(key, std::move(items));
}

void AVCommandSetSignature(AVCommand& command, const AVSignature& signature) {
  command.setField("s", signature.signature);
  command.setField("t", signature.timestamp);
  command.setField("n", signature.nonce);
  // Replaces any sessionPeerIds set earlier with the signed list.
  command.setStringArrayField("sessionPeerIds", signature.signedPeerIds);
}

}  // namespace orvik
