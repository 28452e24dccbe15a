// The demo's share roads: the example page shared from the share sheet to
// the simulated WeChat and Weibo apps, and their answers logged by the app.
#ifndef ORVIK_TOOLS_ORVIK_SHARE_DEMO_H_
#define ORVIK_TOOLS_ORVIK_SHARE_DEMO_H_

#include <vector>

#include "tools/orvik/cli_types.h"

namespace orvik::cli {

std::vector<DemoRoad> ShareDemoRoads();

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_SHARE_DEMO_H_
