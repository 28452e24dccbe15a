#include "bridges/wechat/app_communicate.h"

#include "bridges/wechat/wechat_api_util.h"
#include "platform/device/pasteboard.h"

namespace orvik::wechat {
namespace {

std::shared_ptr<platform::Pasteboard> PersistentNamedPasteboard(const std::string& name) {
  auto pasteboard = platform::Pasteboard::pasteboardWithName_create(name, true);
  if (!pasteboard) return nullptr;
  if (!pasteboard->isPersistent() && !pasteboard->setPersistent(true).ok()) return nullptr;
  return pasteboard;
}

// The stored value, or absent when there is no content or it does not parse.
std::optional<platform::Value> ReadContent(const std::shared_ptr<platform::Pasteboard>& pasteboard) {
  if (!pasteboard) return std::nullopt;
  std::optional<platform::Data> content = pasteboard->dataForPasteboardType(kPasteboardContentType);
  if (!content) return std::nullopt;
  return WeChatApiUtil::propertyListFromData(*content);
}

// Takes the stored dictionary and leaves empty bytes in its place. Content
// that is missing or unreadable is left alone so that nothing of another
// app's is destroyed on a misread.
std::optional<platform::Dictionary> ConsumeDictionary(
    const std::shared_ptr<platform::Pasteboard>& pasteboard) {
  std::optional<platform::Value> value = ReadContent(pasteboard);
  if (!value) return std::nullopt;
  if (!pasteboard->setData_forPasteboardType({}, kPasteboardContentType).ok()) {
    // A record that cannot be consumed must not be delivered, or it would
    // be delivered again on the next open.
    return std::nullopt;
  }
  if (!value->isDictionary()) return std::nullopt;
  return std::move(value->asDictionary());
}

bool WriteDictionary(const std::shared_ptr<platform::Pasteboard>& pasteboard,
                     const platform::Dictionary& dictionary) {
  if (!pasteboard) return false;
  std::optional<platform::Data> data = WeChatApiUtil::dataFromPropertyList(dictionary);
  if (!data) return false;
  return pasteboard->setData_forPasteboardType(*data, kPasteboardContentType).ok();
}


// Takes this app's entry out of the stored dictionary. The entries of other
// apps stay where they are: on the shared "wechat_data" they may be records
// that other apps left for WeChat. Once nothing is left the content becomes
// empty bytes, the form WeChat knows as "consumed".
std::optional<platform::Dictionary> TakeEntry(
    const std::shared_ptr<platform::Pasteboard>& pasteboard, const Text& appID) {
  if (!appID) return std::nullopt;
  std::optional<platform::Value> value = ReadContent(pasteboard);
  if (!value) return std::nullopt;
  if (!value->isDictionary()) {
    pasteboard->setData_forPasteboardType({}, kPasteboardContentType);
    return std::nullopt;
  }
  platform::Dictionary& all = value->asDictionary();
  platform::Value* found = all.find(*appID);
  if (!found) return std::nullopt;
  platform::Value entry = std::move(*found);
  all.erase(*appID);
  bool consumed = all.empty()
                      ? pasteboard->setData_forPasteboardType({}, kPasteboardContentType).ok()
                      : WriteDictionary(pasteboard, all);
  // A record that cannot be consumed must not be delivered, or it would be
  // delivered again on the next open.
  if (!consumed || !entry.isDictionary()) return std::nullopt;
  return std::move(entry.asDictionary());
}

}  // namespace

std::string AppCommunicate::getDataPasteboardName() { return "wechat_data"; }
std::string AppCommunicate::getFilePasteboardName() { return "wechat_file"; }

std::shared_ptr<platform::Pasteboard> AppCommunicate::getDataPasteboard() {
  return PersistentNamedPasteboard(getDataPasteboardName());
}

std::shared_ptr<platform::Pasteboard> AppCommunicate::getFilePasteboard() {
  return PersistentNamedPasteboard(getFilePasteboardName());
}

std::shared_ptr<platform::Pasteboard> AppCommunicate::getDataPasteboardForiOS7Plus() {
  return platform::Pasteboard::generalPasteboard();
}

std::optional<platform::Dictionary> AppCommunicate::propertyListForAllApp() {
  return ConsumeDictionary(getDataPasteboard());
}

std::optional<platform::Dictionary> AppCommunicate::propertyListForAllAppForiOS7Plus() {
  return ConsumeDictionary(getDataPasteboardForiOS7Plus());
}

std::optional<platform::Dictionary> AppCommunicate::propertyListForAppID(const Text& appID) {
  return TakeEntry(getDataPasteboard(), appID);
}

std::optional<platform::Dictionary> AppCommunicate::propertyListForAppIDForiOS7Plus(
    const Text& appID) {
  return TakeEntry(getDataPasteboardForiOS7Plus(), appID);
}

bool AppCommunicate::setPropertyList_forAppID(const platform::Dictionary& entry,
                                              const Text& appID) {
  if (!appID) return false;
  std::shared_ptr<platform::Pasteboard> pasteboard = getDataPasteboard();
  if (!pasteboard) return false;
  // Other apps' waiting records stay; only this app's entry is replaced. The
  // one write below replaces the old content, so a failed write loses
  // nothing that was there.
  std::optional<platform::Value> current = ReadContent(pasteboard);
  platform::Dictionary all;
  if (current && current->isDictionary()) all = std::move(current->asDictionary());
  all.set(*appID, entry);
  return WriteDictionary(pasteboard, all);
}

bool AppCommunicate::setPropertyListForiOS7Plus_forAppID(const platform::Dictionary& entry,
                                                         const Text& appID) {
  if (!appID) return false;
  return WriteDictionary(getDataPasteboardForiOS7Plus(), platform::Dictionary{{*appID, entry}});
}

bool AppCommunicate::setFileData_forAppID(const Bytes& data, const Text& /*appID*/) {
  std::shared_ptr<platform::Pasteboard> pasteboard = getFilePasteboard();
  if (!pasteboard) return false;
  return pasteboard->setData_forPasteboardType(data.value_or(platform::Data{}),
                                               kPasteboardContentType).ok();
}

Bytes AppCommunicate::fileDataForAppID(const Text& /*appID*/) {
  std::shared_ptr<platform::Pasteboard> pasteboard = getFilePasteboard();
  if (!pasteboard) return std::nullopt;
  std::optional<platform::Data> data = pasteboard->dataForPasteboardType(kPasteboardContentType);
  if (!data || data->empty()) return std::nullopt;
  if (!pasteboard->setData_forPasteboardType({}, kPasteboardContentType).ok()) return std::nullopt;
  return data;
}

bool AppCommunicate::setAppCommunicateData_forAppID(
    const std::shared_ptr<AppCommunicateData>& data, const Text& appID) {
  return WeChatApiUtil::isiOS7plus() ? setAppCommunicateDataForiOS7Plus_forAppID(data, appID)
                                     : setAppCommunicateDataBeforeiOS7_forAppID(data, appID);
}

std::shared_ptr<AppCommunicateData> AppCommunicate::appCommunicateDataForAppID(
    const Text& appID) {
  return WeChatApiUtil::isiOS7plus() ? appCommunicateDataForAppIDForiOS7Plus(appID)
                                     : appCommunicateDataForAppIDBeforeiOS7(appID);
}

bool AppCommunicate::setAppCommunicateDataForiOS7Plus_forAppID(
    const std::shared_ptr<AppCommunicateData>& data, const Text& appID) {
  if (!data || !appID || !data->propertList()) return false;
  return setPropertyListForiOS7Plus_forAppID(*data->propertList(), appID);
}

std::shared_ptr<AppCommunicateData> AppCommunicate::appCommunicateDataForAppIDForiOS7Plus(
    const Text& appID) {
  std::optional<platform::Dictionary> entry = propertyListForAppIDForiOS7Plus(appID);
  if (!entry) return nullptr;
  auto record = AppCommunicateData::initWithPropertList(*entry);
  if (const platform::Data* file = entry->get("fileData").dataIf()) record->setFileData(*file);
  return record;
}

bool AppCommunicate::setAppCommunicateDataBeforeiOS7_forAppID(
    const std::shared_ptr<AppCommunicateData>& data, const Text& appID) {
  if (!data || !appID || !data->propertList()) return false;
  // The file goes first: WeChat looks for it only once the record is there.
  const Bytes& file = data->fileData();
  if (!setFileData_forAppID(file && !file->empty() ? file : std::nullopt, appID)) return false;
  return setPropertyList_forAppID(*data->propertList(), appID);
}

std::shared_ptr<AppCommunicateData> AppCommunicate::appCommunicateDataForAppIDBeforeiOS7(
    const Text& appID) {
  std::optional<platform::Dictionary> entry = propertyListForAppID(appID);
  if (!entry) return nullptr;
  auto record = AppCommunicateData::initWithPropertList(*entry);
  record->setFileData(fileDataForAppID(appID));
  return record;
}

}  // namespace orvik::wechat
