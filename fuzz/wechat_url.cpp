// A URL that opens this app from WeChat, with what WeChat left on the general
// pasteboard: the URL on the first line of the input, the pasteboard content
// after it.
#include "bridges/wechat/wx_api.h"
#include "fuzz/fuzz_support.h"
#include "platform/device/pasteboard.h"
#include "platform/foundation/url.h"

namespace {

constexpr const char* kAppID = "wx0123456789abcdef";

class Listener : public orvik::wechat::WXApiDelegate {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& phone = orvik::fuzz::Phone::shared("com.orvik.community", kAppID);
  static const bool registered = orvik::wechat::WXApi::registerApp(kAppID);
  (void)registered;
  auto [text, content] = orvik::fuzz::FirstLineAndRest(data, size);
  auto general = platform::Pasteboard::generalPasteboard();
  if (general) general->setData_forPasteboardType(content, "content");
  if (auto url = platform::URL::Parse(text)) {
    Listener listener;
    orvik::wechat::WXApi::handleOpenURL_delegate(*url, &listener);
    orvik::wechat::WXApi::parseURLParams(url->query().value_or(""));
  }
  phone.settle();
  return 0;
}
