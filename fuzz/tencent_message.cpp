// A Tencent app message: a URL naming a record on the general pasteboard
// (the URL on the first line of the input) and the record's bytes, a keyed
// archive of a request or response (the rest), left under the item type the
// URL names. The request is offered to the app, which declines, so the
// bridge answers QZone with the record it read.
#include "bridges/qq/tencent_api_interface.h"
#include "bridges/qq/tencent_message_pack.h"
#include "bridges/qq/tencent_message_parse.h"
#include "fuzz/qq_support.h"
#include "platform/device/pasteboard.h"
#include "platform/foundation/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& qq = orvik::fuzz::QQPhone::shared();
  auto [text, record] = orvik::fuzz::FirstLineAndRest(data, size);
  const auto url = platform::URL::Parse(text);
  if (!url) return 0;
  auto general = platform::Pasteboard::generalPasteboard();
  if (!general) return 0;

  // Read once as QZone would hand it over, and once more through the
  // facade's own road (the first read takes the item off the pasteboard).
  (void)general->setData_forPasteboardType(record, orvik::qq::TencentMessagePack::pasteboardType());
  if (auto parsed = orvik::qq::TencentMessageParse::parseTencentMessage(url)) {
    orvik::qq::TencentMessagePack::messageVaild(parsed);
    orvik::qq::TencentMessagePack::dataWithTencentReqMessage(parsed);
  }
  (void)general->setData_forPasteboardType(record, orvik::qq::TencentMessagePack::pasteboardType());
  orvik::qq::TencentApiInterface::canOpenURL_delegate(url, qq.listener.get());
  orvik::qq::TencentApiInterface::handleOpenURL_delegate(url, qq.listener.get());
  qq.phone.settle();
  return 0;
}
