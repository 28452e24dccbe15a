/*
 * Runs a task so that any exception it throws is reported on standard error instead of escaping,
 * reports misuse there, and joins a set of worker threads.
 */
#include "platform/runtime/worker_support.h"

#include <cstdio>
#include <exception>

namespace platform::internal {

void RunReportingFailures(const Task& task, const std::string& where) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvik: a task on %s threw: %s\n", where.c_str(), e.what());
  } catch (...) {
    std::fprintf(stderr, "orvik: a task on %s threw a non-standard exception\n", where.c_str());
  }
}

void ReportMisuse(const std::string& what) {
  std::fprintf(stderr, "orvik: %s\n", what.c_str());
}

void JoinAllButSelf(std::vector<std::thread>& threads) {
  const auto self = std::this_thread::get_id();
  for (std::thread& t : threads) {
    if (!t.joinable()) continue;
    // Joining the calling thread itself would throw, so that one thread is detached instead.
    if (t.get_id() == self) {
      t.detach();
    } else {
      t.join();
    }
  }
  threads.clear();
}

}  // namespace platform::internal
