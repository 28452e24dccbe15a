// An app bundle: the information dictionary (Info.plist) and, for apps that
// have one on disk, the directory holding the app's resources. Simulated peer
// apps have an information dictionary only.
#ifndef ORVIK_PLATFORM_DEVICE_BUNDLE_H_
#define ORVIK_PLATFORM_DEVICE_BUNDLE_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform {

inline constexpr const char* kCFBundleIdentifierKey = "CFBundleIdentifier";
inline constexpr const char* kCFBundleDisplayNameKey = "CFBundleDisplayName";
inline constexpr const char* kCFBundleNameKey = "CFBundleName";
inline constexpr const char* kCFBundleURLTypesKey = "CFBundleURLTypes";
inline constexpr const char* kCFBundleURLSchemesKey = "CFBundleURLSchemes";
inline constexpr const char* kCFBundleShortVersionStringKey = "CFBundleShortVersionString";
inline constexpr const char* kCFBundleVersionKey = "CFBundleVersion";

// Letters, digits, '.', '-' and '_', not starting with '.': a bundle
// identifier names the app's data directory, so it must be a plain file name.
bool IsValidBundleIdentifier(std::string_view identifier);

// An image file found in a bundle and the scale its name gives ("@2x" is 2).
struct ImageResource {
  std::filesystem::path path;
  double scale = 1;
};

class Bundle {
 public:
  // Reads DIR/Info.plist (XML or binary). Errors name the file: missing, not
  // a property list, not a dictionary, or without a text CFBundleIdentifier.
  static Result<std::shared_ptr<Bundle>> Load(const std::filesystem::path& directory);
  // A bundle with no directory. Fails without a text CFBundleIdentifier.
  static Result<std::shared_ptr<Bundle>> FromInfoDictionary(Dictionary info);

  // The foreground app's bundle (Application::shared()); null without one.
  static std::shared_ptr<Bundle> mainBundle();

  const Dictionary& infoDictionary() const { return info_; }
  const Value& objectForInfoDictionaryKey(const std::string& key) const { return info_.get(key); }
  const std::string& bundleIdentifier() const { return identifier_; }
  // CFBundleDisplayName, else CFBundleName, else absent.
  std::optional<std::string> displayName() const;
  // Every CFBundleURLTypes[].CFBundleURLSchemes entry, in order.
  std::vector<std::string> urlSchemes() const;

  const std::optional<std::filesystem::path>& bundlePath() const { return path_; }
  // The existing file name.type (or `name` alone when type is empty) in the
  // bundle's directory; absent when there is no such file or no directory.
  // Names that would leave the bundle ("../x", "/x") are never found.
  std::optional<std::filesystem::path> pathForResource_ofType(const std::string& name,
                                                              const std::string& type) const;
  // An image by the name screens use: "load_err" finds load_err.png or
  // load_err@2x.png (the variant for `preferredScale` first); a name with
  // an extension ("icon29_29@2x.png") is looked up as written.
  std::optional<ImageResource> imageNamed(const std::string& name,
                                          double preferredScale = 2) const;

 private:
  Bundle(Dictionary info, std::string identifier, std::optional<std::filesystem::path> path);

  const Dictionary info_;
  const std::string identifier_;
  const std::optional<std::filesystem::path> path_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_DEVICE_BUNDLE_H_
