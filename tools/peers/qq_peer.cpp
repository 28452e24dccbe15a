/*
 * Plays the QQ app on a simulated device. Install registers the bundle with its URL schemes and
 * routes every URL opened on it to handleURL. handleURL sorts each URL into a share, a sign-on or
 * a plain open, parses it, traces it as a peer event and keeps it in received_. Shares and
 * sign-ons store their callback scheme or login under mu_, so that answerLastShare or answerLogin
 * can later reply to the most recent one by opening a URL back into the app; the login answer goes
 * through a pasteboard. runCommand exposes both answers to the peer command.
 */
#include "tools/peers/qq_peer.h"

#include <openssl/evp.h>

#include "platform/device/bundle.h"
#include "platform/device/pasteboard.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url.h"
#include "platform/runtime/trace.h"
#include "tools/peers/weibo_peer_archive.h"

namespace orvik::peers {

namespace {

platform::Error PeerError(const std::string& message) {
  return platform::Error::WithMessage("OrvikQQPeer", 1, "qq: " + message);
}

// QQ splits the query itself: pieces at "&", each at its first "=", values
// left as they came.
std::vector<std::pair<std::string, std::string>> QueryPieces(const std::string& query) {
  // Pieces without "=" are dropped, and so are empty pieces. For example, a=1&&b=c=d gives (a,1),
  // skips the empty piece, then gives (b,c=d). The loop runs while start <= size so that a
  // trailing piece is read, and it stops once start passes the end.
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    const std::string piece = query.substr(start, amp - start);
    const size_t eq = piece.find('=');
    if (eq != std::string::npos) out.emplace_back(piece.substr(0, eq), piece.substr(eq + 1));
    start = amp + 1;
  }
  return out;
}

// The items QQ reads as Base64 text.
bool IsBase64Item(const std::string& key) {
  for (const char* k : {"title", "description", "url", "previewimageUrl", "flashurl",
                        "thirdAppDisplayName", "file_data"})
    if (key == k) return true;
  return false;
}

// Data values become a byte count such as "3 bytes", so the trace holds no raw record bytes. Other
// values are copied as they are.
platform::Value ForTrace(const platform::Dictionary& record) {
  platform::Dictionary out;
  for (const auto& [key, value] : record) {
    if (const platform::Data* bytes = value.dataIf()) {
      out.set(key, std::to_string(bytes->size()) + " bytes");
    } else {
      out.set(key, value);
    }
  }
  return out;
}

}  // namespace

std::optional<platform::Data> QQPeer::DecodeBase64(const std::string& text) {
  // Empty text decodes to no bytes, and a length that is not a multiple of 4 is refused. The
  // buffer holds 3 bytes per 4 characters. For example, a 4-character text ending in one "=" gives
  // 3 decoded bytes, which the padding check below trims to 2.
  if (text.empty()) return platform::Data();
  if (text.size() % 4 != 0) return std::nullopt;
  platform::Data out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  size_t length = static_cast<size_t>(n);
  // EVP_DecodeBlock keeps the bytes that padding stands for.
  if (text.ends_with("==")) length -= 2;
  else if (text.ends_with("=")) length -= 1;
  out.resize(length);
  return out;
}

std::string QQPeer::EncodeBase64(const platform::Data& bytes) {
  // The buffer holds 4 characters per 3 bytes, rounded up, plus the NUL that EVP_EncodeBlock
  // writes, and is then cut to the returned length. For example, 5 bytes give 8 characters in a
  // 9-byte buffer.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

QQPeer::QQPeer(std::shared_ptr<platform::Device> device) : device_(std::move(device)) {}

platform::Result<std::shared_ptr<QQPeer>> QQPeer::Install(std::shared_ptr<platform::Device> device) {
  if (!device) return PeerError("no device to install QQ on");
  platform::Array schemes{"mqqapi", "mqq", "mqqopensdkapiV2", "mqqOpensdkSSoLogin", "mqqwpa", "mqqapiwallet"};
  platform::Dictionary info{
      {platform::kCFBundleIdentifierKey, kBundleIdentifier},
      {platform::kCFBundleNameKey, "QQ"},
      {platform::kCFBundleDisplayNameKey, "QQ"},
      {platform::kCFBundleURLTypesKey,
       platform::Array{platform::Dictionary{{platform::kCFBundleURLSchemesKey, schemes}}}},
  };
  auto installed = device->installApp(std::move(info));
  if (!installed) return installed.error();
  auto peer = std::shared_ptr<QQPeer>(new QQPeer(device));
  std::weak_ptr<QQPeer> weak = peer;
  (*installed)->setOpenURLHandler([weak](const std::string& url, const std::string&) {
    auto self = weak.lock();
    return self && self->handleURL(url);
  });
  return peer;
}

std::vector<QQPeer::Received> QQPeer::received() const {
  std::lock_guard lock(mu_);
  return received_;
}

void QQPeer::record(Received received) {
  // The URL is traced in redacted form and the large-data record through ForTrace. received keeps
  // the unredacted URL.
  platform::Dictionary fields{{"app", "qq"}, {"what", received.what}, {"url", platform::RedactURLForTrace(received.url)}};
  if (!received.items.empty()) fields.set("items", received.items);
  if (received.largeData) fields.set("largeData", ForTrace(*received.largeData));
  if (received.refusal) fields.set("refused", *received.refusal);
  platform::Trace::shared().emit("peer", std::move(fields));
  std::lock_guard lock(mu_);
  received_.push_back(std::move(received));
}

bool QQPeer::handleURL(const std::string& url) {
  Received received;
  received.url = url;
  const size_t colon = url.find("://");
  // The scheme is compared in lower case, so mqqOpensdkSSoLogin matches its lower-case form. A URL
  // without "://" has an empty scheme and counts as a plain open. Every URL returns true, even a
  // refused share, because a refusal is only recorded.
  const std::string scheme = colon == std::string::npos ? "" : platform::ToLower(url.substr(0, colon));
  std::string rest = colon == std::string::npos ? "" : url.substr(colon + 3);
  const size_t question = rest.find('?');
  const std::string query = question == std::string::npos ? "" : rest.substr(question + 1);
  const std::string hostPath = rest.substr(0, question);
  if (scheme == "mqqapi" && hostPath == "share/to_fri") {
    received.what = "share";
    receiveShare(received, query);
  } else if (scheme == "mqqopensdkssologin" && hostPath.starts_with("SSoLogin/")) {
    received.what = "login";
    // substr(9) drops the "SSoLogin/" prefix, leaving the app scheme, a slash and the pasteboard
    // name.
    receiveLogin(received, hostPath.substr(9), query);
  } else {
    received.what = "open";
  }
  record(std::move(received));
  return true;
}

void QQPeer::receiveShare(Received& received, const std::string& query) {
  bool general = false;
  for (const auto& [key, raw] : QueryPieces(query)) {
    // Values are percent-decoded, falling back to the raw text if decoding fails. A Base64 item
    // that does not decode sets the refusal and is left out, and a later bad item overwrites an
    // earlier refusal.
    auto value = platform::PercentDecode(raw).value_or(raw);
    if (IsBase64Item(key)) {
      auto bytes = DecodeBase64(value);
      if (!bytes) {
        received.refusal = "item " + key + " is not Base64";
        continue;
      }
      received.items.set(key, platform::StringFromData(*bytes));
    } else {
      received.items.set(key, value);
    }
    // generalpastboard=1 switches the large-data lookup to the general pasteboard.
    if (key == "generalpastboard" && value == "1") general = true;
  }
  const auto callback = received.items.get("callback_name").toString();
  if (!callback || callback->empty()) received.refusal = "the share names no callback scheme";
  if (received.items.get("objectlocation").toString() == "pasteboard") {
    // Otherwise a pasteboard named kLargeDataType is used. Either way the bytes are read under
    // that type.
    auto pasteboard = general ? platform::Pasteboard::generalPasteboard(*device_)
                              : platform::Pasteboard::pasteboardWithName_create(*device_, kLargeDataType, false);
    std::optional<platform::Data> bytes;
    if (pasteboard) bytes = pasteboard->dataForPasteboardType(kLargeDataType);
    std::string error;
    auto record = bytes ? weibo_archive::Read(*bytes, &error) : std::nullopt;
    if (record && record->isDictionary()) {
      received.largeData = record->asDictionary();
    } else {
      received.refusal = bytes ? "the large-data record does not read: " + error
                               : "the share announces a large-data record that is not there";
    }
  }
  std::lock_guard lock(mu_);
  // The callback is stored even when the share was refused for another reason, so an answer can
  // still reach the app.
  if (callback && !callback->empty()) lastCallback_ = callback;
}

void QQPeer::receiveLogin(Received& received, const std::string& path, const std::string& query) {
  const size_t slash = path.find('/');
  if (slash == std::string::npos) {
    received.refusal = "the sign-on names no pasteboard";
    return;
  }
  // The pasteboard name is percent-decoded; if decoding fails, the name becomes empty.
  Login login{path.substr(0, slash), platform::PercentDecode(path.substr(slash + 1)).value_or(""), false};
  for (const auto& [key, value] : QueryPieces(query))
    if (key == "generalpastboard") login.general = value == "1";
  received.items.set("app", login.appScheme);
  auto pasteboard = login.general ? platform::Pasteboard::generalPasteboard(*device_)
                                  : platform::Pasteboard::pasteboardWithName_create(*device_, login.name, false);
  // On the general pasteboard the name serves as the data type; on a named pasteboard the type is
  // always qzappDataType. answerLogin writes its answer the same way.
  const std::string type = login.general ? login.name : "qzappDataType";
  auto bytes = pasteboard ? pasteboard->dataForPasteboardType(type) : std::nullopt;
  auto record = bytes ? weibo_archive::Read(*bytes) : std::nullopt;
  if (!record || !record->isDictionary()) {
    received.refusal = "the sign-on request record is missing";
    return;
  }
  for (const char* key : {"client_id", "app_name", "scope", "response_type"})
    if (auto v = record->asDictionary().get(key).toString()) received.items.set(key, *v);
  std::lock_guard lock(mu_);
  lastLogin_ = login;
}

platform::Status QQPeer::answerLastShare(const std::string& error) {
  std::optional<std::string> callback;
  {
    std::lock_guard lock(mu_);
    callback = lastCallback_;
  }
  if (!callback) return PeerError("no share to answer yet");
  // Error 0 answers a sent share. Any other code also carries a Base64 description of the failure,
  // percent-escaped for the query.
  std::string url = *callback + "://response_from_qq?source=qq&source_scheme=mqqapi&version=1&error=" + error;
  if (error != "0") {
    url += "&error_description=" + platform::PercentEscape(EncodeBase64(platform::DataFromString("the share was not sent")), "+/=");
  }
  if (!device_->openURL(url, kBundleIdentifier)) return PeerError("no app takes " + url);
  return platform::Status::OK();
}

platform::Status QQPeer::answerLogin(bool allow) {
  std::optional<Login> login;
  {
    std::lock_guard lock(mu_);
    login = lastLogin_;
  }
  if (!login) return PeerError("no sign-on to answer yet");
  platform::Dictionary answer;
  if (allow) {
    // Allow answers with a fresh random openid and token in hex; deny answers with user_cancelled.
    // The answer is archived in the same archive format the share records are read with.
    answer.set("openid", platform::HexEncode(platform::RandomBytes(16)));
    answer.set("access_token", platform::HexEncode(platform::RandomBytes(16)));
    answer.set("expires_in", "7776000");
  } else {
    answer.set("user_cancelled", "YES");
  }
  auto bytes = weibo_archive::Write(answer);
  if (!bytes) return PeerError("cannot archive the sign-on answer");
  platform::Status written = platform::Status::OK();
  if (login->general) {
    auto pb = platform::Pasteboard::generalPasteboard(*device_);
    if (!pb) return PeerError("no general pasteboard");
    written = pb->setData_forPasteboardType(*bytes, login->name);
  } else {
    auto pb = platform::Pasteboard::pasteboardWithName_create(*device_, login->name, true);
    if (!pb) return PeerError("no pasteboard " + login->name);
    written = pb->setData_forPasteboardType(*bytes, "qzappDataType");
  }
  if (!written.ok()) return written;
  // The app is then opened with generalpastboard telling it which pasteboard holds the answer.
  const std::string url = login->appScheme + "://qzapp/mqzone/0?generalpastboard=" + (login->general ? "1" : "0");
  if (!device_->openURL(url, kBundleIdentifier)) return PeerError("no app takes " + url);
  return platform::Status::OK();
}

const char* QQPeer::commandHelp() {
  return "  peer qq answer N           QQ answers the last share with error N (0: sent)\n"
         "  peer qq login allow|deny   QQ answers the last sign-on request";
}

platform::Status QQPeer::runCommand(const std::vector<std::string>& words) {
  auto usage = [](const std::string& why) { return PeerError(why + "; usage:\n" + commandHelp()); };
  if (words.size() == 2 && words[0] == "answer") {
    const std::string& code = words[1];
    // A code counts as a number when it has only digits and at most a leading minus: "-4" and "0"
    // pass, while "-", "4-" and "1.5" do not.
    const bool number = !code.empty() && code.find_first_not_of("-0123456789") == std::string::npos &&
                        code.find('-', 1) == std::string::npos && code != "-";
    if (!number) return usage("\"" + code + "\" is not an error code");
    return answerLastShare(code);
  }
  if (words.size() == 2 && words[0] == "login" && (words[1] == "allow" || words[1] == "deny"))
    return answerLogin(words[1] == "allow");
  return usage(words.empty() ? "missing a QQ command" : "unknown QQ command \"" + words[0] + "\"");
}

}  // namespace orvik::peers
