// The simulated WeChat app's own reading and writing of binary property lists
// ("bplist00"). It is deliberately separate from the platform's property-list
// code: a record that the bridge writes must read here exactly as the real
// WeChat app would read it, so a fault shared by the two sides cannot hide.
//
// Format: the 8-byte header, the objects, the offset table and a 32-byte
// trailer (offset size, reference size, object count, top object, offset
// table offset). Every object starts with a marker byte whose high nibble is
// the type and low nibble the size (0xF: the size follows as an integer).
#ifndef ORVIK_TOOLS_PEERS_WECHAT_PEER_PLIST_H_
#define ORVIK_TOOLS_PEERS_WECHAT_PEER_PLIST_H_

#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace orvik::peers::wechat_plist {

// The top object, or absent with the reason in `error` when the bytes are not
// a well-formed binary property list: bad header or trailer, offsets or
// references out of range, objects that contain themselves, truncated
// objects, nesting deeper than WeChat would ever write.
std::optional<platform::Value> Read(const platform::Data& bytes, std::string* error = nullptr);

// Writes texts (ASCII or UTF-16), data, integers, booleans, reals, arrays and
// dictionaries. Absent for other values.
std::optional<platform::Data> Write(const platform::Value& value);

}  // namespace orvik::peers::wechat_plist

#endif  // ORVIK_TOOLS_PEERS_WECHAT_PEER_PLIST_H_
