// The client of an S3-compatible store holding one bucket: object addresses
// and signed object uploads over the cloud client's HTTP layer.
#ifndef ORVIK_CLOUD_SERVICES_FILE_UPLOAD_AV_AMAZON_S3_CLIENT_H_
#define ORVIK_CLOUD_SERVICES_FILE_UPLOAD_AV_AMAZON_S3_CLIENT_H_

#include <memory>
#include <mutex>
#include <string>

#include "cloud/http/av_http_client.h"
#include "platform/foundation/error.h"

namespace orvik {

class AVAmazonS3Client {
 public:
  // `bucketOrigin`: the bucket's address, e.g. "https://BUCKET.s3.amazonaws.com"
  // or a path-style "http://127.0.0.1:9000/BUCKET". Null when it is no URL.
  static std::shared_ptr<AVAmazonS3Client> clientWithBucket_origin_region(std::string bucket,
                                                                          std::string bucketOrigin,
                                                                          std::string region);

  const std::string& bucket() const { return bucket_; }
  const std::string& bucketOrigin() const { return bucketOrigin_; }
  // Kept only to sign; never logged.
  void setAccessKey_secret(std::string accessKey, std::string secret);
  bool hasCredentials() const;

  // "<bucket origin>/<key>"
  std::string addressOfKey(const std::string& key) const;
  std::shared_ptr<AVHTTPClient> httpClient() const { return client_; }

  // A signed PUT of `body` to the key, with the canned access list `acl`;
  // signed at `secondsSince1970`.
  platform::Result<platform::URLRequest> putObjectRequest(const std::string& key,
                                                          platform::Data body,
                                                          const std::string& contentType,
                                                          const std::string& acl,
                                                          double secondsSince1970) const;

 private:
  AVAmazonS3Client(std::string bucket, std::string origin, std::string region,
                   std::shared_ptr<AVHTTPClient> client);

  const std::string bucket_;
  const std::string bucketOrigin_;
  const std::string region_;
  const std::shared_ptr<AVHTTPClient> client_;
  mutable std::mutex mu_;
  std::string accessKey_;  // guarded by mu_
  std::string secret_;     // guarded by mu_
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_SERVICES_FILE_UPLOAD_AV_AMAZON_S3_CLIENT_H_
