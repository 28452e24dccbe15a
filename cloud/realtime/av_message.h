// One realtime message as the application sees it: received (type 1), sent
// to a peer (type 2) or to a group (type 4). A value: copies are independent.
#ifndef ORVIK_CLOUD_REALTIME_AV_MESSAGE_H_
#define ORVIK_CLOUD_REALTIME_AV_MESSAGE_H_

#include <cstdint>
#include <string>

namespace orvik {

struct AVMessage {
  static constexpr unsigned kTypeReceived = 1;
  static constexpr unsigned kTypeToPeer = 2;
  static constexpr unsigned kTypeToGroup = 4;

  static AVMessage messageForPeerWithSession_toPeerId_payload(const std::string& fromPeerId,
                                                              const std::string& toPeerId,
                                                              const std::string& payload) {
    AVMessage message;
    message.type = kTypeToPeer;
    message.payload = payload;
    message.fromPeerId = fromPeerId;
    message.toPeerId = toPeerId;
    return message;
  }

  unsigned type = 0;
  std::string payload;
  std::string fromPeerId;
  std::string toPeerId;
  std::string groupId;
  int64_t timestamp = 0;         // milliseconds
  int64_t receiptTimestamp = 0;  // milliseconds
  bool offline = false;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_REALTIME_AV_MESSAGE_H_
