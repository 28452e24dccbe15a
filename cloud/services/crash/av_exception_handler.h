// Crash capture: uncaught C++ exceptions (std::terminate with an exception in
// flight) and the fatal signals. Each event is written at once to a record
// file opened when the handlers were installed (inside a signal handler with
// async-signal-safe calls only), the process then dies the way it would have
// without the handlers, and the next launch hands every record left behind to
// the crash receiver (analytics), which queues it through the offline store.
// An exception on the main thread is handed over at once as well, so that an
// app the user keeps running ("continue") still reports it.
#ifndef ORVIK_CLOUD_SERVICES_CRASH_AV_EXCEPTION_HANDLER_H_
#define ORVIK_CLOUD_SERVICES_CRASH_AV_EXCEPTION_HANDLER_H_

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/ui/alert_view.h"

namespace orvik {

// One fatal event as one value: a name, a reason and the user-info keys below.
struct AVCrashException {
  std::string name;
  std::string reason;
  platform::Dictionary userInfo;
};

// Who takes a crash and decides about the ignore-crash alert: analytics.
class AVCrashReceiver {
 public:
  virtual ~AVCrashReceiver() = default;
  virtual void addException(const AVCrashException& exception) = 0;
  virtual bool enableIgnoreCrash() const = 0;
  virtual std::optional<platform::Dictionary> ignoreCrashAlertStrings() const = 0;
};

class AVExceptionHandler : public platform::AlertViewDelegate,
                           public std::enable_shared_from_this<AVExceptionHandler> {
 public:
  static constexpr const char* kAddressesKey = "UncaughtExceptionHandlerAddressesKey";
  static constexpr const char* kSignalKey = "UncaughtExceptionHandlerSignalKey";
  static constexpr const char* kSignalExceptionName = "UncaughtExceptionHandlerSignalExceptionName";
  // Fatal events handled per process; later ones take the default path.
  static constexpr int32_t kMaxHandledEvents = 10;
  // The record files live here, under the app's private documents.
  static constexpr const char* kRecordDirectory = "CrashRecords";

  // The receiver of the running app (held weakly: analytics owns itself).
  static void setCrashReceiver(std::weak_ptr<AVCrashReceiver> receiver);

  // Opens this process's record file, then sets the terminate handler and
  // the handlers of SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS and SIGPIPE.
  // Installing again while installed changes nothing.
  static void installAVOSUncaughtExceptionHandler();
  // Puts back the previous terminate handler and the default action of the
  // six signals, and closes (and removes, when empty) the record file.
  static void uninstallAVOSUncaughtExceptionHandler();
  static bool isInstalled();
  // The image enumeration of this platform needs no registration: the
  // loader is asked (dl_iterate_phdr) whenever the images are wanted.
  static void registerCallback() {}

  // The current call stack, the handler's own frames left out and the rest
  // numbered from 0.
  static platform::Array backtrace();
  // Symbolised frame lines (each starting with its frame number) with the
  // first four dropped and the rest renumbered from 0; empty below five.
  static platform::Array renumberedFrames(const std::vector<std::string>& lines);

  // The build identifier of the app's executable, 8-4-4-4-12 upper-case hex:
  // the GNU build-id note of the main ELF program (its first 16 bytes), or
  // for a Mach-O image the UUID load command; "" when neither is found.
  static std::string appBuildUUID();
  // The 32 hex digits of a Mach-O header's UUID command; all zeros without
  // one or for a header of another kind.
  static std::string uuidDigitsFromMachHeader(const uint8_t* header, size_t size);
  // The 32 hex digits of the first 16 bytes of a GNU build-id note found in
  // an ELF note area; nullopt without one.
  static std::optional<std::string> buildIdDigitsFromNotes(const uint8_t* notes, size_t size);

  // The records earlier processes of the app left (not this process's own
  // file), parsed; each file is removed once parsed. A file that cannot be
  // read as a record is moved aside to "<name>.corrupt", not dropped.
  static std::vector<AVCrashException> takeRecordedCrashes();
  // Parses one record file's text; nullopt when it holds no event.
  static std::optional<AVCrashException> parseRecord(const std::string& text);

  // On the main thread: hands the exception to the receiver, shows the
  // ignore-crash alert and serves events while the user keeps the app,
  // uninstalls the handlers, then ends the process as it would have ended.
  void handleException(const AVCrashException& exception);
  void alertView_didDismissWithButtonIndex(platform::AlertView& alertView,
                                           int64_t buttonIndex) override;
  bool holdException() const { return holdException_; }
  void setHoldException(bool hold) { holdException_ = hold; }

 private:
  bool holdException_ = false;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_SERVICES_CRASH_AV_EXCEPTION_HANDLER_H_
