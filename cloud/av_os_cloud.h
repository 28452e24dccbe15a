// The cloud client's public entry: set up once at launch with the app's
// identifiers; resolves which server origin each backend module uses, keeps
// the host chosen by host discovery, and holds the process-wide settings.
#ifndef ORVIK_CLOUD_AV_OS_CLOUD_H_
#define ORVIK_CLOUD_AV_OS_CLOUD_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "cloud/av_server_table.h"
#include "platform/foundation/error.h"

namespace orvik {

class AVOSCloud {
 public:
  using BooleanResultBlock = std::function<void(bool, const std::optional<platform::Error>&)>;

  // Default endpoints; configuration, replaceable before the first request.
  static constexpr const char* kDefaultServer = AVServerTable::kDefaultServer;
  static constexpr const char* kUSServer = "https://us-api.avoscloud.com";
  static constexpr const char* kStagingServer = "https://cn-stg1.avoscloud.com";
  static constexpr const char* kStagingVariable = "TEST_LOCAL";

  static void setApplicationId_clientKey(const std::string& applicationId,
                                         const std::string& clientKey);
  static std::string getApplicationId();
  static std::string getClientKey();

  static void setModuleServers(const std::map<std::string, std::string>& servers);
  static std::map<std::string, std::string> moduleServers();
  // The module's origin followed by one "/" and the version "1.1".
  static std::string getModuleServer(const std::string& name);
  static std::string getDefaultServer();
  static void setDefaultServer(const std::string& origin);

  static void setVerbosePolicy(int policy);
  static int verbosePolicy();
  static void setLastModifyEnabled(bool enabled);
  static bool getLastModifyEnabled();
  static void clearLastModifyCache();
  static void useAVCloud();
  static void useAVCloudUS();
  static void useAVCloudCN();
  // The file upload engine's store: 0 Qiniu, 1 the backend's file endpoint,
  // 2 S3 (nothing happens in a program without the engine).
  static void setStorageType(uint32_t type);
  static double networkTimeoutInterval();
  static void setNetworkTimeoutInterval(double seconds);
  static void setLogLevel(int level);
  static int logLevel();

  static void requestSmsCodeWithPhoneNumber_callback(const std::string& phoneNumber,
                                                     BooleanResultBlock callback);
  static void requestSmsCodeWithPhoneNumber_appName_operation_timeToLive_callback(
      const std::string& phoneNumber, const std::optional<std::string>& appName,
      const std::optional<std::string>& operation, unsigned timeToLive,
      BooleanResultBlock callback);
  static void requestSmsCodeWithPhoneNumber_templateName_variables_callback(
      const std::string& phoneNumber, const std::optional<std::string>& templateName,
      const platform::Dictionary& variables, BooleanResultBlock callback);
  static void verifySmsCode_callback(const std::string& code, BooleanResultBlock callback);

  // Host discovery: the cached selection, then the server's list.
  static void fetchServieHostFromCache();
  static void fetchServiceHostFromServer();
  // Starts analytics, when the program has it and an app is running.
  static void checkStatisticsConfig();
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_OS_CLOUD_H_
