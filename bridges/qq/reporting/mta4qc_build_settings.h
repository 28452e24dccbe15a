// Where the Tencent usage reporting sends its batches and the key that
// enciphers them: configuration of the build (CMake cache variables
// ORVIK_TENCENT_STATS_HOST and ORVIK_TENCENT_STATS_KEY), with the real
// service's values as defaults. The code always calls the host by its name;
// a run or a test reaches its loopback stand-in through the simulated
// device's host routes (platform/net/host_routes.h).
//
// The key is a secret of the client: nothing here prints or traces it.
#ifndef ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_BUILD_SETTINGS_H_
#define ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_BUILD_SETTINGS_H_

#include <string>

#include "platform/foundation/value.h"

namespace orvik::qq {

struct MTA4QCBuildSettings {
  static constexpr const char* kUploadPath = "/qqconnectutil/sdk";

  // The statistics endpoint's host name ("pingma.qq.com" unless the build
  // says otherwise).
  static std::string statisticsHost();
  // "http://HOST/qqconnectutil/sdk": the service takes plain HTTP, its
  // bodies being enciphered.
  static std::string uploadURL();
  // The reporting key: 32 hexadecimal characters naming a 128-bit RC4 key;
  // these are its 16 bytes.
  static platform::Data reportingKey();
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_BUILD_SETTINGS_H_
