/*
 * Helpers that write optional text, bytes and addresses into a keyed archive only when they are
 * present, and read them back as absent when they are missing or hold another type. A one-time
 * registration of the bridge's archivable classes lets unarchiving resolve the class names that
 * archives carry.
 */
#include "bridges/qq/qq_api_archive_support.h"

#include <mutex>

#include "bridges/qq/qq_api_ad_item.h"
#include "bridges/qq/qq_api_message.h"
#include "bridges/qq/qq_api_object_coder_impl.h"
#include "bridges/qq/qq_data_array.h"
#include "bridges/qq/qq_plugin_metadata.h"
#include "bridges/qq/api_response.h"
#include "bridges/qq/tencent_api_req.h"
#include "bridges/qq/tencent_api_resp.h"
#include "bridges/qq/tencent_message_objects.h"

namespace orvik::qq::archive {

void PutText(platform::KeyedEncoder& coder, const std::string& key,
             const std::optional<std::string>& value) {
  // An absent value writes no key at all.
  if (value) coder.encodeObject(key, platform::Value(*value));
}

void PutData(platform::KeyedEncoder& coder, const std::string& key,
             const std::optional<platform::Data>& value) {
  if (value) coder.encodeObject(key, platform::Value(*value));
}

void PutURL(platform::KeyedEncoder& coder, const std::string& key,
            const std::optional<platform::URL>& value) {
  // The URL is stored as its absolute string, not as a URL object, and Address parses that text
  // back.
  if (value) coder.encodeObject(key, platform::Value(value->absoluteString()));
}

std::optional<std::string> Text(const platform::KeyedDecoder& coder, const std::string& key) {
  // A non-text value gives an empty optional here, so a mistyped entry from another app reads as
  // missing.
  return coder.decodeObject(key).toString();
}

std::optional<platform::Data> Bytes(const platform::KeyedDecoder& coder, const std::string& key) {
  platform::Value v = coder.decodeObject(key);
  // Only a value holding raw bytes is returned; text or anything else gives absent.
  if (const platform::Data* d = v.dataIf()) return *d;
  return std::nullopt;
}

std::optional<platform::URL> Address(const platform::KeyedDecoder& coder, const std::string& key) {
  auto text = Text(coder, key);
  // A missing key and text that URL::Parse rejects both give absent.
  return text ? platform::URL::Parse(*text) : std::nullopt;
}

void RegisterClasses() {
  // call_once makes repeated and concurrent calls register the classes a single time.
  static std::once_flag once;
  std::call_once(once, [] {
    // Each class is registered under its kClassName, the name its archived records carry.
    platform::RegisterArchivable<QQApiMessage>(QQApiMessage::kClassName);
    platform::RegisterArchivable<QQApiObjectCoderImpl>(QQApiObjectCoderImpl::kClassName);
    platform::RegisterArchivable<QQApiAdItem>(QQApiAdItem::kClassName);
    platform::RegisterArchivable<QQDataArray>(QQDataArray::kClassName);
    platform::RegisterArchivable<QQPluginMetadata>(QQPluginMetadata::kClassName);
    platform::RegisterArchivable<APIResponse>(APIResponse::kClassName);
    platform::RegisterArchivable<TencentApiReq>(TencentApiReq::kClassName);
    platform::RegisterArchivable<TencentApiResp>(TencentApiResp::kClassName);
    platform::RegisterArchivable<TencentBaseMessageObj>(TencentBaseMessageObj::kClassName);
    platform::RegisterArchivable<TencentTextMessageObjV1>(TencentTextMessageObjV1::kClassName);
    platform::RegisterArchivable<TencentImageMessageObjV1>(TencentImageMessageObjV1::kClassName);
    platform::RegisterArchivable<TencentAudioMessageObjV1>(TencentAudioMessageObjV1::kClassName);
    platform::RegisterArchivable<TencentVideoMessageV1>(TencentVideoMessageV1::kClassName);
    platform::RegisterArchivable<TencentImageAndVideoMessageObjV1>(
        TencentImageAndVideoMessageObjV1::kClassName);
  });
}

}  // namespace orvik::qq::archive
