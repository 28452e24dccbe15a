// A URL that opens this app from QQ or from a Tencent page, with the record
// QQ left for it: the URL on the first line of the input, the bytes of the
// record after it. The record is put where each kind of URL looks: the
// large-data slot (a request to show content) and the general pasteboard
// under the login's name (the answer to a login through QQ, which is
// started afresh before every login answer so that one is awaited).
#include "bridges/qq/qq_api_interface.h"
#include "bridges/qq/qq_api_large_data_slot.h"
#include "fuzz/qq_support.h"
#include "platform/device/pasteboard.h"
#include "platform/foundation/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& qq = orvik::fuzz::QQPhone::shared();
  auto [text, record] = orvik::fuzz::FirstLineAndRest(data, size);
  const auto url = platform::URL::Parse(text);
  if (!url) return 0;

  if (url->host() == "qzapp") (void)qq.oauth->authorize_inSafari({"get_user_info"}, false);
  if (auto slot = platform::Pasteboard::pasteboardWithName_create(orvik::qq::kQQApiLargeDataSlotName, true)) {
    (void)slot->setData_forPasteboardType(record, orvik::qq::kQQApiLargeDataSlotName);
  }
  if (auto general = platform::Pasteboard::generalPasteboard()) {
    (void)general->setData_forPasteboardType(record, std::string("com.tencent.tencent") + orvik::fuzz::kQQAppId);
  }

  orvik::qq::QQApiInterface::handleOpenURL_delegate(url, qq.listener.get());
  orvik::qq::TencentOAuth::HandleOpenURL(url);
  qq.phone.settle();
  return 0;
}
