// The demo's roads through the app shell, on the example app and the demo
// site served on loopback.
#ifndef ORVIK_TOOLS_ORVIK_APP_DEMO_H_
#define ORVIK_TOOLS_ORVIK_APP_DEMO_H_

#include <vector>

#include "tools/orvik/cli_types.h"

namespace orvik::cli {

std::vector<DemoRoad> AppDemoRoads();

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_APP_DEMO_H_
