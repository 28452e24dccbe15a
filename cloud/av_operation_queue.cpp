/*
 * Keeps a per-object FIFO of pending batch saves, each guarded by one mutex.
 * addOperation_withBlock appends and stamps a sequence. popHead takes the oldest.
 * clearOperationWithSequence drops every entry carrying a given stamp.
 */
#include "cloud/av_operation_queue.h"

#include <algorithm>

namespace orvik {

std::shared_ptr<AVOperation> AVOperationQueue::addOperation_withBlock(
    const platform::Array& batchRequest,
    std::function<void(bool, const std::optional<platform::Error>&)> block) {
  auto op = std::make_shared<AVOperation>();
  op->batchRequest = batchRequest;
  op->block = std::move(block);
  std::lock_guard lock(mu_);
  // The stamp is the counter's value before the step, so the first three operations get 0, 2 and
  // 4.
  op->sequence = currentSequence_;
  currentSequence_ += 2;
  queue_.push_back(op);
  return op;
}

std::shared_ptr<AVOperation> AVOperationQueue::popHead() {
  std::lock_guard lock(mu_);
  if (queue_.empty()) return nullptr;
  auto op = queue_.front();
  queue_.pop_front();
  return op;
}

void AVOperationQueue::clearOperationWithSequence(uint32_t sequence) {
  std::lock_guard lock(mu_);
  // Removes every entry with this stamp, wherever it sits in the queue, and not only the head.
  std::erase_if(queue_, [&](const auto& op) { return op->sequence == sequence; });
}

bool AVOperationQueue::noPendingRequest() const {
  std::lock_guard lock(mu_);
  return queue_.empty();
}

uint32_t AVOperationQueue::currentSequence() const {
  std::lock_guard lock(mu_);
  return currentSequence_;
}

size_t AVOperationQueue::size() const {
  std::lock_guard lock(mu_);
  return queue_.size();
}

}  // namespace orvik
