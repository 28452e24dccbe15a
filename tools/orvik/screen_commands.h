// Pictures of the simulated screen: `screenshot FILE.png` writes what the
// phone shows now, and `screenshot FILE.png every S for T` a strip of frames
// on the device clock (what moves: the menu's flight, the fades, the sheet).
#ifndef ORVIK_TOOLS_ORVIK_SCREEN_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_SCREEN_COMMANDS_H_

#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "tools/orvik/cli_types.h"
#include "tools/orvik/command_registry.h"

namespace orvik::cli {

void AddScreenCommands(CommandRegistry& registry);

// Writes the screen as it is now to `path` (a PNG file, replaced whole),
// with the run's page painter made on first use. Returns what the picture
// could not show as the phone would, one note a line.
platform::Result<std::vector<std::string>> SaveScreenshot(RunContext& context,
                                                          const std::filesystem::path& path);

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_SCREEN_COMMANDS_H_
