/*
 * Uploads a file, or bytes held in memory, to the store in fixed-size blocks and joins them into
 * one object. start sizes the input and queues every block index. pump keeps as many blocks in
 * flight as the HTTP queue's concurrency, each POSTed to /mkblk by send, and blockDone records the
 * context the store returns or counts the block as failed. When a round drains, roundDone retries
 * the blocks still lacking a context or, once none failed, makeFile posts all contexts in block
 * order to /mkfile. finish reports the result once; the operation callbacks hold a shared
 * reference, so the upload lives until they run.
 */
#include "cloud/services/file_upload/qiniu_block_upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cloud/av_utils.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/json.h"

namespace orvik {

using platform::Data;
using platform::Error;
using platform::Value;

namespace {

// An error in the POSIX domain whose description names the action, the path and the strerror text
// of the errno value.
Error FileError(int code, const std::string& what, const std::filesystem::path& path) {
  return Error("NSPOSIXErrorDomain", code,
               platform::Dictionary{{"NSLocalizedDescription", what + " " + path.string() + ": " +
                                                                    std::strerror(code)},
                                    {"NSFilePath", path.string()}});
}

// The answer's "ctx", from parsed JSON or from the raw body.
std::optional<std::string> ContextOf(const Value& answer) {
  Value json = answer;
  if (answer.isData()) {
    auto parsed = platform::ParseJSON(platform::StringFromData(answer.asData()));
    if (!parsed.ok()) return std::nullopt;
    json = *parsed;
  }
  if (!json.isDictionary()) return std::nullopt;
  auto ctx = json.asDictionary().get("ctx").toString();
  // An empty "ctx" counts as missing, so blockDone treats that answer as a failed block.
  if (!ctx || ctx->empty()) return std::nullopt;
  return ctx;
}

}  // namespace

QiniuBlockUpload::QiniuBlockUpload(Options options) : options_(std::move(options)) {}

QiniuBlockUpload::~QiniuBlockUpload() {
  if (fd_ >= 0) ::close(fd_);
}

// The key is Base64-encoded and cut into 64-character pieces joined by "%0D%0A"; an encoding 100
// characters long gets one break.
std::string QiniuBlockUpload::makeFilePath(uint64_t size, const std::string& key) {
  std::string base64 = platform::Base64Encode(platform::DataFromString(key));
  std::string broken;
  for (size_t i = 0; i < base64.size(); i += 64) {
    if (i > 0) broken += "%0D%0A";
    broken += base64.substr(i, 64);
  }
  // "+" and "=" are path characters; "/" separates nothing after "key/".
  return "/mkfile/" + std::to_string(size) + "/key/" + broken;
}

bool QiniuBlockUpload::cancelled() const {
  // Without an isCancelled callback the upload is never cancelled; the callback judges the
  // generation captured in start.
  return options_.isCancelled && options_.isCancelled(generation_);
}

void QiniuBlockUpload::start() {
  generation_ = options_.generation;
  if (cancelled()) return finish(UploadError("Operation is cancelled."));
  if (options_.data) {
    fileSize_ = options_.data->size();
  } else {
    // The descriptor stays open for every block read and is closed by finish or by the destructor.
    fd_ = ::open(options_.localPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) return finish(FileError(errno, "cannot open", options_.localPath));
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return finish(FileError(errno, "cannot read the size of", options_.localPath));
    fileSize_ = static_cast<uint64_t>(st.st_size);
  }
  // Rounds up: two and a half blocks' worth of bytes gives three blocks, the last one half full.
  // An empty input gives no blocks, so pump goes straight on to makeFile with an empty list.
  size_t blocks = static_cast<size_t>((fileSize_ + kBlockSize - 1) / kBlockSize);
  contexts_.assign(blocks, "");
  for (size_t i = 0; i < blocks; ++i) pending_.push_back(i);
  pump();
}

platform::Result<Data> QiniuBlockUpload::readBlock(uint64_t offset, uint64_t size) {
  if (options_.data) {
    // In-memory input is sliced directly; offset plus size never passes the end because send clips
    // the last block.
    return Data(options_.data->begin() + static_cast<ptrdiff_t>(offset),
                options_.data->begin() + static_cast<ptrdiff_t>(offset + size));
  }
  Data block(size);
  uint64_t done = 0;
  // pread is repeated until the block is full, since it may return fewer bytes than asked or be
  // interrupted.
  while (done < size) {
    ssize_t n = ::pread(fd_, block.data() + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileError(errno, "cannot read", options_.localPath);
    // The file shrank under the upload: its blocks no longer add up.
    if (n == 0) return FileError(EIO, "unexpected end of", options_.localPath);
    done += static_cast<uint64_t>(n);
  }
  return block;
}

void QiniuBlockUpload::pump() {
  if (finished_) return;
  const size_t width =
      static_cast<size_t>(std::max(1, options_.client->operationQueue().maxConcurrentOperationCount()));
  // A read or request-building error, or a cancellation, stops new blocks from starting.
  while (!readError_ && !cancelled() && inFlight_ < width && !pending_.empty()) {
    size_t index = pending_.front();
    pending_.pop_front();
    send(index);
  }
  // Nothing finishes while blocks are in flight; their callbacks come back here through blockDone.
  // A read error is reported ahead of a cancellation.
  if (inFlight_ > 0) return;
  if (readError_) return finish(readError_);
  if (cancelled()) return finish(UploadError("Operation is cancelled."));
  if (pending_.empty()) roundDone();
}

void QiniuBlockUpload::send(size_t index) {
  // The last block holds the remainder: with a 10-byte file and a block size of 4, index 2 sends
  // offset 8, size 2.
  const uint64_t offset = index * kBlockSize;
  const uint64_t size = std::min(kBlockSize, fileSize_ - offset);
  auto bytes = readBlock(offset, size);
  // A failure here leaves inFlight_ unchanged, so pump sees the error and finishes once the blocks
  // already sent have come back.
  if (!bytes.ok()) {
    readError_ = bytes.error();
    return;
  }
  auto request = options_.client->requestWithMethod_path_parameters(
      "POST", "/mkblk/" + std::to_string(size), Value());
  if (!request.ok()) {
    readError_ = request.error();
    return;
  }
  request->setHeader("Content-Type", "application/octet-stream");
  request->body = std::move(*bytes);
  std::weak_ptr<QiniuBlockUpload> weak = weak_from_this();
  auto self = shared_from_this();
  auto operation = options_.client->HTTPRequestOperationWithRequest_success_failure(
      std::move(*request),
      [self, index](const std::shared_ptr<AVHTTPRequestOperation>& op, const Value& answer) {
        auto response = op->response();
        int status = response ? response->statusCode : 0;
        // A cancelled operation yields no context, so its block counts as failed.
        self->blockDone(index, status, op->isCancelled() ? std::nullopt : ContextOf(answer));
      },
      [self, index](const std::shared_ptr<AVHTTPRequestOperation>& op, const Error&) {
        auto response = op->response();
        self->blockDone(index, response ? response->statusCode : 0, std::nullopt);
      });
  // A block counts in full only once the store answered with its context:
  // bytes sent to a store that then refuses them are not progress, and the
  // reported percentage, which never goes down, must not reach 100 early.
  operation->setUploadProgressBlock([weak, index, size](int64_t sent, int64_t) {
    // Capped one byte short: a block of 1000 bytes reports at most 999 until its context arrives.
    uint64_t counted = std::min(static_cast<uint64_t>(sent), size - 1);
    AVUtils::runOnMain([weak, index, counted] {
      auto self = weak.lock();
      // Reports arriving after finish, or after the block's context was stored, are ignored, so a
      // late report cannot replace the full count.
      if (!self || self->finished_ || !self->contexts_[index].empty()) return;
      self->updateProgress(index, counted);
    });
  });
  ++inFlight_;
  if (options_.enqueue) {
    options_.enqueue(operation);
  } else {
    options_.client->enqueueHTTPRequestOperation(operation);
  }
}

void QiniuBlockUpload::blockDone(size_t index, int status, const std::optional<std::string>& context) {
  --inFlight_;
  // A 200 without a context cannot be joined into the file: it is a failed
  // block like any other and goes again in the next round.
  if (status == 200 && context) {
    contexts_[index] = *context;
    updateProgress(index, std::min(kBlockSize,
                                   fileSize_ - index * kBlockSize));
  } else {
    ++failedInRound_;
    // Reset directly rather than through updateProgress, so the percentage already reported does
    // not go down.
    progressDict_[index] = 0;
  }
  pump();
}

void QiniuBlockUpload::roundDone() {
  // Every block of the round came back with a context, so the file can be assembled.
  if (failedInRound_ == 0) return makeFile();
  // Once round_ has reached kMaxRetryRounds the upload fails instead of starting another round.
  if (round_ == kMaxRetryRounds) {
    char reason[64];
    std::snprintf(reason, sizeof reason, "Try to upload %d times but not success.", round_);
    return finish(UploadError(reason));
  }
  ++round_;
  failedInRound_ = 0;
  // Only blocks still without a context go again; blocks that succeeded keep theirs.
  for (size_t i = 0; i < contexts_.size(); ++i) {
    if (contexts_[i].empty()) pending_.push_back(i);
  }
  pump();
}

void QiniuBlockUpload::makeFile() {
  auto request = options_.client->requestWithMethod_path_parameters(
      "POST", makeFilePath(fileSize_, options_.key), Value());
  if (!request.ok()) return finish(request.error());
  std::string body;
  // Contexts are joined with commas in block index order, which is the order of the bytes in the
  // file.
  for (size_t i = 0; i < contexts_.size(); ++i) body += (i ? "," : "") + contexts_[i];
  request->setHeader("Content-Type", "text/plain");
  request->body = platform::DataFromString(body);
  auto self = shared_from_this();
  auto operation = options_.client->HTTPRequestOperationWithRequest_success_failure(
      std::move(*request),
      [self](const std::shared_ptr<AVHTTPRequestOperation>& op, const Value&) {
        // A cancellation seen at this point wins over the store's answer.
        if (op->isCancelled() || self->cancelled()) {
          return self->finish(UploadError("Operation is cancelled."));
        }
        self->finish(std::nullopt);
      },
      [self](const std::shared_ptr<AVHTTPRequestOperation>& op, const Error& error) {
        if (op->isCancelled() || self->cancelled()) {
          return self->finish(UploadError("Operation is cancelled."));
        }
        self->finish(error);
      });
  if (options_.enqueue) {
    options_.enqueue(operation);
  } else {
    options_.client->enqueueHTTPRequestOperation(operation);
  }
}

void QiniuBlockUpload::updateProgress(size_t index, uint64_t bytes) {
  progressDict_[index] = bytes;
  uint64_t sum = 0;
  for (const auto& [i, b] : progressDict_) sum += b;
  // Empty input has no fraction to report.
  if (fileSize_ == 0) return;
  double fraction = static_cast<double>(sum) / static_cast<double>(fileSize_);
  // Kept at full precision: a fraction rounded to six places reads 0.9999997
  // as 1 and would swallow the final 100.
  if (fraction <= reachedFraction_) return;
  reachedFraction_ = fraction;
  // Truncated, so 0.999 reports 99; 100 comes only when the counted bytes equal the file size,
  // which only stored blocks can bring about.
  int percent = static_cast<int>(fraction * 100.0);
  if (percent <= reportedPercent_) return;
  reportedPercent_ = percent;
  if (options_.progress) options_.progress(percent);
}

void QiniuBlockUpload::finish(const std::optional<Error>& error) {
  // Runs once; later calls from callbacks still in flight are ignored.
  if (finished_) return;
  finished_ = true;
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  // The result callback is moved out so it cannot be called a second time.
  AVUtils::callBooleanResultBlock_error(std::move(options_.result), error);
}

}  // namespace orvik
