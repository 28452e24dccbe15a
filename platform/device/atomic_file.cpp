#include "platform/device/atomic_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

namespace {

// Reading failures other than a missing file.
constexpr int64_t kFileReadUnknownError = 256;

Error FileError(int64_t code, const std::filesystem::path& path, const std::string& what,
                int err) {
  Dictionary info;
  info.set(kLocalizedDescriptionKey,
           Value(what + " " + path.string() + ": " + std::strerror(err)));
  info.set("NSFilePath", Value(path.string()));
  info.set(kUnderlyingErrorKey, Value(Dictionary{{"domain", Value(kPOSIXErrorDomain)},
                                                 {"code", Value(int64_t{err})}}));
  return Error(kCocoaErrorDomain, code, std::move(info));
}

// Writes every byte, retrying short writes and interrupted calls.
bool WriteAll(int fd, const Data& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Result<Data> ReadFileContents(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    return FileError(err == ENOENT ? kFileReadNoSuchFileError : kFileReadUnknownError, path,
                     "Cannot read", err);
  }
  Data bytes;
  uint8_t buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return FileError(kFileReadUnknownError, path, "Cannot read", err);
    }
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  ::close(fd);
  return bytes;
}

namespace {

// Writes `bytes` to a new hidden file beside `path`; returns its name.
Result<std::filesystem::path> WriteAside(const std::filesystem::path& path, const Data& bytes,
                                         mode_t mode) {
  // A name unique within this process and across processes (pid), hidden and
  // without the target's extension so that directory listings skip it.
  static std::atomic<uint64_t> counter{0};
  std::filesystem::path aside = path.parent_path() /
      ("." + path.filename().string() + ".tmp-" + std::to_string(::getpid()) + "-" +
       std::to_string(counter.fetch_add(1)));
  int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return FileError(kFileWriteUnknownError, path, "Cannot write", errno);
  bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(aside.c_str());
    return FileError(kFileWriteUnknownError, path, "Cannot write", err);
  }
  return aside;
}

}  // namespace

Status WriteFileAtomically(const std::filesystem::path& path, const Data& bytes, mode_t mode) {
  auto aside = WriteAside(path, bytes, mode);
  if (!aside) return aside.error();
  if (::rename(aside->c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(aside->c_str());
    return FileError(kFileWriteUnknownError, path, "Cannot write", err);
  }
  return Status::OK();
}

Result<bool> WriteFileIfAbsent(const std::filesystem::path& path, const Data& bytes, mode_t mode) {
  auto aside = WriteAside(path, bytes, mode);
  if (!aside) return aside.error();
  // link() fails instead of replacing, which makes the check and the write
  // one step for every process.
  int linked = ::link(aside->c_str(), path.c_str());
  int err = errno;
  ::unlink(aside->c_str());
  if (linked == 0) return true;
  if (err == EEXIST) return false;
  return FileError(kFileWriteUnknownError, path, "Cannot write", err);
}

Status CreateDirectories(const std::filesystem::path& path) {
  // Each missing folder, outermost first, made the owner's alone; folders
  // that exist are left as they are.
  std::vector<std::filesystem::path> missing;
  std::error_code ec;
  for (std::filesystem::path p = path; !p.empty(); p = p.parent_path()) {
    if (std::filesystem::exists(p, ec)) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
      return FileError(kFileWriteUnknownError, *it, "Cannot create directory", errno);
    }
  }
  if (!std::filesystem::is_directory(path, ec))
    return FileError(kFileWriteUnknownError, path, "Cannot create directory", ENOTDIR);
  return Status::OK();
}

namespace {

// The writer's process id when `name` is a file written aside
// (".TARGET.tmp-PID-N"), else nothing.
std::optional<pid_t> WriterOfTemporaryFile(const std::string& name) {
  if (!name.starts_with(".")) return std::nullopt;
  size_t mark = name.rfind(".tmp-");
  if (mark == std::string::npos || mark == 0) return std::nullopt;
  std::string_view rest = std::string_view(name).substr(mark + 5);
  size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) return std::nullopt;
  auto digits = [](std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  std::string_view pid = rest.substr(0, dash);
  if (!digits(pid) || !digits(rest.substr(dash + 1)) || pid.size() > 9) return std::nullopt;
  return static_cast<pid_t>(std::stol(std::string(pid)));
}

}  // namespace

std::vector<std::filesystem::path> RemoveStaleTemporaryFiles(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> removed;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end;
       it.increment(ec)) {
    auto writer = WriterOfTemporaryFile(it->path().filename().string());
    if (!writer) continue;
    // A living writer (this process included) may still be writing it.
    if (*writer == ::getpid() || ::kill(*writer, 0) == 0 || errno != ESRCH) continue;
    std::error_code removeError;
    if (std::filesystem::remove(it->path(), removeError)) removed.push_back(it->path());
  }
  return removed;
}

}  // namespace platform
