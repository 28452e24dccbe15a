// One large upload to the Qiniu block store: the file is read from disk one
// 4 MiB block at a time, as queue slots free up, so memory holds only the
// blocks in flight. Each block goes to "/mkblk/<size>"; after the first
// round the blocks still without a context are sent again, for at most four
// retry rounds; then "/mkfile/<size>/key/<base64 key>" joins the contexts.
// Progress is the sum of the blocks' bytes over the file size, reported as
// a whole percentage only when it passes the highest one reported.
//
// Lives until its result block has been called; runs on the main thread
// apart from the HTTP operations themselves.
#ifndef ORVIK_CLOUD_SERVICES_FILE_UPLOAD_QINIU_BLOCK_UPLOAD_H_
#define ORVIK_CLOUD_SERVICES_FILE_UPLOAD_QINIU_BLOCK_UPLOAD_H_

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/av_file.h"
#include "cloud/http/av_http_client.h"
#include "cloud/services/file_upload/upload_error.h"

namespace orvik {

class QiniuBlockUpload : public std::enable_shared_from_this<QiniuBlockUpload> {
 public:
  struct Options {
    // Whether the upload was cancelled since the cancel count `generation`;
    // an upload without one is never cancelled.
    std::function<bool(uint64_t generation)> isCancelled;
    // Queues one HTTP operation of the upload where a cancel can reach it.
    std::function<void(const std::shared_ptr<AVHTTPRequestOperation>&)> enqueue;
    std::shared_ptr<AVHTTPClient> client;
    std::string token;
    std::string key;
    // The bytes come from `data` when present, else from `localPath`.
    std::optional<platform::Data> data;
    std::filesystem::path localPath;
    // The operations' tag (the file's local path; "" for bytes only).
    std::string tag;
    // The tag's cancel count when the upload began: a cancel before the
    // first block still stops it.
    uint64_t generation = 0;
    AVFile::ProgressBlock progress;
    AVFile::BooleanResultBlock result;
  };

  static constexpr uint64_t kBlockSize = 4194304;
  static constexpr int kMaxRetryRounds = 4;

  explicit QiniuBlockUpload(Options options);
  ~QiniuBlockUpload();
  void start();

  // "/mkfile/<size>/key/<base64>": the standard alphabet with "=", a CR LF
  // after every 64 characters (escaped, as a URL path cannot hold them).
  static std::string makeFilePath(uint64_t size, const std::string& key);

 private:
  void pump();
  void send(size_t index);
  void blockDone(size_t index, int status, const std::optional<std::string>& context);
  void roundDone();
  void makeFile();
  void updateProgress(size_t index, uint64_t bytes);
  platform::Result<platform::Data> readBlock(uint64_t offset, uint64_t size);
  void finish(const std::optional<platform::Error>& error);
  bool cancelled() const;

  Options options_;
  // Everything below is touched on the main thread only.
  uint64_t fileSize_ = 0;
  int fd_ = -1;
  std::vector<std::string> contexts_;
  std::map<size_t, uint64_t> progressDict_;
  double reachedFraction_ = 0;
  int reportedPercent_ = -1;
  std::deque<size_t> pending_;
  size_t inFlight_ = 0;
  size_t failedInRound_ = 0;
  int round_ = 0;
  uint64_t generation_ = 0;
  bool finished_ = false;
  std::optional<platform::Error> readError_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_SERVICES_FILE_UPLOAD_QINIU_BLOCK_UPLOAD_H_
