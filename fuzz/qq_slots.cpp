// The pasteboard slots this app shares with QQ, as QQ (or anyone) may have
// left them: the same bytes in each of them, read back the way the bridge
// reads each one, and the registration slot updated as at every launch
// (read, the app's record replaced or added, written back).
#include "bridges/qq/qq_api_datastore.h"
#include "bridges/qq/qq_api_large_data_slot.h"
#include "bridges/qq/qq_api_message.h"
#include "bridges/qq/qq_plugin_metadata.h"
#include "fuzz/qq_support.h"
#include "platform/device/pasteboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto& qq = orvik::fuzz::QQPhone::shared();
  const platform::Data bytes = orvik::fuzz::Bytes(data, size);
  for (const char* slot : {orvik::qq::kQQRegisterAppPluginSlot, orvik::qq::kQQAdItemsSlot,
                           orvik::qq::kQQApiMessageSlot, orvik::qq::kQQApiLargeDataSlotName}) {
    if (auto pasteboard = platform::Pasteboard::pasteboardWithName_create(slot, true)) {
      (void)pasteboard->setData_forPasteboardType(bytes, slot);
    }
  }
  if (auto general = platform::Pasteboard::generalPasteboard()) {
    (void)general->setData_forPasteboardType(bytes, orvik::qq::kQQApiLargeDataSlotName);
  }

  auto store = orvik::qq::QQApiDatastore::instance();
  for (const auto& app : store->registeredApps()) (void)app->description();
  store->getAdItemArray();
  store->getApiMessage();
  store->getApiLargeData();
  store->getApiLargeDataByGeneralPastboard();
  orvik::qq::QQPluginMetadata metadata;
  metadata.bundleIdentifier = orvik::fuzz::kQQBundleId;
  metadata.scheme = "QQ05FB8B52";
  (void)store->registerWithMetadata(metadata);
  store->registeredApps();
  qq.phone.settle();
  return 0;
}
