// A stored file as objects refer to it: its object id, name, URL and MIME
// type. Objects hold files in their values; the save pipeline asks a file
// only to save itself (synchronously) and whether it has an object id. The
// upload itself belongs to the file service, which installs the uploader.
#ifndef ORVIK_CLOUD_AV_FILE_H_
#define ORVIK_CLOUD_AV_FILE_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

class AVFile : public platform::Archivable {
 public:
  // Uploads a file and fills in its id and URL; returns the failure if any.
  using Uploader = std::function<std::optional<platform::Error>(AVFile&)>;

  // From a server dictionary: "objectId" (or "id"), "name", "url",
  // "mime_type" (or "mimeType"); other entries are kept as metadata.
  static std::shared_ptr<AVFile> fileFromDictionary(const platform::Dictionary& dictionary);
  static std::shared_ptr<AVFile> fileWithName_data(std::string name, platform::Data data);

  const std::optional<std::string>& objectId() const { return objectId_; }
  void setObjectId(std::optional<std::string> id) { objectId_ = std::move(id); }
  bool hasValidObjectId() const { return objectId_ && !objectId_->empty(); }
  const std::optional<std::string>& name() const { return name_; }
  const std::optional<std::string>& url() const { return url_; }
  void setUrl(std::optional<std::string> url) { url_ = std::move(url); }
  const std::optional<std::string>& mimeType() const { return mimeType_; }
  const platform::Data& data() const { return data_; }
  const platform::Dictionary& metaData() const { return metaData_; }

  // Saves through the installed uploader; without one the save fails with
  // code 4 (the file service is not available), never pretends success.
  bool save(std::optional<platform::Error>* error = nullptr);
  static void setUploader(Uploader uploader);

  std::string archiveClassName() const override { return "AVFile"; }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

 private:
  std::optional<std::string> objectId_;
  std::optional<std::string> name_;
  std::optional<std::string> url_;
  std::optional<std::string> mimeType_;
  platform::Data data_;
  platform::Dictionary metaData_;
};

#endif  // ORVIK_CLOUD_AV_FILE_H_
