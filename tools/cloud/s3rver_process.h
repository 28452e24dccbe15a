// s3rver, an S3-compatible server from the npm registry (pinned in
// tools/s3/package.json, installed by scripts/bootstrap), run as a child
// process on a free loopback port with the bucket "avos-cloud". The demo and
// the interoperability tests upload to it: an implementation of the S3 REST
// interface that shares nothing with the client's.
//
// What it checks of a request: the form of the AWS4-HMAC-SHA256
// authorization header, a known access key, and an x-amz-content-sha256
// header of the right form. It keeps the bytes and serves them back to
// anyone. It does not recompute version 4 signatures (that check is not
// implemented upstream); the backend's own bucket does.
#ifndef ORVIK_TOOLS_CLOUD_S3RVER_PROCESS_H_
#define ORVIK_TOOLS_CLOUD_S3RVER_PROCESS_H_

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/foundation/error.h"

namespace orvik::cloud {

class S3rverProcess {
 public:
  // s3rver's one built-in account; a test server's published credentials,
  // not a secret of this system.
  static constexpr const char* kAccessKey = "S3RVER";
  static constexpr const char* kSecretKey = "S3RVER";
  static constexpr const char* kBucket = "avos-cloud";

  // The s3rver program under an npm folder (tools/s3 of the source tree).
  static std::filesystem::path ProgramIn(const std::filesystem::path& npmFolder);
  // Whether it is installed there and `node` can be found on PATH.
  static bool IsInstalled(const std::filesystem::path& npmFolder);

  // Starts it on 127.0.0.1 with a free port, keeping objects under
  // `directory`, and waits (at most `startSeconds` of wall time) until it
  // says where it listens. Fails when it is not installed or does not start.
  static platform::Result<std::unique_ptr<S3rverProcess>> Start(const std::filesystem::path& npmFolder,
                                                                const std::filesystem::path& directory,
                                                                double startSeconds = 30);
  // Ends the child (SIGTERM, then SIGKILL if it lingers) and reaps it.
  ~S3rverProcess();
  S3rverProcess(const S3rverProcess&) = delete;
  S3rverProcess& operator=(const S3rverProcess&) = delete;

  // "http://127.0.0.1:PORT"
  std::string origin() const;
  // The bucket, path-style: origin() + "/avos-cloud".
  std::string bucketOrigin() const;
  int port() const { return port_; }

 private:
  S3rverProcess(pid_t pid, int output, int port) : pid_(pid), output_(output), port_(port) {}

  const pid_t pid_;
  // The child's standard output and error, kept open and drained so that
  // its request log never blocks it.
  const int output_;
  const int port_;
};

}  // namespace orvik::cloud

#endif  // ORVIK_TOOLS_CLOUD_S3RVER_PROCESS_H_
