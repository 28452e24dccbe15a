/*
 * Simulates the receiving app for share and authorisation requests on a simulated device. Install
 * registers the app and its URL schemes and routes opened URLs into handleURL. For "request" and
 * "response" URLs, handleURL reads the transfer object from a pasteboard named after the URL's id,
 * or from the general pasteboard from system version 7 on, and decodes it with weibo_archive.
 * Requests are checked against the app-key registry pasteboard and message limits, recorded to the
 * trace and the received list, and may be answered by writing a response pasteboard and opening a
 * URL back to the sender. The received list, the answer code and the last app key are shared under
 * mu_ with the command interface.
 */
#include "tools/peers/weibo_peer.h"

#include <charconv>

#include "platform/device/bundle.h"
#include "platform/device/pasteboard.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/trace.h"
#include "tools/peers/weibo_peer_archive.h"

namespace orvik::peers {

namespace {

// A pasteboard whose items each start with a registered app key as their first type.
constexpr const char* kRegistryName = "weibosdk_registed_apps";
// 10485760 bytes, which is 10 MiB.
constexpr size_t kMaxImageBytes = 10485760;
constexpr size_t kMaxTextCount = 140;

platform::Error PeerError(const std::string& message) {
  return platform::Error::WithMessage("OrvikWeiboPeer", 1, "weibo: " + message);
}

std::string PasteboardName(const std::string& kind, const std::string& id) {
  // Example: kind "request" gives "weibosdk_request_" followed by the uppercase MD5 hex of the id.
  return "weibosdk_" + kind + "_" + platform::MD5Hex(id, /*upper=*/true);
}

// The query member `name` of a URL, percent-decoded.
std::optional<std::string> QueryValue(const platform::URL& url, const std::string& name) {
  if (!url.query()) return std::nullopt;
  for (const auto& [key, value] : platform::SplitQuery(*url.query())) {
    // Keys are lowercased before comparing, so name must be given in lowercase. The first match
    // wins.
    if (platform::ToLower(key) == name) return platform::PercentDecode(value);
  }
  return std::nullopt;
}

const platform::Value* LastOfType(const std::vector<platform::PasteboardItem>& items,
                                  const std::string& type) {
  const platform::Value* found = nullptr;
  for (const auto& item : items) {
    // When several items carry the type, the last one wins.
    if (const platform::Value* v = item.find(type)) found = v;
  }
  return found;
}

// Weibo counts a Chinese character as one and two narrow characters as one.
size_t WeiboLength(const std::string& text) {
  size_t narrow = 0, wide = 0;
  // This counts UTF-16 units, so a character outside the BMP counts as two wide units.
  for (char16_t unit : platform::ToUTF16(text)) (unit < 128 ? narrow : wide)++;
  size_t nonBlank = 0;
  for (char c : text) nonBlank += (c != ' ' && c != '\t') ? 1 : 0;
  if (nonBlank == 0) return 0;
  // Odd narrow counts round up. For example, "你好ab c" has 2 wide and 4 narrow units, giving 2 + 2
  // = 4.
  return wide + (narrow + 1) / 2;
}

// Nothing secret goes into the trace; the app's icon is summarised.
platform::Value ForTrace(const platform::Value& value) {
  if (const platform::Dictionary* d = value.dictionaryIf()) {
    platform::Dictionary out;
    for (const auto& [key, member] : *d) {
      const std::string lower = platform::ToLower(key);
      // Keys are matched case-insensitively at any depth, so nested tokens are masked as well.
      if (lower.find("accesstoken") != std::string::npos ||
          lower.find("access_token") != std::string::npos) {
        out.set(key, "<redacted>");
      } else {
        out.set(key, ForTrace(member));
      }
    }
    return out;
  }
  if (const platform::Array* a = value.arrayIf()) {
    platform::Array out;
    for (const auto& member : *a) out.push_back(ForTrace(member));
    return out;
  }
  return value;
}

// Returns the first reason the message is refused, or nothing when it passes. Text may be combined
// with either an image or a media object, but not both.
std::optional<std::string> CheckMessage(const platform::Value& message) {
  const platform::Dictionary* m = message.dictionaryIf();
  if (m == nullptr) return "the share request holds no message";
  if (m->get("__class") != platform::Value("WBMessageObject"))
    return "the message is not a WBMessageObject";
  const platform::Value& text = m->get("text");
  const platform::Value& image = m->get("imageObject");
  const platform::Value& media = m->get("mediaObject");
  if (text.isNull() && image.isNull() && media.isNull()) return "the message is empty";
  if (!image.isNull() && !media.isNull())
    return "the message holds both an image and a media object";
  if (!text.isNull()) {
    if (!text.isString()) return "the message text is not text";
    // The 140 limit is applied to WeiboLength, not to bytes or code points.
    if (WeiboLength(text.asString()) > kMaxTextCount) return "the message text is over 140 words";
  }
  if (!image.isNull()) {
    const platform::Data* bytes = image["imageData"].dataIf();
    if (bytes == nullptr) return "the image holds no data";
    if (bytes->size() > kMaxImageBytes) return "the image is over 10 MB";
  }
  if (!media.isNull()) {
    if (!media["__class"].isString()) return "the media object has no class";
    if (!media["objectID"].isString() || !media["title"].isString()) {
      return "the media object lacks its id or title";
    }
  }
  return std::nullopt;
}

}  // namespace

WeiboPeer::WeiboPeer(std::shared_ptr<platform::Device> device) : device_(std::move(device)) {}

platform::Result<std::shared_ptr<WeiboPeer>> WeiboPeer::Install(
    std::shared_ptr<platform::Device> device) {
  if (!device) return PeerError("no device to install Weibo on");
  platform::Dictionary info{
      {platform::kCFBundleIdentifierKey, kBundleIdentifier},
      {platform::kCFBundleNameKey, "Weibo"},
      {platform::kCFBundleDisplayNameKey, "微博"},
      {platform::kCFBundleURLTypesKey,
       platform::Array{
           platform::Dictionary{{platform::kCFBundleURLSchemesKey,
                                 platform::Array{"sinaweibo", "weibosdk", "weibosdk2.5"}}}}},
  };
  auto installed = device->installApp(std::move(info));
  if (!installed) return installed.error();
  // The constructor is private here, so make_shared cannot be used.
  auto peer = std::shared_ptr<WeiboPeer>(new WeiboPeer(device));
  // The handler holds only a weak reference, so the installed app does not keep the peer alive.
  // Once the peer is gone, every URL is declined.
  std::weak_ptr<WeiboPeer> weak = peer;
  (*installed)->setOpenURLHandler([weak](const std::string& url, const std::string&) {
    std::shared_ptr<WeiboPeer> self = weak.lock();
    return self && self->handleURL(url);
  });
  return peer;
}

std::vector<WeiboPeer::Received> WeiboPeer::received() const {
  std::lock_guard lock(mu_);
  // Returns a copy taken under the lock, so callers can iterate while new URLs arrive.
  return received_;
}

void WeiboPeer::setAnswer(std::optional<int64_t> code) {
  std::lock_guard lock(mu_);
  answer_ = code;
}

bool WeiboPeer::usesGeneralPasteboard() const {
  // From system version 7 apps share no private pasteboards.
  return platform::VersionIntegerValue(device_->systemVersion()) >= 7;
}

// The trace is emitted before the lock is taken, so only the list append is serialised.
void WeiboPeer::record(Received received) {
  platform::Dictionary fields{{"app", "weibo"}, {"what", received.what}, {"url", received.url}};
  if (received.objectClass) fields.set("class", *received.objectClass);
  if (!received.content.empty()) fields.set("content", ForTrace(received.content));
  if (received.userInfo) fields.set("userInfo", ForTrace(*received.userInfo));
  if (received.sender) fields.set("sender", *received.sender);
  if (received.sdkVersion) fields.set("sdkVersion", *received.sdkVersion);
  if (received.refusal) fields.set("refused", *received.refusal);
  if (received.answer) fields.set("answer", *received.answer);
  platform::Trace::shared().emit("peer", std::move(fields));
  std::lock_guard lock(mu_);
  received_.push_back(std::move(received));
}

bool WeiboPeer::handleURL(const std::string& url) {
  Received received;
  received.url = url;
  auto parsed = platform::URL::Parse(url);
  // The scheme is lowercased but the host is compared as given.
  const std::string scheme = parsed && parsed->scheme() ? platform::ToLower(*parsed->scheme()) : "";
  const std::string host = parsed && parsed->host() ? *parsed->host() : "";
  if (scheme != "weibosdk" || (host != "request" && host != "response")) {
    received.what = "open";
    record(std::move(received));
    // Every URL is accepted, including ones that are refused; the outcome is kept in the record.
    return true;
  }
  received.what = host;
  auto id = QueryValue(*parsed, "id");
  if (!id || id->empty()) {
    received.refusal = "the URL names no object id";
    record(std::move(received));
    return true;
  }
  if (host == "request") {
    receiveRequest(received, *id);
  } else {
    receiveResponse(received, *id);
  }
  return true;
}

bool WeiboPeer::readTransfer(Received& received, const std::string& kind, const std::string& id) {
  // Reading never creates the named pasteboard (last argument false), so a missing one is a
  // refusal.
  std::shared_ptr<platform::Pasteboard> pasteboard =
      usesGeneralPasteboard() ? platform::Pasteboard::generalPasteboard(*device_)
                              : platform::Pasteboard::pasteboardWithName_create(
                                    *device_, PasteboardName(kind, id), false);
  if (!pasteboard) {
    received.refusal = "no transfer pasteboard for " + kind + " " + id;
    return false;
  }
  const auto items = pasteboard->items();
  const platform::Value* object = LastOfType(items, "transferObject");
  if (object == nullptr || !object->isData()) {
    received.refusal = "the pasteboard holds no transfer object";
    return false;
  }
  std::string error;
  auto decoded = weibo_archive::Read(object->asData(), &error);
  if (!decoded || !decoded->isDictionary()) {
    // The decode error is reported only when decoding failed; a decoded non-dictionary gets its
    // own reason.
    received.refusal = "the transfer object does not unarchive: " +
                       (decoded ? std::string("not a dictionary") : error);
    return false;
  }
  received.content = decoded->asDictionary();
  received.objectClass = received.content.get("__class").toString();
  // userInfo, app and sdkVersion are optional, and ones that do not decode are dropped without a
  // refusal.
  if (const platform::Value* info = LastOfType(items, "userInfo"); info && info->isData()) {
    auto value = weibo_archive::Read(info->asData());
    if (value && value->isDictionary()) received.userInfo = value->asDictionary();
  }
  if (const platform::Value* app = LastOfType(items, "app"); app && app->isData()) {
    auto value = weibo_archive::Read(app->asData());
    if (value && value->isDictionary()) {
      platform::Dictionary sender = value->asDictionary();
      if (const platform::Data* icon = sender.get("iconData").dataIf()) {
        // The icon bytes are replaced by their size, e.g. "2048 bytes", before the sender is kept.
        sender.set("iconData", std::to_string(icon->size()) + " bytes");
      }
      received.sender = std::move(sender);
    }
  }
  if (const platform::Value* version = LastOfType(items, "sdkVersion")) {
    if (const platform::Data* bytes = version->dataIf()) {
      received.sdkVersion = platform::StringFromData(*bytes);
    } else {
      received.sdkVersion = version->toString();
    }
  }
  return true;
}

bool WeiboPeer::isRegistered(const std::string& appKey) const {
  auto registry = platform::Pasteboard::pasteboardWithName_create(*device_, kRegistryName, false);
  if (!registry) return false;
  for (const auto& item : registry->items()) {
    // Only the first type of each item is compared, so an item counts as registered by its leading
    // key.
    if (!item.empty() && item.begin()->first == appKey) return true;
  }
  return false;
}

std::optional<std::string> WeiboPeer::checkRequest(const Received& received, const std::string& id,
                                                   const std::optional<std::string>& appKey) const {
  // Checks run in order and the first failure wins, so an id mismatch is reported before missing
  // SDK version or key.
  if (received.content.get("requestID") != platform::Value(id)) {
    return "the request on the pasteboard is not the one the URL names";
  }
  if (!received.sdkVersion) return "the request carries no SDK version";
  if (!appKey) return "the request names no app key";
  if (!isRegistered(*appKey)) return "app key " + *appKey + " is not registered";
  if (received.objectClass == "WBSendMessageToWeiboRequest") {
    return CheckMessage(received.content.get("message"));
  }
  if (received.objectClass == "WBAuthorizeRequest") {
    if (!received.content.get("redirectURI").isString())
      return "the authorisation has no redirect address";
    return std::nullopt;
  }
  return "Weibo does not take requests of class " + received.objectClass.value_or("(none)");
}

void WeiboPeer::receiveRequest(Received& received, const std::string& id) {
  if (!readTransfer(received, "request", id)) {
    record(std::move(received));
    return;
  }
  std::optional<std::string> appKey;
  // The app key comes only from the decoded sender dictionary.
  if (received.sender) appKey = received.sender->get("appKey").toString();
  received.refusal = checkRequest(received, id, appKey);
  std::optional<int64_t> code;
  {
    std::lock_guard lock(mu_);
    // The last app key is remembered even when the request is refused, so provide-message can
    // target it.
    if (appKey) lastAppKey_ = appKey;
    code = answer_;
  }
  // Without the request's id and app key there is no one to answer.
  const bool answerable = appKey && received.content.get("requestID") == platform::Value(id);
  // A refused but answerable request always gets kSentFail, whatever answer_ holds. An accepted
  // one gets answer_, where an absent answer_ means no reply.
  if (answerable && received.refusal) code = kSentFail;
  if (!answerable) code.reset();
  received.answer = code;
  // record moves received away, so the copy is what answerRequest reads.
  Received copy = received;
  record(std::move(received));
  if (code) {
    if (auto status = answerRequest(copy, *appKey, *code); !status.ok()) {
      // An answer that fails is only logged; the request stays recorded.
      platform::Log(status.error().localizedDescription());
    }
  }
}

void WeiboPeer::receiveResponse(Received& received, const std::string& id) {
  if (readTransfer(received, "response", id) &&
      received.content.get("responseID") != platform::Value(id)) {
    received.refusal = "the response on the pasteboard is not the one the URL names";
  }
  record(std::move(received));
}

platform::Status WeiboPeer::writeTransfer(const std::string& kind, const std::string& id,
                                          const platform::Dictionary& object) {
  auto archived = weibo_archive::Write(object);
  if (!archived) return PeerError("cannot archive the " + kind);
  std::vector<platform::PasteboardItem> items{
      platform::PasteboardItem{{"transferObject", std::move(*archived)}},
      platform::PasteboardItem{{"sdkVersion", platform::DataFromString(kSDKVersion)}},
  };
  std::shared_ptr<platform::Pasteboard> pasteboard =
      usesGeneralPasteboard() ? platform::Pasteboard::generalPasteboard(*device_)
                              : platform::Pasteboard::pasteboardWithName_create(
                                    *device_, PasteboardName(kind, id), true);
  if (!pasteboard) return PeerError("no pasteboard for the " + kind);
  // The pasteboard is made persistent before items are set, and a failure there stops the write.
  if (auto status = pasteboard->setPersistent(true); !status.ok()) return status;
  return pasteboard->setItems(std::move(items));
}

platform::Status WeiboPeer::answerRequest(const Received& received, const std::string& appKey,
                                          int64_t code) {
  const bool authorize = received.objectClass == "WBAuthorizeRequest";
  const std::string responseID = platform::NewUUIDString();
  platform::Dictionary response{
      {"__class", authorize ? "WBAuthorizeResponse" : "WBSendMessageToWeiboResponse"},
      {"responseID", responseID},
      {"requestID", received.content.get("requestID")},
      {"statusCode", code},
  };
  // Only a successful authorisation gets a user, a 32-hex-digit random token and an expiry 30 ×
  // 86400 = 2592000 seconds after the device clock's now.
  if (authorize && code == 0) {
    response.set("userID", "1000000001");
    response.set("accessToken", platform::HexEncode(platform::RandomBytes(16)));
    response.set("expirationDate", platform::Date{platform::DeviceClock().now() + 30 * 86400});
  }
  // The response is stored under its own new id before the URL names that id, so the receiver can
  // find it.
  if (auto status = writeTransfer("response", responseID, response); !status.ok()) return status;
  const std::string url =
      "wb" + appKey + "://response?id=" + responseID + "&sdkversion=" + kSDKVersion;
  if (!device_->openURL(url, kBundleIdentifier)) return PeerError("no app takes " + url);
  return platform::Status::OK();
}

platform::Result<std::string> WeiboPeer::sendProvideMessageRequest() {
  std::optional<std::string> appKey;
  {
    std::lock_guard lock(mu_);
    appKey = lastAppKey_;
  }
  // Falls back to the first non-empty registry item's leading key when no request has named one
  // yet.
  if (!appKey) {
    auto registry = platform::Pasteboard::pasteboardWithName_create(*device_, kRegistryName, false);
    if (registry) {
      for (const auto& item : registry->items()) {
        if (!item.empty()) {
          appKey = item.begin()->first;
          break;
        }
      }
    }
  }
  if (!appKey) return PeerError("no app has registered with Weibo yet");
  const std::string requestID = platform::NewUUIDString();
  platform::Dictionary request{{"__class", "WBProvideMessageForWeiboRequest"},
                               {"requestID", requestID}};
  if (auto status = writeTransfer("request", requestID, request); !status.ok()) {
    return status.error();
  }
  const std::string url =
      "wb" + *appKey + "://request?id=" + requestID + "&sdkversion=" + kSDKVersion;
  if (!device_->openURL(url, kBundleIdentifier)) return PeerError("no app takes " + url);
  return requestID;
}

const char* WeiboPeer::commandHelp() {
  return "  peer weibo answer CODE|none   status of Weibo's next answers (default 0; none: no "
         "answer)\n"
         "  peer weibo provide-message    Weibo asks the app for a message to post";
}

platform::Status WeiboPeer::runCommand(const std::vector<std::string>& words) {
  auto usage = [](const std::string& why) { return PeerError(why + "; usage:\n" + commandHelp()); };
  if (words.empty()) return usage("missing a Weibo command");
  const std::string& verb = words[0];
  if (verb == "answer") {
    if (words.size() != 2) return usage("answer takes one code");
    if (words[1] == "none") {
      setAnswer(std::nullopt);
      return platform::Status::OK();
    }
    int64_t code = 0;
    const std::string& text = words[1];
    // The whole word must parse, so "-1" sets -1 while "1x" and an empty word are refused.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
    if (ec != std::errc() || end != text.data() + text.size()) {
      return usage("\"" + text + "\" is not a status code");
    }
    setAnswer(code);
    return platform::Status::OK();
  }
  // provide-message takes no further words; anything extra falls through to the unknown-command
  // usage.
  if (verb == "provide-message" && words.size() == 1) {
    auto sent = sendProvideMessageRequest();
    if (!sent.ok()) return sent.error();
    return platform::Status::OK();
  }
  return usage("unknown Weibo command \"" + verb + "\"");
}

}  // namespace orvik::peers
