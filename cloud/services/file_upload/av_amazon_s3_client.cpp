/*
 * Builds one bucket's client and turns an object key into its address or into a signed PUT
 * request. The factory trims the origin and wraps the HTTP client made from it. Credentials can be
 * set at any time and are read under the mutex only when a request is signed, which AWSSignatureV4
 * does over the client's default headers plus the content-type and access-list headers.
 */
#include "cloud/services/file_upload/av_amazon_s3_client.h"

#include "cloud/services/file_upload/aws_signature_v4.h"
#include "platform/foundation/url.h"

namespace orvik {

std::shared_ptr<AVAmazonS3Client> AVAmazonS3Client::clientWithBucket_origin_region(
    std::string bucket, std::string origin, std::string region) {
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  auto client = AVHTTPClient::clientWithBaseURL(origin);
  if (!client) return nullptr;
  // Built with new because the constructor is private.
  return std::shared_ptr<AVAmazonS3Client>(
      new AVAmazonS3Client(std::move(bucket), std::move(origin), std::move(region), client));
}

AVAmazonS3Client::AVAmazonS3Client(std::string bucket, std::string origin, std::string region,
                                   std::shared_ptr<AVHTTPClient> client)
    : bucket_(std::move(bucket)),
      bucketOrigin_(std::move(origin)),
      region_(std::move(region)),
      client_(std::move(client)) {}

void AVAmazonS3Client::setAccessKey_secret(std::string accessKey, std::string secret) {
  std::lock_guard lock(mu_);
  accessKey_ = std::move(accessKey);
  secret_ = std::move(secret);
}

bool AVAmazonS3Client::hasCredentials() const {
  std::lock_guard lock(mu_);
  return !accessKey_.empty() && !secret_.empty();
}

std::string AVAmazonS3Client::addressOfKey(const std::string& key) const {
  return bucketOrigin_ + "/" + key;
}

platform::Result<platform::URLRequest> AVAmazonS3Client::putObjectRequest(
    const std::string& key, platform::Data body, const std::string& contentType,
    const std::string& acl, double secondsSince1970) const {
  // Keys are the engine's own identifiers; anything else is escaped.
  std::string url = bucketOrigin_ + "/" + platform::PercentEscapeAllowing(key, std::string(platform::kUnreservedCharacters) + "/");
  platform::URLRequest request{.url = url, .method = "PUT"};
  request.headers = client_->defaultHeaders();
  request.setHeader("Content-Type", contentType);
  request.setHeader("x-amz-acl", acl);
  request.body = std::move(body);
  AWSSigningParameters parameters;
  {
    // Both values are copied under the lock so a concurrent setAccessKey_secret cannot pair an old
    // key with a new secret; the signing itself runs unlocked.
    std::lock_guard lock(mu_);
    parameters.accessKey = accessKey_;
    parameters.secretKey = secret_;
  }
  parameters.region = region_;
  parameters.amzDate = AWSSignatureV4::amzDateForTime(secondsSince1970);
  auto signedOK = AWSSignatureV4::signRequest(request, parameters);
  // Signing fails on a URL without a host or on empty credentials (the same test as
  // hasCredentials), and that error is returned in place of the request.
  if (!signedOK.ok()) return signedOK.error();
  return request;
}

}  // namespace orvik
