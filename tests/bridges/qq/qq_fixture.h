// A simulated phone with the app installed under its QQ schemes (the share
// callback scheme, the login scheme, and a Tencent app message scheme under
// the URL type "tencentApiIdentifier"), a conversion context for it, and
// the independent reader (qq_interop.py) the wire-format tests check with.
#ifndef ORVIK_TESTS_BRIDGES_QQ_QQ_FIXTURE_H_
#define ORVIK_TESTS_BRIDGES_QQ_QQ_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bridges/qq/qq_api_context.h"
#include "platform/device/pasteboard.h"
#include "platform/device/test_device.h"
#include "platform/foundation/json.h"
#include "platform/ui/image_codec.h"
#include "source_paths.h"

namespace orvik::qq::testing {

inline constexpr const char* kBundleID = "com.orvik.community";
inline constexpr const char* kAppName = "Orvik 社区";
// Application id 100371282 as the share callback scheme.
inline constexpr const char* kCallbackScheme = "QQ05FB8B52";
inline constexpr const char* kMessageScheme = "tencent100371282.qzone";

inline platform::Data SmallJPEG() {
  platform::Bitmap bitmap{2, 2, std::vector<uint8_t>(16, 200)};
  return *platform::EncodeJPEG(bitmap, 0.8);
}

inline platform::Dictionary AppInfoWithMessageScheme() {
  auto info = platform::TestDevice::AppInfo(kBundleID, {kCallbackScheme, "tencent100371282"}, kAppName);
  platform::Array types = info.get(platform::kCFBundleURLTypesKey).asArray();
  types.emplace_back(platform::Dictionary{
      {"CFBundleURLName", platform::Value("tencentApiIdentifier")},
      {platform::kCFBundleURLSchemesKey, platform::Value(platform::Array{platform::Value(kMessageScheme)})}});
  info.set(platform::kCFBundleURLTypesKey, platform::Value(std::move(types)));
  return info;
}

class QQTest : public ::testing::Test {
 protected:
  QQTest() {
    app_ = device_.installApp(AppInfoWithMessageScheme());
    context_.scheme = kCallbackScheme;
    context_.appName = kAppName;
  }

  std::filesystem::path documents() const { return app_->directories().documents(); }

  // The log file's lines so far ("" when there is none).
  std::string logText() const {
    std::ifstream in(documents() / "QQApi.log");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::shared_ptr<platform::Pasteboard> named(const std::string& name) const {
    return platform::Pasteboard::pasteboardWithName_create(name, false);
  }

  // Runs qq_interop.py on `bytes` written to a file; its JSON output, or
  // null (with a test failure) when it failed. Skips without python3.
  platform::Value Interop(const std::string& command, const platform::Data& bytes,
                          const std::string& extra = "") {
    if (std::system("python3 -c 'import plistlib, email' >/dev/null 2>&1") != 0) {
      ADD_FAILURE() << "python3 is needed for the interoperability checks";
      return {};
    }
    const auto file = std::filesystem::path(device_.device().directory()) / "interop.bin";
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string script = std::string(ORVIK_SOURCE_DIR) + "/tests/bridges/qq/qq_interop.py";
    const std::string line = "python3 '" + script + "' " + command + " '" + file.string() + "' " + extra + " 2>&1";
    std::string output;
    FILE* pipe = popen(line.c_str(), "r");
    if (pipe == nullptr) return {};
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) output.append(buf, n);
    if (pclose(pipe) != 0) {
      ADD_FAILURE() << "qq_interop.py " << command << " failed: " << output;
      return {};
    }
    auto parsed = platform::ParseJSON(output);
    if (!parsed.ok()) {
      ADD_FAILURE() << "qq_interop.py printed no JSON: " << output;
      return {};
    }
    return *parsed;
  }

  platform::TestDevice device_;
  std::shared_ptr<platform::Application> app_;
  QQApiContext context_;
};

}  // namespace orvik::qq::testing

#endif  // ORVIK_TESTS_BRIDGES_QQ_QQ_FIXTURE_H_
