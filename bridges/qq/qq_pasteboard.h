// The pasteboard slots shared with QQ. A slot is a persistent named
// pasteboard holding at most one item whose type is again the slot's name
// and whose bytes are a keyed archive: one object (QQObjectPasteboard) or a
// QQDataArray (QQArrayPasteboard). The pasteboard itself is looked up again
// on every use, so the slot sees what QQ wrote in the meantime.
#ifndef ORVIK_BRIDGES_QQ_QQ_PASTEBOARD_H_
#define ORVIK_BRIDGES_QQ_QQ_PASTEBOARD_H_

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bridges/qq/qq_data_array.h"
#include "platform/device/pasteboard.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace orvik::qq {

class QQPasteboard {
 public:
  explicit QQPasteboard(std::string name) : name_(std::move(name)) {}
  virtual ~QQPasteboard() = default;
  static std::shared_ptr<QQPasteboard> initWithName(std::string name) {
    return std::make_shared<QQPasteboard>(std::move(name));
  }

  const std::string& name() const { return name_; }
  // Removes the slot's item from its own and from the general pasteboard.
  void clear();

 protected:
  // The slot's pasteboard, made persistent when created.
  std::shared_ptr<platform::Pasteboard> pasteboard(bool create) const;
  std::optional<platform::Data> bytes() const;
  platform::Status writeBytes(const platform::Data& bytes) const;

 private:
  const std::string name_;
};

class QQObjectPasteboard : public QQPasteboard {
 public:
  using QQPasteboard::QQPasteboard;
  // Nothing to write (or an object that does not archive) clears the slot;
  // an archive that could not be written is an error.
  platform::Status setObject(const platform::Value& object);
  platform::Status setObjectByGeneralPastboard(const platform::Value& object);
  // Null when the slot is empty or its bytes do not unarchive.
  platform::Value object() const;
  platform::Value objectFromGeneralPastboard() const;
};

class QQArrayPasteboard : public QQPasteboard {
 public:
  using QQPasteboard::QQPasteboard;
  // Null adds nothing; an empty or unreadable slot starts a new list.
  platform::Status addObject(const platform::Value& object);
  bool removeObjectAtIndex(size_t index);
  // No change without an object, on an empty list or outside it.
  bool replaceObjectAtIndex_withObject(size_t index, const platform::Value& object);
  platform::Array objectArray() const;
  // The list as stored; null when the slot is empty or unreadable.
  std::shared_ptr<QQDataArray> dataArray() const;
  platform::Status writeDataArray(const QQDataArray& array) const;
};

// The slots made so far in this app, by name.
class QQPasteboardMgr {
 public:
  static std::shared_ptr<QQPasteboardMgr> instance();

  // Null for an empty name, or when the name is taken by a slot of the
  // other kind.
  std::shared_ptr<QQObjectPasteboard> getObjectPasteboardByName(const std::string& name);
  std::shared_ptr<QQArrayPasteboard> getArrayPasteboardByName(const std::string& name);

 private:
  std::mutex mu_;
  std::vector<std::shared_ptr<QQPasteboard>> pasteboards_;  // guarded by mu_
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_PASTEBOARD_H_
