/*
 * Registers this app with WeChat through a named, persistent pasteboard that holds one
 * property-list dictionary of entries keyed by app ID. registerApp_withDescription reads that
 * dictionary and builds this app's entry from the main bundle and the current time. The bundle
 * supplies the icon bytes, identifier and name, and firstLaunchTime is carried over from the old
 * entry. The whole dictionary is then written back, so other apps' entries stay. The call returns
 * false on an absent ID or any pasteboard, persistence, serialisation or write failure.
 */
#include "bridges/wechat/mm_api_register.h"

#include <cmath>
#include <cstdint>

#include "bridges/wechat/app_communicate.h"
#include "bridges/wechat/wechat_api_util.h"
#include "platform/device/atomic_file.h"
#include "platform/device/bundle.h"
#include "platform/device/pasteboard.h"
#include "platform/foundation/text.h"
#include "platform/runtime/clock.h"

namespace orvik::wechat {
namespace {

constexpr size_t kMaxDescription = 1024;

// Whole seconds since 1970, truncated to 32 bits, as decimal text.
std::string NowText() {
  double now = platform::DeviceClock().now();
  // Fractions are dropped and a zero or negative clock gives 0: 12.9 seconds reads as "12".
  uint64_t seconds = now > 0 ? static_cast<uint64_t>(std::floor(now)) : 0;
  return std::to_string(static_cast<uint32_t>(seconds));
}

std::optional<platform::Data> ReadIcon(const platform::Bundle& bundle, const std::string& name) {
  const auto& directory = bundle.bundlePath();
  if (!directory) return std::nullopt;
  // The name comes from the app's own information dictionary; still, a name
  // that would lead out of the bundle is not followed.
  std::filesystem::path relative(name);
  // Absolute names and any ".." component are refused, so "a/../b" fails while "a..b.png" is read.
  if (relative.is_absolute()) return std::nullopt;
  for (const auto& part : relative) {
    if (part == "..") return std::nullopt;
  }
  platform::Result<platform::Data> bytes = platform::ReadFileContents(*directory / relative);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

}  // namespace

std::string MMApiRegister::getRegisterPasteboardName() { return "wechat_register"; }

platform::Dictionary MMApiRegister::getRegisterDictionary(
    const std::shared_ptr<platform::Pasteboard>& pasteboard) {
  if (!pasteboard) return {};
  std::optional<platform::Data> content = pasteboard->dataForPasteboardType(kPasteboardContentType);
  // Missing content or a non-dictionary value yields an empty dictionary, so the next registration
  // writes a dictionary holding only this app.
  if (!content) return {};
  std::optional<platform::Value> value = WeChatApiUtil::propertyListFromData(*content);
  if (!value || !value->isDictionary()) return {};
  return std::move(value->asDictionary());
}

Text MMApiRegister::getIconString() {
  std::shared_ptr<platform::Bundle> bundle = platform::Bundle::mainBundle();
  if (!bundle) return std::nullopt;
  const bool retina = WeChatApiUtil::is2xScreen();
  const platform::Dictionary& info = bundle->infoDictionary();
  if (const platform::Value* files = info.find("CFBundleIconFiles")) {
    const platform::Array* names = files->arrayIf();
    if (names && !names->empty()) {
      std::optional<std::string> last;
      for (const platform::Value& value : *names) {
        std::optional<std::string> name = value.toString();
        if (!name) continue;
        last = name;
        bool is2x = name->find("@2x") != std::string::npos;
        if (is2x == retina) return name;
      }
      // When no name matches the scale, the last text name is used. A list with no text names
      // falls to the default below, not to CFBundleIconFile.
      if (last) return last;
    }
  } else if (std::optional<std::string> file = info.get("CFBundleIconFile").toString()) {
    return file;
  }
  return std::string(retina ? "Icon@2x.png" : "Icon.png");
}

platform::Dictionary MMApiRegister::buildAppDictionary_oldAppDictionary(
    const Text& appID, const std::optional<platform::Dictionary>& oldAppDictionary) {
  platform::Dictionary entry;
  std::shared_ptr<platform::Bundle> bundle = platform::Bundle::mainBundle();
  if (bundle) {
    std::optional<platform::Data> icon;
    if (Text iconName = getIconString()) icon = ReadIcon(*bundle, *iconName);
    // The bundle's "Icon.png" is the fallback when the chosen icon is missing or unreadable; with
    // neither, the entry has no "appIcon".
    if (!icon) icon = ReadIcon(*bundle, "Icon.png");
    if (icon) entry.set("appIcon", std::move(*icon));

    const platform::Dictionary& info = bundle->infoDictionary();
    if (auto identifier = info.get(platform::kCFBundleIdentifierKey).toString()) {
      entry.set("appIdentifier", *identifier);
    }
    auto displayName = info.get(platform::kCFBundleDisplayNameKey).toString();
    // An empty display name counts as missing, and the bundle name is used instead.
    if (displayName && !displayName->empty()) {
      entry.set("appName", *displayName);
    } else if (auto name = info.get(platform::kCFBundleNameKey).toString()) {
      entry.set("appName", *name);
    }
  }
  std::string now = NowText();
  std::optional<std::string> firstLaunch;
  if (oldAppDictionary) firstLaunch = oldAppDictionary->get("firstLaunchTime").toString();
  entry.set("firstLaunchTime", firstLaunch.value_or(now));
  entry.set("laststLaunchTime", now);
  if (appID) entry.set("appID", *appID);
  return entry;
}

bool MMApiRegister::registerApp(const Text& appID) {
  return registerApp_withDescription(appID, std::nullopt);
}

bool MMApiRegister::registerApp_withDescription(const Text& appID, const Text& description) {
  if (!appID) return false;
  auto pasteboard =
      platform::Pasteboard::pasteboardWithName_create(getRegisterPasteboardName(), true);
  if (!pasteboard) return false;
  if (!pasteboard->isPersistent() && !pasteboard->setPersistent(true).ok()) return false;

  platform::Dictionary all = getRegisterDictionary(pasteboard);
  std::optional<platform::Dictionary> old;
  // A previous value under this ID is used only if it is a dictionary.
  if (const platform::Dictionary* previous = all.get(*appID).dictionaryIf()) old = *previous;
  platform::Dictionary entry = buildAppDictionary_oldAppDictionary(appID, old);
  if (description) {
    size_t length = platform::UTF16Length(*description);
    // An empty or over-long description is dropped without error and registration still goes
    // ahead; 1025 units, for example, leaves the key out.
    if (length >= 1 && length <= kMaxDescription) entry.set("appDescriptionSDK", *description);
  }
  // Replaces this app's whole entry, so keys of the old entry other than firstLaunchTime are not
  // kept.
  all.set(*appID, std::move(entry));
  std::optional<platform::Data> data = WeChatApiUtil::dataFromPropertyList(all);
  if (!data) return false;
  return pasteboard->setData_forPasteboardType(*data, kPasteboardContentType).ok();
}

}  // namespace orvik::wechat
