// The web login page: its address, which navigations inside it load, and
// reading the session out of the address the page redirects to. The page
// itself is the platform's web view; this class holds only the login's
// rules.
#ifndef ORVIK_BRIDGES_QQ_TC_LOGIN_VIEW_KIT_H_
#define ORVIK_BRIDGES_QQ_TC_LOGIN_VIEW_KIT_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace orvik::qq {

class TCLoginViewKit {
 public:
  static constexpr int kMaxPageLoads = 21;

  struct Login {
    std::string appId;
    std::string redirectURI;
    std::vector<std::string> permissions;
    std::string serial;
    platform::Dictionary extraParams;
  };
  // What a redirect gave: the session's parts, or why there is none.
  struct Outcome {
    enum Kind { kSuccess, kCancel, kFailure } kind = kCancel;
    std::optional<std::string> accessToken, openId, encryToken;
    std::optional<double> expiresIn;
    platform::Dictionary passData;
  };
  using OutcomeHandler = std::function<void(const std::string& serial, const Outcome&)>;

  // The login page's address.
  static std::string pageAddress(const Login& login, bool browserError = false);
  // The "auth://" form of a redirect ("www.qq.com" -> "auth://www.qq.com").
  static std::string authRedirect(const std::string& redirectURI);
  // The token as the browser login hands it back: two hex digits per
  // character, each XOR the key character at that position (modulo the
  // key's length). Absent for an odd-length or non-hex text, or no key.
  static std::optional<std::string> decodeToken(const std::string& hex, const std::string& key);

  // Opens the page for `login`; `outcome` hears how it ended.
  void open(Login login, OutcomeHandler outcome);
  const std::optional<std::string>& currentPage() const { return page_; }
  int loadCount() const { return loads_; }

  // Whether the web view may load `address`. The page's own loads are
  // counted; past kMaxPageLoads the next navigation is refused and the count
  // starts again. A redirect with the session ends the login.
  bool shouldStartLoad(const std::string& address);
  // A URL the page opened in the app ("tencent<id>://..."); true when it
  // belonged to this login.
  bool handleOpenURL(const std::string& url);
  void close();

 private:
  void finish(const Outcome& outcome);

  std::optional<Login> login_;
  std::optional<std::string> page_;
  OutcomeHandler handler_;
  int loads_ = 0;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_TC_LOGIN_VIEW_KIT_H_
