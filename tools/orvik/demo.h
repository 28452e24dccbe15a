// `orvik demo`: runs the system's main roads on the example app and says what
// happened on each. A broken road is reported and the others still run, and
// the demo then exits non-zero.
#ifndef ORVIK_TOOLS_ORVIK_DEMO_H_
#define ORVIK_TOOLS_ORVIK_DEMO_H_

#include <filesystem>
#include <optional>
#include <vector>

#include "tools/orvik/cli_types.h"

namespace orvik::cli {

// The device's own roads: its state, network changes, a URL opened in the
// app and pasteboards read back.
std::vector<DemoRoad> DeviceDemoRoads();

// Runs the roads in order on the example app, with the services the
// starters give. With `keep`, the device lives in that directory and stays
// after the demo.
int Demo(const std::optional<std::filesystem::path>& keep, const std::vector<DemoRoad>& roads,
         ServiceStarters starters, Streams streams);

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_DEMO_H_
