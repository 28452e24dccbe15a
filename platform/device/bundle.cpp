/*
 * Loads an app bundle's Info.plist into a Bundle and answers look-ups against it. Load checks the
 * directory, reads and parses the property list, and leaves identifier checks to
 * FromInfoDictionary. It then rebuilds the result with the bundle's absolute path. A bundle made
 * from a dictionary alone has no path, so its resource and image look-ups return nothing. Resource
 * names stay inside the bundle because absolute names and any ".." component are rejected before
 * the regular-file check.
 */
#include "platform/device/bundle.h"

#include <cctype>

#include "platform/device/application.h"
#include "platform/device/atomic_file.h"
#include "platform/foundation/property_list.h"

namespace platform {

namespace {

// Every bundle parse failure carries the property-list-corrupt code, whatever the actual cause.
Error BundleError(const std::string& message) {
  return Error::WithMessage(kCocoaErrorDomain, kPropertyListReadCorruptError, message);
}

bool IsRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// A resource name must stay inside the bundle: relative, without "..".
bool IsInsideName(const std::string& name) {
  // The name is checked component by component, so "a/../b" is rejected while "a..b" passes.
  if (name.empty()) return false;
  std::filesystem::path p(name);
  if (p.is_absolute()) return false;
  for (const auto& part : p)
    if (part == "..") return false;
  return true;
}

}  // namespace

bool IsValidBundleIdentifier(std::string_view identifier) {
  // Accepts isalnum characters, '.', '-' and '_', with no leading dot. "com.example.app" passes,
  // while ".app" and "com example" fail; repeated or trailing dots are allowed.
  if (identifier.empty() || identifier.front() == '.') return false;
  for (char c : identifier) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
      return false;
  }
  return true;
}

Bundle::Bundle(Dictionary info, std::string identifier, std::optional<std::filesystem::path> path)
    : info_(std::move(info)), identifier_(std::move(identifier)), path_(std::move(path)) {}

Result<std::shared_ptr<Bundle>> Bundle::Load(const std::filesystem::path& directory) {
  std::error_code ec;
  // A missing path and a non-directory both give the no-such-file code, the same code
  // ReadFileContents gives for a missing Info.plist.
  if (!std::filesystem::is_directory(directory, ec))
    return Error::WithMessage(kCocoaErrorDomain, kFileReadNoSuchFileError,
                              "app bundle " + directory.string() + " is not a directory");
  auto infoPath = directory / "Info.plist";
  auto bytes = ReadFileContents(infoPath);
  if (!bytes) return bytes.error();
  auto plist = ReadPropertyList(*bytes);
  if (!plist)
    return BundleError(infoPath.string() + " is not a property list: " +
                       plist.error().localizedDescription());
  if (!plist->isDictionary())
    return BundleError(infoPath.string() + " does not hold a dictionary");
  auto bundle = FromInfoDictionary(plist->asDictionary());
  if (!bundle) return BundleError(infoPath.string() + ": " + bundle.error().localizedDescription());
  // The validated info and identifier go into a new Bundle because FromInfoDictionary's result has
  // no path. The path is made absolute against the current working directory.
  return std::shared_ptr<Bundle>(
      new Bundle((*bundle)->info_, (*bundle)->identifier_, std::filesystem::absolute(directory)));
}

Result<std::shared_ptr<Bundle>> Bundle::FromInfoDictionary(Dictionary info) {
  // stringIf gives null for a missing key or a non-text value, so a numeric identifier is rejected
  // here.
  const auto* id = info.get(kCFBundleIdentifierKey).stringIf();
  if (!id) return BundleError("the information dictionary has no text CFBundleIdentifier");
  if (!IsValidBundleIdentifier(*id))
    return BundleError("\"" + *id + "\" is not a valid bundle identifier");
  std::string identifier = *id;
  return std::shared_ptr<Bundle>(new Bundle(std::move(info), std::move(identifier), std::nullopt));
}

std::shared_ptr<Bundle> Bundle::mainBundle() {
  auto app = Application::shared();
  return app ? app->bundle() : nullptr;
}

std::optional<std::string> Bundle::displayName() const {
  // Falls back to CFBundleName only when the display name yields no string. When neither yields
  // one, the result is nullopt.
  if (auto s = info_.get(kCFBundleDisplayNameKey).toString()) return s;
  return info_.get(kCFBundleNameKey).toString();
}

std::vector<std::string> Bundle::urlSchemes() const {
  std::vector<std::string> out;
  const auto* types = info_.get(kCFBundleURLTypesKey).arrayIf();
  if (!types) return out;
  for (const auto& type : *types) {
    // URL types without a scheme array are skipped, as are schemes that are empty or not text.
    // Order and duplicates follow the property list.
    const auto* schemes = type[kCFBundleURLSchemesKey].arrayIf();
    if (!schemes) continue;
    for (const auto& scheme : *schemes)
      if (const auto* s = scheme.stringIf(); s && !s->empty()) out.push_back(*s);
  }
  return out;
}

std::optional<std::filesystem::path> Bundle::pathForResource_ofType(const std::string& name,
                                                                    const std::string& type) const {
  if (!path_) return std::nullopt;
  // An empty type means the name already carries any extension, so ("icon", "png") and
  // ("icon.png", "") name the same file.
  std::string file = type.empty() ? name : name + "." + type;
  if (!IsInsideName(file)) return std::nullopt;
  auto candidate = *path_ / file;
  if (!IsRegularFile(candidate)) return std::nullopt;
  return candidate;
}

std::optional<ImageResource> Bundle::imageNamed(const std::string& name,
                                                double preferredScale) const {
  if (!path_ || !IsInsideName(name)) return std::nullopt;
  auto scaleOf = [](const std::string& stem) {
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) return 3.0;
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) return 2.0;
    return 1.0;
  };
  std::filesystem::path given(name);
  // A name with an extension is looked up exactly, with no other candidate.
  if (given.has_extension()) {
    auto candidate = *path_ / given;
    if (!IsRegularFile(candidate)) return std::nullopt;
    return ImageResource{candidate, scaleOf(given.stem().string())};
  }
  std::vector<std::pair<std::string, double>> candidates;
  if (preferredScale >= 2)
    candidates = {{name + "@2x.png", 2.0}, {name + ".png", 1.0}};
  else
    candidates = {{name + ".png", 1.0}, {name + "@2x.png", 2.0}};
  for (const auto& [file, scale] : candidates) {
    auto candidate = *path_ / file;
    if (IsRegularFile(candidate)) return ImageResource{candidate, scale};
  }
  return std::nullopt;
}

}  // namespace platform
