// A headless Chromium of our own: started with a fresh profile in a
// temporary folder and the DevTools protocol on a socket pair
// (--remote-debugging-pipe), ended by closing it. The process runs in a
// process group of its own, so that a Ctrl-C meant for the command line does
// not end the browser under it; should the command line die, the browser
// reads the end of the socket and exits too.
#ifndef ORVIK_PLATFORM_RENDER_CHROMIUM_PROCESS_H_
#define ORVIK_PLATFORM_RENDER_CHROMIUM_PROCESS_H_

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/render/dev_tools_connection.h"

namespace platform {

class ChromiumProcess {
 public:
  // Debian's Chromium.
  static constexpr const char* kDefaultExecutable = "/usr/bin/chromium";

  // Starts the browser; events of the connection go to `onEvent`. An error
  // when the executable is missing or the browser does not answer.
  static Result<std::unique_ptr<ChromiumProcess>> Start(const std::filesystem::path& executable,
                                                        DevToolsConnection::EventHandler onEvent);
  // Ends the browser (see close()).
  ~ChromiumProcess();
  ChromiumProcess(const ChromiumProcess&) = delete;
  ChromiumProcess& operator=(const ChromiumProcess&) = delete;

  DevToolsConnection& devTools() { return *connection_; }

  // Asks the browser to close and reaps it. A browser that neither answers
  // nor exits within a few seconds is killed; a healthy one is never waited
  // for beyond its own exit. The profile folder goes with it.
  void close();

 private:
  ChromiumProcess() = default;

  pid_t pid_ = -1;
  std::filesystem::path profile_;
  std::unique_ptr<DevToolsConnection> connection_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_RENDER_CHROMIUM_PROCESS_H_
