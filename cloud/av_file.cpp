#include "cloud/av_file.h"

#include <mutex>

#include "cloud/av_error_utils.h"
#include "platform/device/app_context.h"
#include "platform/foundation/keyed_archive.h"

using platform::Dictionary;
using platform::Value;

namespace {
// The uploader the app process installed.
struct InstalledUploader {
  std::mutex mu;
  AVFile::Uploader uploader;  // guarded by mu
};
std::shared_ptr<InstalledUploader> AppUploader() {
  return platform::AppContext::Current()->get<InstalledUploader>();
}

std::optional<std::string> Text(const Dictionary& d, std::string_view key) {
  return d.get(key).toString();
}
}  // namespace

std::shared_ptr<AVFile> AVFile::fileFromDictionary(const Dictionary& d) {
  auto file = std::make_shared<AVFile>();
  file->objectId_ = Text(d, "objectId");
  if (!file->objectId_) file->objectId_ = Text(d, "id");
  file->name_ = Text(d, "name");
  file->url_ = Text(d, "url");
  file->mimeType_ = Text(d, "mime_type");
  if (!file->mimeType_) file->mimeType_ = Text(d, "mimeType");
  for (const auto& [k, v] : d) {
    if (k == "objectId" || k == "id" || k == "name" || k == "url" || k == "mime_type" ||
        k == "mimeType" || k == "__type" || k == "className") {
      continue;
    }
    file->metaData_.set(k, v);
  }
  return file;
}

std::shared_ptr<AVFile> AVFile::fileWithName_data(std::string name, platform::Data data) {
  auto file = std::make_shared<AVFile>();
  file->name_ = std::move(name);
  file->data_ = std::move(data);
  return file;
}

bool AVFile::save(std::optional<platform::Error>* error) {
  Uploader uploader;
  {
    auto installed = AppUploader();
    std::lock_guard lock(installed->mu);
    uploader = installed->uploader;
  }
  std::optional<platform::Error> failure;
  if (!uploader) {
    failure = AVErrorUtils::errorWithCode_errorText(kAVErrorFileNotAvailable,
                                                    "File uploads are not available.");
  } else {
    failure = uploader(*this);
  }
  if (error) *error = failure;
  return !failure;
}

void AVFile::setUploader(Uploader uploader) {
  auto installed = AppUploader();
  std::lock_guard lock(installed->mu);
  installed->uploader = std::move(uploader);
}

void AVFile::encodeWithCoder(platform::KeyedEncoder& coder) const {
  if (objectId_) coder.encodeObject("objectId", *objectId_);
  if (name_) coder.encodeObject("name", *name_);
  if (url_) coder.encodeObject("url", *url_);
  if (mimeType_) coder.encodeObject("mime_type", *mimeType_);
  coder.encodeObject("metaData", metaData_);
}

bool AVFile::initWithCoder(const platform::KeyedDecoder& coder) {
  objectId_ = coder.decodeObject("objectId").toString();
  name_ = coder.decodeObject("name").toString();
  url_ = coder.decodeObject("url").toString();
  mimeType_ = coder.decodeObject("mime_type").toString();
  Value meta = coder.decodeObject("metaData");
  if (meta.isDictionary()) metaData_ = meta.asDictionary();
  return true;
}
