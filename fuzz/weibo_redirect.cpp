// What Weibo's web side hands the bridge when the Weibo app is absent: the
// address the authorisation page is about to load (first line of the input:
// read for a token or an error in its fragment or query) and the answer of
// a status post (the rest: read as JSON by the composer). Neither may crash
// or answer twice, whatever they hold.
#include <memory>
#include <string>

#include "bridges/weibo/wb_authorize_request.h"
#include "bridges/weibo/wb_authorize_response.h"
#include "bridges/weibo/wb_authorize_web_view.h"
#include "bridges/weibo/wb_composer_view_controller.h"
#include "bridges/weibo/wb_http_request.h"
#include "bridges/weibo/wb_message_object.h"
#include "bridges/weibo/wb_send_message_to_weibo_request.h"
#include "bridges/weibo/weibo_sdk.h"
#include "fuzz/fuzz_support.h"
#include "platform/ui/web_view.h"

namespace {

constexpr const char* kAppKey = "2045436852";
constexpr const char* kRedirect = "http://community.orvik.example/weibo/callback";

class Finished : public orvik::weibo::WBComposerDelegate {
 public:
  void authorizeDidFinishWithResponse(
      const std::shared_ptr<orvik::weibo::WBAuthorizeResponse>&) override {
    if (++answers > 1) __builtin_trap();
  }
  int answers = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace wb = orvik::weibo;
  auto& phone = orvik::fuzz::Phone::shared("com.example.app", std::string("wb") + kAppKey);
  static const bool registered = wb::WeiboSDK::registerApp(kAppKey);
  (void)registered;
  auto [address, body] = orvik::fuzz::FirstLineAndRest(data, size);

  auto auth = wb::WBAuthorizeRequest::request();
  auth->setRedirectURI(kRedirect);
  auto page = wb::WBAuthorizeWebView::initWithAuthorizeRequest(auth);
  auto finished = std::make_shared<Finished>();
  page->setComposerDelegate(finished);
  for (int i = 0; i < 2; ++i) {
    page->webView_shouldStartLoadWithRequest_navigationType(
        *page->webView(), platform::URLRequest{.url = address},
        platform::WebViewNavigationType::kLinkClicked);
  }
  wb::WeiboSDK::queryDictionaryOfURLQuery_usingEncoding(address, "UTF-8");

  // The post's answer, as the composer reads it (no window: it never shows).
  auto message = wb::WBMessageObject::message();
  message->setText("x");
  auto composer = wb::WBComposerViewController::initWithWBSendMessageToWeiboRequest(
      wb::WBSendMessageToWeiboRequest::requestWithMessage_authInfo_access_token(message, auth,
                                                                               std::string("t")));
  auto request = wb::WBHttpRequest::requestWithURL_httpMethod_params_delegate_withTag(
      "http://127.0.0.1:9/", "GET", {}, std::weak_ptr<wb::WBHttpRequestDelegate>(), "");
  request->disconnect();
  composer->request_didFinishLoadingWithDataResult(*request, body);
  composer->request_didFinishLoadingWithDataResult(*request, body);
  if (composer->answeredStatusCode() != 0 && composer->answeredStatusCode() != -8) __builtin_trap();
  phone.settle();
  return 0;
}
