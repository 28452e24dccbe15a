// Turns an object graph with pending changes into "batch/save" entries,
// sends them now or eventually, merges the answer into every object of the
// graph and reports on the main thread. The object's save, fetch and delete
// operations are built on it.
#ifndef ORVIK_CLOUD_AV_SAVE_PIPELINE_H_
#define ORVIK_CLOUD_AV_SAVE_PIPELINE_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/av_object.h"

namespace orvik {

class AVSavePipeline {
 public:
  // The object and, depth first, every object held directly in the local
  // data of an object already listed; each once.
  static std::vector<std::shared_ptr<AVObject>> graph(const std::shared_ptr<AVObject>& root);
  // Creation entries: unsaved children before their parents.
  static platform::Array initialSaveRequests(const std::shared_ptr<AVObject>& root);
  // Update entries: descendants' first; clears the pending records.
  static platform::Array dataForCloud(const std::shared_ptr<AVObject>& root);
  // Entries whose object was created meanwhile go to that object's path.
  static void rewriteCreatedEntries(platform::Array& entries,
                                    const std::vector<std::shared_ptr<AVObject>>& graph);
  // Merges each object's part of a "batch/save" answer (by uuid, then by
  // object id).
  static void copyByUUIDFromDictionary(const std::shared_ptr<AVObject>& root,
                                       const platform::Dictionary& result);

  // Waits for an answer that arrives on the main run loop: runs the loop
  // when called on it, else blocks until the loop delivers.
  static void waitForAnswer(
      const std::function<void(std::function<void(const platform::Value&,
                                                  const std::optional<platform::Error>&)>)>& start,
      platform::Value* json, std::optional<platform::Error>* error);

  static bool prepareAndSend(const std::shared_ptr<AVObject>& object, AVBooleanResultBlock block,
                             bool wait, bool eventually, std::optional<platform::Error>* error);

 private:
  static void sendQueued(const std::shared_ptr<AVObject>& object, bool wait, bool eventually,
                         bool* succeeded, std::optional<platform::Error>* error);
  static void sendBatchRequest(const std::shared_ptr<AVObject>& object,
                               const std::shared_ptr<AVOperation>& operation, bool eventually,
                               std::function<void(bool, const std::optional<platform::Error>&)> done,
                               bool wait);
  static void restore(const AVSentOperations& sent);
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_SAVE_PIPELINE_H_
