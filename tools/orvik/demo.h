// `orvik demo`: runs the system's main roads on the example app and says what
// happened on each. A road is one function; a broken road is reported and the
// others still run, and the demo then exits non-zero.
#ifndef ORVIK_TOOLS_ORVIK_DEMO_H_
#define ORVIK_TOOLS_ORVIK_DEMO_H_

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/runtime/trace.h"
#include "tools/orvik/cli.h"
#include "tools/orvik/run_context.h"

namespace orvik::cli {

// What the roads share: the run (device, app, output) and every trace event
// so far, for roads that check what was observable.
struct DemoContext {
  RunContext& run;
  std::filesystem::path examples;
  std::vector<platform::TraceEvent> events;
  // Prints one line of what the road saw.
  void say(const std::string& line);
  // The events of one kind seen since `from` (an index into `events`).
  std::vector<platform::TraceEvent> eventsSince(size_t from, const std::string& kind) const;
};

struct DemoRoad {
  std::string name;
  std::function<platform::Status(DemoContext&)> run;
};

// The roads, in the order they run.
std::vector<DemoRoad> DemoRoads();

// With `keep`, the device lives in that directory and stays after the demo.
int Demo(const std::optional<std::filesystem::path>& keep, Streams streams);

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_DEMO_H_
