// Pictures of the simulated screen: `screenshot FILE.png` writes what the
// phone shows now, and `screenshot FILE.png every S for T` a strip of frames
// on the device clock (what moves: the menu's flight, the fades, the sheet).
#ifndef ORVIK_TOOLS_ORVIK_SCREEN_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_SCREEN_COMMANDS_H_

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "tools/orvik/cli_types.h"
#include "tools/orvik/command_registry.h"

namespace orvik::cli {

void AddScreenCommands(CommandRegistry& registry);
// The demo's road through a picture of the page drawn by the browser engine.
std::vector<DemoRoad> ScreenDemoRoads();

// Starts the browser engine that draws and reads pages for pictures of the
// screen (ServiceStarters::pagePainter): Chromium, from ORVIK_BROWSER when
// set (a path, or "none" for no engine) else /usr/bin/chromium, attached to
// the run's device so that its web views read pages with it. Without one it
// says so on standard error and in the trace, and returns null: pictures then
// show the page's title and address.
std::shared_ptr<platform::WebPagePainter> StartPagePainter(RunContext& context);

// Writes the screen as it is now to `path` (a PNG file, replaced whole),
// with the run's page painter made on first use (the web views then read
// their pages again with it). Returns what the picture could not show as the
// phone would, one note a line.
platform::Result<std::vector<std::string>> SaveScreenshot(RunContext& context,
                                                          const std::filesystem::path& path);

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_SCREEN_COMMANDS_H_
