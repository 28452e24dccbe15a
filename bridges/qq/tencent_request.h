// One request to the Tencent open platform and its answer. GET requests
// carry their parameters in the address; POST requests send them as a form,
// or as multipart form data when a picture or bytes are among them. The
// answer is read as JSON (UTF-8, else GB18030) and sorted into a value or a
// "tencentErrDomain" error. Requests go through the platform's URL loading,
// and the delegate hears about them on the main thread.
#ifndef ORVIK_BRIDGES_QQ_TENCENT_REQUEST_H_
#define ORVIK_BRIDGES_QQ_TENCENT_REQUEST_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"
#include "platform/net/http_url_response.h"
#include "platform/net/url_loader.h"
#include "platform/net/url_request.h"

namespace platform {
class Image;
}

namespace orvik::qq {

class TencentRequest;

// Every call is optional: an empty function is a delegate without that
// operation. A delegate with neither didLoad nor didFailWithError gets the
// raw bytes only and the answer is not parsed. Callers that may go away
// before the answer capture a weak pointer.
struct TencentRequestDelegate {
  std::function<void(TencentRequest&)> requestLoading;
  std::function<void(TencentRequest&, const platform::HTTPURLResponse&)> request_didReceiveResponse;
  std::function<void(TencentRequest&, const platform::Data&)> request_didLoadRawResponse;
  // The parsed answer (null for an answer that is not JSON) and the bytes.
  std::function<void(TencentRequest&, const platform::Value&, const platform::Data&)> request_didLoad_dat;
  std::function<void(TencentRequest&, const platform::Error&)> request_didFailWithError;
  std::function<void(TencentRequest&, int64_t bytesWritten, int64_t totalBytesWritten,
                     int64_t totalBytesExpectedToWrite)>
      request_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite;
  std::function<void(TencentRequest&, int64_t bytesWritten, int64_t totalBytesWritten,
                     int64_t expectedTotalBytes)>
      request_didWriteData_totalBytesWritten_expectedTotalBytes;
};

class TencentRequest : public std::enable_shared_from_this<TencentRequest> {
 public:
  static constexpr const char* kMultipartBoundary = "xm0TV1bsmkc217YO59xw8l91k1L1sYf0sK37DAW2";
  static constexpr const char* kUserAgent = "TencentConnect";
  static constexpr double kTimeoutInterval = 60.0;

  // Parameters are texts, numbers, or bytes (pictures as JPEG bytes, see
  // imageParameter). The delegate is copied in.
  static std::shared_ptr<TencentRequest> getRequestWithParams_httpMethod_delegate_requestURL(
      platform::Dictionary params, std::string httpMethod, TencentRequestDelegate delegate,
      std::string requestURL);

  // The GET address: the base, "?" (or "&" when it has a query already), and
  // name=value pairs with the values escaped. Bytes are left out.
  static std::string serializeURL_params(const std::string& baseURL, const platform::Dictionary& params);
  static std::string serializeURL_params_httpMethod(const std::string& baseURL,
                                                    const platform::Dictionary& params,
                                                    const std::string& httpMethod);
  // A picture as a parameter: its JPEG encoding at quality 0.4, the form in
  // which pictures are uploaded. Absent when the picture does not encode.
  static std::optional<platform::Data> imageParameter(const std::shared_ptr<platform::Image>& image);
  // The answer's bytes as text: UTF-8, else GB18030; absent when neither.
  static std::optional<std::string> textFromData(const platform::Data& data);
  // The answer as the delegate gets it: a value (possibly null), or an error.
  static platform::Result<platform::Value> parseResponseText(const std::optional<std::string>& text);

  const std::string& url() const { return url_; }
  void setUrl(std::string url) { url_ = std::move(url); }
  const std::string& httpMethod() const { return httpMethod_; }
  void setHttpMethod(std::string method) { httpMethod_ = std::move(method); }
  platform::Dictionary& params() { return params_; }
  const platform::Dictionary& params() const { return params_; }
  platform::Dictionary& httpHeaders() { return httpHeaders_; }
  const platform::Dictionary& httpHeaders() const { return httpHeaders_; }
  void setDelegate(TencentRequestDelegate delegate) { delegate_ = std::move(delegate); }

  // The request as connect sends it: address, headers and body.
  platform::URLRequest urlRequest() const;
  // Starts loading through `loader` (the shared loader when null).
  void connect(std::shared_ptr<platform::URLLoader> loader = nullptr);
  // Stops loading; the delegate hears nothing more of this request.
  void cancel();
  // True while a connection is open.
  bool loading() const;

  // Hands the answer's bytes to the delegate, parsed as the class comment
  // says. connect calls it when the whole answer is in.
  void handleResponseData(const platform::Data& data);

 private:
  void finish(const std::optional<platform::Error>& error);

  std::string url_;
  std::string httpMethod_ = "GET";
  platform::Dictionary params_;
  platform::Dictionary httpHeaders_;
  TencentRequestDelegate delegate_;

  // Main thread only.
  std::shared_ptr<platform::URLLoadHandle> connection_;
  platform::Data received_;
  bool cancelled_ = false;
  uint64_t generation_ = 0;  // the connect an arriving callback belongs to
  int64_t expected_ = -1;    // the answer's announced length
  // The request keeps itself alive while loading, as an open connection
  // keeps its delegate's request: callers may drop it after connect.
  std::shared_ptr<TencentRequest> self_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_TENCENT_REQUEST_H_
