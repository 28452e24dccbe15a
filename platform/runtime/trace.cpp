#include "platform/runtime/trace.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/foundation/url.h"
#include "platform/runtime/clock.h"

namespace platform {

namespace {
std::atomic<bool> gLogEcho{true};
}  // namespace

Trace& Trace::shared() {
  // Never destroyed: worker threads may still trace while the process exits.
  static auto* trace = new Trace;
  return *trace;
}

void Trace::emit(const std::string& event, Dictionary fields) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  TraceEvent e{DeviceClock().now(), event, std::move(fields)};
  // A copy: a sink may add or remove sinks while being called. One removed by
  // an earlier sink of this event is skipped.
  const auto sinks = sinks_;
  for (const auto& entry : sinks) {
    const bool present = std::any_of(sinks_.begin(), sinks_.end(),
                                     [&](const auto& s) { return s.first == entry.first; });
    if (present) entry.second(e);
  }
}

int Trace::addSink(Sink sink) {
  if (!sink) return 0;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  const int id = next_++;
  sinks_.emplace_back(id, std::move(sink));
  sinkCount_ = static_cast<int>(sinks_.size());
  return id;
}

void Trace::removeSink(int id) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::erase_if(sinks_, [&](const auto& s) { return s.first == id; });
  sinkCount_ = static_cast<int>(sinks_.size());
}

void Trace::removeAllSinks() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  sinks_.clear();
  sinkCount_ = 0;
}

void Log(const std::string& text) {
  // A URL in a log line (an incoming app URL, a failing request) may carry
  // codes and tokens; neither standard error nor the trace gets them.
  std::string line = RedactURLsInText(text);
  if (gLogEcho) std::fprintf(stderr, "%s\n", line.c_str());
  Trace::shared().emit("log", Dictionary{{"text", std::move(line)}});
}

void SetLogEcho(bool echo) { gLogEcho = echo; }

void TraceCallback(const std::string& keywordName) {
  Trace::shared().emit("callback", Dictionary{{"name", keywordName}});
}

}  // namespace platform
