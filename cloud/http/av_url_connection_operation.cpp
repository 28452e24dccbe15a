/*
 * Runs one URL load as an asynchronous operation. main hands the request to a URL loader, and the
 * loader's callbacks fill in the response, body and error under mu_ and then finish the operation.
 * Every accessor copies its field under the same mutex, so the accessors may be called from any
 * thread. Once main has set started_, updateRequest refuses changes. The load handle is kept only
 * while the load runs, so that cancel can stop it.
 */
#include "cloud/http/av_url_connection_operation.h"

#include "platform/foundation/text.h"

namespace orvik {

AVURLConnectionOperation::AVURLConnectionOperation(platform::URLRequest request)
    : request_(std::move(request)) {}

AVURLConnectionOperation::~AVURLConnectionOperation() = default;

platform::URLRequest AVURLConnectionOperation::request() const {
  std::lock_guard lock(mu_);
  return request_;
}

bool AVURLConnectionOperation::updateRequest(
    const std::function<void(platform::URLRequest&)>& change) {
  std::lock_guard lock(mu_);
  // Refused once main has taken the request, because the copy already handed to the loader would
  // not see the change.
  if (started_) return false;
  change(request_);
  return true;
}

std::optional<platform::HTTPURLResponse> AVURLConnectionOperation::response() const {
  std::lock_guard lock(mu_);
  return response_;
}

platform::Data AVURLConnectionOperation::responseData() const {
  std::lock_guard lock(mu_);
  return data_;
}

std::optional<platform::Error> AVURLConnectionOperation::transportError() const {
  std::lock_guard lock(mu_);
  return transportError_;
}

void AVURLConnectionOperation::setURLLoader(std::shared_ptr<platform::URLLoader> loader) {
  std::lock_guard lock(mu_);
  loader_ = std::move(loader);
}

std::string AVDecodeText(const platform::Data& body, std::string_view charset) {
  std::string name = platform::ToLower(charset);
  if (name == "iso-8859-1" || name == "latin1" || name == "iso_8859-1" || name == "us-ascii" ||
      name == "ascii") {
    std::string out;
    out.reserve(body.size());
    for (uint8_t b : body) {
      // Latin-1 and ASCII bytes are widened to UTF-8 one at a time: a byte below 0x80 stays as it
      // is, and one above becomes two bytes, so 0xE9 becomes 0xC3 0xA9.
      if (b < 0x80) {
        out += static_cast<char>(b);
      } else {
        out += static_cast<char>(0xC0 | (b >> 6));
        out += static_cast<char>(0x80 | (b & 0x3F));
      }
    }
    return out;
  }
  // Any other name, UTF-8 included, is read as UTF-8.
  return platform::StringFromData(body);
}

std::string AVURLConnectionOperation::responseString() const {
  std::lock_guard lock(mu_);
  std::string charset = "utf-8";
  if (response_) {
    if (auto named = response_->textEncodingName()) {
      charset = *named;
    } else if (auto type = response_->mimeType(); type && type->starts_with("text/")) {
      charset = "iso-8859-1";
    }
  }
  return AVDecodeText(data_, charset);
}

void AVURLConnectionOperation::cancel() {
  std::shared_ptr<platform::URLLoadHandle> handle;
  {
    std::lock_guard lock(mu_);
    // Copied under the lock and cancelled after the lock is released, for the same reason as at
    // the end of main: cancelling waits for a running callback, which takes mu_.
    handle = handle_;
  }
  platform::Operation::cancel();
  if (handle) handle->cancel();
}

void AVURLConnectionOperation::setUploadProgressBlock(UploadProgressBlock block) {
  std::lock_guard lock(mu_);
  uploadProgress_ = std::move(block);
}

void AVURLConnectionOperation::main() {
  std::shared_ptr<platform::URLLoader> loader;
  platform::URLRequest request;
  {
    std::lock_guard lock(mu_);
    started_ = true;
    loader = loader_ ? loader_ : platform::URLLoader::shared();
    // The body goes to the loader rather than being copied: an upload's body
    // may be megabytes. request() keeps the method, URL and headers.
    platform::Data body = std::move(request_.body);
    // Cleared so that request() returns no body, whatever state the move left it in.
    request_.body.clear();
    request = request_;
    request.body = std::move(body);
  }
  // A cancel that comes before the start never reaches the loader: the operation finishes at once
  // with a cancelled URL error.
  if (isCancelled()) {
    std::lock_guard lock(mu_);
    transportError_ = platform::MakeURLError(platform::kURLErrorCancelled, request.url);
    finish();
    return;
  }
  // Each callback holds a shared pointer to the operation, which keeps it alive for as long as the
  // loader keeps the callbacks.
  auto self = std::static_pointer_cast<AVURLConnectionOperation>(shared_from_this());
  platform::URLLoadCallbacks callbacks;
  callbacks.onResponse = [self](const platform::HTTPURLResponse& response) {
    std::lock_guard lock(self->mu_);
    self->response_ = response;
  };
  callbacks.onData = [self](std::span<const uint8_t> chunk) {
    std::lock_guard lock(self->mu_);
    // Chunks are appended in arrival order, and the whole body stays in memory.
    self->data_.insert(self->data_.end(), chunk.begin(), chunk.end());
  };
  callbacks.onUploadProgress = [self](int64_t sent, int64_t total) {
    UploadProgressBlock block;
    {
      std::lock_guard lock(self->mu_);
      // Copied under the lock and called outside it, so the block may itself call
      // setUploadProgressBlock without deadlocking on mu_.
      block = self->uploadProgress_;
    }
    if (block) block(sent, total);
  };
  callbacks.onComplete = [self](const std::optional<platform::Error>& error) {
    {
      std::lock_guard lock(self->mu_);
      self->transportError_ = error;
      // The handle is dropped before finish, so a later cancel has nothing to cancel on a load
      // that has completed.
      self->handle_.reset();
    }
    self->finish();
  };
  auto handle = loader->start(std::move(request), std::move(callbacks));
  {
    std::lock_guard lock(mu_);
    // onComplete may already have run on the loader's thread.
    if (!isFinished()) handle_ = handle;
  }
  // A cancel that arrived while the load was being started. Outside the lock:
  // cancelling waits for a running callback, which takes the lock.
  if (isCancelled()) handle->cancel();
}

}  // namespace orvik
