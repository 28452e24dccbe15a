/*
 * Holds the app's registration values behind a mutex, and reads and writes the pasteboard slots
 * shared with QQ: the registration records, the ad items, the API message and the large-data
 * record. Each slot operation looks up its slot through QQPasteboardMgr on every call. A missing
 * slot gives setters a file-write error and gives getters an empty result. context() snapshots the
 * registration for the URL code and turns empty values into absent ones.
 */
#include "bridges/qq/qq_api_datastore.h"

#include "bridges/qq/qq_api_ad_item.h"
#include "bridges/qq/qq_api_large_data_slot.h"
#include "bridges/qq/qq_api_message.h"
#include "bridges/qq/qq_pasteboard.h"
#include "bridges/qq/qq_web_view_kit.h"
#include "platform/device/app_context.h"
#include "platform/device/application.h"

namespace orvik::qq {

namespace {

// Maps the empty string, which the stored fields hold until they are set, to absent.
std::optional<std::string> Given(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// Setters report a missing slot as a Cocoa-domain file-write error that names the slot.
platform::Error NoSlot(const char* name) {
  return platform::Error::WithMessage(platform::kCocoaErrorDomain, platform::kFileWriteUnknownError,
                                      std::string("no pasteboard slot ") + name);
}

}  // namespace

std::shared_ptr<QQApiDatastore> QQApiDatastore::instance() {
  // The store is looked up in the current app context rather than kept as a static of its own.
  return platform::AppContext::Current()->get<QQApiDatastore>();
}

std::shared_ptr<QQApiDatastore> QQApiDatastore::CreateInContext(platform::AppContext& context) {
  auto store = std::make_shared<QQApiDatastore>();
  // The log comes from the app context, so the store writes into the same log object as the
  // context's other users.
  store->log_ = context.get<QQApiLog>();
  return store;
}

std::string QQApiDatastore::scheme() const {
  std::lock_guard lock(mu_);
  return scheme_;
}
void QQApiDatastore::setScheme(std::string scheme) {
  std::lock_guard lock(mu_);
  scheme_ = std::move(scheme);
}
std::string QQApiDatastore::appId() const {
  std::lock_guard lock(mu_);
  return appId_;
}
void QQApiDatastore::setAppId(std::string appId) {
  std::lock_guard lock(mu_);
  appId_ = std::move(appId);
}
std::string QQApiDatastore::openId() const {
  std::lock_guard lock(mu_);
  return openId_;
}
void QQApiDatastore::setOpenId(std::string openId) {
  std::lock_guard lock(mu_);
  openId_ = std::move(openId);
}
std::string QQApiDatastore::appName() const {
  std::lock_guard lock(mu_);
  return appName_;
}
void QQApiDatastore::setAppName(std::string appName) {
  std::lock_guard lock(mu_);
  appName_ = std::move(appName);
}

platform::Status QQApiDatastore::registerWithMetadata(const QQPluginMetadata& metadata) {
  auto slot = QQPasteboardMgr::instance()->getArrayPasteboardByName(kQQRegisterAppPluginSlot);
  if (!slot) return NoSlot(kQQRegisterAppPluginSlot);
  auto record = std::make_shared<QQPluginMetadata>(metadata);
  auto array = slot->dataArray();
  // An empty or unreadable slot starts a fresh array, so the first registration writes a one-entry
  // list.
  if (!array) array = std::make_shared<QQDataArray>();
  const platform::Array current = array->objectArray();
  for (size_t i = 0; i < current.size(); ++i) {
    auto existing = current[i].asObjectOf<QQPluginMetadata>();
    if (existing && existing->bundleIdentifier == metadata.bundleIdentifier) {
      // The first record with the same bundle identifier is replaced at its index and the array is
      // written at once. Entries that are not plugin records stay as they are, and so do later
      // duplicates. For example, [A, B] with a new B becomes [A, B'], not [A, B, B'].
      array->replaceObjectAtIndex_withObject(i, platform::Value(record));
      return slot->writeDataArray(*array);
    }
  }
  array->addObject(platform::Value(record));
  return slot->writeDataArray(*array);
}

std::vector<std::shared_ptr<QQPluginMetadata>> QQApiDatastore::registeredApps() const {
  std::vector<std::shared_ptr<QQPluginMetadata>> out;
  auto slot = QQPasteboardMgr::instance()->getArrayPasteboardByName(kQQRegisterAppPluginSlot);
  if (!slot) return out;
  // Entries of other types are left out of the result but stay in the slot.
  for (const auto& entry : slot->objectArray()) {
    if (auto record = entry.asObjectOf<QQPluginMetadata>()) out.push_back(record);
  }
  return out;
}

platform::Status QQApiDatastore::setAdItemArray(const platform::Array& items) {
  auto slot = QQPasteboardMgr::instance()->getArrayPasteboardByName(kQQAdItemsSlot);
  if (!slot) return NoSlot(kQQAdItemsSlot);
  // The whole slot is overwritten with the given items; an empty array writes an empty list.
  return slot->writeDataArray(*QQDataArray::arrayWithObjectArray(items));
}

platform::Array QQApiDatastore::getAdItemArray() const {
  auto slot = QQPasteboardMgr::instance()->getArrayPasteboardByName(kQQAdItemsSlot);
  return slot ? slot->objectArray() : platform::Array();
}

platform::Status QQApiDatastore::setApiMessage(const std::shared_ptr<QQApiMessage>& message) {
  auto slot = QQPasteboardMgr::instance()->getObjectPasteboardByName(kQQApiMessageSlot);
  if (!slot) return NoSlot(kQQApiMessageSlot);
  // A null message writes an empty value rather than clearing the slot.
  return slot->setObject(message ? platform::Value(message) : platform::Value());
}

std::shared_ptr<QQApiMessage> QQApiDatastore::getApiMessage() const {
  auto slot = QQPasteboardMgr::instance()->getObjectPasteboardByName(kQQApiMessageSlot);
  return slot ? slot->object().asObjectOf<QQApiMessage>() : nullptr;
}

void QQApiDatastore::clearApiMessage() {
  if (auto slot = QQPasteboardMgr::instance()->getObjectPasteboardByName(kQQApiMessageSlot)) slot->clear();
}

platform::Status QQApiDatastore::setApiLargeData(const std::optional<platform::Dictionary>& record) {
  auto slot = QQPasteboardMgr::instance()->getObjectPasteboardByName(kQQApiLargeDataSlotName);
  if (!slot) return NoSlot(kQQApiLargeDataSlotName);
  // An absent record clears the slot and counts as success.
  if (!record) {
    slot->clear();
    return platform::Status::OK();
  }
  // When QQ reads the general pasteboard, the record goes there instead of to the slot's own
  // pasteboard; the check runs on every call.
  if (isQQSupportApiGeneralPastboard()) return slot->setObjectByGeneralPastboard(platform::Value(*record));
  return slot->setObject(platform::Value(*record));
}

std::optional<platform::Dictionary> QQApiDatastore::getApiLargeData() const {
  return QQApiLargeDataSlot::read();
}

std::optional<platform::Dictionary> QQApiDatastore::getApiLargeDataByGeneralPastboard() const {
  return QQApiLargeDataSlot::readFromGeneralPasteboard();
}

void QQApiDatastore::clearApiLargeData() { QQApiLargeDataSlot::clear(); }

bool QQApiDatastore::isQQSupportApiGeneralPastboard() {
  auto app = platform::Application::shared();
  // A missing application object counts as no support.
  return app && app->canOpenURL("mqqopensdkapiV2://");
}

QQApiContext QQApiDatastore::context() const {
  QQApiContext c;
  {
    // The four fields are copied under one lock, so the snapshot is consistent; the pasteboard
    // probe after it runs unlocked.
    std::lock_guard lock(mu_);
    c.scheme = Given(scheme_);
    c.appName = Given(appName_);
    c.openId = Given(openId_);
  }
  c.generalPasteboardSupported = isQQSupportApiGeneralPastboard();
  c.log = log_;
  // The lambda captures nothing, so the context does not keep the store alive.
  c.webShareReturn = [](const std::string& url) { return QQWebViewKit::messageWithSafariUrl(url); };
  return c;
}

}  // namespace orvik::qq
