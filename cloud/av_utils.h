// REST paths of object classes and the hand-over of results to the main
// thread.
#ifndef ORVIK_CLOUD_AV_UTILS_H_
#define ORVIK_CLOUD_AV_UTILS_H_

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/error.h"

namespace orvik {

class AVUtils {
 public:
  // "users", "roles", "installations" or "classes/<name>", then "/<id>" when
  // an id is given.
  static std::string objectPath_objectId(const std::string& className,
                                         const std::optional<std::string>& objectId);
  // "qiniu" without an id, "files/<id>" with one.
  static std::string mediaFileObjectPath(const std::optional<std::string>& objectId);

  // 23 characters of base 62 made from a random UUID: compact internal ids
  // of objects not created yet.
  static std::string generateCompactUUID();
  // The platform's UUID text in lower case.
  static std::string generateUUID();

  // Runs `task` at once on the main thread, else posts it to the main queue.
  static void runOnMain(std::function<void()> task);
  static void callBooleanResultBlock_error(std::function<void(bool, const std::optional<platform::Error>&)> block,
                                           const std::optional<platform::Error>& error);
  static void callIdResultBlock_object_error(
      std::function<void(const platform::Value&, const std::optional<platform::Error>&)> block,
      const platform::Value& object, const std::optional<platform::Error>& error);

  // The synchronous forms of background operations: calls `start` with a
  // `done` callback and returns once `done` has been called. On the main
  // thread the main loop runs meanwhile (the answers arrive through it),
  // elsewhere the thread blocks. `waiting` runs once if the answer is not
  // there at once. False when the main loop ran out of everything that
  // could still call `done`.
  static bool waitUntilCalled(const std::function<void(std::function<void()> done)>& start,
                              const std::function<void()>& waiting = {});
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_UTILS_H_
