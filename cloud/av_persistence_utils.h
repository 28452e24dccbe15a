// Where the cloud client keeps its files (the app's Library plus
// "Private Documents/AVPaas") and how: keyed archives written atomically with
// mode 0600.
#ifndef ORVIK_CLOUD_AV_PERSISTENCE_UTILS_H_
#define ORVIK_CLOUD_AV_PERSISTENCE_UTILS_H_

#include <filesystem>
#include <optional>

#include "platform/foundation/error.h"

namespace orvik {

class AVPersistenceUtils {
 public:
  // Created with its parents on first use; absent without an app.
  static std::optional<std::filesystem::path> avPrivateDocumentsDirectory();
  static std::optional<std::filesystem::path> offlineRequestsDirectory();
  static std::optional<std::filesystem::path> appHostsListPath();
  static std::optional<std::filesystem::path> appSelectedHostPath();

  // Only a dictionary or an array is written; false otherwise or on failure.
  static bool saveJSON_toPath(const platform::Value& json, const std::filesystem::path& path);
  // A keyed archive, else a property-list dictionary, else a property-list
  // array; null when the file holds none of them.
  static platform::Value getJSONFromPath(const std::filesystem::path& path);
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_PERSISTENCE_UTILS_H_
