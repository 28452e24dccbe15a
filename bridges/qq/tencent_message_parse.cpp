/*
 * Resolves a Tencent app message URL into the record it points to. TencentUrlDecoder reads the
 * query, the type given there selects bytes on the general pasteboard, and those items are removed
 * before TencentMessagePack::recordWithData unarchives the bytes. The two typed getters run the
 * same path and narrow the result to a request or a response.
 */
#include "bridges/qq/tencent_message_parse.h"

#include "bridges/qq/tencent_message_pack.h"
#include "bridges/qq/tencent_url_decoder.h"
#include "platform/device/pasteboard.h"
#include "platform/runtime/trace.h"

namespace orvik::qq {

namespace {

// Takes the items of `type` off the general pasteboard, leaving the rest.
void RemoveType(platform::Pasteboard& pb, const std::string& type) {
  // Items that hold only this type are dropped, while others keep their other types. For example,
  // {type, B} becomes {B}, and {type} disappears. The pasteboard is rewritten only if something
  // was erased.
  auto items = pb.items();
  std::vector<platform::PasteboardItem> kept;
  bool changed = false;
  for (auto& item : items) {
    changed |= item.erase(type);
    if (!item.empty()) kept.push_back(std::move(item));
  }
  if (changed) (void)pb.setItems(std::move(kept));
}

}  // namespace

platform::ObjectRef TencentMessageParse::parseTencentMessage(const std::optional<platform::URL>& url) {
  auto decoder = TencentUrlDecoder::decoderWithUrl(url);
  if (!decoder) return nullptr;
  // The pasteboard name is only logged. The type alone chooses which data is read.
  platform::Log("kPastboardName: " + decoder->item(kTencentPastboardNameKey).value_or(""));
  auto type = decoder->item(kTencentPastboardTypeKey);
  auto general = platform::Pasteboard::generalPasteboard();
  if (!type || type->empty() || !general) return nullptr;
  auto bytes = general->dataForPasteboardType(*type);
  if (!bytes) return nullptr;
  // The items are removed before decoding, so a corrupt archive is still consumed and is not left
  // behind to be read again.
  RemoveType(*general, *type);
  auto record = TencentMessagePack::recordWithData(*bytes);
  if (!record.ok()) {
    platform::Log("exception 序列化对象的时候出错");
    return nullptr;
  }
  return *record;
}

std::shared_ptr<TencentApiReq> TencentMessageParse::getReqFromUrl(const std::optional<platform::URL>& url) {
  // Gives null when the record is a response or when nothing could be read. getRespFromUrl below
  // is the mirror case.
  return std::dynamic_pointer_cast<TencentApiReq>(parseTencentMessage(url));
}

std::shared_ptr<TencentApiResp> TencentMessageParse::getRespFromUrl(const std::optional<platform::URL>& url) {
  return std::dynamic_pointer_cast<TencentApiResp>(parseTencentMessage(url));
}

}  // namespace orvik::qq
