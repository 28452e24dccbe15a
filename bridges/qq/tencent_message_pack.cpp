/*
 * Turns Tencent request and response records into keyed-archive bytes and back again, stores those
 * bytes on the general pasteboard, and builds the URL that tells the other app where to find them.
 * Writing goes through dataWithTencentReqMessage: the platform archiver produces the bytes, then
 * RenameTop renames the top key from "root" to "object". Reading runs recordWithData, which
 * reverses the rename, registers the archive classes, unarchives, and checks the record's type.
 * Store joins the archiving step to the pasteboard write, and the two pack functions call it. The
 * response path also returns messageURL, which names the same pasteboard type that Store used.
 */
#include "bridges/qq/tencent_message_pack.h"

#include "bridges/qq/qq_api_archive_support.h"
#include "platform/device/bundle.h"
#include "platform/device/pasteboard.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/url.h"
#include "platform/runtime/trace.h"

namespace orvik::qq {

using platform::Data;
using platform::Dictionary;
using platform::Value;

namespace {

constexpr const char* kTopKey = "object";

// Escaped in the message URL's values besides what a URL may never hold.
const std::string kValueEscapes =
    std::string("!*();:&=+$,/?%#[]") + std::string(platform::kURLIllegalCharacters);

// The shared error for bytes that are not a well-formed record archive, raised by both RenameTop
// and recordWithData.
platform::Error CorruptError(const std::string& message) {
  return platform::Error::WithMessage(platform::kCocoaErrorDomain, platform::kCoderReadCorruptError,
                                      message);
}

// The platform's archiver names its top object "root"; these records name
// it "object". The archive is rewritten between the two names.
platform::Result<Data> RenameTop(const Data& bytes, const char* from, const char* to) {
  // A read failure is passed up unchanged. Only structural problems with the archive become
  // CorruptError.
  auto plist = platform::ReadPropertyList(bytes);
  if (!plist.ok()) return plist.error();
  Dictionary* archive = plist->dictionaryIf();
  const Dictionary* top = archive ? archive->get("$top").dictionaryIf() : nullptr;
  // $top must hold exactly one key, and that key must be `from`. An archive whose $top has both
  // "root" and "object", or has "object" when "root" is expected, is rejected.
  if (top == nullptr || top->size() != 1 || !top->contains(from))
    return CorruptError(std::string("the archive has no top object \"") + from + "\"");
  // Only the key changes. The reference value is moved across untouched, so the objects it points
  // to are not rewritten.
  Value ref = top->get(from);
  archive->set("$top", Value(Dictionary{{to, std::move(ref)}}));
  // The output is always written as a binary property list, whatever format the input bytes used.
  return platform::WritePropertyList(*plist, platform::PropertyListFormat::kBinary);
}

// For a response, this gives the request it answers, which may itself be null. Any other object
// type gives null.
const TencentApiReq* RequestOf(const platform::ObjectRef& record) {
  if (auto* req = dynamic_cast<const TencentApiReq*>(record.get())) return req;
  if (auto* resp = dynamic_cast<const TencentApiResp*>(record.get())) return resp->objReq().get();
  return nullptr;
}

// Returns false when archiving fails, when there is no general pasteboard, or when the write
// reports an error. The item type is recomputed through pasteboardType on each call.
bool Store(const platform::ObjectRef& record) {
  auto bytes = TencentMessagePack::dataWithTencentReqMessage(record);
  if (!bytes) return false;
  auto general = platform::Pasteboard::generalPasteboard();
  return general && general->setData_forPasteboardType(*bytes, TencentMessagePack::pasteboardType()).ok();
}

}  // namespace

// The type is checked before archiving, so other objects never reach the archiver. Every failure
// after that is reduced to an absent result, and the error is discarded.
std::optional<Data> TencentMessagePack::dataWithTencentReqMessage(const platform::ObjectRef& record) {
  if (!dynamic_cast<const TencentApiReq*>(record.get()) &&
      !dynamic_cast<const TencentApiResp*>(record.get()))
    return std::nullopt;
  auto bytes = platform::ArchivedDataWithRootObject(Value(record));
  if (!bytes.ok()) return std::nullopt;
  auto renamed = RenameTop(*bytes, "root", kTopKey);
  if (!renamed.ok()) return std::nullopt;
  return *renamed;
}

platform::Result<platform::ObjectRef> TencentMessagePack::recordWithData(const Data& bytes) {
  auto renamed = RenameTop(bytes, kTopKey, "root");
  if (!renamed.ok()) return renamed.error();
  // Classes are registered on every call and before unarchiving, so the decode step can resolve
  // the archived class names.
  archive::RegisterClasses();
  auto value = platform::UnarchiveObjectWithData(*renamed);
  if (!value.ok()) return value.error();
  // A well-formed archive of some other object type is still reported as corrupt.
  if (!value->asObjectOf<TencentApiReq>() && !value->asObjectOf<TencentApiResp>())
    return CorruptError("the archive holds no Tencent request or response");
  return value->asObject();
}

// Returns true when there is nothing to check: a record of another type, a response without a
// request, or an empty message list. Null entries in the list are skipped.
bool TencentMessagePack::messageVaild(const platform::ObjectRef& record) {
  const TencentApiReq* req = RequestOf(record);
  if (req == nullptr) return true;
  for (const auto& m : req->arrMessage())
    if (m && !m->isVaild()) return false;
  return true;
}

std::string TencentMessagePack::pasteboardType() {
  std::string identifier;
  if (auto bundle = platform::Bundle::mainBundle()) identifier = bundle->bundleIdentifier();
  // Apps with no bundle identifier fall back to one fixed literal. All such apps therefore share a
  // single pasteboard type.
  if (identifier.empty()) {
    platform::Log("tencentApi error: CFBundleIdentifier没填写");
    identifier = "kTencentApiPastBoard";
  }
  return platform::MD5Hex(identifier);
}

bool TencentMessagePack::packTencentReqMessage_appId(const std::shared_ptr<TencentApiReq>& req,
                                                     const std::string& appId) {
  // A null request returns false before anything is mutated or written.
  if (!req) return false;
  // The app id is set on the caller's shared request, so the caller sees the change even if Store
  // then fails.
  req->setSAppID(appId);
  return Store(req);
}

std::optional<std::string> TencentMessagePack::packTencentRespMessage_platform(
    const std::shared_ptr<TencentApiResp>& resp, int64_t platform) {
  if (!resp || !Store(resp)) return std::nullopt;
  // Only kTencentPlatformQZone chooses the qzone scheme. Any other platform value, including
  // unknown ones, falls to the qq scheme.
  return messageURL(platform == kTencentPlatformQZone ? "tencentapi.qzone.reqContent"
                                                      : "tencentapi.qq.reqContent",
                    true);
}

std::string TencentMessagePack::messageURL(const std::string& scheme, bool response) {
  std::string name = platform::Pasteboard::kGeneralName;
  if (auto general = platform::Pasteboard::generalPasteboard()) name = general->name();
  return scheme + "://" + kTecentReqContentHost + "/" +
         (response ? kTencentRespContentPath : kTencentReqContentPath) + "?" +
         kTencentPastboardNameKey + "=" + platform::PercentEscape(name, kValueEscapes) + "&" +
         kTencentPastboardTypeKey + "=" + platform::PercentEscape(pasteboardType(), kValueEscapes);
}

}  // namespace orvik::qq
