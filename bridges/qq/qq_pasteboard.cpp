/*
 * Implements the QQ slots on named pasteboards: the base class looks up the slot's pasteboard on
 * each call and reads or writes the item typed with the slot's name. The object slot archives one
 * value into that item; the array slot reads the whole QQDataArray, changes it and writes it all
 * back. QQPasteboardMgr, taken from the app context, hands out one slot object per name under a
 * mutex.
 */
#include "bridges/qq/qq_pasteboard.h"

#include "bridges/qq/qq_api_archive_support.h"
#include "platform/device/app_context.h"
#include "platform/foundation/keyed_archive.h"

namespace orvik::qq {

namespace {

// Every slot failure carries the same Cocoa file-write code; only the message tells them apart.
platform::Error SlotError(const std::string& message) {
  return platform::Error::WithMessage(platform::kCocoaErrorDomain, platform::kFileWriteUnknownError,
                                      message);
}

// Absent bytes and bytes that do not unarchive both give null, so callers cannot tell an empty
// slot from an unreadable one.
platform::Value Unarchive(const std::optional<platform::Data>& bytes) {
  if (!bytes) return {};
  archive::RegisterClasses();
  auto value = platform::UnarchiveObjectWithData(*bytes);
  return value.ok() ? *value : platform::Value();
}

// Takes `type` out of every item of `pb`, keeping whatever else is there.
void RemoveType(const std::shared_ptr<platform::Pasteboard>& pb, const std::string& type) {
  if (!pb) return;
  auto items = pb->items();
  bool changed = false;
  std::vector<platform::PasteboardItem> kept;
  for (auto& item : items) {
    // Items left empty by the erase are dropped, and the pasteboard is rewritten only if some item
    // held the type; the result of the rewrite is ignored.
    changed |= item.erase(type);
    if (!item.empty()) kept.push_back(std::move(item));
  }
  if (changed) (void)pb->setItems(std::move(kept));
}

}  // namespace

std::shared_ptr<platform::Pasteboard> QQPasteboard::pasteboard(bool create) const {
  auto pb = platform::Pasteboard::pasteboardWithName_create(name_, create);
  // Only a lookup that may create marks the pasteboard persistent; reads pass false so they never
  // create an empty pasteboard.
  if (pb && create && !pb->isPersistent()) (void)pb->setPersistent(true);
  return pb;
}

std::optional<platform::Data> QQPasteboard::bytes() const {
  auto pb = pasteboard(false);
  return pb ? pb->dataForPasteboardType(name_) : std::nullopt;
}

platform::Status QQPasteboard::writeBytes(const platform::Data& bytes) const {
  auto pb = pasteboard(true);
  if (!pb) return SlotError("no pasteboard for the slot " + name_);
  return pb->setData_forPasteboardType(bytes, name_);
}

// Clears both places, because setObjectByGeneralPastboard writes the slot's type into the general
// pasteboard.
void QQPasteboard::clear() {
  RemoveType(pasteboard(false), name_);
  RemoveType(platform::Pasteboard::generalPasteboard(), name_);
}

platform::Status QQObjectPasteboard::setObject(const platform::Value& object) {
  if (object.isNull()) {
    clear();
    return platform::Status::OK();
  }
  auto archived = platform::ArchivedDataWithRootObject(object);
  // A value that does not archive still clears the slot, so the old object is not left behind, and
  // the error is returned.
  if (!archived.ok()) {
    clear();
    return archived.error();
  }
  return writeBytes(*archived);
}

platform::Status QQObjectPasteboard::setObjectByGeneralPastboard(const platform::Value& object) {
  if (object.isNull()) {
    clear();
    return platform::Status::OK();
  }
  auto archived = platform::ArchivedDataWithRootObject(object);
  // Unlike setObject, a failed archive here leaves the general pasteboard as it was.
  if (!archived.ok()) return archived.error();
  auto general = platform::Pasteboard::generalPasteboard();
  if (!general) return SlotError("no general pasteboard");
  return general->setData_forPasteboardType(*archived, name());
}

platform::Value QQObjectPasteboard::object() const { return Unarchive(bytes()); }

platform::Value QQObjectPasteboard::objectFromGeneralPastboard() const {
  auto general = platform::Pasteboard::generalPasteboard();
  return general ? Unarchive(general->dataForPasteboardType(name())) : platform::Value();
}

std::shared_ptr<QQDataArray> QQArrayPasteboard::dataArray() const {
  return Unarchive(bytes()).asObjectOf<QQDataArray>();
}

platform::Status QQArrayPasteboard::writeDataArray(const QQDataArray& array) const {
  // Copies the array into a shared object because the archive root is a Value holding a pointer.
  auto copy = std::make_shared<QQDataArray>(array);
  auto archived = platform::ArchivedDataWithRootObject(platform::Value(copy));
  if (!archived.ok()) return archived.error();
  return writeBytes(*archived);
}

platform::Status QQArrayPasteboard::addObject(const platform::Value& object) {
  if (object.isNull()) return platform::Status::OK();
  // Each change rereads the stored list and writes the whole list back, so it starts from whatever
  // was stored at the time of the read.
  auto array = dataArray();
  if (!array) array = std::make_shared<QQDataArray>();
  array->addObject(object);
  return writeDataArray(*array);
}

bool QQArrayPasteboard::removeObjectAtIndex(size_t index) {
  auto array = dataArray();
  // A failed write also reports false, the same as an index outside the list.
  if (!array || !array->removeObjectAtIndex(index)) return false;
  return writeDataArray(*array).ok();
}

bool QQArrayPasteboard::replaceObjectAtIndex_withObject(size_t index, const platform::Value& object) {
  if (object.isNull()) return false;
  auto array = dataArray();
  if (!array || !array->replaceObjectAtIndex_withObject(index, object)) return false;
  return writeDataArray(*array).ok();
}

platform::Array QQArrayPasteboard::objectArray() const {
  auto array = dataArray();
  return array ? array->objectArray() : platform::Array();
}

std::shared_ptr<QQPasteboardMgr> QQPasteboardMgr::instance() {
  return platform::AppContext::Current()->get<QQPasteboardMgr>();
}

namespace {

template <typename Slot>
std::shared_ptr<Slot> FindOrMake(std::vector<std::shared_ptr<QQPasteboard>>& made,
                                 const std::string& name) {
  if (name.empty()) return nullptr;
  for (const auto& slot : made) {
    // A slot of the other kind with this name casts to null, and no new slot is made.
    if (slot->name() == name) return std::dynamic_pointer_cast<Slot>(slot);
  }
  auto slot = std::make_shared<Slot>(name);
  made.push_back(slot);
  return slot;
}

}  // namespace

std::shared_ptr<QQObjectPasteboard> QQPasteboardMgr::getObjectPasteboardByName(const std::string& name) {
  std::lock_guard lock(mu_);
  return FindOrMake<QQObjectPasteboard>(pasteboards_, name);
}

std::shared_ptr<QQArrayPasteboard> QQPasteboardMgr::getArrayPasteboardByName(const std::string& name) {
  std::lock_guard lock(mu_);
  return FindOrMake<QQArrayPasteboard>(pasteboards_, name);
}

}  // namespace orvik::qq
