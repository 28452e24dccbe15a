/*
 * Resolves the cloud client's storage locations under the app's Library directory and creates
 * directories as they are requested. Dictionary or array values are stored as keyed archives,
 * written atomically with owner-only permissions. Reading accepts either a keyed archive or a
 * property list and returns null for anything that is not a dictionary or an array.
 */
#include "cloud/av_persistence_utils.h"

#include "platform/device/application.h"
#include "platform/device/atomic_file.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/property_list.h"

namespace orvik {

namespace fs = std::filesystem;

std::optional<fs::path> AVPersistenceUtils::avPrivateDocumentsDirectory() {
  auto app = platform::Application::shared();
  if (!app) return std::nullopt;
  // Each call rebuilds the path and runs directory creation again, so callers never cache the
  // result themselves.
  fs::path dir = app->directories().library() / "Private Documents" / "AVPaas";
  if (!platform::CreateDirectories(dir).ok()) return std::nullopt;
  return dir;
}

std::optional<fs::path> AVPersistenceUtils::offlineRequestsDirectory() {
  auto dir = avPrivateDocumentsDirectory();
  if (!dir) return std::nullopt;
  fs::path path = *dir / "OfflineRequests";
  if (!platform::CreateDirectories(path).ok()) return std::nullopt;
  return path;
}

std::optional<fs::path> AVPersistenceUtils::appHostsListPath() {
  auto dir = avPrivateDocumentsDirectory();
  // Only the parent directory is created here; the file itself may not exist yet.
  return dir ? std::optional(*dir / "appHostsList") : std::nullopt;
}

std::optional<fs::path> AVPersistenceUtils::appSelectedHostPath() {
  auto dir = avPrivateDocumentsDirectory();
  return dir ? std::optional(*dir / "appSelectedHost") : std::nullopt;
}

bool AVPersistenceUtils::saveJSON_toPath(const platform::Value& json, const fs::path& path) {
  if (!json.isDictionary() && !json.isArray()) return false;
  auto data = platform::ArchivedDataWithRootObject(json);
  if (!data) return false;
  return platform::WriteFileAtomically(path, *data, 0600).ok();
}

platform::Value AVPersistenceUtils::getJSONFromPath(const fs::path& path) {
  auto bytes = platform::ReadFileContents(path);
  if (!bytes) return {};
  // The archive check comes first; bytes that are not an archive fall through to the property-list
  // reader.
  if (platform::IsKeyedArchive(*bytes)) {
    auto value = platform::UnarchiveObjectWithData(*bytes);
    if (value && (value->isDictionary() || value->isArray())) return *value;
    return {};
  }
  auto plist = platform::ReadPropertyList(*bytes);
  if (plist && (plist->isDictionary() || plist->isArray())) return *plist;
  return {};
}

}  // namespace orvik
