/*
 * Models a cloud file record, meaning its id, name, URL, MIME type and free-form metadata,
 * together with content held either as bytes in memory or as a local path. Every field sits behind
 * mu_, so the accessors can be called from any thread; methods that call other locking accessors
 * do so before taking mu_ themselves. Saving goes through a hook supplied by AVFileUploadEngine,
 * and the synchronous save blocks until the background save answers. The file also derives upload
 * metadata (owner, size, checksum), keeps downloaded content in a disk cache keyed by the MD5 of
 * the URL, and archives the record through a keyed coder.
 */
#include "cloud/av_file.h"

#include <openssl/evp.h>

#include <fstream>
#include <map>
#include <system_error>

#include "cloud/av_error_utils.h"
#include "cloud/av_file_upload_engine.h"
#include "cloud/av_logger.h"
#include "cloud/av_object.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_utils.h"
#include "platform/device/app_context.h"
#include "platform/device/application.h"
#include "platform/device/atomic_file.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/text.h"

namespace orvik {

namespace fs = std::filesystem;
using platform::Data;
using platform::Dictionary;
using platform::Value;

namespace {

// Gives the key's value as text, or none when it yields no text.
std::optional<std::string> Text(const Dictionary& d, std::string_view key) {
  return d.get(key).toString();
}

// These are the keys that copyFromDictionary maps to fields or drops; every other key goes into
// the metadata.
bool IsFieldKey(const std::string& k) {
  return k == "objectId" || k == "id" || k == "name" || k == "url" || k == "mime_type" ||
         k == "mimeType" || k == "__type" || k == "className";
}

// For example, "dir/photo.JPG?x=1" gives "JPG", while ".hidden" and "name." both give an empty
// string.
std::string ExtensionOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  auto q = last.find_first_of("?#");
  if (q != std::string::npos) last = last.substr(0, q);
  auto dot = last.find_last_of('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return "";
  return last.substr(dot + 1);
}

std::optional<std::string> MimeTypeForExtension(const std::string& extension) {
  static const std::map<std::string, std::string> kTypes = {
      {"png", "image/png"},         {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},         {"bmp", "image/bmp"},         {"tif", "image/tiff"},
      {"tiff", "image/tiff"},       {"webp", "image/webp"},       {"ico", "image/x-icon"},
      {"txt", "text/plain"},        {"html", "text/html"},        {"htm", "text/html"},
      {"css", "text/css"},          {"csv", "text/csv"},          {"xml", "application/xml"},
      {"js", "application/javascript"}, {"json", "application/json"},
      {"pdf", "application/pdf"},   {"zip", "application/zip"},   {"gz", "application/gzip"},
      {"mp3", "audio/mpeg"},        {"m4a", "audio/mp4"},         {"wav", "audio/wav"},
      {"aac", "audio/aac"},         {"amr", "audio/amr"},         {"mp4", "video/mp4"},
      {"mov", "video/quicktime"},   {"m4v", "video/x-m4v"},       {"plist", "application/x-plist"},
  };
  // The lookup ignores case, so "JPG" and "jpg" both map to image/jpeg.
  auto it = kTypes.find(platform::ToLower(extension));
  if (it == kTypes.end()) return std::nullopt;
  return it->second;
}

// The leading bytes of the common image formats.
std::optional<std::string> SniffImageType(const uint8_t* p, size_t n) {
  // Each test checks n before indexing, so a short buffer, such as the up to 16 bytes that
  // mimeType reads from disk, is never read past its end.
  if (n >= 8 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G') return "image/png";
  if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF) return "image/jpeg";
  if (n >= 6 && p[0] == 'G' && p[1] == 'I' && p[2] == 'F' && p[3] == '8') return "image/gif";
  if (n >= 4 && ((p[0] == 'I' && p[1] == 'I' && p[2] == 42 && p[3] == 0) ||
                 (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 42))) {
    return "image/tiff";
  }
  if (n >= 12 && std::string_view(reinterpret_cast<const char*>(p), 4) == "RIFF" &&
      std::string_view(reinterpret_cast<const char*>(p) + 8, 4) == "WEBP") {
    return "image/webp";
  }
  return std::nullopt;
}

// Read in pieces: a local file may be far larger than memory allows.
std::optional<std::string> FileMD5Hex(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
  // The file is hashed in 64 KiB chunks.
  std::vector<char> buffer(1 << 16);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read stops at end of file but still reports its partial count in gcount, so the
    // tail of the file is hashed as well.
    if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(in.gcount()));
  }
  // bad() separates a real read error from the normal end of file that ends the loop.
  if (in.bad()) return std::nullopt;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  return platform::HexEncode(Data(digest, digest + length));
}
}  // namespace

std::shared_ptr<AVFile> AVFile::fileFromDictionary(const Dictionary& d) {
  auto file = std::make_shared<AVFile>();
  file->copyFromDictionary(d);
  return file;
}

// The bytes are kept in memory; the contents-at-path form stores only the path and reads the file
// when metadata or an upload needs it.
std::shared_ptr<AVFile> AVFile::fileWithName_data(std::string name, Data data) {
  auto file = std::make_shared<AVFile>();
  file->name_ = std::move(name);
  file->data_ = std::move(data);
  return file;
}

std::shared_ptr<AVFile> AVFile::fileWithName_contentsAtPath(std::string name, fs::path path) {
  auto file = std::make_shared<AVFile>();
  file->name_ = std::move(name);
  file->localPath_ = std::move(path);
  return file;
}

// "objectId" wins over "id", and "mime_type" wins over "mimeType". Fields whose keys are absent
// keep their values, and metadata keys are merged in, not replaced. For example, {"id": "a",
// "size": 10, "__type": "File"} sets the id to "a" and adds only size 10 to the metadata.
void AVFile::copyFromDictionary(const Dictionary& d) {
  std::lock_guard lock(mu_);
  if (auto id = Text(d, "objectId")) {
    objectId_ = id;
  } else if (auto id = Text(d, "id")) {
    objectId_ = id;
  }
  if (auto name = Text(d, "name")) name_ = name;
  if (auto url = Text(d, "url")) url_ = url;
  if (auto type = Text(d, "mime_type")) {
    mimeType_ = type;
  } else if (auto type = Text(d, "mimeType")) {
    mimeType_ = type;
  }
  for (const auto& [k, v] : d) {
    if (!IsFieldKey(k)) metaData_.set(k, v);
  }
}

std::optional<std::string> AVFile::objectId() const {
  std::lock_guard lock(mu_);
  return objectId_;
}
void AVFile::setObjectId(std::optional<std::string> id) {
  std::lock_guard lock(mu_);
  objectId_ = std::move(id);
}
// An empty id counts as no id.
bool AVFile::hasValidObjectId() const {
  std::lock_guard lock(mu_);
  return objectId_ && !objectId_->empty();
}
std::optional<std::string> AVFile::name() const {
  std::lock_guard lock(mu_);
  return name_;
}
void AVFile::setName(std::optional<std::string> name) {
  std::lock_guard lock(mu_);
  name_ = std::move(name);
}
std::optional<std::string> AVFile::url() const {
  std::lock_guard lock(mu_);
  return url_;
}
void AVFile::setUrl(std::optional<std::string> url) {
  std::lock_guard lock(mu_);
  url_ = std::move(url);
}
void AVFile::setMimeType(std::optional<std::string> type) {
  std::lock_guard lock(mu_);
  mimeType_ = std::move(type);
}
// Returns empty bytes when there is no data; use hasData to tell no data apart from empty data.
Data AVFile::data() const {
  std::lock_guard lock(mu_);
  return data_.value_or(Data());
}
bool AVFile::hasData() const {
  std::lock_guard lock(mu_);
  return data_.has_value();
}
void AVFile::setData(Data data) {
  std::lock_guard lock(mu_);
  data_ = std::move(data);
}
fs::path AVFile::localPath() const {
  std::lock_guard lock(mu_);
  return localPath_;
}
void AVFile::setLocalPath(fs::path path) {
  std::lock_guard lock(mu_);
  localPath_ = std::move(path);
}
Dictionary AVFile::metaData() const {
  std::lock_guard lock(mu_);
  return metaData_;
}

// Order: an explicit non-empty type, then the name's extension, then the local path's extension,
// then sniffing the in-memory bytes, or the first 16 bytes of the file when there are none. A file
// named "scan" that holds PNG bytes therefore reports image/png.
std::string AVFile::mimeType() const {
  std::lock_guard lock(mu_);
  if (mimeType_ && !mimeType_->empty()) return *mimeType_;
  if (name_) {
    if (auto t = MimeTypeForExtension(ExtensionOf(*name_))) return *t;
  }
  if (!localPath_.empty()) {
    if (auto t = MimeTypeForExtension(ExtensionOf(localPath_.string()))) return *t;
  }
  if (data_) {
    if (auto t = SniffImageType(data_->data(), data_->size())) return *t;
  } else if (!localPath_.empty()) {
    std::ifstream in(localPath_, std::ios::binary);
    uint8_t head[16] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    if (auto t = SniffImageType(head, static_cast<size_t>(in.gcount()))) return *t;
  }
  return "application/octet-stream";
}

// The name's extension comes first, and the URL's extension is used only when the name gives none.
std::string AVFile::pathExtension() const {
  std::lock_guard lock(mu_);
  std::string ext = name_ ? ExtensionOf(*name_) : "";
  if (ext.empty() && url_) ext = ExtensionOf(*url_);
  return ext;
}

Dictionary AVFile::updateMetaData() {
  std::shared_ptr<AVSessionUser> user;
  // metaData() takes mu_ itself, so this check and the user lookup happen before the lock below.
  // The current user is fetched only when no owner is set yet.
  if (!metaData().contains("owner")) user = AVPaasClient::sharedInstance()->currentUser();
  auto owner = std::dynamic_pointer_cast<AVObject>(user);
  std::lock_guard lock(mu_);
  // The owner is set only when the current user is an AVObject that already has an id.
  if (owner && owner->objectId() && !metaData_.contains("owner")) {
    metaData_.set("owner", *owner->objectId());
  }
  // Values already present are never replaced, so a size or checksum the caller supplied is kept.
  // In-memory bytes are preferred for the size, and a size of zero is not recorded.
  if (!metaData_.contains("size")) {
    std::error_code ec;
    if (data_ && !data_->empty()) {
      metaData_.set("size", static_cast<int64_t>(data_->size()));
    } else if (!localPath_.empty()) {
      auto size = fs::file_size(localPath_, ec);
      if (!ec && size > 0) metaData_.set("size", static_cast<int64_t>(size));
    }
  }
  if (!metaData_.contains("_checksum")) {
    // The checksum is taken from the local file when it exists, and from the in-memory bytes
    // otherwise.
    if (!localPath_.empty() && fs::exists(localPath_)) {
      if (auto md5 = FileMD5Hex(localPath_)) metaData_.set("_checksum", *md5);
    } else if (data_ && !data_->empty()) {
      metaData_.set("_checksum", platform::HexEncode(platform::MD5(*data_)));
    }
  }
  return metaData_;
}

bool AVFile::save(std::optional<platform::Error>* error) {
  auto self = shared_from_this();
  auto outcome = std::make_shared<std::optional<platform::Error>>();
  // Blocks the calling thread until the background save calls back.
  bool answered = AVUtils::waitUntilCalled([self, outcome](std::function<void()> done) {
    // Started on the main thread, as a background save is: the engine's
    // bookkeeping lives there.
    AVUtils::runOnMain([self, outcome, done] {
      self->saveInBackgroundWithBlock_progressBlock(
          [outcome, done](bool, const std::optional<platform::Error>& failure) {
            *outcome = failure;
            done();
          },
          nullptr);
    });
  });
  // When waitUntilCalled reports that the callback never ran, the save is reported as failed with
  // code 4.
  if (!answered) {
    *outcome = AVErrorUtils::errorWithCode_errorText(kAVErrorFileNotAvailable,
                                                     "The upload gave no answer.");
  }
  if (error) *error = *outcome;
  // Success means no error was recorded.
  return !outcome->has_value();
}

void AVFile::saveInBackgroundWithBlock_progressBlock(BooleanResultBlock block,
                                                     ProgressBlock progress) {
  auto path = localPath();
  std::error_code ec;
  // Data that is present but empty passes this check; without data, the local file must exist.
  if (!hasData() && (path.empty() || !fs::exists(path, ec))) {
    AVUtils::callBooleanResultBlock_error(
        block, AVErrorUtils::errorWithCode_errorText(kAVErrorFileNotAvailable, "File not found."));
    return;
  }
  auto upload = AVFileUploadEngine::upload();
  // The upload hook may be unset, in which case the save fails at once with code 4.
  if (!upload) {
    AVUtils::callBooleanResultBlock_error(
        block, AVErrorUtils::errorWithCode_errorText(kAVErrorFileNotAvailable,
                                                     "File uploads are not available."));
    return;
  }
  auto self = shared_from_this();
  upload(self, std::move(progress),
           [self, block](bool succeeded, const std::optional<platform::Error>& error) {
             // A record made for bytes that never arrived would point at
             // nothing: it goes before the caller hears of the failure.
             if (!succeeded && self->hasValidObjectId()) {
               // The delete's own result is ignored; the caller receives the upload's error.
               AVPaasClient::sharedInstance()->deleteObject_withParameters_block(
                   AVUtils::mediaFileObjectPath(self->objectId()), Value(),
                   [self, block, error](const Value&, const std::optional<platform::Error>&) {
                     // The id and URL are cleared after the delete attempt, whatever its outcome,
                     // so the file no longer refers to the record.
                     self->setObjectId(std::nullopt);
                     self->setUrl(std::nullopt);
                     AVUtils::callBooleanResultBlock_error(block, error);
                   });
               return;
             }
             AVUtils::callBooleanResultBlock_error(block, error);
           });
}

fs::path AVFile::cachePathForRemotePath(const std::string& url) {
  auto app = platform::AppContext::Current()->application();
  // Gives an empty path when there is no application or no URL, and the save helpers then return
  // false.
  if (!app || url.empty()) return {};
  // Downloads are cached under Caches/AVFileCache, named by the MD5 hex of the URL, so the same
  // URL always maps to the same file.
  return app->directories().caches() / "AVFileCache" / platform::MD5Hex(url);
}

bool AVFile::saveData_withRemotePath(const Data& data, const std::string& url) {
  auto path = cachePathForRemotePath(url);
  if (path.empty() || !platform::CreateDirectories(path.parent_path()).ok()) return false;
  return platform::WriteFileAtomically(path, data).ok();
}

bool AVFile::saveFile_withRemotePath(const fs::path& file, const std::string& url) {
  auto path = cachePathForRemotePath(url);
  if (path.empty() || !platform::CreateDirectories(path.parent_path()).ok()) return false;
  // Copied aside and renamed, so a reader never meets half a file.
  fs::path aside = path;
  // The .part file sits in the destination's own directory, so the rename does not cross file
  // systems.
  aside += ".part";
  std::error_code ec;
  fs::copy_file(file, aside, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(aside, path, ec);
  // A failed copy or rename leaves no .part file behind.
  if (ec) fs::remove(aside, ec);
  return !ec;
}

// Only the record is archived: the in-memory bytes and the local path are not, and the optional
// fields are written only when they are set.
void AVFile::encodeWithCoder(platform::KeyedEncoder& coder) const {
  std::lock_guard lock(mu_);
  if (objectId_) coder.encodeObject("objectId", *objectId_);
  if (name_) coder.encodeObject("name", *name_);
  if (url_) coder.encodeObject("url", *url_);
  if (mimeType_) coder.encodeObject("mime_type", *mimeType_);
  coder.encodeObject("metaData", metaData_);
}

// Every optional field is overwritten from the archive. The metadata is replaced only when the
// archived value is a dictionary, and the method always reports success.
bool AVFile::initWithCoder(const platform::KeyedDecoder& coder) {
  std::lock_guard lock(mu_);
  objectId_ = coder.decodeObject("objectId").toString();
  name_ = coder.decodeObject("name").toString();
  url_ = coder.decodeObject("url").toString();
  mimeType_ = coder.decodeObject("mime_type").toString();
  Value meta = coder.decodeObject("metaData");
  if (meta.isDictionary()) metaData_ = meta.asDictionary();
  return true;
}

}  // namespace orvik
