// Weibo's answer to an authorisation: who the user is and the access token.
#ifndef ORVIK_BRIDGES_WEIBO_WB_AUTHORIZE_RESPONSE_H_
#define ORVIK_BRIDGES_WEIBO_WB_AUTHORIZE_RESPONSE_H_

#include "bridges/weibo/wb_base_response.h"

namespace orvik::weibo {

// Weibo's answer, holding the user ID, access token and expiry. It is valid only when all three
// are present, and only the present ones are written to the record.
class WBAuthorizeResponse : public WBBaseResponse {
 public:
  static const WBTransferClass kClass;

  const WBTransferClass& transferClass() const override { return kClass; }
  static std::shared_ptr<WBAuthorizeResponse> response();

  std::optional<std::string> validate() const override;
  // Responses of this type can always be received.
  bool canBeReceived() const override { return true; }
  void storeToDictionary(platform::Dictionary& dictionary) const override;
  void loadFromDictionary(const platform::Dictionary& dictionary) override;

  const std::optional<std::string>& userID() const { return userID_; }
  void setUserID(std::optional<std::string> userID) { userID_ = std::move(userID); }
  const std::optional<std::string>& accessToken() const { return accessToken_; }
  void setAccessToken(std::optional<std::string> token) { accessToken_ = std::move(token); }
  const std::optional<platform::Date>& expirationDate() const { return expirationDate_; }
  // On success the authorisation page sets this to the main run loop's current time plus
  // expires_in seconds.
  void setExpirationDate(std::optional<platform::Date> date) { expirationDate_ = date; }

 private:
  std::optional<std::string> userID_;
  std::optional<std::string> accessToken_;
  // Absent until a successful authorisation, or a record holding a date value, sets it.
  std::optional<platform::Date> expirationDate_;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_AUTHORIZE_RESPONSE_H_
