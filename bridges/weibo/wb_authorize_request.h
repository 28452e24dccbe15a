// Asks Weibo to authorise this app (single sign-on in the Weibo app, or the
// web authorisation page when the app cannot).
#ifndef ORVIK_BRIDGES_WEIBO_WB_AUTHORIZE_REQUEST_H_
#define ORVIK_BRIDGES_WEIBO_WB_AUTHORIZE_REQUEST_H_

#include "bridges/weibo/wb_base_request.h"

namespace orvik::weibo {

// A request carrying the redirect address and scope for authorisation. storeToDictionary and
// loadFromDictionary move only these two fields beyond the base request's, so
// shouldShowWebViewForAuthIfCannotSSO stays in memory only.
class WBAuthorizeRequest : public WBBaseRequest {
 public:
  static const WBTransferClass kClass;

  const WBTransferClass& transferClass() const override { return kClass; }
  static std::shared_ptr<WBAuthorizeRequest> request();
  // Dereferences the class's response class, which the definition sets to
  // WBAuthorizeResponse::kClass.
  static const WBTransferClass& associateResponseClass() { return *kClass.responseClass; }

  std::optional<std::string> validate() const override;
  // Requests of this type can always be sent.
  bool canBeSent() const override { return true; }
  void storeToDictionary(platform::Dictionary& dictionary) const override;
  void loadFromDictionary(const platform::Dictionary& dictionary) override;

  const std::optional<std::string>& redirectURI() const { return redirectURI_; }
  void setRedirectURI(std::optional<std::string> uri) { redirectURI_ = std::move(uri); }
  const std::optional<std::string>& scope() const { return scope_; }
  void setScope(std::optional<std::string> scope) { scope_ = std::move(scope); }
  bool shouldShowWebViewForAuthIfCannotSSO() const { return shouldShowWebViewForAuthIfCannotSSO_; }
  void setShouldShowWebViewForAuthIfCannotSSO(bool value) {
    shouldShowWebViewForAuthIfCannotSSO_ = value;
  }

 private:
  std::optional<std::string> redirectURI_;
  std::optional<std::string> scope_;
  // Starts true and is never written to or read from the record.
  bool shouldShowWebViewForAuthIfCannotSSO_ = true;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_AUTHORIZE_REQUEST_H_
