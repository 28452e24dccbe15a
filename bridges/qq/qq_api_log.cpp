/*
 * Writes timestamped log lines to standard output, to a file and to the trace. write stamps and
 * formats the line, then under mu_ prints it and calls openLocked. On its first success openLocked
 * trims an oversized file, opens it for appending with a banner, and keeps the handle in file_
 * until destruction. A failed open is tried again on the next write. The trace event is emitted
 * after the lock is released.
 */
#include "bridges/qq/qq_api_log.h"

#include <cmath>
#include <ctime>
#include <fstream>
#include <iostream>
#include <vector>

#include "platform/device/application.h"
#include "platform/foundation/url.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/trace.h"

namespace orvik::qq {

namespace fs = std::filesystem;

namespace {

struct LocalTime {
  std::tm tm{};
  int millis = 0;
};

LocalTime Now() {
  const double now = platform::DeviceClock().now();
  const double whole = std::floor(now);
  const std::time_t seconds = static_cast<std::time_t>(whole);
  LocalTime t;
  localtime_r(&seconds, &t.tm);
  t.millis = static_cast<int>((now - whole) * 1000);
  if (t.millis > 999) t.millis = 999;
  return t;
}

// Output longer than 127 characters is cut by snprintf to fit the buffer.
std::string Format(const char* format, auto... args) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, args...);
  return buf;
}

std::string Stamp(const LocalTime& t) {
  return Format("%.4d-%.2d-%.2d:%.2d:%.2d:%.2d:%.3d", t.tm.tm_year + 1900, t.tm.tm_mon + 1,
                t.tm.tm_mday, t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec, t.millis);
}

// Keeps what follows the last slash, so "/src/bridges/x.cpp" becomes "x.cpp"; a name without a
// slash is used whole.
std::string SourceName(std::string_view file) {
  size_t slash = file.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
  return std::string(name.substr(0, 63));
}

// Keeps the last kKeptFileSize bytes of an oversized log. Copying into a new
// file and swapping it in means a failure leaves the old log whole.
void TrimIfOversized(const fs::path& log, const fs::path& temp) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(log, ec);
  if (ec || size <= QQApiLog::kMaxFileSize) return;
  {
    std::ifstream in(log, std::ios::binary);
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!in || !out) return;
    // Starts kKeptFileSize bytes before the end, so a 1,100,000-byte log is copied from offset
    // 575,712. The last read in the loop is short, and its gcount bytes are still written.
    in.seekg(static_cast<std::streamoff>(size - QQApiLog::kKeptFileSize));
    std::vector<char> piece(QQApiLog::kCopyPieceSize);
    while (in) {
      in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
      out.write(piece.data(), in.gcount());
    }
    if (!out) {
      out.close();
      fs::remove(temp, ec);
      return;
    }
  }
  // Both streams are closed at the end of the block above, so the copy is complete on disk before
  // the old log is removed and the temporary file is renamed over it.
  if (!fs::remove(log, ec) || ec) {
    fs::remove(temp, ec);
    return;
  }
  fs::rename(temp, log, ec);
}

}  // namespace

QQApiLog::~QQApiLog() {
  if (file_ != nullptr) std::fclose(file_);
}

std::optional<fs::path> QQApiLog::filePath() const {
  std::lock_guard lock(mu_);
  return path_;
}

bool QQApiLog::openLocked() {
  if (file_ != nullptr) return true;
  fs::path directory;
  if (directory_) {
    directory = *directory_;
  } else {
    auto app = platform::Application::shared();
    if (!app) return false;
    directory = app->directories().documents();
  }
  const fs::path log = directory / kFileName;
  TrimIfOversized(log, directory / kTempFileName);
  std::FILE* f = std::fopen(log.c_str(), "a");
  if (f == nullptr) return false;
  const LocalTime t = Now();
  std::fputs(Format("\n\n\n\n\n********** BEGIN LOG ON %04d-%02d-%02d %02d:%02d:%02d **********\n",
                    t.tm.tm_year + 1900, t.tm.tm_mon + 1, t.tm.tm_mday, t.tm.tm_hour,
                    t.tm.tm_min, t.tm.tm_sec)
                 .c_str(),
             f);
  file_ = f;
  path_ = log;
  return true;
}

void QQApiLog::write(std::string_view sourceFile, int line, std::string_view message) {
  const LocalTime t = Now();
  const std::string stamp = Stamp(t);
  // URLs lose their secret values here as in every other log.
  const std::string body = "-QQAPI- " + SourceName(sourceFile) + ":" + std::to_string(line) +
                           " " + platform::RedactURLsInText(message) + "\n";
  {
    std::lock_guard lock(mu_);
    std::cout << stamp << " " << body << std::flush;
    // The file line has no space between stamp and body, unlike the standard-output line.
    if (openLocked()) {
      const std::string fileLine = stamp + body;
      std::fwrite(fileLine.data(), 1, fileLine.size(), file_);
      std::fflush(file_);
    }
  }
  // The trace text is the body without its trailing newline.
  platform::Trace::shared().emit("log", platform::Dictionary{
                                            {"text", platform::Value(body.substr(0, body.size() - 1))}});
}

}  // namespace orvik::qq
