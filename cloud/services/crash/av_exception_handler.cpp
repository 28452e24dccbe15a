#include "cloud/services/crash/av_exception_handler.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <typeinfo>

#include "cloud/av_logger.h"
#include "cloud/av_persistence_utils.h"
#include "platform/device/app_context.h"
#include "platform/foundation/crypto.h"
#include "platform/runtime/run_loop.h"

namespace orvik {

namespace fs = std::filesystem;

namespace {

constexpr int kSignals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE};
constexpr const char* kRecordHeader = "orvik-crash 1";
constexpr int kMaxFrames = 1024;

// The crash handler's signal-time state, the one process-wide state of this
// library: a signal handler can take no lock and look nothing up (the app's
// context sits behind a mutex), so what it needs is prepared here, in plain
// memory, when the handlers are installed. Everything else (the receiver)
// lives in the app's context.
struct SignalTimeState {
  // Counts every fatal event of the process, handled or not; never reset.
  std::atomic<int32_t> events{0};
  // The record file of this process, opened at install; -1 when none.
  std::atomic<int> fd{-1};
  // Set while one event is being written, so that a second thread's signal
  // waits for the first record to finish (and the process to end) instead
  // of writing over it.
  std::atomic<bool> writing{false};
  char buildUUID[40] = {};
  std::terminate_handler previousTerminate = nullptr;
};
SignalTimeState gSignalTime;
// A stack overflow leaves no stack to handle its SIGSEGV on.
alignas(16) char gAlternateStack[64 * 1024];

// Install and uninstall (never signal time).
std::mutex gInstallMu;
std::string gRecordPath;  // guarded by gInstallMu
bool gInstalled = false;  // guarded by gInstallMu

struct ReceiverSlot {
  std::mutex mu;
  std::weak_ptr<AVCrashReceiver> receiver;  // guarded by mu
};

// Async-signal-safe writing.
void WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
}
void WriteText(int fd, const char* text) { WriteAll(fd, text, std::strlen(text)); }
void WriteDecimal(int fd, long value) {
  char buf[24];
  int i = sizeof buf;
  bool negative = value < 0;
  unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    buf[--i] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v > 0 && i > 1);
  if (negative) buf[--i] = '-';
  WriteAll(fd, buf + i, sizeof buf - i);
}

// Frame 0 of what it writes is itself; the callers keep their own frames
// (noinline) so that the count of frames to skip holds.
__attribute__((noinline)) void WriteStack(int fd) {
  void* frames[kMaxFrames];
  int n = ::backtrace(frames, kMaxFrames);
  for (int i = 0; i < n; ++i) {
    WriteText(fd, "frame ");
    WriteDecimal(fd, i);
    WriteText(fd, " ");
    ::backtrace_symbols_fd(&frames[i], 1, fd);  // async-signal-safe; ends the line
  }
}

void StartRecord(int fd) {
  ::lseek(fd, 0, SEEK_SET);
  ::ftruncate(fd, 0);
  WriteText(fd, kRecordHeader);
  WriteText(fd, "\n");
}

void WriteBuild(int fd) {
  WriteText(fd, "build ");
  WriteText(fd, gSignalTime.buildUUID);
  WriteText(fd, "\n");
}

__attribute__((noinline)) void RecordSignal(int signal) {
  int fd = gSignalTime.fd.load();
  if (fd < 0) return;
  StartRecord(fd);
  WriteText(fd, "kind signal\nsignal ");
  WriteDecimal(fd, signal);
  WriteText(fd, "\n");
  WriteBuild(fd);
  WriteStack(fd);
  WriteText(fd, "end\n");
}

void RestoreDefaultSignals() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int s : kSignals) ::sigaction(s, &dfl, nullptr);
}

__attribute__((noinline)) void SignalEntry(int signal) {
  int savedErrno = errno;
  if (gSignalTime.writing.exchange(true)) {
    // Another thread is writing its record and will end the process.
    for (;;) ::pause();
  }
  if (gSignalTime.events.fetch_add(1) + 1 <= AVExceptionHandler::kMaxHandledEvents) {
    RecordSignal(signal);
  }
  // The default action: the signal is blocked while this runs, so the one
  // raised here is delivered, and ends the process, when the handler
  // returns (a fault would also strike again at its instruction).
  RestoreDefaultSignals();
  ::raise(signal);
  errno = savedErrno;
}

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char n = text[++i];
      out += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "path(_ZN1a1bEv+0x1f) [0x...]" reads "path(a::b()+0x1f) [0x...]".
std::string DemangleFrame(const std::string& line) {
  auto open = line.find('(');
  if (open == std::string::npos) return line;
  auto plus = line.find('+', open);
  auto close = line.find(')', open);
  if (plus == std::string::npos || close == std::string::npos || plus > close || plus == open + 1)
    return line;
  std::string symbol = line.substr(open + 1, plus - open - 1);
  int status = 0;
  char* demangled = abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status);
  if (status != 0 || !demangled) return line;
  std::string out = line.substr(0, open + 1) + demangled + line.substr(plus);
  std::free(demangled);
  return out;
}

std::string ExceptionTypeName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (!type) return "std::exception";
  int status = 0;
  char* demangled = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : type->name();
  std::free(demangled);
  return name;
}

// Name and reason of the exception in flight. Exceptions that carry a name
// of their own (the cloud client's) are recognised by a name() member.
AVCrashException DescribeCurrent(std::exception_ptr current) {
  AVCrashException e;
  e.name = ExceptionTypeName();
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& ex) {
    e.reason = ex.what();
  } catch (...) {
    e.reason = "";
  }
  return e;
}

std::vector<std::string> CurrentFrames() {
  void* frames[kMaxFrames];
  int n = ::backtrace(frames, kMaxFrames);
  std::vector<std::string> lines;
  char** symbols = ::backtrace_symbols(frames, n);
  for (int i = 0; i < n; ++i) {
    lines.push_back(std::to_string(i) + " " + (symbols ? symbols[i] : "?"));
  }
  std::free(symbols);
  return lines;
}

void WriteExceptionRecord(const AVCrashException& e, const std::vector<std::string>& frames) {
  int fd = gSignalTime.fd.load();
  if (fd < 0) return;
  StartRecord(fd);
  WriteText(fd, "kind exception\nname ");
  WriteText(fd, Escape(e.name).c_str());
  WriteText(fd, "\nreason ");
  WriteText(fd, Escape(e.reason).c_str());
  WriteText(fd, "\n");
  WriteBuild(fd);
  for (const auto& f : frames) {
    WriteText(fd, "frame ");
    WriteText(fd, Escape(f).c_str());
    WriteText(fd, "\n");
  }
  WriteText(fd, "end\n");
}

void ClearRecord() {
  int fd = gSignalTime.fd.load();
  if (fd < 0) return;
  ::ftruncate(fd, 0);
  ::lseek(fd, 0, SEEK_SET);
}

void ChainToPreviousTerminate() {
  std::terminate_handler previous = gSignalTime.previousTerminate;
  if (previous) previous();
  std::abort();
}

std::shared_ptr<AVCrashReceiver> CurrentReceiver() {
  auto slot = platform::AppContext::Current()->find<ReceiverSlot>();
  if (!slot) return nullptr;
  std::lock_guard lock(slot->mu);
  return slot->receiver.lock();
}

[[noreturn]] void TerminateEntry() {
  std::exception_ptr current = std::current_exception();
  if (!current || gSignalTime.events.fetch_add(1) + 1 > AVExceptionHandler::kMaxHandledEvents) {
    // std::terminate called without an exception is not a crash of this
    // kind; past ten events nothing is handled.
    ChainToPreviousTerminate();
  }
  AVCrashException e = DescribeCurrent(current);
  auto raw = CurrentFrames();
  e.userInfo.set(AVExceptionHandler::kAddressesKey, AVExceptionHandler::renumberedFrames(raw));
  WriteExceptionRecord(e, raw);
  if (platform::RunLoop::main().isLoopThread()) {
    auto handler = std::make_shared<AVExceptionHandler>();
    handler->handleException(e);
  } else {
    // Waiting here for the main thread could wait forever (it may be the
    // one waiting for this thread): the record goes at the next launch.
    AVExceptionHandler::uninstallAVOSUncaughtExceptionHandler();
  }
  ChainToPreviousTerminate();
  std::abort();
}

std::string FormatUUID(const std::string& digits) {
  return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
         digits.substr(16, 4) + "-" + digits.substr(20, 12);
}

std::string HexDigits(const uint8_t* bytes, size_t n) {
  std::string out;
  char buf[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    out += buf;
  }
  return out;
}

uint32_t ReadU32(const uint8_t* p, bool swap) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return swap ? __builtin_bswap32(v) : v;
}

struct ImageWalk {
  std::string uuid;
};

int VisitImage(struct dl_phdr_info* info, size_t, void* data) {
  auto* walk = static_cast<ImageWalk*>(data);
  std::string path = info->dlpi_name ? info->dlpi_name : "";
  // The first image the loader reports is the main program (its name is
  // empty); later ones are shared objects.
  bool mainProgram = path.empty();
  const uint8_t* header = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type == PT_LOAD && ph.p_offset == 0) {
      header = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
      break;
    }
  }
  if (header && std::memcmp(header, "\x7f" "ELF", 4) != 0) {
    std::string digits = AVExceptionHandler::uuidDigitsFromMachHeader(header, 4096);
    if (path.find(".app") != std::string::npos) {
      walk->uuid = FormatUUID(digits);
      return 1;
    }
    return 0;
  }
  if (!mainProgram) return 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    auto* notes = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
    if (auto digits = AVExceptionHandler::buildIdDigitsFromNotes(notes, ph.p_memsz)) {
      walk->uuid = FormatUUID(*digits);
      return 1;
    }
  }
  return 0;
}

std::optional<fs::path> RecordDirectory() {
  auto base = AVPersistenceUtils::avPrivateDocumentsDirectory();
  if (!base) return std::nullopt;
  fs::path dir = *base / AVExceptionHandler::kRecordDirectory;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return std::nullopt;
  return dir;
}

}  // namespace

void AVExceptionHandler::setCrashReceiver(std::weak_ptr<AVCrashReceiver> receiver) {
  auto slot = platform::AppContext::Current()->get<ReceiverSlot>();
  std::lock_guard lock(slot->mu);
  slot->receiver = std::move(receiver);
}

void AVExceptionHandler::installAVOSUncaughtExceptionHandler() {
  std::lock_guard lock(gInstallMu);
  if (gInstalled) return;
  auto dir = RecordDirectory();
  if (!dir) {
    AVLogError("no place for crash records; crash capture stays off");
    return;
  }
  std::string uuid = appBuildUUID();
  std::snprintf(gSignalTime.buildUUID, sizeof gSignalTime.buildUUID, "%s", uuid.c_str());
  // One file per process, so that a record a dying process left is never
  // opened (and emptied) by the next one before it is delivered.
  std::string name = std::to_string(::getpid()) + "-" +
                     platform::NewUUIDString().substr(0, 8) + ".crash";
  fs::path path = *dir / name;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    AVLogError("cannot open the crash record " + path.string() + ": " + std::strerror(errno));
    return;
  }
  gRecordPath = path.string();
  gSignalTime.fd.store(fd);
  // The unwinder loads on first use, which a signal handler must not do.
  void* warm[4];
  ::backtrace(warm, 4);

  stack_t alt{};
  alt.ss_sp = gAlternateStack;
  alt.ss_size = sizeof gAlternateStack;
  ::sigaltstack(&alt, nullptr);

  gSignalTime.previousTerminate = std::set_terminate(TerminateEntry);
  struct sigaction sa {};
  sa.sa_handler = SignalEntry;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaddset(&sa.sa_mask, s);
  // Reset to the default on entry: a fault inside the handler ends the
  // process at once instead of entering it again.
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  for (int s : kSignals) ::sigaction(s, &sa, nullptr);
  registerCallback();
  gInstalled = true;
}

void AVExceptionHandler::uninstallAVOSUncaughtExceptionHandler() {
  std::lock_guard lock(gInstallMu);
  if (!gInstalled) return;
  std::set_terminate(gSignalTime.previousTerminate);
  RestoreDefaultSignals();
  int fd = gSignalTime.fd.exchange(-1);
  if (fd >= 0) {
    struct stat st {};
    bool empty = ::fstat(fd, &st) == 0 && st.st_size == 0;
    ::close(fd);
    std::error_code ec;
    if (empty) fs::remove(gRecordPath, ec);
  }
  gRecordPath.clear();
  gInstalled = false;
}

bool AVExceptionHandler::isInstalled() {
  std::lock_guard lock(gInstallMu);
  return gInstalled;
}

platform::Array AVExceptionHandler::backtrace() { return renumberedFrames(CurrentFrames()); }

platform::Array AVExceptionHandler::renumberedFrames(const std::vector<std::string>& lines) {
  platform::Array out;
  if (lines.size() < 5) return out;
  static const std::regex kFrameNumber("^[0-9]{1,3}");
  for (size_t i = 4; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    std::string head = line.substr(0, 4);
    std::smatch m;
    std::string renumbered = line;
    if (std::regex_search(head, m, kFrameNumber)) {
      renumbered = std::to_string(i - 4) + line.substr(static_cast<size_t>(m.length(0)));
    }
    out.push_back(DemangleFrame(renumbered));
  }
  return out;
}

std::string AVExceptionHandler::uuidDigitsFromMachHeader(const uint8_t* header, size_t size) {
  const std::string zeros(32, '0');
  if (!header || size < 32) return zeros;
  uint32_t magic;
  std::memcpy(&magic, header, 4);
  size_t commandsAt;
  bool swap;
  switch (magic) {
    case 0xfeedface: commandsAt = 28; swap = false; break;
    case 0xcefaedfe: commandsAt = 28; swap = true; break;
    case 0xfeedfacf: commandsAt = 32; swap = false; break;
    case 0xcffaedfe: commandsAt = 32; swap = true; break;
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "Invalid Mach-O header magic value: %x", magic);
      AVLogError(text);
      return zeros;
    }
  }
  uint32_t count = ReadU32(header + 16, swap);
  size_t at = commandsAt;
  for (uint32_t i = 0; i < count && at + 8 <= size; ++i) {
    uint32_t cmd = ReadU32(header + at, swap);
    uint32_t cmdsize = ReadU32(header + at + 4, swap);
    if (cmd == 27 && cmdsize == 24 && at + 24 <= size) return HexDigits(header + at + 8, 16);
    if (cmdsize < 8) break;  // a broken header would loop here forever
    at += cmdsize;
  }
  return zeros;
}

std::optional<std::string> AVExceptionHandler::buildIdDigitsFromNotes(const uint8_t* notes,
                                                                      size_t size) {
  size_t at = 0;
  auto align4 = [](size_t n) { return (n + 3) & ~size_t{3}; };
  while (at + 12 <= size) {
    uint32_t namesz, descsz, type;
    std::memcpy(&namesz, notes + at, 4);
    std::memcpy(&descsz, notes + at + 4, 4);
    std::memcpy(&type, notes + at + 8, 4);
    size_t name = at + 12;
    size_t desc = name + align4(namesz);
    if (desc > size || desc + descsz > size) return std::nullopt;
    if (type == NT_GNU_BUILD_ID && namesz == 4 && std::memcmp(notes + name, "GNU", 4) == 0 &&
        descsz >= 16) {
      return HexDigits(notes + desc, 16);
    }
    at = desc + align4(descsz);
  }
  return std::nullopt;
}

std::string AVExceptionHandler::appBuildUUID() {
  // A fact of the executable image, not of the app process: kept once.
  static std::once_flag once;
  static std::string cached;
  std::call_once(once, [] {
    ImageWalk walk;
    ::dl_iterate_phdr(VisitImage, &walk);
    cached = walk.uuid;
  });
  return cached;
}

std::optional<AVCrashException> AVExceptionHandler::parseRecord(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kRecordHeader) return std::nullopt;
  std::string kind, build;
  std::optional<int64_t> signal;
  AVCrashException e;
  std::vector<std::string> frames;
  while (std::getline(in, line)) {
    auto space = line.find(' ');
    std::string key = line.substr(0, space);
    std::string value = space == std::string::npos ? "" : line.substr(space + 1);
    if (key == "kind") kind = value;
    else if (key == "signal") {
      char* end = nullptr;
      long n = std::strtol(value.c_str(), &end, 10);
      if (end && *end == '\0' && n > 0 && n < 65) signal = n;
    } else if (key == "name") e.name = Unescape(value);
    else if (key == "reason") e.reason = Unescape(value);
    else if (key == "build") build = value;
    else if (key == "frame") frames.push_back(Unescape(value));
    else if (key == "end") break;
  }
  if (kind == "signal") {
    if (!signal) return std::nullopt;
    e.name = kSignalExceptionName;
    e.reason = "Signal " + std::to_string(*signal) + " was raised.";
    e.userInfo.set(kSignalKey, *signal);
  } else if (kind != "exception") {
    return std::nullopt;
  }
  e.userInfo.set(kAddressesKey, renumberedFrames(frames));
  // The build that crashed, which need not be the one reading the record.
  e.userInfo.set("build_uuid", build);
  return e;
}

std::vector<AVCrashException> AVExceptionHandler::takeRecordedCrashes() {
  std::vector<AVCrashException> out;
  auto dir = RecordDirectory();
  if (!dir) return out;
  std::string own;
  {
    std::lock_guard lock(gInstallMu);
    own = gRecordPath;
  }
  std::error_code ec;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(*dir, ec)) {
    if (entry.path().extension() == ".crash" && entry.path().string() != own) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) {
      fs::remove(file, ec);
      continue;
    }
    if (auto e = parseRecord(text)) {
      out.push_back(std::move(*e));
      fs::remove(file, ec);
    } else {
      AVLogError("unreadable crash record kept as " + file.string() + ".corrupt");
      fs::rename(file, fs::path(file.string() + ".corrupt"), ec);
    }
  }
  return out;
}

void AVExceptionHandler::handleException(const AVCrashException& exception) {
  auto receiver = CurrentReceiver();
  if (receiver) {
    receiver->addException(exception);
    // The offline store holds it now.
    ClearRecord();
  }
  if (receiver && receiver->enableIgnoreCrash()) {
    holdException_ = true;
    auto strings = receiver->ignoreCrashAlertStrings().value_or(platform::Dictionary{});
    auto text = [&](const char* key, const char* fallback) {
      return strings.get(key).toString().value_or(fallback);
    };
    auto alert = std::make_shared<platform::AlertView>(
        text("title", "App becomes unstable"),
        text("msg", "You can choose quit or continue, but it may course unexcepted problem"),
        shared_from_this(), text("quit", "Quit"),
        std::vector<std::string>{text("continue", "Continue")});
    alert->show();
    // The app goes on serving its events in here for as long as the user
    // keeps it.
    while (holdException_) platform::RunLoop::main().runFor(0.01);
  }
  uninstallAVOSUncaughtExceptionHandler();
  if (exception.name == kSignalExceptionName) {
    if (auto signal = exception.userInfo.get(kSignalKey).toInteger()) ::raise(static_cast<int>(*signal));
  }
}

void AVExceptionHandler::alertView_didDismissWithButtonIndex(platform::AlertView&,
                                                             int64_t buttonIndex) {
  if (buttonIndex == 0) holdException_ = false;
}

}  // namespace orvik
