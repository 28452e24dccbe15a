/*
 * Drives the web login page for the open platform. It builds the authorization page address,
 * checks each address the page wants to load, and turns the addresses that end a login into an
 * outcome for the handler. open stores the login and the handler and starts the first load.
 * shouldStartLoad and handleOpenURL read tokens and errors from the returning address's fragment
 * or query. finish clears the login state before calling the handler, and a load counter stops a
 * page that keeps reloading its own address.
 */
#include "bridges/qq/tc_login_view_kit.h"

#include "bridges/qq/api_base.h"
#include "bridges/qq/open_api.h"
#include "bridges/qq/qq_web_view_kit.h"
#include "bridges/qq/tencent_hosts.h"
#include "platform/foundation/text.h"
#include "platform/runtime/trace.h"

namespace orvik::qq {

namespace {

std::string Joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : ",") + p;
  return out;
}

// The parameters of a returning address: its fragment, else its query.
platform::Dictionary AddressParams(const std::string& address) {
  // The fragment is read first; a fragment that parses to no parameters falls back to the query.
  const size_t hash = address.find('#');
  if (hash != std::string::npos) {
    auto params = OpenApi::parseParams(std::string_view(address).substr(hash + 1));
    if (!params.empty()) return params;
  }
  const size_t question = address.find('?');
  if (question == std::string::npos) return {};
  std::string_view query = std::string_view(address).substr(question + 1);
  // The query ends where a fragment begins, so "?a=1#x" gives only "a=1".
  query = query.substr(0, query.find('#'));
  return OpenApi::parseParams(query);
}

}  // namespace

std::string TCLoginViewKit::authRedirect(const std::string& redirectURI) {
  const size_t scheme = redirectURI.find("://");
  return "auth://" + (scheme == std::string::npos ? redirectURI : redirectURI.substr(scheme + 3));
}

std::string TCLoginViewKit::pageAddress(const Login& login, bool browserError) {
  platform::Dictionary params{
      {"response_type", platform::Value("token")},
      {"client_id", platform::Value(login.appId)},
      {"redirect_uri", platform::Value(authRedirect(login.redirectURI))},
      {"display", platform::Value("mobile")},
      {"state", platform::Value("test")},
      {"switch", platform::Value("1")},
  };
  // The SDK info and then the login's extra parameters are set after the fixed fields, and scope
  // and browser_error are set after those.
  for (const auto& [k, v] : TencentSDKInfo()) params.set(k, v);
  for (const auto& [k, v] : login.extraParams) params.set(k, v);
  params.set("scope", Joined(login.permissions));
  if (browserError) params.set("browser_error", "1");
  std::string address = std::string(kTencentOpenMobileEndpoint) + "/oauth2.0/m_authorize?";
  bool first = true;
  for (const auto& [k, v] : params) {
    // Each value is escaped as text; a value with no string form is sent as an empty value.
    address += (first ? "" : "&") + k + "=" + QQWebViewKit::escapeValue(v.toString().value_or(""));
    first = false;
  }
  return address;
}

std::optional<std::string> TCLoginViewKit::decodeToken(const std::string& hex, const std::string& key) {
  // Needs a non-empty key and an even number of hex digits, two for each output byte.
  if (key.empty() || hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Each decoded byte is XORed with the key's bytes in turn, starting over when the key runs
    // out: hex digits 4 and 5 make byte 2, which is XORed with key[2 % key.size()].
    out.push_back(static_cast<char>((hi * 16 + lo) ^ key[(i / 2) % key.size()]));
  }
  return out;
}

void TCLoginViewKit::open(Login login, OutcomeHandler outcome) {
  page_ = pageAddress(login);
  login_ = std::move(login);
  handler_ = std::move(outcome);
  loads_ = 0;
  // Only the redacted form of the page address is traced.
  platform::Trace::shared().emit("screen", platform::Dictionary{{"what", platform::Value("tencent-login-page")},
                                                                 {"url", platform::Value(platform::RedactURLForTrace(*page_))}});
  shouldStartLoad(*page_);
}

void TCLoginViewKit::close() {
  page_.reset();
  login_.reset();
  loads_ = 0;
}

void TCLoginViewKit::finish(const Outcome& outcome) {
  // The handler is moved out and the serial is read before close() clears the login. The handler
  // therefore runs with the state already reset, and may open another login.
  auto handler = std::move(handler_);
  const std::string serial = login_ ? login_->serial : "";
  close();
  if (handler) handler(serial, outcome);
}

bool TCLoginViewKit::shouldStartLoad(const std::string& address) {
  if (!login_) return false;
  // Reaching kMaxPageLoads refuses this load and resets the counter, so the next load gets
  // through.
  if (loads_ >= kMaxPageLoads) {
    // A page that keeps reloading itself is stuck; stop it once.
    loads_ = 0;
    return false;
  }
  const std::string appScheme = "tencent" + login_->appId;
  // The redirect, in its auth: form, may appear anywhere in the address. It ends the login whether
  // or not a token came with it; without a token the outcome keeps its default kind.
  if (address.find(authRedirect(login_->redirectURI)) != std::string::npos) {
    loads_ = 0;
    Outcome outcome;
    if (address.find("access_token") != std::string::npos) {
      platform::Dictionary params = AddressParams(address);
      outcome.kind = Outcome::kSuccess;
      outcome.accessToken = params.get("access_token").toString();
      outcome.openId = params.get("openid").toString();
      outcome.encryToken = params.get("encrytoken").toString();
      if (auto e = params.get("expires_in").toString()) outcome.expiresIn = std::atof(e->c_str());
      // Parameters other than the token fields and the page's own bookkeeping go back to the
      // caller as passData.
      for (const auto& [k, v] : params) {
        if (k == "access_token" || k == "openid" || k == "expires_in" || k == "encrytoken" ||
            k == "page_type" || k == "auth_time" || k == "state")
          continue;
        outcome.passData.set(k, v);
      }
    }
    finish(outcome);
    return false;
  }
  // The app scheme is built from a fixed prefix and the app id; its cancel address ends the login
  // with a default outcome.
  if (address == appScheme + "://cancel") {
    loads_ = 0;
    finish(Outcome{});
    return false;
  }
  // An app-scheme address aimed at the web authorization host is handed to handleOpenURL, which
  // finishes the login.
  if (address.starts_with(appScheme + "://" + kTencentWebAuthorizationHost)) {
    loads_ = 0;
    handleOpenURL(address);
    return false;
  }
  if (address.find("auth://browser") != std::string::npos) {
    // Moving the login to a browser is not offered on this device: the page
    // hears it as a browser failure.
    loads_ = 0;
    Outcome failure;
    failure.kind = Outcome::kFailure;
    finish(failure);
    return false;
  }
  // Only loads of the page's own address count toward kMaxPageLoads; other addresses load without
  // limit.
  if (page_ && address == *page_) ++loads_;
  return true;
}

bool TCLoginViewKit::handleOpenURL(const std::string& url) {
  if (!login_) return false;
  const std::string appScheme = "tencent" + login_->appId;
  // Besides the authorization host, the app scheme followed by the redirect URI is accepted.
  if (!url.starts_with(appScheme + "://" + kTencentWebAuthorizationHost) &&
      !url.starts_with(appScheme + "://" + login_->redirectURI))
    return false;
  platform::Dictionary params = AddressParams(url);
  Outcome outcome;
  outcome.accessToken = params.get("access_token").toString();
  outcome.openId = params.get("openid").toString();
  // An expires_in of 0, or one that does not parse as a number, is left unset, so the outcome
  // cannot count as a success.
  if (auto e = params.get("expires_in").toString(); e && std::atof(e->c_str()) != 0)
    outcome.expiresIn = std::atof(e->c_str());
  const auto error = params.get("error").toString();
  // The checks run in order: a token with a nonzero expiry is a success, any error_code is a
  // failure, no error or access_denied is a cancel, and any other error is a failure.
  if (outcome.accessToken && outcome.expiresIn) {
    outcome.kind = Outcome::kSuccess;
  } else if (params.contains("error_code")) {
    outcome.kind = Outcome::kFailure;
  } else if (!error || *error == "access_denied") {
    outcome.kind = Outcome::kCancel;
  } else {
    outcome.kind = Outcome::kFailure;
  }
  finish(outcome);
  return true;
}

}  // namespace orvik::qq
