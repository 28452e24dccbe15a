// Codes and policies the cloud client shares with its callers.
#ifndef ORVIK_CLOUD_AV_CONSTANTS_H_
#define ORVIK_CLOUD_AV_CONSTANTS_H_

#include <cstdint>

namespace orvik {

// This is the domain of every error that AVErrorUtils builds; isRefusal treats errors from any
// other domain as transport errors.
inline constexpr const char* kAVErrorDomain = "AVOS Cloud Error Domain";

// Code 1 is what a null JSON answer becomes, and isRefusal never counts it as a refusal.
inline constexpr int64_t kAVErrorInternalServer = 1;
// AVFile uses code 4 for missing content, for an upload engine that is not available, and for a
// save that got no answer.
inline constexpr int64_t kAVErrorFileNotAvailable = 4;
inline constexpr int64_t kAVErrorObjectNotFound = 101;
inline constexpr int64_t kAVErrorInvalidQuery = 102;
inline constexpr int64_t kAVErrorMissingObjectId = 104;
inline constexpr int64_t kAVErrorInvalidDeviceToken = 114;
// Code 120 is what cacheMissError returns and what asynchronous cache lookups report when they
// miss.
inline constexpr int64_t kAVErrorCacheMiss = 120;
inline constexpr int64_t kAVErrorProductDownloadFileSystemFailure = 149;
inline constexpr int64_t kAVErrorUserPasswordMissing = 201;
inline constexpr int64_t kAVErrorUserCannotBeAlteredWithoutSession = 206;

enum AVCachePolicy {
  kAVCachePolicyIgnoreCache = 0,
  kAVCachePolicyCacheOnly = 1,
  kAVCachePolicyNetworkOnly = 2,
  kAVCachePolicyCacheElseNetwork = 3,
  kAVCachePolicyNetworkElseCache = 4,
  kAVCachePolicyCacheThenNetwork = 5,
};

// Log level bits.
inline constexpr int kAVLogLevelError = 1;
inline constexpr int kAVLogLevelWarning = 2;
inline constexpr int kAVLogLevelInfo = 4;
inline constexpr int kAVLogLevelVerbose = 16;
// The default enables the error and warning bits, which gives 3.
inline constexpr int kAVLogLevelDefault = kAVLogLevelError | kAVLogLevelWarning;

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_CONSTANTS_H_
