// Weibo without the Weibo app: the Weibo web services on loopback (started
// for every run, like the Tencent ones), the `weibo` command that drives the
// bridge's web authorisation page and built-in composer as a person would
// and steers the services, the "weibo" member of `show json`, and the demo's
// road through it all.
#ifndef ORVIK_TOOLS_ORVIK_WEIBO_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_WEIBO_COMMANDS_H_

#include <vector>

#include "platform/foundation/error.h"
#include "tools/orvik/cli_types.h"
#include "tools/orvik/command_registry.h"

namespace orvik::cli {

// Serves the Weibo endpoints on loopback and routes the device to them.
platform::Status StartWeiboWebServices(RunContext& context);
// Adds the "weibo" member to `show json` (once the app runs): the
// authorisation page on screen, the composer's state and the page host's
// cookies.
void AddWeiboStateReporter(RunContext& context);
// `weibo allow|deny|close`, `weibo type TEXT|clear|send|cancel|keyboard`,
// `weibo show`, `weibo service ...`.
void AddWeiboCommands(CommandRegistry& registry);
// The road of a Weibo share on a device without the Weibo app.
std::vector<DemoRoad> WeiboWebDemoRoads();

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_WEIBO_COMMANDS_H_
