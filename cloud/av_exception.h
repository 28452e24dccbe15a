// The one way the cloud client fails by raising: programming errors of its
// callers (reserved key names, relation members without ids, a user class
// registered under a foreign class name). Everything else fails by value.
#ifndef ORVIK_CLOUD_AV_EXCEPTION_H_
#define ORVIK_CLOUD_AV_EXCEPTION_H_

#include <stdexcept>
#include <string>

namespace orvik {

inline constexpr const char* NSInvalidArgumentException = "NSInvalidArgumentException";

class AVException : public std::runtime_error {
 public:
  AVException(std::string name, std::string reason)
      : std::runtime_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {}
  // "AVOS Cloud Error Domain" or "NSInvalidArgumentException".
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string name_;
  std::string reason_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_EXCEPTION_H_
