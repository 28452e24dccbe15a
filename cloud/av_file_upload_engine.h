// Files are saved by the upload engine, yet the engine is built on the cloud
// client (cloud/services/file_upload). The engine plugs its entry points in
// here when it is linked into the program; a program without it saves no
// file (the save fails with a clear error, it never pretends success).
//
// This holds functions of the program's code, fixed while it loads, not
// state of an app process: the engine itself lives in the app's context.
#ifndef ORVIK_CLOUD_AV_FILE_UPLOAD_ENGINE_H_
#define ORVIK_CLOUD_AV_FILE_UPLOAD_ENGINE_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/foundation/error.h"

namespace orvik {

class AVFile;

class AVFileUploadEngine {
 public:
  using Upload = void (*)(std::shared_ptr<AVFile> file, std::function<void(int)> progress,
                          std::function<void(bool, const std::optional<platform::Error>&)> result);
  using SetStorageType = void (*)(uint32_t type);

  static void set(Upload upload, SetStorageType setStorageType) {
    uploadSlot().store(upload);
    storageTypeSlot().store(setStorageType);
  }
  static Upload upload() { return uploadSlot().load(); }
  static SetStorageType setStorageType() { return storageTypeSlot().load(); }

 private:
  static std::atomic<Upload>& uploadSlot() {
    static std::atomic<Upload> slot{nullptr};
    return slot;
  }
  static std::atomic<SetStorageType>& storageTypeSlot() {
    static std::atomic<SetStorageType> slot{nullptr};
    return slot;
  }
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_FILE_UPLOAD_ENGINE_H_
