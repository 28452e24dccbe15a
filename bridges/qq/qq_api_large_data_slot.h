// The pasteboard slot where bulky share content (preview pictures, file and
// image bytes) waits beside the share URL: a persistent pasteboard named
// "com.tencent.mqq.api.apiLargeData" with one item of that same type, or the
// general pasteboard under that type when QQ reads the general pasteboard.
// The item is a keyed archive of a dictionary.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_LARGE_DATA_SLOT_H_
#define ORVIK_BRIDGES_QQ_QQ_API_LARGE_DATA_SLOT_H_

#include <optional>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace orvik::qq {

inline constexpr const char* kQQApiLargeDataSlotName = "com.tencent.mqq.api.apiLargeData";

class QQApiLargeDataSlot {
 public:
  // Replaces what the slot holds. Fails without a device, or when the
  // record cannot be archived or written.
  static platform::Status store(const platform::Dictionary& record, bool generalPasteboard);
  // The record in the named slot (never the general pasteboard); absent
  // when there is none or its bytes are not an archived dictionary.
  static std::optional<platform::Dictionary> read();
  static std::optional<platform::Dictionary> readFromGeneralPasteboard();
  // Removes the item from both places.
  static void clear();
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_LARGE_DATA_SLOT_H_
