// Writes the run's trace to a file: one JSON object a line,
// {"t": device seconds, "event": ..., ...the event's fields}, flushed line by
// line so that a run that stops early leaves every event it had.
#ifndef ORVIK_TOOLS_ORVIK_TRACE_WRITER_H_
#define ORVIK_TOOLS_ORVIK_TRACE_WRITER_H_

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/error.h"
#include "platform/runtime/trace.h"
#include "tools/orvik/cli_types.h"
#include "tools/orvik/value_json.h"

namespace orvik::cli {

// The trace line of an event, without the newline.
std::string TraceLine(const platform::TraceEvent& event);

class TraceWriter {
 public:
  // Creates or truncates the file. Errors name it.
  static platform::Result<std::unique_ptr<TraceWriter>> Open(const std::filesystem::path& path);
  // Stops receiving events and closes the file.
  ~TraceWriter();

  // Adds this writer as a sink of platform::Trace::shared().
  void attach();
  void detach();
  void write(const platform::TraceEvent& event);

 private:
  explicit TraceWriter(std::FILE* file) : file_(file) {}

  std::mutex mu_;
  std::FILE* file_;  // guarded by mu_
  int sink_ = 0;
  bool failed_ = false;  // guarded by mu_: a write error is reported once
};

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_TRACE_WRITER_H_
