// Writes this app's registration entry on the shared pasteboard
// "wechat_register", from which WeChat learns the app's name, icon and
// identifier. The entry persists across launches and carries the time of the
// first launch forward.
#ifndef ORVIK_BRIDGES_WECHAT_MM_API_REGISTER_H_
#define ORVIK_BRIDGES_WECHAT_MM_API_REGISTER_H_

#include <memory>
#include <optional>
#include <string>

#include "bridges/wechat/wx_types.h"
#include "platform/foundation/value.h"

namespace platform {
class Pasteboard;
}

namespace orvik::wechat {

class MMApiRegister {
 public:
  static std::string getRegisterPasteboardName();  // "wechat_register"
  // The stored registration dictionary; empty when the content is missing or
  // is not a dictionary. Reading does not consume it.
  static platform::Dictionary getRegisterDictionary(
      const std::shared_ptr<platform::Pasteboard>& pasteboard);
  // The name of the app's icon file in its bundle, by the information
  // dictionary and the screen scale; absent without an information dictionary.
  static Text getIconString();
  // This app's entry; "firstLaunchTime" is taken from the old entry when it
  // has one.
  static platform::Dictionary buildAppDictionary_oldAppDictionary(
      const Text& appID, const std::optional<platform::Dictionary>& oldAppDictionary);
  static bool registerApp(const Text& appID);
  // A description of 1 to 1024 UTF-16 units goes into the entry as
  // "appDescriptionSDK"; others are left out.
  static bool registerApp_withDescription(const Text& appID, const Text& description);
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_MM_API_REGISTER_H_
