// A URL that opens this app from Weibo ("wb<appKey>://request?id=..." or
// "...://response?id=..."), with the transfer object Weibo left for that id:
// the URL on the first line of the input, the archived object after it.
#include "bridges/weibo/wb_base_request.h"
#include "bridges/weibo/wb_base_response.h"
#include "bridges/weibo/weibo_sdk.h"
#include "bridges/weibo/weibo_sdk_delegate.h"
#include "fuzz/fuzz_support.h"
#include "platform/device/pasteboard.h"
#include "platform/foundation/url.h"

namespace {

constexpr const char* kAppKey = "2045436852";

class Listener : public orvik::weibo::WeiboSDKDelegate {
 public:
  void didReceiveWeiboRequest(const std::shared_ptr<orvik::weibo::WBBaseRequest>&) override {}
  void didReceiveWeiboResponse(const std::shared_ptr<orvik::weibo::WBBaseResponse>&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvik::weibo::WeiboSDK;
  auto& phone = orvik::fuzz::Phone::shared("com.example.app", std::string("wb") + kAppKey);
  static const bool registered = WeiboSDK::registerApp(kAppKey);
  (void)registered;
  auto [url, archive] = orvik::fuzz::FirstLineAndRest(data, size);
  // Put the archive where the URL's id leads, as the Weibo app would.
  std::optional<std::string> name;
  if (auto id = WeiboSDK::queryValueWithName_urlString("id", url)) {
    auto parsed = platform::URL::Parse(url);
    const bool response = parsed && parsed->host() == std::optional<std::string>("response");
    name = response ? orvik::weibo::WBBaseResponse().pasteboardNameWithID(*id)
                    : orvik::weibo::WBBaseRequest().pasteboardNameWithID(*id);
  }
  std::shared_ptr<platform::Pasteboard> pasteboard;
  if (name && (pasteboard = WeiboSDK::pasteboardWithName_create(*name, true)))
    pasteboard->setItems({platform::Dictionary{{"transferObject", platform::Value(archive)}}});
  Listener listener;
  WeiboSDK::handleOpenURL_delegate(url, &listener);
  if (name) WeiboSDK::removePasteboardWithName(*name);
  phone.settle();
  return 0;
}
