#include "cloud/av_utils.h"

#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/run_loop.h"

std::string AVUtils::objectPath_objectId(const std::string& className,
                                         const std::optional<std::string>& objectId) {
  std::string collection;
  if (className == "_User") {
    collection = "users";
  } else if (className == "_Role") {
    collection = "roles";
  } else if (className == "_Installation") {
    collection = "installations";
  } else {
    collection = "classes/" + className;
  }
  if (objectId && !objectId->empty()) return collection + "/" + *objectId;
  return collection;
}

std::string AVUtils::mediaFileObjectPath(const std::optional<std::string>& objectId) {
  if (objectId && !objectId->empty()) return "files/" + *objectId;
  return "qiniu";
}

void AVUtils::runOnMain(std::function<void()> task) {
  if (!task) return;
  if (platform::RunLoop::main().isLoopThread()) {
    task();
  } else {
    platform::DispatchQueue::main()->async(std::move(task));
  }
}

void AVUtils::callBooleanResultBlock_error(
    std::function<void(bool, const std::optional<platform::Error>&)> block,
    const std::optional<platform::Error>& error) {
  if (!block) return;
  runOnMain([block = std::move(block), error] { block(!error.has_value(), error); });
}

void AVUtils::callIdResultBlock_object_error(
    std::function<void(const platform::Value&, const std::optional<platform::Error>&)> block,
    const platform::Value& object, const std::optional<platform::Error>& error) {
  if (!block) return;
  runOnMain([block = std::move(block), object, error] { block(object, error); });
}
