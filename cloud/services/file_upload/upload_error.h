// The error every failed upload ends with, whichever store it went to.
#ifndef ORVIK_CLOUD_SERVICES_FILE_UPLOAD_UPLOAD_ERROR_H_
#define ORVIK_CLOUD_SERVICES_FILE_UPLOAD_UPLOAD_ERROR_H_

#include <cstdint>
#include <string>

#include "platform/foundation/error.h"

namespace orvik {

inline constexpr const char* kAVOSUploadFileDomain = "AVOSUploadFileDomain";
inline constexpr int64_t kAVUploadFileErrorCode = 700;

// Code 700 with the reason both as "reason" and as the description.
inline platform::Error UploadError(const std::string& reason) {
  return platform::Error(kAVOSUploadFileDomain, kAVUploadFileErrorCode,
                         platform::Dictionary{{"reason", reason}, {"NSLocalizedDescription", reason}});
}

}  // namespace orvik

#endif  // ORVIK_CLOUD_SERVICES_FILE_UPLOAD_UPLOAD_ERROR_H_
