#include "platform/device/user_defaults.h"

#include "platform/device/application.h"
#include "platform/device/atomic_file.h"
#include "platform/foundation/property_list.h"
#include "platform/runtime/trace.h"

namespace platform {

// Recurses through array items and dictionary values, so one null, object or archive reference at
// any depth refuses the whole value; dictionary keys are not inspected, and every other type is
// accepted.
bool IsPropertyListValue(const Value& value) {
  switch (value.type()) {
    case Value::Type::kNull:
    case Value::Type::kObject:
    case Value::Type::kArchiveRef:
      return false;
    case Value::Type::kArray:
      for (const auto& v : value.asArray())
        if (!IsPropertyListValue(v)) return false;
      return true;
    case Value::Type::kDictionary:
      for (const auto& [k, v] : value.asDictionary())
        if (!IsPropertyListValue(v)) return false;
      return true;
    default:
      return true;
  }
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {
  // readLocked expects mu_ to be held, so the constructor takes it like every other caller.
  std::lock_guard lock(mu_);
  readLocked();
}

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
  auto app = Application::shared();
  return app ? app->standardUserDefaults() : nullptr;
}

void UserDefaults::readLocked() {
  auto bytes = ReadFileContents(file_);
  if (!bytes) return;  // no file yet: no defaults
  auto plist = ReadPropertyList(*bytes);
  // A file that parses but whose top level is an array or a scalar counts as unreadable, just like
  // bytes that do not parse.
  if (plist && plist->isDictionary()) {
    values_ = plist->asDictionary();
    return;
  }
  Log("user defaults: " + file_.string() +
      " is not a property-list dictionary; it is kept aside at the next write");
  corruptFileAside_ = true;
  values_.clear();
}

Status UserDefaults::writeLocked() {
  // Serialising first means a dictionary that cannot be written returns before anything on disk is
  // touched.
  auto bytes = WritePropertyList(Value(values_), PropertyListFormat::kBinary);
  if (!bytes) return bytes.error();
  if (auto made = CreateDirectories(file_.parent_path()); !made.ok()) return made;
  if (corruptFileAside_) {
    std::error_code ec;
    auto aside = file_;
    aside += ".corrupt";
    std::filesystem::rename(file_, aside, ec);
    // A failed rename is ignored when the file no longer exists, since nothing is then left to
    // keep aside.
    if (ec && std::filesystem::exists(file_))
      return Error::WithMessage(kCocoaErrorDomain, kFileWriteUnknownError,
                                "cannot keep the unreadable " + file_.string() + " aside: " +
                                    ec.message());
    corruptFileAside_ = false;
  }
  // Mode 0600 limits the file to its owner; when this write fails, dirty_ stays set, so a later
  // call writes again.
  if (auto written = WriteFileAtomically(file_, *bytes, 0600); !written.ok()) return written;
  dirty_ = false;
  return Status::OK();
}

Value UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard lock(mu_);
  return values_.get(key);
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  return objectForKey(key).toString();
}

int64_t UserDefaults::integerForKey(const std::string& key) const {
  return objectForKey(key).toInteger().value_or(0);
}

double UserDefaults::doubleForKey(const std::string& key) const {
  return objectForKey(key).toReal().value_or(0.0);
}

bool UserDefaults::boolForKey(const std::string& key) const {
  return objectForKey(key).toBool(false);
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (const auto* d = v.dataIf()) return *d;
  return std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (const auto* a = v.arrayIf()) return *a;
  return std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (const auto* d = v.dictionaryIf()) return *d;
  return std::nullopt;
}

Dictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mu_);
  return values_;
}

Status UserDefaults::setObject_forKey(const Value& value, const std::string& key) {
  // Null is handled as a removal before the type check, because IsPropertyListValue refuses null.
  if (value.isNull()) return removeObjectForKey(key);
  if (!IsPropertyListValue(value))
    return Error::WithMessage(kCocoaErrorDomain, kFileWriteUnknownError,
                              "user defaults cannot hold the " +
                                  std::string(Value::TypeName(value.type())) + " set for \"" +
                                  key + "\"");
  // The check runs before locking, so a refused value leaves values_ and dirty_ untouched.
  std::lock_guard lock(mu_);
  values_.set(key, value);
  dirty_ = true;
  return writeLocked();
}

Status UserDefaults::setInteger_forKey(int64_t value, const std::string& key) {
  return setObject_forKey(Value(value), key);
}

Status UserDefaults::setDouble_forKey(double value, const std::string& key) {
  return setObject_forKey(Value(value), key);
}

Status UserDefaults::setBool_forKey(bool value, const std::string& key) {
  return setObject_forKey(Value(value), key);
}

Status UserDefaults::removeObjectForKey(const std::string& key) {
  std::lock_guard lock(mu_);
  // Erasing an absent key needs no write unless earlier changes are still unsaved; in that case
  // this call retries that write.
  if (!values_.erase(key) && !dirty_) return Status::OK();
  dirty_ = true;
  return writeLocked();
}

Status UserDefaults::synchronize() {
  std::lock_guard lock(mu_);
  if (dirty_) return writeLocked();
  // Skipped while corruptFileAside_ is set, so the flag and the empty dictionary stay until a
  // write has moved the unreadable file aside.
  if (!corruptFileAside_) readLocked();
  return Status::OK();
}

}  // namespace platform
