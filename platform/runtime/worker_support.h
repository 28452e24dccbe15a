// Pieces shared by the queues that own worker threads. Internal to the
// runtime.
#ifndef ORVIK_PLATFORM_RUNTIME_WORKER_SUPPORT_H_
#define ORVIK_PLATFORM_RUNTIME_WORKER_SUPPORT_H_

#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/run_loop.h"

namespace platform::internal {

// Exceptions never cross a thread boundary: a task that throws on a worker
// thread is reported on standard error (naming `where`) and the worker goes
// on with the next task.
void RunReportingFailures(const Task& task, const std::string& where);

// A misuse of the runtime that is survivable (an unbalanced leave(), an
// operation added twice): one line on standard error, nothing else happens.
void ReportMisuse(const std::string& what);

// Joins every thread but the calling one. When a queue is destroyed by its
// own worker (its last reference dropped inside one of its tasks) that thread
// cannot join itself; it is detached instead and, holding the queue's shared
// state, finishes and exits on its own.
void JoinAllButSelf(std::vector<std::thread>& threads);

}  // namespace platform::internal

#endif  // ORVIK_PLATFORM_RUNTIME_WORKER_SUPPORT_H_
