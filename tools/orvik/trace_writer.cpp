/*
 * Turns platform trace events into JSON lines and appends them to a file. Open creates the writer,
 * attach registers write as a sink of the shared trace, and each event is written and flushed as
 * one line under the mutex. The destructor detaches first, so no sink call can reach a closed
 * file.
 */
#include "tools/orvik/trace_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orvik::cli {

std::string TraceLine(const platform::TraceEvent& event) {
  Json line = Json::object();
  line["t"] = event.t;
  line["event"] = event.event;
  for (const auto& [key, value] : event.fields) {
    if (key == "t" || key == "event") continue;  // the envelope wins
    line[key] = ValueToJson(value);
  }
  return DumpJson(line);
}

platform::Result<std::unique_ptr<TraceWriter>> TraceWriter::Open(const std::filesystem::path& path) {
  // A new trace file is the owner's alone, as every private file of a run.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // When open fails, fdopen is skipped and file stays null. When fdopen fails, the descriptor is
  // closed here because no FILE owns it yet.
  std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "w");
  if (!file) {
    // errno is saved before close, which could overwrite it, so the message names the open or
    // fdopen failure.
    int err = errno;
    if (fd >= 0) ::close(fd);
    return CliError("cannot write the trace to " + path.string() + ": " + std::strerror(err));
  }
  return std::unique_ptr<TraceWriter>(new TraceWriter(file));
}

TraceWriter::~TraceWriter() {
  detach();
  std::lock_guard lock(mu_);
  std::fclose(file_);
}

void TraceWriter::attach() {
  if (sink_) return;
  sink_ = platform::Trace::shared().addSink([this](const platform::TraceEvent& e) { write(e); });
}

void TraceWriter::detach() {
  if (!sink_) return;
  platform::Trace::shared().removeSink(sink_);
  sink_ = 0;
}

void TraceWriter::write(const platform::TraceEvent& event) {
  std::string line = TraceLine(event) + "\n";
  std::lock_guard lock(mu_);
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0) {
    if (!failed_) std::fprintf(stderr, "orvik: writing the trace failed: %s\n", std::strerror(errno));
    failed_ = true;
  }
}

}  // namespace orvik::cli
