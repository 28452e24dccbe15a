// The objects the Weibo app hands over through pasteboards: keyed archives
// of dictionaries whose "__class" names the transfer class to rebuild.
#include "bridges/weibo/wb_data_transfer_object.h"
#include "bridges/weibo/weibo_sdk_3rd_app.h"
#include "fuzz/fuzz_support.h"
#include "platform/foundation/keyed_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto value = platform::UnarchiveObjectWithData(orvik::fuzz::Bytes(data, size));
  if (!value || !value->isDictionary()) return 0;
  const platform::Dictionary& dictionary = value->asDictionary();
  orvik::weibo::WeiboSDK3rdApp::appWithDictionary(dictionary);
  auto object = orvik::weibo::WBDataTransferObject::mappedObjectWithDictionary(dictionary);
  if (!object) return 0;
  object->validateAfterReceive();
  platform::Dictionary stored;
  object->storeToDictionary(stored);
  return 0;
}
