// The bridge's log: refusals and failures as lines on standard output and in
// "QQApi.log" in the app's documents directory, where a developer finds them
// after the fact. The file is kept to about a megabyte: when it has grown
// past that, only its last half megabyte is kept the next time the log
// opens it, and every opening starts with a banner.
//
// One log per app: whoever owns the app's bridge state keeps one and hands
// it to the operations that may log. Lines are also traced as log events.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_LOG_H_
#define ORVIK_BRIDGES_QQ_QQ_API_LOG_H_

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvik::qq {

class QQApiLog {
 public:
  static constexpr const char* kFileName = "QQApi.log";
  static constexpr const char* kTempFileName = "QQApiTemp.log";
  static constexpr uintmax_t kMaxFileSize = 1048576;
  static constexpr uintmax_t kKeptFileSize = 524288;
  static constexpr size_t kCopyPieceSize = 16384;

  // Without a directory the log writes into the documents directory of the
  // running app, looked up when the file is first opened; with no app
  // running, lines go to standard output only.
  QQApiLog() = default;
  explicit QQApiLog(std::filesystem::path documentsDirectory)
      : directory_(std::move(documentsDirectory)) {}
  ~QQApiLog();
  QQApiLog(const QQApiLog&) = delete;
  QQApiLog& operator=(const QQApiLog&) = delete;

  // `sourceFile` is the writing source file (its last path component is
  // shown, cut to 63 characters). Thread-safe.
  void write(std::string_view sourceFile, int line, std::string_view message);

  // The file the log writes to, once it has been opened.
  std::optional<std::filesystem::path> filePath() const;

 private:
  // Opens the file when it is not open yet; false while it cannot be. The
  // caller holds mu_.
  bool openLocked();

  const std::optional<std::filesystem::path> directory_;
  mutable std::mutex mu_;
  std::FILE* file_ = nullptr;                 // guarded by mu_
  std::optional<std::filesystem::path> path_;  // guarded by mu_
};

}  // namespace orvik::qq

// Logs `message` with the calling source file and line.
#define QQAPI_LOG(log, message) (log).write(__FILE__, __LINE__, (message))

#endif  // ORVIK_BRIDGES_QQ_QQ_API_LOG_H_
