// A text frame from the realtime server as the connection reads it: JSON made
// into a command by its "cmd", read through every accessor the connection and
// the sessions use, described for the log, and written back as JSON. What
// comes back must be the same command: same kind, serial number and peer.
#include <memory>
#include <string>

#include "cloud/realtime/av_command.h"
#include "fuzz/fuzz_support.h"
#include "platform/foundation/json.h"

namespace orvik {

namespace {

// Every typed read of the command's kind, as the session makes them.
void ReadAll(const AVCommand& command) {
  (void)command.description();
  (void)command.peerId();
  if (auto* c = dynamic_cast<const AVSessionInCommand*>(&command)) {
    (void)c->op();
    (void)c->onlineSessionPeerIds();
  } else if (auto* c = dynamic_cast<const AVDirectInCommand*>(&command)) {
    (void)c->id();
    (void)c->fromPeerId();
    (void)c->msg();
    (void)c->timestamp();
    (void)c->offline();
    (void)c->roomId();
  } else if (auto* c = dynamic_cast<const AVAckCommand*>(&command)) {
    (void)c->ids();
    (void)c->t();
    (void)c->uid();
  } else if (auto* c = dynamic_cast<const AVRcpCommand*>(&command)) {
    (void)c->id();
    (void)c->t();
  } else if (auto* c = dynamic_cast<const AVPresenceCommand*>(&command)) {
    (void)c->sessionPeerIds();
    (void)c->status();
  } else if (auto* c = dynamic_cast<const AVRoomCommand*>(&command)) {
    (void)c->op();
    (void)c->roomId();
  } else {
    fuzz::Broken("a command of no known kind: " + command.cmd());
  }
}

}  // namespace

int FuzzOneInput(const uint8_t* data, size_t size) {
  auto json = platform::ParseJSON(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!json.ok()) return 0;
  auto command = AVCommand::commandWithJSON(*json);
  if (!command) return 0;
  const std::string* cmd = json->dictionaryIf() ? json->dictionaryIf()->get("cmd").stringIf() : nullptr;
  if (!cmd || *cmd != command->cmd()) fuzz::Broken("a command of another kind than its \"cmd\"");
  ReadAll(*command);

  auto text = platform::WriteJSON(platform::Value(command->dictionary()));
  if (!text.ok()) return 0;  // texts the writer refuses (lone surrogates)
  auto again = platform::ParseJSON(*text);
  auto back = again.ok() ? AVCommand::commandWithJSON(*again) : nullptr;
  if (!back) fuzz::Broken("a command written back does not read again: " + *text);
  if (back->cmd() != command->cmd() || back->i() != command->i() || back->peerId() != command->peerId()) {
    fuzz::Broken("a command written back reads as another: " + *text);
  }
  return 0;
}

}  // namespace orvik

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return orvik::FuzzOneInput(data, size);
}
