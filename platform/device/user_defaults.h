// An app's user defaults: a property-list dictionary kept in
// Library/Preferences/<bundle id>.plist. Changes are written through at once
// (atomically), so a run that stops early keeps what was set.
#ifndef ORVIK_PLATFORM_DEVICE_USER_DEFAULTS_H_
#define ORVIK_PLATFORM_DEVICE_USER_DEFAULTS_H_

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform {

class UserDefaults {
 public:
  // Reads the file if it exists. A file that is not a property-list
  // dictionary reads as empty and is moved aside (to <file>.corrupt) before
  // the first write, so nothing is lost.
  explicit UserDefaults(std::filesystem::path file);

  // The foreground app's defaults (Application::shared()); null without one.
  static std::shared_ptr<UserDefaults> standardUserDefaults();

  const std::filesystem::path& filePath() const { return file_; }

  // Null when absent.
  Value objectForKey(const std::string& key) const;
  std::optional<std::string> stringForKey(const std::string& key) const;
  // Numbers read as numbers; 0 / false when absent or not a number.
  int64_t integerForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  std::optional<Data> dataForKey(const std::string& key) const;
  std::optional<Array> arrayForKey(const std::string& key) const;
  std::optional<Dictionary> dictionaryForKey(const std::string& key) const;
  Dictionary dictionaryRepresentation() const;

  // A null value removes the key. Values a property list cannot hold are
  // refused (the defaults are unchanged). A failed write leaves the value
  // set in memory and is reported; synchronize() tries again.
  Status setObject_forKey(const Value& value, const std::string& key);
  Status setInteger_forKey(int64_t value, const std::string& key);
  Status setDouble_forKey(double value, const std::string& key);
  Status setBool_forKey(bool value, const std::string& key);
  Status removeObjectForKey(const std::string& key);
  // Writes unsaved changes; without any, reads the file again so that
  // changes made by another process are seen.
  Status synchronize();

 private:
  Status writeLocked();
  void readLocked();

  const std::filesystem::path file_;
  mutable std::mutex mu_;
  // Guarded by mu_.
  Dictionary values_;
  bool dirty_ = false;
  bool corruptFileAside_ = false;  // the file on disk must be kept before writing
};

// True for values a property list can hold (no nulls or objects inside).
bool IsPropertyListValue(const Value& value);

}  // namespace platform

#endif  // ORVIK_PLATFORM_DEVICE_USER_DEFAULTS_H_
