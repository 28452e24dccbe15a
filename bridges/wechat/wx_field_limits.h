// The field limits of the WeChat model. Lengths of texts are in UTF-16 code
// units, sizes of byte buffers in bytes; every limit is inclusive. They are
// applied when a message is packed into a record, never by the model itself.
#ifndef ORVIK_BRIDGES_WECHAT_WX_FIELD_LIMITS_H_
#define ORVIK_BRIDGES_WECHAT_WX_FIELD_LIMITS_H_

#include <cstddef>

namespace orvik::wechat::limits {

inline constexpr size_t kText = 10240;          // text messages (must be non-empty)
inline constexpr size_t kTitle = 512;
inline constexpr size_t kDescription = 1024;
inline constexpr size_t kThumbData = 32768;     // bytes; must also decode as an image
inline constexpr size_t kMediaTagName = 64;
inline constexpr size_t kMessageExt = 2048;
inline constexpr size_t kMessageAction = 2048;
inline constexpr size_t kUrl = 10240;           // every URL field of a media object
inline constexpr size_t kExtInfo = 2048;
inline constexpr size_t kFileExtension = 64;
inline constexpr size_t kObjectData = 10485760; // bytes (10 MiB)
inline constexpr size_t kScope = 1024;          // must be present
inline constexpr size_t kState = 1024;

}  // namespace orvik::wechat::limits

#endif  // ORVIK_BRIDGES_WECHAT_WX_FIELD_LIMITS_H_
