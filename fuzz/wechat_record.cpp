// The record WeChat leaves on a pasteboard for this app: a property list of
// app ids to flat dictionaries, read back into the request or response it
// carries.
#include "bridges/wechat/app_communicate_data.h"
#include "bridges/wechat/wechat_api_util.h"
#include "fuzz/fuzz_support.h"

namespace {

void ReadRecord(const platform::Dictionary& entry) {
  auto record = orvik::wechat::AppCommunicateData::initWithPropertList(entry);
  if (!record) return;
  record->DataToReq();
  record->DataToResp();
  record->mediaMessage();
  record->textMessage();
  record->authRequest();
  record->mediaInternalMessage();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto plist = orvik::wechat::WeChatApiUtil::propertyListFromData(orvik::fuzz::Bytes(data, size));
  if (!plist || !plist->isDictionary()) return 0;
  // The whole content is keyed by app id; a record read on its own is tried
  // too so that mutations reach the record's fields directly.
  ReadRecord(plist->asDictionary());
  for (const auto& [appID, entry] : plist->asDictionary())
    if (const auto* record = entry.dictionaryIf()) ReadRecord(*record);
  return 0;
}
