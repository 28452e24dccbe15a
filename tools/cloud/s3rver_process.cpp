/*
 * Runs s3rver, a Node-based S3 emulator, as a child process on a loopback port of its own
 * choosing, and learns that port from its standard output. Start checks that the script and node
 * are present, creates the data directory and spawns node with fixed arguments, stdout on a pipe
 * and the other standard streams on /dev/null. It then reads the pipe until the listening line
 * appears or startSeconds pass. Every failure after the spawn ends the child before returning. The
 * object owns the child and the pipe's read end, and its destructor ends the child.
 */
#include "tools/cloud/s3rver_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string_view>
#include <system_error>
#include <vector>

// Passed to the child, which inherits this process's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace orvik::cloud {
namespace {

platform::Error StartError(const std::string& why) {
  return platform::Error::WithMessage("OrvikS3rver", 1, "s3rver: " + why);
}

// Walks PATH the way posix_spawnp will when it looks for "node", so a missing node is reported
// before spawning. Empty entries are skipped.
bool NodeOnPath() {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::string_view rest(path);
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty() && ::access((std::string(dir) + "/node").c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// Node does not catch SIGTERM: the child ends at once.
void EndChild(pid_t pid) {
  ::kill(pid, SIGTERM);
  // Retries on EINTR so the child is always reaped.
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

fs::path S3rverProcess::ProgramIn(const fs::path& npmFolder) {
  return npmFolder / "node_modules" / "s3rver" / "bin" / "s3rver.js";
}

// The error_code overload makes a missing folder read as not installed instead of throwing.
bool S3rverProcess::IsInstalled(const fs::path& npmFolder) {
  std::error_code ec;
  return fs::is_regular_file(ProgramIn(npmFolder), ec) && NodeOnPath();
}

platform::Result<std::unique_ptr<S3rverProcess>> S3rverProcess::Start(const fs::path& npmFolder,
                                                                      const fs::path& directory,
                                                                      double startSeconds) {
  if (!IsInstalled(npmFolder)) {
    return StartError("not installed under " + npmFolder.string() +
                      " (scripts/bootstrap installs it with npm; node must be on PATH)");
  }
  std::error_code ec;
  fs::create_directories(directory, ec);
  if (ec) return StartError("cannot make " + directory.string() + ": " + ec.message());

  int pipe[2];
  // Both ends close on exec, so the child keeps only its dup2'd stdout; once the parent closes its
  // write end, the child's exit shows here as end of file.
  if (::pipe2(pipe, O_CLOEXEC) != 0) return StartError(std::string("pipe: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Every argument is a word of its own: no shell reads the paths.
  std::vector<std::string> args = {"node",        ProgramIn(npmFolder).string(),
                                   "--directory", directory.string(),
                                   "--address",   "127.0.0.1",
                                   "--port",      "0",
                                   "--silent",    "--no-vhost-buckets",
                                   "--configure-bucket", kBucket};
  // Pointers into args, which must outlive the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno.
  int spawned = ::posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe[1]);
  if (spawned != 0) {
    ::close(pipe[0]);
    return StartError(std::string("cannot run node: ") + std::strerror(spawned));
  }

  // It prints "S3rver listening on 127.0.0.1:PORT" once it serves.
  static const std::regex kListening("S3rver listening on [^:\\s]+:(\\d+)");
  std::string said;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int64_t>(startSeconds * 1000));
  std::smatch m;
  // Each pass waits at most the time left. A timeout reads as "did not start in time"; end of file
  // or a read or poll error reads as "ended before it listened". Output past 64 KiB is cut to its
  // last 1024 bytes, so a line split across reads still matches.
  while (!std::regex_search(said, m, kListening)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{pipe[0], POLLIN, 0};
    int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    char buffer[512];
    ssize_t n = ready > 0 ? ::read(pipe[0], buffer, sizeof buffer) : 0;
    if (n <= 0) {
      ::close(pipe[0]);
      EndChild(pid);
      return StartError(ready == 0 ? "did not start in time" : "ended before it listened");
    }
    said.append(buffer, static_cast<size_t>(n));
    if (said.size() > 64 * 1024) said.erase(0, said.size() - 1024);
  }
  int port = std::atoi(m[1].str().c_str());
  if (port <= 0 || port > 65535) {
    ::close(pipe[0]);
    EndChild(pid);
    return StartError("named no usable port");
  }
  return std::unique_ptr<S3rverProcess>(new S3rverProcess(pid, pipe[0], port));
}

// Ends and reaps the child before closing the read end.
S3rverProcess::~S3rverProcess() {
  EndChild(pid_);
  ::close(output_);
}

std::string S3rverProcess::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string S3rverProcess::bucketOrigin() const { return origin() + "/" + kBucket; }

}  // namespace orvik::cloud
