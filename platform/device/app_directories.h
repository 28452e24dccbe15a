// An app's data directories on the device, DIR/apps/<bundle id>/: Library
// (with Caches and Preferences), Documents and tmp. Each is created the first
// time it is asked for, so an app that never writes leaves nothing behind.
#ifndef ORVIK_PLATFORM_DEVICE_APP_DIRECTORIES_H_
#define ORVIK_PLATFORM_DEVICE_APP_DIRECTORIES_H_

#include <filesystem>

namespace platform {

class AppDirectories {
 public:
  explicit AppDirectories(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path& root() const { return root_; }
  // Each returns the path after trying to create it; a directory that could
  // not be created shows up as a failure of the first file written there.
  std::filesystem::path library() const;
  std::filesystem::path caches() const;
  std::filesystem::path preferences() const;
  std::filesystem::path documents() const;
  std::filesystem::path tmp() const;

 private:
  std::filesystem::path ensure(const std::filesystem::path& relative) const;

  const std::filesystem::path root_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_DEVICE_APP_DIRECTORIES_H_
