// The engine that stores a cloud file's bytes and registers the file with
// the backend, in one of three stores chosen by the storage type: the Qiniu
// block store (0, the default: small files in one form upload, larger ones
// in 4 MiB blocks with retry rounds and a make-file request), the backend's
// own file endpoint (1) and an S3-compatible store (2).
//
// Threads: the operations run on the HTTP client's queue; their completions,
// the block bookkeeping, progress and results run on the main thread.
#ifndef ORVIK_CLOUD_SERVICES_FILE_UPLOAD_UPLOADER_MANAGER_H_
#define ORVIK_CLOUD_SERVICES_FILE_UPLOAD_UPLOADER_MANAGER_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cloud/av_file.h"
#include "cloud/http/av_http_client.h"
#include "cloud/services/file_upload/av_amazon_s3_client.h"
#include "cloud/services/file_upload/qiniu_block_upload.h"
#include "cloud/services/file_upload/upload_error.h"

namespace platform {
class AppContext;
}

namespace orvik {

// Where the stores live; the hosted ones unless a deployment says otherwise.
struct UploaderSettings {
  std::string qiniuUploadURL = "https://up.qiniu.com";
  // The origin of the bucket "avos-cloud" (path-style or virtual-host).
  std::string s3BucketOrigin = "https://avos-cloud.s3.amazonaws.com";
  std::string s3Region = "us-east-1";
  // The key of the string cipher that the backend's S3 credentials travel
  // under; shared with the backend, never logged.
  std::string credentialKey;
};

class UploaderManager : public std::enable_shared_from_this<UploaderManager> {
 public:
  using ProgressBlock = AVFile::ProgressBlock;
  using BooleanResultBlock = AVFile::BooleanResultBlock;

  static constexpr uint64_t kBlockSize = QiniuBlockUpload::kBlockSize;
  static constexpr int kMaxRetryRounds = QiniuBlockUpload::kMaxRetryRounds;
  static constexpr const char* kS3Bucket = "avos-cloud";

  // The running app's engine, made on first use.
  static std::shared_ptr<UploaderManager> sharedInstance();
  static std::shared_ptr<UploaderManager> CreateInContext(platform::AppContext& context);

  uint32_t storageType() const;
  // A different type drops the current HTTP client.
  void setStorageType(uint32_t type);
  UploaderSettings settings() const;
  // Drops the current HTTP client, which was made for the old settings.
  void setSettings(UploaderSettings settings);

  // Made on first use for the current type; null for an unknown type or a
  // store address that is not a URL.
  std::shared_ptr<AVHTTPClient> httpClient();

  void uploadWithAVFile_progressBlock_resultBlock(std::shared_ptr<AVFile> file,
                                                  ProgressBlock progress,
                                                  BooleanResultBlock result);
  // Cancels every queued or running operation of this engine tagged with
  // the local path.
  void cancelWithLocalPath(const std::string& localPath);

  // Characters drawn uniformly from [a-zA-Z0-9].
  static std::string generateRandomString(size_t length);

  // Hands an operation to the queue under the local path's tag. Used by the
  // upload tasks.
  void enqueueTagged(const std::shared_ptr<AVHTTPClient>& client,
                     const std::shared_ptr<AVHTTPRequestOperation>& operation,
                     const std::string& localPath);
  bool isCancelled(const std::string& localPath, uint64_t generation) const;
  uint64_t generationOf(const std::string& localPath) const;

 private:
  void uploadToQiniu(std::shared_ptr<AVFile> file, ProgressBlock progress, BooleanResultBlock result);
  void uploadToFileEndpoint(std::shared_ptr<AVFile> file, ProgressBlock progress,
                            BooleanResultBlock result);
  void uploadToS3(std::shared_ptr<AVFile> file, ProgressBlock progress, BooleanResultBlock result);
  void uploadSmallFile(std::shared_ptr<AVFile> file, const std::string& token, const std::string& key,
                       ProgressBlock progress, BooleanResultBlock result);

  mutable std::mutex mu_;
  // Guarded by mu_.
  uint32_t storageType_ = 0;
  UploaderSettings settings_;
  std::shared_ptr<AVHTTPClient> httpClient_;
  std::shared_ptr<AVAmazonS3Client> s3Client_;
  // Operations by the local path they upload (weak: the queue owns them).
  std::map<std::string, std::vector<std::weak_ptr<AVHTTPRequestOperation>>> tagged_;
  // Raised by each cancel of a path, so the tasks of that path stop.
  std::map<std::string, uint64_t> cancelGeneration_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_SERVICES_FILE_UPLOAD_UPLOADER_MANAGER_H_
