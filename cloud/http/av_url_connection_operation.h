// One HTTP request run as an operation of an operation queue: it occupies
// its queue slot from start until the whole answer (or an error) is in, so a
// queue's width is the number of requests really in flight.
#ifndef ORVIK_CLOUD_HTTP_AV_URL_CONNECTION_OPERATION_H_
#define ORVIK_CLOUD_HTTP_AV_URL_CONNECTION_OPERATION_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/net/url_loader.h"
#include "platform/runtime/operation_queue.h"

namespace orvik {

class AVURLConnectionOperation : public platform::Operation {
 public:
  explicit AVURLConnectionOperation(platform::URLRequest request);
  ~AVURLConnectionOperation() override;

  // A copy of the request as it is (or will be) sent; once the operation has
  // started, without its body, which went to the loader.
  platform::URLRequest request() const;
  // Changes the request before the operation starts (conditional headers);
  // false once it has started.
  bool updateRequest(const std::function<void(platform::URLRequest&)>& change);

  std::optional<platform::HTTPURLResponse> response() const;
  platform::Data responseData() const;
  // The body as text: the answer's charset, ISO Latin-1 for a "text/..."
  // answer that names none, otherwise UTF-8.
  std::string responseString() const;
  // The transport's error (cancelled, not connected, time-out, ...).
  std::optional<platform::Error> transportError() const;

  // Called on the loader's thread as the request body goes out.
  using UploadProgressBlock = std::function<void(int64_t sent, int64_t total)>;
  void setUploadProgressBlock(UploadProgressBlock block);

  // Null uses platform::URLLoader::shared().
  void setURLLoader(std::shared_ptr<platform::URLLoader> loader);
  void cancel() override;

 protected:
  void main() override;
  bool isAsynchronous() const override { return true; }

 private:
  mutable std::mutex mu_;
  // Guarded by mu_.
  platform::URLRequest request_;
  bool started_ = false;
  std::optional<platform::HTTPURLResponse> response_;
  platform::Data data_;
  std::optional<platform::Error> transportError_;
  std::shared_ptr<platform::URLLoader> loader_;
  std::shared_ptr<platform::URLLoadHandle> handle_;
  UploadProgressBlock uploadProgress_;
};

// Decodes `body` by the IANA charset name (UTF-8, ISO Latin-1 or ASCII;
// others are read as UTF-8).
std::string AVDecodeText(const platform::Data& body, std::string_view charset);

}  // namespace orvik

#endif  // ORVIK_CLOUD_HTTP_AV_URL_CONNECTION_OPERATION_H_
