// The observable-event stream of a run. Every layer reports what a user or a
// tester should be able to see (log lines, URLs opened, alerts, HTTP
// exchanges, delegate callbacks, screen changes); the command line writes each
// event as one JSON line. Nothing secret may be put into an event.
#ifndef ORVIK_PLATFORM_RUNTIME_TRACE_H_
#define ORVIK_PLATFORM_RUNTIME_TRACE_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/value.h"

namespace platform {

struct TraceEvent {
  double t = 0;          // device seconds
  std::string event;     // "log", "open-url", "alert", "http", "callback", ...
  Dictionary fields;     // the event's own members
};

// Events are delivered one at a time, in the order they were stamped, so a
// sink needs no lock of its own and sees non-decreasing device times. A sink
// may emit (it then sees that event nested in its own call) and may add or
// remove sinks; changes apply from the next event. Once removeSink returns,
// the sink is not running and is never called again.
class Trace {
 public:
  using Sink = std::function<void(const TraceEvent&)>;
  static Trace& shared();

  // Thread-safe; stamps the event with the device clock.
  void emit(const std::string& event, Dictionary fields);
  // Sinks see every later event; returns an id for removeSink (never 0; an
  // empty sink is ignored and gets 0).
  int addSink(Sink sink);
  void removeSink(int id);
  void removeAllSinks();
  // Whether any sink listens: an event nobody receives need not be built.
  bool hasSinks() const { return sinkCount_.load(std::memory_order_relaxed) > 0; }

 private:
  // Recursive: guards the sink list and delivery, and a sink may emit.
  std::recursive_mutex mu_;
  std::vector<std::pair<int, Sink>> sinks_;  // guarded by mu_
  int next_ = 1;
  std::atomic<int> sinkCount_{0};  // sinks_.size(), readable without the lock
};

// A plain log line of the app or a bridge: written to standard error when
// echo is on (the default outside tests) and traced as {"event":"log"}, in
// both places with the URLs in it redacted (RedactURLsInText).
void Log(const std::string& text);
void SetLogEcho(bool echo);

// A delegate callback, traced as {"event":"callback","name":...}.
void TraceCallback(const std::string& keywordName);

}  // namespace platform

#endif  // ORVIK_PLATFORM_RUNTIME_TRACE_H_
