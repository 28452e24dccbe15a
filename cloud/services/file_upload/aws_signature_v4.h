// AWS Signature Version 4 for requests to an S3-compatible store: the
// canonical request, the string to sign and the HMAC-SHA256 key chain, as
// the published signing process describes them. Digests and HMAC come from
// OpenSSL.
#ifndef ORVIK_CLOUD_SERVICES_FILE_UPLOAD_AWS_SIGNATURE_V4_H_
#define ORVIK_CLOUD_SERVICES_FILE_UPLOAD_AWS_SIGNATURE_V4_H_

#include <string>

#include "platform/foundation/error.h"
#include "platform/net/url_request.h"

namespace orvik {

struct AWSSigningParameters {
  std::string accessKey;
  std::string secretKey;
  std::string region = "us-east-1";
  std::string service = "s3";
  // The signing time, "yyyyMMdd'T'HHmmss'Z'" in UTC.
  std::string amzDate;
};

class AWSSignatureV4 {
 public:
  // "yyyyMMdd'T'HHmmss'Z'" for seconds since 1970.
  static std::string amzDateForTime(double secondsSince1970);
  static std::string sha256Hex(const platform::Data& data);

  // Adds "Host" (when missing), "x-amz-date" and "x-amz-content-sha256",
  // then "Authorization". Every header present is signed. Fails for a URL
  // that cannot be parsed or missing credentials.
  static platform::Status signRequest(platform::URLRequest& request,
                                      const AWSSigningParameters& parameters);

  // The pieces, for checking against published examples.
  static std::string canonicalRequest(const platform::URLRequest& request,
                                      const std::string& payloadHash);
  static std::string signedHeaders(const platform::URLRequest& request);
  static std::string stringToSign(const std::string& canonicalRequest,
                                  const AWSSigningParameters& parameters);
  static std::string signature(const std::string& stringToSign,
                               const AWSSigningParameters& parameters);
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_SERVICES_FILE_UPLOAD_AWS_SIGNATURE_V4_H_
