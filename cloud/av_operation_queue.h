// The saves of one object waiting to be sent, first in first out. Each is
// stamped with a sequence number so that a failure can drop what belongs to
// the same save. Guarded by its own lock: the saving thread adds while
// answers on the main thread pop.
#ifndef ORVIK_CLOUD_AV_OPERATION_QUEUE_H_
#define ORVIK_CLOUD_AV_OPERATION_QUEUE_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace orvik {

class AVObject;
class AVRequestManager;

// What one save took from the pending records of its objects, so that a
// transient failure can put it back.
struct AVSentOperations {
  std::vector<std::pair<std::weak_ptr<AVObject>, std::shared_ptr<AVRequestManager>>> records;
};

struct AVOperation {
  platform::Array batchRequest;
  std::shared_ptr<AVSentOperations> sent;
  std::function<void(bool, const std::optional<platform::Error>&)> block;
  uint32_t sequence = 0;
};

class AVOperationQueue {
 public:
  // Copies the entries into a new operation stamped with the current
  // sequence, which then moves on by 2.
  std::shared_ptr<AVOperation> addOperation_withBlock(
      const platform::Array& batchRequest,
      std::function<void(bool, const std::optional<platform::Error>&)> block);
  std::shared_ptr<AVOperation> popHead();
  void clearOperationWithSequence(uint32_t sequence);
  bool noPendingRequest() const;
  uint32_t currentSequence() const;
  size_t size() const;

 private:
  mutable std::mutex mu_;
  std::deque<std::shared_ptr<AVOperation>> queue_;  // guarded by mu_
  uint32_t currentSequence_ = 0;                     // guarded by mu_
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_OPERATION_QUEUE_H_
