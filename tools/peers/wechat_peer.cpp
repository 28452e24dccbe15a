#include "tools/peers/wechat_peer.h"

#include <charconv>

#include "platform/device/installed_app.h"
#include "platform/device/pasteboard.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url.h"
#include "platform/runtime/trace.h"
#include "tools/peers/wechat_peer_plist.h"

namespace orvik::peers {
namespace {

// Every pasteboard here holds its bytes under this one type. The data and file pasteboards are
// used only when the general one is not; the register pasteboard is read in either case.
constexpr const char* kContent = "content";
constexpr const char* kDataPasteboard = "wechat_data";
constexpr const char* kFilePasteboard = "wechat_file";
constexpr const char* kRegisterPasteboard = "wechat_register";
// handleURL treats any URL without this prefix as a plain open with no app id.
constexpr const char* kWeChatPrefix = "weixin://app/";

// Every failure in this file shares one domain and code 1, so only the message tells them apart.
platform::Error PeerError(const std::string& message) {
  return platform::Error::WithMessage("OrvikWeChatPeer", 1, message);
}

std::optional<std::string> Text(const platform::Dictionary& record, const char* key) {
  return record.get(key).toString();
}

// Accepts one optional leading minus followed by at least one digit and nothing else: "-12" and
// "0" pass, while "", "-", "+1" and "1.5" fail. There is no length limit, so text can pass here
// and still not fit in Decimal.
bool IsDecimal(const std::optional<std::string>& text) {
  if (!text || text->empty()) return false;
  size_t start = (*text)[0] == '-' ? 1 : 0;
  if (start == text->size()) return false;
  for (size_t i = start; i < text->size(); ++i) {
    if ((*text)[i] < '0' || (*text)[i] > '9') return false;
  }
  return true;
}

// Only called on text that IsDecimal passed. from_chars leaves value untouched when the number
// does not fit in int64_t, so such text reads as 0.
int64_t Decimal(const std::string& text) {
  int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The image formats WeChat shows as thumbnails, by their signatures.
bool LooksLikeImage(const platform::Data& data) {
  // The length test comes first so std::equal never reads past a buffer shorter than the
  // signature; only the leading bytes are compared, so anything may follow a matching signature.
  auto starts = [&](std::initializer_list<uint8_t> magic) {
    return data.size() >= magic.size() && std::equal(magic.begin(), magic.end(), data.begin());
  };
  return starts({0xFF, 0xD8, 0xFF}) || starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}) ||
         starts({'G', 'I', 'F', '8'});
}

// Checks one record as WeChat does before taking it. Returns why it is
// refused, or nothing when it is good.
std::optional<std::string> Check(const platform::Dictionary& record,
                                 const std::optional<platform::Data>& fileData,
                                 bool response) {
  // All four keys must be text before any of them is parsed, and the later dereference of
  // returnFromApp relies on this check.
  for (const char* key : {"command", "sdkver", "result", "returnFromApp"}) {
    if (!record.get(key).isString()) return std::string("missing text \"") + key + "\"";
  }
  std::optional<std::string> command = Text(record, "command");
  if (!IsDecimal(command)) return std::string("\"command\" is not a number");
  if (!IsDecimal(Text(record, "result"))) return std::string("\"result\" is not a number");
  if (record.contains("scene") && !IsDecimal(Text(record, "scene"))) {
    return std::string("\"scene\" is not a number");
  }
  std::optional<std::string> returnFromApp = Text(record, "returnFromApp");
  // Compared as exact text, a request must carry "0" and a response "1", so "01" is refused even
  // though it is decimal.
  if (*returnFromApp != (response ? "1" : "0")) return std::string("wrong \"returnFromApp\"");

  // Both helpers return a refusal or nothing. A null value counts as absent, so limits apply only
  // to keys that are present. Text is measured in UTF-16 units, so a character outside the basic
  // plane counts as two.
  auto textWithin = [&](const char* key, size_t limit) -> std::optional<std::string> {
    const platform::Value& value = record.get(key);
    if (value.isNull()) return std::nullopt;
    if (!value.isString()) return std::string("\"") + key + "\" is not a text";
    if (platform::UTF16Length(value.asString()) > limit) {
      return std::string("\"") + key + "\" over " + std::to_string(limit);
    }
    return std::nullopt;
  };
  auto dataWithin = [&](const char* key, size_t limit) -> std::optional<std::string> {
    const platform::Value& value = record.get(key);
    if (value.isNull()) return std::nullopt;
    if (!value.isData()) return std::string("\"") + key + "\" is not data";
    if (value.asData().size() > limit) {
      return std::string("\"") + key + "\" over " + std::to_string(limit) + " bytes";
    }
    return std::nullopt;
  };

  // Each command accepts its own keys. Any command or direction not matched below falls through to
  // the final refusal: for example, a request with 2040, or 1030 sent as a response.
  const int64_t code = Decimal(*command);
  if (code == 1010) {
    // The first key over its limit, in this list's order, decides the refusal.
    for (auto [key, limit] : {std::pair{"title", 512}, {"description", 1024},
                              {"mediaTagName", 64}, {"messageExt", 2048},
                              {"messageAction", 2048}, {"mediaUrl", 10240},
                              {"mediaLowBandUrl", 10240}, {"mediaDataUrl", 10240},
                              {"mediaLowBandDataUrl", 10240}, {"extInfo", 2048},
                              {"fileExt", 64}}) {
      if (auto refusal = textWithin(key, static_cast<size_t>(limit))) return refusal;
    }
    // Size is checked before the signature, so a thumbData that is not data is reported as "not
    // data" and never reaches asData.
    if (auto refusal = dataWithin("thumbData", 32768)) return refusal;
    if (record.contains("thumbData") && !LooksLikeImage(record.get("thumbData").asData())) {
      return std::string("\"thumbData\" is not an image");
    }
    if (auto refusal = dataWithin("fileData", 10485760)) return refusal;
    // The same byte limit covers file data inside the record and the separate file payload passed
    // in.
    if (fileData && fileData->size() > 10485760) return std::string("file data over 10485760 bytes");
    std::optional<std::string> objectType = Text(record, "objectType");
    if (!IsDecimal(objectType)) return std::string("missing \"objectType\"");
    int64_t type = Decimal(*objectType);
    // objectType must be decimal and between 2 and 8 inclusive; "1" or "9" is refused, and the
    // refusal names the value.
    if (type < 2 || type > 8) return std::string("unknown \"objectType\" ") + *objectType;
    // Content may come from mediaUrl, extInfo, fileData inside the record, or a non-empty separate
    // file; an empty separate payload does not count.
    bool hasData = record.contains("fileData") || (fileData && !fileData->empty());
    if (!record.contains("mediaUrl") && !record.contains("extInfo") && !hasData) {
      return std::string("no URL, data or extension info");
    }
    return std::nullopt;
  }
  if (code == 1020) {
    std::optional<std::string> title = Text(record, "title");
    // 1020 needs a non-empty title and allows it 10240 units, far more than the 512 that 1010
    // allows.
    if (!title || title->empty()) return std::string("empty text");
    return textWithin("title", 10240);
  }
  // 1030 is accepted only as a request and must carry a text scope; state is optional but limited
  // when present.
  if (code == 1030 && !response) {
    if (!record.get("scope").isString()) return std::string("missing \"scope\"");
    if (auto refusal = textWithin("scope", 1024)) return refusal;
    return textWithin("state", 1024);
  }
  // As responses, 1070 and 2020 are taken with no further checks, and 2030 only has the length of
  // its state limited.
  if (response && (code == 1070 || code == 2020)) return std::nullopt;
  if (response && code == 2030) return textWithin("state", 1024);
  return std::string("command ") + *command + " is not one WeChat takes here";
}

// Turns the URL query into the record stored for auth and pay, so Received.record holds the query
// pairs for those two actions.
platform::Dictionary QueryDictionary(std::string_view query) {
  platform::Dictionary params;
  for (const auto& [key, value] : platform::SplitQuery(query)) params.set(key, value);
  return params;
}

}  // namespace

WeChatPeer::WeChatPeer(std::shared_ptr<platform::Device> device) : device_(std::move(device)) {}

platform::Result<std::shared_ptr<WeChatPeer>> WeChatPeer::Install(
    std::shared_ptr<platform::Device> device) {
  // A null device is refused before anything is installed.
  if (!device) return PeerError("no device to install WeChat on");
  platform::Dictionary info{
      {platform::kCFBundleIdentifierKey, kBundleIdentifier},
      {platform::kCFBundleNameKey, "WeChat"},
      {platform::kCFBundleDisplayNameKey, "微信"},
      {platform::kCFBundleURLTypesKey,
       platform::Array{platform::Dictionary{
           {platform::kCFBundleURLSchemesKey, platform::Array{"weixin", "wechat"}}}}},
  };
  auto installed = device->installApp(std::move(info));
  if (!installed) return installed.error();
  // The constructor is private, so std::make_shared cannot be used here.
  auto peer = std::shared_ptr<WeChatPeer>(new WeChatPeer(device));
  // The handler holds only a weak pointer, so the installed app does not keep the peer alive; once
  // the peer is gone the handler returns false and the URL is not taken.
  std::weak_ptr<WeChatPeer> weak = peer;
  (*installed)->setOpenURLHandler([weak](const std::string& url, const std::string& source) {
    std::shared_ptr<WeChatPeer> self = weak.lock();
    return self && self->handleURL(url, source);
  });
  return peer;
}

// Returns a copy made under the lock, so callers can read while URLs keep arriving.
std::vector<WeChatPeer::Received> WeChatPeer::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

void WeChatPeer::setAnswer(std::optional<int32_t> code) {
  std::lock_guard lock(mu_);
  answer_ = code;
}

bool WeChatPeer::usesGeneralPasteboard() const {
  // Devices whose system version is above 6.9 (7.0 and later) use the general pasteboard.
  // storeRecord and takeRecord both ask this, so they read and write the same place.
  return device_->systemVersionFloatValue() > 6.9f;
}

void WeChatPeer::record(Received received) {
  // A payment signature is a secret of the app's merchant: it is kept for
  // the script to check but never written into the trace.
  platform::Dictionary content = received.record;
  // Only the traced copy is masked; the Received kept in received_ still holds the real sign
  // value.
  if (content.contains("sign")) content.set("sign", "(not traced)");
  // For pay, the traced URL is cut to the app id and "/pay/", so query values stay out of the
  // trace; the stored Received keeps the full URL.
  std::string url = received.what == "pay" ? kWeChatPrefix + received.appID + "/pay/" : received.url;
  platform::Dictionary fields{{"app", "wechat"}, {"what", received.what},
                              {"appID", received.appID}, {"url", url},
                              {"content", std::move(content)}};
  if (received.refusal) fields.set("refused", *received.refusal);
  // The trace is emitted before the lock is taken, so mu_ is held only for the append.
  platform::Trace::shared().emit("peer", std::move(fields));
  std::lock_guard lock(mu_);
  received_.push_back(std::move(received));
}

bool WeChatPeer::handleURL(const std::string& url, const std::string& source) {
  if (!platform::StartsWith(url, kWeChatPrefix)) {
    // "wechat://" only answers the support test; opening it shows WeChat.
    record({"open", "", url, {}, std::nullopt});
    return true;
  }
  std::string_view rest = std::string_view(url).substr(std::string_view(kWeChatPrefix).size());
  size_t slash = rest.find('/');
  Received received;
  received.url = url;
  received.appID = std::string(rest.substr(0, slash));
  std::string_view action = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
  std::string_view query;
  if (size_t question = action.find('?'); question != std::string_view::npos) {
    query = action.substr(question + 1);
    action = action.substr(0, question);
  }
  if (!action.empty() && action.back() == '/') action.remove_suffix(1);

  // WeChat answers through the app id as a URL scheme, so the sender must
  // declare it; anything else would send the answer to someone else.
  auto sender = device_->app(source);
  // This is checked before any pasteboard is touched, so a refused sender's record stays where it
  // was, and lastAppID_ changes only past this point.
  if (received.appID.empty() || !sender || !sender->declaresURLScheme(received.appID)) {
    received.what = std::string(action.empty() ? "open" : action);
    received.refusal = "the sending app does not declare \"" + received.appID + "\" as a URL scheme";
    record(std::move(received));
    return true;
  }
  {
    std::lock_guard lock(mu_);
    // The id is remembered even if the action is then refused, so later script commands go to this
    // app.
    lastAppID_ = received.appID;
  }

  // For these two actions the record comes off the pasteboard in receiveRecord; the URL's query is
  // not read.
  if (action == "sendreq" || action == "sendresp") {
    received.what = std::string(action);
    receiveRecord(received, source);
    return true;
  }
  if (action == "auth" || action == "pay") {
    received.what = std::string(action);
    received.record = QueryDictionary(query);
    // Only auth needs a scope; pay queries are accepted as they are.
    if (action == "auth" && !received.record.get("scope").isString()) {
      received.refusal = "missing \"scope\"";
    }
    // Values needed after record are copied first, because record takes received by move.
    bool refused = received.refusal.has_value();
    std::string appID = received.appID;
    std::string state = received.record.get("state").toString().value_or("");
    bool isAuth = action == "auth";
    record(std::move(received));
    std::optional<int32_t> answer;
    {
      std::lock_guard lock(mu_);
      answer = answer_;
    }
    // Nothing is sent back when the URL was refused or the answer is none. Otherwise an auth
    // answer of 0 gives an auth code and any other value gives "authdeny", while pay passes the
    // number through as ret.
    if (refused || !answer) return true;
    if (isAuth) {
      openApp(appID + "://oauth?code=" + (*answer == 0 ? "peer-auth-code" : "authdeny") +
              "&state=" + state);
    } else {
      openApp(appID + "://pay/?returnKey=&ret=" + std::to_string(*answer));
    }
    return true;
  }
  received.what = "open";
  record(std::move(received));
  return true;
}

void WeChatPeer::receiveRecord(Received& received, const std::string& /*source*/) {
  std::optional<platform::Data> fileData;
  std::string refusal;
  // takeRecord removes the entry from the pasteboard even when Check then refuses it, so a refused
  // record cannot be read a second time.
  std::optional<platform::Dictionary> record = takeRecord(received.appID, &fileData, &refusal);
  const bool response = received.what == "sendresp";
  if (!record) {
    received.refusal = refusal;
  } else {
    received.record = *record;
    // The file bytes are added to the received copy for the script, while Check sees the record as
    // it was on the pasteboard and gets the file data as its own argument.
    if (fileData && !fileData->empty()) received.record.set("fileData", *fileData);
    received.refusal = Check(*record, fileData, response);
    // WeChat takes shares only from apps that registered with it.
    platform::Dictionary registered;
    auto pasteboard = platform::Pasteboard::pasteboardWithName_create(*device_, kRegisterPasteboard, false);
    std::optional<platform::Data> content = pasteboard ? pasteboard->dataForPasteboardType(kContent)
                                                       : std::nullopt;
    std::optional<platform::Value> all = content ? wechat_plist::Read(*content) : std::nullopt;
    const platform::Value& entry = all ? (*all)[received.appID] : platform::Value();
    // Registration is checked only after Check passes, so a format refusal is never hidden by it.
    // The registered entry must name this same app id under its own "appID" key.
    if (!received.refusal && entry["appID"].toString() != received.appID) {
      received.refusal = "app \"" + received.appID + "\" is not registered with WeChat";
    }
  }
  // Only accepted requests are answered; responses and refused records get no reply.
  bool share = !received.refusal && !response;
  std::string command = received.record.get("command").toString().value_or("");
  std::string appID = received.appID;
  this->record(std::move(received));
  // Only 1010 and 1020 get a 2020 answer; an accepted 1030 is recorded without a reply.
  if (share && (command == "1010" || command == "1020")) answerShare(appID);
}

void WeChatPeer::answerShare(const std::string& appID) {
  std::optional<int32_t> answer;
  {
    std::lock_guard lock(mu_);
    answer = answer_;
  }
  // With the answer set to none, the share gets no reply and nothing is written to any pasteboard.
  if (!answer) return;
  platform::Dictionary response{{"command", "2020"},
                                {"returnFromApp", "0"},
                                {"result", std::to_string(*answer)},
                                {"sdkver", kSDKVersion}};
  // The app is opened only after the answer record is stored; if storing fails, the app is not
  // opened.
  if (storeRecord(appID, response, std::nullopt).ok()) {
    openApp(appID + "://platformId=wechat");
  }
}

// The app of the last received URL comes first. Without one, the register pasteboard decides only
// when exactly one app is registered there, so zero or two registered apps give an error.
platform::Result<std::string> WeChatPeer::targetAppID() const {
  {
    std::lock_guard lock(mu_);
    if (lastAppID_) return *lastAppID_;
  }
  auto pasteboard = platform::Pasteboard::pasteboardWithName_create(*device_, kRegisterPasteboard, false);
  std::optional<platform::Data> content = pasteboard ? pasteboard->dataForPasteboardType(kContent)
                                                     : std::nullopt;
  std::optional<platform::Value> all = content ? wechat_plist::Read(*content) : std::nullopt;
  if (all && all->isDictionary() && all->asDictionary().size() == 1) {
    return all->asDictionary().begin()->first;
  }
  return PeerError("WeChat knows no app to talk to yet: no app has registered or sent to it");
}

platform::Status WeChatPeer::openApp(const std::string& url) {
  // The URL is opened with WeChat's bundle identifier as its source, and a false from the device
  // becomes an error naming the URL.
  if (!device_->openURL(url, kBundleIdentifier)) return PeerError("no app takes " + url);
  return platform::Status::OK();
}

platform::Status WeChatPeer::storeRecord(const std::string& appID,
                                         const platform::Dictionary& record,
                                         const std::optional<platform::Data>& fileData) {
  // On the general pasteboard the content is replaced by a dictionary holding only this app's
  // entry, with any file data inside it; other apps' entries are dropped.
  if (usesGeneralPasteboard()) {
    platform::Dictionary entry = record;
    if (fileData) entry.set("fileData", *fileData);
    std::optional<platform::Data> bytes = wechat_plist::Write(platform::Dictionary{{appID, entry}});
    if (!bytes) return PeerError("cannot write the record");
    auto general = platform::Pasteboard::generalPasteboard(*device_);
    if (!general) return PeerError("no general pasteboard");
    return general->setData_forPasteboardType(*bytes, kContent);
  }
  // With create set to true, both named pasteboards exist afterwards. The data pasteboard's other
  // entries are read back and kept, and only this app's entry is replaced.
  auto data = platform::Pasteboard::pasteboardWithName_create(*device_, kDataPasteboard, true);
  auto file = platform::Pasteboard::pasteboardWithName_create(*device_, kFilePasteboard, true);
  if (!data || !file) return PeerError("cannot open the WeChat pasteboards");
  platform::Dictionary all;
  if (auto content = data->dataForPasteboardType(kContent)) {
    if (auto value = wechat_plist::Read(*content); value && value->isDictionary()) {
      all = value->asDictionary();
    }
  }
  all.set(appID, record);
  std::optional<platform::Data> bytes = wechat_plist::Write(all);
  if (!bytes) return PeerError("cannot write the record");
  // The file pasteboard is written first, with empty data when there is no file, so a file from an
  // earlier record is never paired with this one. If that write fails, the record is not written.
  if (auto status = file->setData_forPasteboardType(fileData.value_or(platform::Data{}), kContent);
      !status) {
    return status;
  }
  return data->setData_forPasteboardType(*bytes, kContent);
}

std::optional<platform::Dictionary> WeChatPeer::takeRecord(const std::string& appID,
                                                           std::optional<platform::Data>* fileData,
                                                           std::string* refusal) {
  // Reads from the same place storeRecord writes for this system version. With create set to
  // false, a missing named pasteboard ends up as "no record".
  std::shared_ptr<platform::Pasteboard> pasteboard =
      usesGeneralPasteboard()
          ? platform::Pasteboard::generalPasteboard(*device_)
          : platform::Pasteboard::pasteboardWithName_create(*device_, kDataPasteboard, false);
  std::optional<platform::Data> content =
      pasteboard ? pasteboard->dataForPasteboardType(kContent) : std::nullopt;
  if (!content || content->empty()) {
    *refusal = "no record on the pasteboard";
    return std::nullopt;
  }
  std::string error;
  std::optional<platform::Value> all = wechat_plist::Read(*content, &error);
  if (!all) {
    *refusal = "the record does not read: " + error;
    return std::nullopt;
  }
  if (!all->isDictionary()) {
    *refusal = "the pasteboard does not hold a dictionary";
    return std::nullopt;
  }
  // A reference into the parsed copy, so the erase below changes what is written back while the
  // other apps' entries stay intact.
  platform::Dictionary& entries = all->asDictionary();
  platform::Value* entry = entries.find(appID);
  if (!entry || !entry->isDictionary()) {
    *refusal = "no record for \"" + appID + "\"";
    return std::nullopt;
  }
  // Copied out before the erase, which would otherwise destroy the entry it points to.
  platform::Dictionary record = entry->asDictionary();
  // Taken: WeChat leaves nothing of this app's behind.
  entries.erase(appID);
  // Removing the last entry clears the content instead of writing an empty dictionary. If Write
  // fails, the pasteboard is left as it was, this entry included.
  if (entries.empty()) {
    pasteboard->setData_forPasteboardType({}, kContent);
  } else if (auto bytes = wechat_plist::Write(entries)) {
    pasteboard->setData_forPasteboardType(*bytes, kContent);
  }
  // Separate file bytes exist only with the named pasteboards; they are read and then cleared
  // whether or not this record carried a file.
  if (!usesGeneralPasteboard()) {
    if (auto file = platform::Pasteboard::pasteboardWithName_create(*device_, kFilePasteboard, false)) {
      *fileData = file->dataForPasteboardType(kContent);
      file->setData_forPasteboardType({}, kContent);
    }
  }
  return record;
}

// Each send follows the same order: choose the app, store the record, then open the app's
// "platformId=wechat" URL. A failure at any step stops the rest and is returned.
platform::Status WeChatPeer::sendGetMessageRequest() {
  auto appID = targetAppID();
  if (!appID) return appID.error();
  platform::Dictionary request{{"command", "2000"}, {"returnFromApp", "0"}, {"result", "0"},
                               {"sdkver", kSDKVersion}, {"language", "zh_CN"},
                               {"country", "CN"}};
  if (auto status = storeRecord(*appID, request, std::nullopt); !status) return status;
  return openApp(*appID + "://platformId=wechat");
}

platform::Status WeChatPeer::sendShowMessageRequest(const std::string& extInfo) {
  auto appID = targetAppID();
  if (!appID) return appID.error();
  // objectType 7 with extInfo meets Check's 1010 content rule without a URL or data.
  platform::Dictionary request{{"command", "1010"}, {"returnFromApp", "0"}, {"result", "0"},
                               {"sdkver", kSDKVersion}, {"objectType", "7"},
                               {"extInfo", extInfo}, {"language", "zh_CN"}, {"country", "CN"}};
  if (auto status = storeRecord(*appID, request, std::nullopt); !status) return status;
  return openApp(*appID + "://platformId=wechat");
}

platform::Status WeChatPeer::sendLaunchRequest(const std::string& messageExt) {
  auto appID = targetAppID();
  if (!appID) return appID.error();
  platform::Dictionary request{{"command", "2040"}, {"returnFromApp", "0"}, {"result", "0"},
                               {"sdkver", kSDKVersion}, {"messageExt", messageExt},
                               {"language", "zh_CN"}, {"country", "CN"}};
  if (auto status = storeRecord(*appID, request, std::nullopt); !status) return status;
  return openApp(*appID + "://platformId=wechat");
}

// No record is stored for this answer: code and state go into the URL only, exactly as given,
// without escaping.
platform::Status WeChatPeer::sendAuthAnswer(const std::string& code, const std::string& state) {
  auto appID = targetAppID();
  if (!appID) return appID.error();
  return openApp(*appID + "://oauth?code=" + code + "&state=" + state);
}

const char* WeChatPeer::commandHelp() {
  return "peer wechat answer CODE|none    result of later share answers (default 0)\n"
         "peer wechat get-message         WeChat asks the app for content (2000)\n"
         "peer wechat show-message EXT    WeChat shows app content (1010)\n"
         "peer wechat launch EXT          WeChat launches the app (2040)\n"
         "peer wechat auth CODE [STATE]   authorisation answer (CODE \"deny\": denied)\n";
}

// words are those after "peer wechat". Each verb checks its own word count, and a verb with the
// wrong count falls through to the unknown-command usage error.
platform::Status WeChatPeer::runCommand(const std::vector<std::string>& words) {
  auto usage = [](const std::string& why) { return PeerError(why + "; usage:\n" + commandHelp()); };
  if (words.empty()) return usage("missing a WeChat command");
  const std::string& verb = words[0];
  auto argument = [&](size_t i) { return i < words.size() ? words[i] : std::string(); };
  if (verb == "answer") {
    if (words.size() != 2) return usage("answer takes one code");
    if (words[1] == "none") {
      setAnswer(std::nullopt);
      return platform::Status::OK();
    }
    int32_t code = 0;
    const std::string& text = words[1];
    // The whole word must parse as a base-10 int32: "12x", "" and out-of-range values are refused,
    // while "-1" is accepted.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), code);
    if (ec != std::errc() || end != text.data() + text.size()) {
      return usage("\"" + text + "\" is not a result code");
    }
    setAnswer(code);
    return platform::Status::OK();
  }
  if (verb == "get-message" && words.size() == 1) return sendGetMessageRequest();
  if (verb == "show-message" && words.size() <= 2) return sendShowMessageRequest(argument(1));
  if (verb == "launch" && words.size() <= 2) return sendLaunchRequest(argument(1));
  if (verb == "auth" && (words.size() == 2 || words.size() == 3)) {
    // "deny" becomes the same code that handleURL sends for a non-zero auth answer.
    std::string code = words[1] == "deny" ? "authdeny" : words[1];
    return sendAuthAnswer(code, argument(2));
  }
  return usage("unknown WeChat command \"" + verb + "\"");
}

}  // namespace orvik::peers
