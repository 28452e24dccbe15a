// A request: what this app asks of Weibo (or Weibo of this app). Its id is
// the object id, and the response that answers it carries the same id back.
#ifndef ORVIK_BRIDGES_WEIBO_WB_BASE_REQUEST_H_
#define ORVIK_BRIDGES_WEIBO_WB_BASE_REQUEST_H_

#include <memory>
#include <optional>
#include <string>

#include "bridges/weibo/wb_data_transfer_object.h"

namespace orvik::weibo {

class WBBaseResponse;

// Receives the outcome of a request sent over HTTP (web authorisation and the
// composer); kept only as a weak reference by the request.
class WeiboSDKRequestDelegate {
 public:
  virtual ~WeiboSDKRequestDelegate() = default;
};

class WBBaseRequest : public WBDataTransferObject {
 public:
  static const WBTransferClass kClass;

  WBBaseRequest();
  const WBTransferClass& transferClass() const override { return kClass; }

  static std::shared_ptr<WBBaseRequest> request();
  static std::optional<std::string> transferType() { return kClass.transferType; }
  static const WBTransferClass& associateResponseClass() { return *kClass.responseClass; }
  static std::shared_ptr<WBDataTransferObject> unSupportedObjectFromPasteboard();

  // The request with `objectID` on its transfer pasteboard, or null.
  static std::shared_ptr<WBBaseRequest> objectFromPasteboardWithID_sdkVersion(
      const std::string& objectID, const std::optional<std::string>& sdkVersion);

  std::optional<std::string> objectID() const override { return requestID_; }
  void setObjectID(std::optional<std::string> objectID) override {
    requestID_ = std::move(objectID);
  }
  void storeToDictionary(platform::Dictionary& dictionary) const override;
  void loadFromDictionary(const platform::Dictionary& dictionary) override;

  // True when `response` is of this request's response class and both apps
  // are absent or equal.
  bool canAssociateWithResponse(const WBBaseResponse& response) const;

  const std::optional<std::string>& requestID() const { return requestID_; }
  void setRequestID(std::optional<std::string> requestID) { requestID_ = std::move(requestID); }
  std::weak_ptr<WeiboSDKRequestDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<WeiboSDKRequestDelegate> delegate) {
    delegate_ = std::move(delegate);
  }

 private:
  std::optional<std::string> requestID_;
  std::weak_ptr<WeiboSDKRequestDelegate> delegate_;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_BASE_REQUEST_H_
