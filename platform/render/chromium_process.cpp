#include "platform/render/chromium_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

extern char** environ;

namespace platform {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kChromiumErrorDomain = "OrvikChromiumErrorDomain";

Error ChromiumError(const std::string& message) {
  return Error::WithMessage(kChromiumErrorDomain, 1, message);
}

// The last line the browser wrote before it gave up, for the error.
std::string LastLogLine(const fs::path& log) {
  std::ifstream in(log);
  std::string line, last;
  while (std::getline(in, line))
    if (line.find_first_not_of(" \t\r") != std::string::npos) last = line;
  return last;
}

std::vector<std::string> Arguments(const fs::path& executable, const fs::path& profile) {
  std::vector<std::string> args = {
      executable.string(),
      "--headless",
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile.string(),
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-default-apps",
      "--disable-extensions",
      "--disable-sync",
      "--disable-dev-shm-usage",
      "--disable-gpu",
      "--mute-audio",
      "--no-pings",
      "--disable-breakpad",
      "--disable-domain-reliability",
      "--disable-client-side-phishing-detection",
      // Every request of a page is answered through the device (see
      // ChromiumPagePainter): the browser has no name to resolve and no
      // connection of its own to make, to any host.
      "--host-resolver-rules=MAP * ~NOTFOUND",
      // A phone's web view shows no scroll bars at rest, and colours are
      // the page's own, not a monitor profile's.
      "--hide-scrollbars",
      "--force-color-profile=srgb",
  };
  // Chromium refuses to run as root with its sandbox; the pages it shows
  // come from the simulated device's own loads (see ChromiumPagePainter).
  if (::geteuid() == 0) args.push_back("--no-sandbox");
  args.push_back("about:blank");
  return args;
}

}  // namespace

Result<std::unique_ptr<ChromiumProcess>> ChromiumProcess::Start(
    const fs::path& executable, DevToolsConnection::EventHandler onEvent) {
  if (::access(executable.c_str(), X_OK) != 0)
    return ChromiumError(executable.string() + " is not installed (" + std::strerror(errno) + ")");

  std::unique_ptr<ChromiumProcess> process(new ChromiumProcess());
  fs::path base = fs::temp_directory_path() / "orvik-chromium-XXXXXX";
  std::string pattern = base.string();
  if (!::mkdtemp(pattern.data()))
    return ChromiumError(std::string("cannot make a browser profile folder: ") + std::strerror(errno));
  process->profile_ = pattern;

  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
    return ChromiumError(std::string("cannot make the DevTools socket: ") + std::strerror(errno));
  int ours = sockets[0], theirs = sockets[1];

  fs::path log = process->profile_ / "chromium.log";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The browser reads commands from descriptor 3 and writes to 4: both are
  // its end of the socket pair.
  posix_spawn_file_actions_adddup2(&actions, theirs, 3);
  posix_spawn_file_actions_adddup2(&actions, theirs, 4);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Nothing else of ours (servers' sockets, the device's files) leaks in.
  posix_spawn_file_actions_addclosefrom_np(&actions, 5);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> args = Arguments(executable, process->profile_);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = ::posix_spawn(&pid, executable.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(theirs);
  if (spawned != 0) {
    ::close(ours);
    return ChromiumError("cannot start " + executable.string() + ": " + std::strerror(spawned));
  }
  process->pid_ = pid;
  process->connection_ = std::make_unique<DevToolsConnection>(ours, std::move(onEvent));

  // The first answer says the browser is up and speaks the protocol.
  auto version = process->connection_->call("Browser.getVersion", {}, {}, 30s);
  if (!version) {
    std::string why = LastLogLine(log);
    process->close();
    return ChromiumError(executable.string() + " did not start: " +
                         (why.empty() ? version.error().localizedDescription() : why));
  }
  return process;
}

ChromiumProcess::~ChromiumProcess() { close(); }

void ChromiumProcess::close() {
  if (pid_ > 0) {
    bool exited = false;
    if (connection_ && !connection_->isClosed()) {
      // The browser closes its end as it exits; the limits only matter for
      // a browser that hangs.
      (void)connection_->call("Browser.close", {}, {}, 5s);
      exited = connection_->waitUntilClosed(5s);
    }
    if (!exited) ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  connection_.reset();
  if (!profile_.empty()) {
    std::error_code ec;
    fs::remove_all(profile_, ec);
    profile_.clear();
  }
}

}  // namespace platform
