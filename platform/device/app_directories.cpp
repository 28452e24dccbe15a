/*
 * Maps an app's data root to its standard subdirectories. Each getter joins a fixed relative path
 * to the root and tries to create that directory on every call.
 */
#include "platform/device/app_directories.h"

#include "platform/device/atomic_file.h"

namespace platform {

// The Status is dropped. When the directory already exists, CreateDirectories stops at its first
// existence check and makes nothing.
std::filesystem::path AppDirectories::ensure(const std::filesystem::path& relative) const {
  auto path = root_ / relative;
  (void)CreateDirectories(path);  // a failure surfaces at the first write inside
  return path;
}

std::filesystem::path AppDirectories::library() const { return ensure("Library"); }
std::filesystem::path AppDirectories::caches() const { return ensure("Library/Caches"); }
std::filesystem::path AppDirectories::preferences() const { return ensure("Library/Preferences"); }
std::filesystem::path AppDirectories::documents() const { return ensure("Documents"); }
std::filesystem::path AppDirectories::tmp() const { return ensure("tmp"); }

}  // namespace platform
