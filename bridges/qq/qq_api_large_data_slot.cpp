/*
 * Keeps the bulky part of a share in a pasteboard slot, as a keyed archive of a dictionary, and
 * reads it back. store archives the record before it picks a pasteboard, so a record that cannot
 * be archived leaves both pasteboards untouched. Both reads go through ReadFrom, and clear runs
 * RemoveType on the named and the general pasteboard.
 */
#include "bridges/qq/qq_api_large_data_slot.h"

#include "bridges/qq/qq_api_archive_support.h"
#include "platform/device/pasteboard.h"
#include "platform/foundation/keyed_archive.h"

namespace orvik::qq {

namespace {

platform::Error SlotError(const std::string& message) {
  return platform::Error::WithMessage(platform::kCocoaErrorDomain, platform::kFileWriteUnknownError,
                                      message);
}

// A missing pasteboard gives nothing, as does no item of the slot's type, bytes that do not
// unarchive, or an archive whose root is not a dictionary.
std::optional<platform::Dictionary> ReadFrom(const std::shared_ptr<platform::Pasteboard>& pb) {
  if (!pb) return std::nullopt;
  auto bytes = pb->dataForPasteboardType(kQQApiLargeDataSlotName);
  if (!bytes) return std::nullopt;
  archive::RegisterClasses();
  auto value = platform::UnarchiveObjectWithData(*bytes);
  if (!value.ok() || !value->isDictionary()) return std::nullopt;
  return value->asDictionary();
}

// Takes the slot's type out of every item, keeping whatever else is there.
void RemoveType(const std::shared_ptr<platform::Pasteboard>& pb) {
  if (!pb) return;
  auto items = pb->items();
  bool changed = false;
  std::vector<platform::PasteboardItem> kept;
  for (auto& item : items) {
    // Items left with nothing after the erase are dropped, and the pasteboard is rewritten only
    // when some item held the type.
    changed |= item.erase(kQQApiLargeDataSlotName);
    if (!item.empty()) kept.push_back(std::move(item));
  }
  if (changed) (void)pb->setItems(std::move(kept));
}

}  // namespace

platform::Status QQApiLargeDataSlot::store(const platform::Dictionary& record, bool generalPasteboard) {
  auto bytes = platform::ArchivedDataWithRootObject(platform::Value(record));
  if (!bytes.ok()) return bytes.error();
  // store passes true as the second argument here, while read and clear pass false.
  std::shared_ptr<platform::Pasteboard> pb =
      generalPasteboard ? platform::Pasteboard::generalPasteboard()
                        : platform::Pasteboard::pasteboardWithName_create(kQQApiLargeDataSlotName, true);
  if (!pb) return SlotError("no pasteboard for the QQ large-data record");
  if (!generalPasteboard) {
    // Only the named pasteboard is made persistent, and a failure there stops the write.
    if (auto s = pb->setPersistent(true); !s.ok()) return s;
  }
  return pb->setData_forPasteboardType(*bytes, kQQApiLargeDataSlotName);
}

std::optional<platform::Dictionary> QQApiLargeDataSlot::read() {
  return ReadFrom(platform::Pasteboard::pasteboardWithName_create(kQQApiLargeDataSlotName, false));
}

std::optional<platform::Dictionary> QQApiLargeDataSlot::readFromGeneralPasteboard() {
  return ReadFrom(platform::Pasteboard::generalPasteboard());
}

void QQApiLargeDataSlot::clear() {
  RemoveType(platform::Pasteboard::pasteboardWithName_create(kQQApiLargeDataSlotName, false));
  RemoveType(platform::Pasteboard::generalPasteboard());
}

}  // namespace orvik::qq
