// Usage analytics and crashes as a script drives them: events and page views
// recorded by the app's analytics, the backend's send policy, and a crash of
// the app's process.
#ifndef ORVIK_TOOLS_ORVIK_ANALYTICS_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_ANALYTICS_COMMANDS_H_

#include <vector>

#include "tools/orvik/cli_types.h"
#include "tools/orvik/command_registry.h"

namespace orvik::cli {

// event, page, crash, analytics.
void AddAnalyticsCommands(CommandRegistry& registry);

// The demo's road through sessions, events and a crash.
std::vector<DemoRoad> AnalyticsDemoRoads();

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_ANALYTICS_COMMANDS_H_
