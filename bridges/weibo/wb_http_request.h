// A request to the Weibo HTTP interface: the method and address
// with its parameters, a multipart body for POST, and the answer reported to
// a delegate as it arrives. It loads through the platform's URL loading, so
// the device's network switch, host routes and certificate checks apply.
//
// Parameters are an ordered dictionary: text values (and numbers, written as
// their text) travel as form fields; byte values (platform::Data) and images
// (WBHttpImageParameter) travel as file parts of a POST body and never in
// the address.
//
// Main thread: the delegate hears everything on the main run loop. A running
// request keeps itself alive until it completes, fails or is disconnected,
// as the platform's connection keeps its delegate; the delegate is not kept.
#ifndef ORVIK_BRIDGES_WEIBO_WB_HTTP_REQUEST_H_
#define ORVIK_BRIDGES_WEIBO_WB_HTTP_REQUEST_H_

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"
#include "platform/net/http_url_response.h"
#include "platform/net/url_loader.h"
#include "platform/ui/image.h"

namespace orvik::weibo {

class WBHttpRequest;

class WBHttpRequestDelegate {
 public:
  virtual ~WBHttpRequestDelegate() = default;
  // All optional: the defaults do nothing.
  virtual void request_didReceiveResponse(WBHttpRequest& /*request*/,
                                          const platform::HTTPURLResponse& /*response*/) {}
  virtual void request_didFailWithError(WBHttpRequest& /*request*/,
                                        const platform::Error& /*error*/) {}
  virtual void request_didFinishLoadingWithResult(WBHttpRequest& /*request*/,
                                                  const std::string& /*result*/) {}
  virtual void request_didFinishLoadingWithDataResult(WBHttpRequest& /*request*/,
                                                      const platform::Data& /*data*/) {}
};

// An image as a parameter value: sent as a PNG file part.
class WBHttpImageParameter : public platform::Archivable {
 public:
  explicit WBHttpImageParameter(platform::ImagePtr image) : image_(std::move(image)) {}
  static platform::Value value(platform::ImagePtr image) {
    return platform::Value(std::make_shared<WBHttpImageParameter>(std::move(image)));
  }
  const platform::ImagePtr& image() const { return image_; }

  std::string archiveClassName() const override { return "UIImage"; }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder&) override { return false; }

 private:
  platform::ImagePtr image_;
};

class WBHttpRequest : public std::enable_shared_from_this<WBHttpRequest> {
 public:
  static constexpr const char* kBoundary = "293iosfksdfkiowjksdf31jsiuwq003s02dsaffafass3qw";
  static constexpr double kTimeoutSeconds = 180;

  // Both start the request at once and return it. "post" and "get" become
  // "POST" and "GET"; any other method is kept as given.
  static std::shared_ptr<WBHttpRequest> requestWithURL_httpMethod_params_delegate_withTag(
      const std::string& url, const std::string& httpMethod, const platform::Dictionary& params,
      std::weak_ptr<WBHttpRequestDelegate> delegate, const std::string& tag);
  // The same with "access_token" added to a copy of the parameters (the
  // empty text without a token).
  static std::shared_ptr<WBHttpRequest>
  requestWithAccessToken_url_httpMethod_params_delegate_withTag(
      const std::optional<std::string>& accessToken, const std::string& url,
      const std::string& httpMethod, const platform::Dictionary& params,
      std::weak_ptr<WBHttpRequestDelegate> delegate, const std::string& tag);

  // The address with the text parameters: "?" or "&" as the address needs,
  // then key=escaped value pairs joined with "&". Byte and image values are
  // left out (each logs "can not use GET to upload a file" with GET).
  static std::string serializeURL_params_httpMethod(const std::string& url,
                                                    const platform::Dictionary& params,
                                                    const std::string& httpMethod);
  // Whether a parameter value travels as a file part.
  static bool isFileValue(const platform::Value& value);
  // The text a parameter value is sent as.
  static std::string parameterText(const platform::Value& value);

  // The POST body; `hasRawData` tells whether it holds file parts.
  platform::Data postBodyHasRawData(bool* hasRawData) const;
  static void appendUTF8Body_dataString(platform::Data& body, const std::string& text);

  // Starts the connection (done by the factories).
  void connect();
  // Drops the answer so far and cancels the connection; the delegate hears
  // nothing more.
  void disconnect();
  bool isRunning() const { return handle_ != nullptr; }

  const std::string& url() const { return url_; }
  const std::string& httpMethod() const { return httpMethod_; }
  const platform::Dictionary& params() const { return params_; }
  const std::string& tag() const { return tag_; }
  std::shared_ptr<WBHttpRequestDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<WBHttpRequestDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  // The platform request connect() sends (address with the parameters,
  // method, body and headers).
  platform::URLRequest platformRequest() const;

 private:
  WBHttpRequest() = default;
  void didReceiveResponse(uint64_t generation, const platform::HTTPURLResponse& response);
  void didReceiveData(uint64_t generation, platform::Data chunk);
  void didComplete(uint64_t generation, const std::optional<platform::Error>& error);

  std::string url_;
  std::string httpMethod_;
  platform::Dictionary params_;
  std::weak_ptr<WBHttpRequestDelegate> delegate_;
  std::string tag_;
  // While running (main thread only).
  std::shared_ptr<platform::URLLoadHandle> handle_;
  std::optional<platform::Data> responseData_;
  // Which connection the callbacks belong to: a disconnected one's late
  // callbacks are dropped.
  uint64_t generation_ = 0;
  // The running request keeps itself, as a connection keeps its delegate.
  std::shared_ptr<WBHttpRequest> selfWhileRunning_;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_HTTP_REQUEST_H_
