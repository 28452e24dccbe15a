// A URL request as the offline store keeps it: a keyed-archive object with
// the URL, method, headers (signature and session token included), body and
// time-out, so a replay sends exactly what was first built. A record without
// its URL, method or body does not decode (the store removes such a file).
#ifndef ORVIK_CLOUD_AV_ARCHIVED_URL_REQUEST_H_
#define ORVIK_CLOUD_AV_ARCHIVED_URL_REQUEST_H_

#include "platform/foundation/keyed_archive.h"
#include "platform/net/url_request.h"

namespace orvik {

class AVArchivedURLRequest : public platform::Archivable {
 public:
  static constexpr const char* kClassName = "NSMutableURLRequest";

  AVArchivedURLRequest() = default;
  explicit AVArchivedURLRequest(platform::URLRequest request) : request_(std::move(request)) {}
  // Makes the class known to the unarchiver (once per process).
  static void registerClass();

  const platform::URLRequest& request() const { return request_; }

  std::string archiveClassName() const override { return kClassName; }
  std::vector<std::string> archiveClassChain() const override {
    return {kClassName, "NSURLRequest", "NSObject"};
  }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

 private:
  platform::URLRequest request_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_ARCHIVED_URL_REQUEST_H_
