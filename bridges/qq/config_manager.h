// The bridge's policy from the Tencent Connect service: whether usage is
// reported and how often the policy is fetched again, and the QZone single
// sign-on settings. Kept in "TCSdkConfig.plist" in the app's documents
// directory, so the last policy holds at the next launch before the fetch.
#ifndef ORVIK_BRIDGES_QQ_CONFIG_MANAGER_H_
#define ORVIK_BRIDGES_QQ_CONFIG_MANAGER_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace platform {
class AppContext;
}

namespace orvik::qq {

class TencentRequest;

class ConfigManager {
 public:
  static constexpr const char* kFileName = "TCSdkConfig.plist";
  static constexpr const char* kPolicyPath = "/qqconnectopen/openapi/policy_conf";

  static std::shared_ptr<ConfigManager> sharedInstance();
  static std::shared_ptr<ConfigManager> CreateInContext(platform::AppContext& context);
  static platform::Dictionary Defaults();

  void setAppId(std::string appId);
  platform::Dictionary policy() const;
  platform::Value valueForKey(const std::string& key) const;

  // GETs the policy; `done` runs on the main thread once the answer is in
  // (or the fetch failed), with whether usage reporting is on.
  void fetchPolicy(std::function<void(bool reportingEnabled)> done = nullptr);
  // Applies an answer of the policy service; true when anything changed
  // (the file is then written).
  bool applyAnswer(const platform::Value& answer);
  // True when more than "ConfigTimeFrequency" hours have passed since
  // "ConfigTimeStamp".
  bool needsFetch() const;

 private:
  void save() const;

  mutable std::mutex mu_;
  // Guarded by mu_.
  platform::Dictionary policy_;
  std::string appId_;
  std::optional<std::filesystem::path> file_;
  std::shared_ptr<TencentRequest> request_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_CONFIG_MANAGER_H_
