// Names shared by the HTTP layer: its error domain and user-info keys, the
// parameter encodings and the reachability states.
#ifndef ORVIK_CLOUD_HTTP_AV_NETWORKING_H_
#define ORVIK_CLOUD_HTTP_AV_NETWORKING_H_

namespace platform {
class Value;
}

namespace orvik {

inline constexpr const char* AVNetworkingErrorDomain = "AVNetworkingErrorDomain";
inline constexpr const char* AVNetworkingOperationFailingURLRequestErrorKey =
    "AVNetworkingOperationFailingURLRequestErrorKey";
inline constexpr const char* AVNetworkingOperationFailingURLResponseErrorKey =
    "AVNetworkingOperationFailingURLResponseErrorKey";
// Where the failing answer's body text travels; the REST client reads the
// server's JSON error from it.
inline constexpr const char* AVLocalizedRecoverySuggestionErrorKey =
    "NSLocalizedRecoverySuggestion";

inline constexpr const char* AVNetworkingReachabilityDidChangeNotification =
    "com.avoscloud.networking.reachability.change";
inline constexpr const char* AVNetworkingReachabilityNotificationStatusItem =
    "AVNetworkingReachabilityNotificationStatusItem";

enum AVHTTPClientParameterEncoding {
  AVFormURLParameterEncoding = 0,
  AVJSONParameterEncoding = 1,
  AVPropertyListParameterEncoding = 2,
};

enum AVNetworkReachabilityStatus {
  AVNetworkReachabilityStatusUnknown = -1,
  AVNetworkReachabilityStatusNotReachable = 0,
  AVNetworkReachabilityStatusReachableViaWWAN = 1,
  AVNetworkReachabilityStatusReachableViaWiFi = 2,
};

// JSON reading options, as bits.
inline constexpr int AVJSONReadingMutableContainers = 1 << 0;
inline constexpr int AVJSONReadingMutableLeaves = 1 << 1;
inline constexpr int AVJSONReadingAllowFragments = 1 << 2;

}  // namespace orvik

#endif  // ORVIK_CLOUD_HTTP_AV_NETWORKING_H_
