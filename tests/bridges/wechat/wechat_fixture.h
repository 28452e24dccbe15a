// A simulated phone with this app installed under a WeChat app id, plus the
// helpers the WeChat bridge tests share: pasteboard content as property
// lists, a small real image, and a delegate that records what it hears.
#ifndef ORVIK_TESTS_BRIDGES_WECHAT_WECHAT_FIXTURE_H_
#define ORVIK_TESTS_BRIDGES_WECHAT_WECHAT_FIXTURE_H_

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridges/wechat/wx_api.h"
#include "platform/device/pasteboard.h"
#include "platform/device/test_device.h"
#include "platform/foundation/property_list.h"
#include "platform/ui/image.h"

namespace orvik::wechat::testing {

inline constexpr const char* kAppID = "wx0123456789abcdef";
inline constexpr const char* kBundleID = "com.orvik.community";

class RecordingDelegate : public WXApiDelegate {
 public:
  void onReq(const std::shared_ptr<BaseReq>& req) override { reqs.push_back(req); }
  void onResp(const std::shared_ptr<BaseResp>& resp) override { resps.push_back(resp); }
  std::vector<std::shared_ptr<BaseReq>> reqs;
  std::vector<std::shared_ptr<BaseResp>> resps;
};

inline platform::Data SmallJPEG() {
  platform::Bitmap bitmap{2, 2, std::vector<uint8_t>(16, 200)};
  return *platform::EncodeJPEG(bitmap, 0.8);
}

inline std::optional<platform::Value> PasteboardPlist(const std::shared_ptr<platform::Pasteboard>& pb) {
  if (!pb) return std::nullopt;
  auto data = pb->dataForPasteboardType("content");
  if (!data) return std::nullopt;
  auto value = platform::ReadPropertyList(*data);
  if (!value) return std::nullopt;
  return *value;
}

inline void PutPlist(const std::shared_ptr<platform::Pasteboard>& pb, const platform::Value& value) {
  auto data = platform::WritePropertyList(value, platform::PropertyListFormat::kBinary);
  ASSERT_TRUE(data.ok());
  ASSERT_TRUE(pb->setData_forPasteboardType(*data, "content").ok());
}

inline std::shared_ptr<platform::Pasteboard> Named(const std::string& name) {
  return platform::Pasteboard::pasteboardWithName_create(name, true);
}

// The device runs the given system version; the app is installed with the
// WeChat app id as its URL scheme. Registration is left to each test.
class WeChatTest : public ::testing::Test {
 protected:
  explicit WeChatTest(std::string systemVersion = "8.0")
      : device_(platform::TestDevice::Options{.systemVersion = std::move(systemVersion)}) {
    app_ = device_.installApp(platform::TestDevice::AppInfo(kBundleID, {kAppID}, "Orvik"));
  }

  std::vector<std::string> openedURLs() const {
    std::vector<std::string> urls;
    for (const auto& event : device_.events("open-url")) {
      urls.push_back(event.fields.get("url").toString().value_or(""));
    }
    return urls;
  }

  platform::TestDevice device_;
  std::shared_ptr<platform::Application> app_;
};

}  // namespace orvik::wechat::testing

#endif  // ORVIK_TESTS_BRIDGES_WECHAT_WECHAT_FIXTURE_H_
