// The error object shared by every subsystem: a domain, an integer code and a
// user-info dictionary whose "NSLocalizedDescription" entry is the message.
#ifndef ORVIK_PLATFORM_FOUNDATION_ERROR_H_
#define ORVIK_PLATFORM_FOUNDATION_ERROR_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/foundation/value.h"

namespace platform {

inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* kUnderlyingErrorKey = "NSUnderlyingError";

// Domains the platform itself reports in.
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";

// URL loading error codes, as a phone reports them.
inline constexpr int64_t kURLErrorUnknown = -1;
inline constexpr int64_t kURLErrorCancelled = -999;
inline constexpr int64_t kURLErrorBadURL = -1000;
inline constexpr int64_t kURLErrorTimedOut = -1001;
inline constexpr int64_t kURLErrorUnsupportedURL = -1002;
inline constexpr int64_t kURLErrorCannotFindHost = -1003;
inline constexpr int64_t kURLErrorCannotConnectToHost = -1004;
inline constexpr int64_t kURLErrorNetworkConnectionLost = -1005;
inline constexpr int64_t kURLErrorBadServerResponse = -1011;
inline constexpr int64_t kURLErrorNotConnectedToInternet = -1009;
inline constexpr int64_t kURLErrorSecureConnectionFailed = -1200;
inline constexpr int64_t kURLErrorServerCertificateUntrusted = -1202;
// Reading property lists and archives.
inline constexpr int64_t kPropertyListReadCorruptError = 3840;
inline constexpr int64_t kPropertyListWriteInvalidError = 3851;
inline constexpr int64_t kCoderReadCorruptError = 4864;
inline constexpr int64_t kCoderInvalidValueError = 4866;
inline constexpr int64_t kFileReadNoSuchFileError = 260;
inline constexpr int64_t kFileWriteUnknownError = 512;

class Error {
 public:
  Error() = default;
  Error(std::string domain, int64_t code, Dictionary userInfo = {})
      : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}
  // Shorthand for an error whose user-info only holds a message.
  static Error WithMessage(std::string domain, int64_t code, std::string message);

  const std::string& domain() const { return domain_; }
  int64_t code() const { return code_; }
  const Dictionary& userInfo() const { return userInfo_; }
  Dictionary& userInfo() { return userInfo_; }

  // The "NSLocalizedDescription" entry, or a generic text naming domain and
  // code when the user-info has none.
  std::string localizedDescription() const;

  bool is(std::string_view domain, int64_t code) const {
    return domain_ == domain && code_ == code;
  }
  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string domain_;
  int64_t code_ = 0;
  Dictionary userInfo_;
};

// A value or the error that prevented it.
template <typename T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const T& value() const& { return std::get<0>(v_); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Success or an error, for operations without a result value.
class Status {
 public:
  Status() = default;
  Status(Error error) : error_(std::move(error)) {}
  static Status OK() { return Status(); }
  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *error_; }

 private:
  std::optional<Error> error_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_FOUNDATION_ERROR_H_
