#include "platform/device/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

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
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) return FileError(kFileWriteUnknownError, path, "Cannot create directory", ec.value());
  if (!std::filesystem::is_directory(path, ec))
    return FileError(kFileWriteUnknownError, path, "Cannot create directory", ENOTDIR);
  return Status::OK();
}

}  // namespace platform
