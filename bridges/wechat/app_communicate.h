// Where records wait between this app and WeChat. Below system version 7 the
// records of every app share the named pasteboard "wechat_data" (a dictionary
// from app id to record) and the file data of the current record rides on
// "wechat_file"; from 7 the general pasteboard holds one dictionary with this
// app's record alone, file data inside. Everything lives under the pasteboard
// type "content".
//
// Reading consumes: the whole stored dictionary is replaced by empty bytes,
// so a record can be fetched once. Failures are false or null results.
#ifndef ORVIK_BRIDGES_WECHAT_APP_COMMUNICATE_H_
#define ORVIK_BRIDGES_WECHAT_APP_COMMUNICATE_H_

#include <memory>
#include <optional>
#include <string>

#include "bridges/wechat/app_communicate_data.h"
#include "bridges/wechat/wx_types.h"
#include "platform/foundation/value.h"

namespace platform {
class Pasteboard;
}

namespace orvik::wechat {

// The one pasteboard type under which every WeChat payload is stored.
inline constexpr const char* kPasteboardContentType = "content";

class AppCommunicate {
 public:
  static std::string getDataPasteboardName();  // "wechat_data"
  static std::string getFilePasteboardName();  // "wechat_file"
  // Named pasteboards are created when missing and marked persistent; null
  // when there is no device or the pasteboard cannot be written.
  static std::shared_ptr<platform::Pasteboard> getDataPasteboard();
  static std::shared_ptr<platform::Pasteboard> getFilePasteboard();
  static std::shared_ptr<platform::Pasteboard> getDataPasteboardForiOS7Plus();

  // Read and consume the whole stored dictionary. Content that is missing or
  // does not parse gives null and is left as it is.
  static std::optional<platform::Dictionary> propertyListForAllApp();
  static std::optional<platform::Dictionary> propertyListForAllAppForiOS7Plus();
  // The entry of one app id (consuming the whole dictionary).
  static std::optional<platform::Dictionary> propertyListForAppID(const Text& appID);
  static std::optional<platform::Dictionary> propertyListForAppIDForiOS7Plus(const Text& appID);

  static bool setPropertyList_forAppID(const platform::Dictionary& entry, const Text& appID);
  static bool setPropertyListForiOS7Plus_forAppID(const platform::Dictionary& entry,
                                                  const Text& appID);

  // "wechat_file": absent or empty data writes empty bytes, which read back
  // as no data. Reading consumes.
  static bool setFileData_forAppID(const Bytes& data, const Text& appID);
  static Bytes fileDataForAppID(const Text& appID);

  // A whole record, in the form the system version selects.
  static bool setAppCommunicateData_forAppID(const std::shared_ptr<AppCommunicateData>& data,
                                             const Text& appID);
  static std::shared_ptr<AppCommunicateData> appCommunicateDataForAppID(const Text& appID);
  static bool setAppCommunicateDataForiOS7Plus_forAppID(
      const std::shared_ptr<AppCommunicateData>& data, const Text& appID);
  static std::shared_ptr<AppCommunicateData> appCommunicateDataForAppIDForiOS7Plus(
      const Text& appID);
  static bool setAppCommunicateDataBeforeiOS7_forAppID(
      const std::shared_ptr<AppCommunicateData>& data, const Text& appID);
  static std::shared_ptr<AppCommunicateData> appCommunicateDataForAppIDBeforeiOS7(
      const Text& appID);
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_APP_COMMUNICATE_H_
