// A stored file as objects refer to it, and as the upload engine fills it:
// its bytes (in memory or in a local file), name, MIME type, metadata,
// object id and URL, and the local cache of uploaded bytes. Objects hold
// files in their values; the save pipeline asks a file only to save itself
// (synchronously) and whether it has an object id. The upload itself belongs
// to the upload engine (av_file_upload_engine.h); both saves go through it.
#ifndef ORVIK_CLOUD_AV_FILE_H_
#define ORVIK_CLOUD_AV_FILE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace orvik {

class AVFile : public platform::Archivable, public std::enable_shared_from_this<AVFile> {
 public:
  using BooleanResultBlock = std::function<void(bool, const std::optional<platform::Error>&)>;
  using ProgressBlock = std::function<void(int)>;

  // From a server dictionary: "objectId" (or "id"), "name", "url",
  // "mime_type" (or "mimeType"); other entries are kept as metadata.
  static std::shared_ptr<AVFile> fileFromDictionary(const platform::Dictionary& dictionary);
  static std::shared_ptr<AVFile> fileWithName_data(std::string name, platform::Data data);
  // The bytes stay in the file until an upload reads them.
  static std::shared_ptr<AVFile> fileWithName_contentsAtPath(std::string name,
                                                             std::filesystem::path path);

  std::optional<std::string> objectId() const;
  void setObjectId(std::optional<std::string> id);
  bool hasValidObjectId() const;
  std::optional<std::string> name() const;
  void setName(std::optional<std::string> name);
  std::optional<std::string> url() const;
  void setUrl(std::optional<std::string> url);
  // The stored type, else from the name's extension, else from the local
  // path's, else sniffed from image bytes, else "application/octet-stream".
  std::string mimeType() const;
  void setMimeType(std::optional<std::string> type);
  platform::Data data() const;
  bool hasData() const;
  void setData(platform::Data data);
  // Empty when the file has none.
  std::filesystem::path localPath() const;
  void setLocalPath(std::filesystem::path path);
  platform::Dictionary metaData() const;
  // Completes and returns the metadata: "owner" (the current user's id),
  // "size" (of the bytes, or of the local file) and "_checksum" (MD5 of the
  // local file, else of the bytes), each only when missing.
  platform::Dictionary updateMetaData();
  // The name's extension, else the URL's; "" when neither has one.
  std::string pathExtension() const;
  // Takes every property of a backend answer: the known ones into their
  // fields, the rest into the metadata.
  void copyFromDictionary(const platform::Dictionary& dictionary);

  // Fails at once (code 4) when neither the bytes nor the local file exist;
  // otherwise uploads through the upload engine, and when that fails deletes
  // the file's backend record before passing the failure on. Without an
  // engine in the program the save fails with code 4, never pretends success.
  void saveInBackgroundWithBlock_progressBlock(BooleanResultBlock block, ProgressBlock progress);
  // The same save, waited for: on the main thread the main loop runs until
  // the result arrives, elsewhere the thread blocks.
  bool save(std::optional<platform::Error>* error = nullptr);

  // The local cache of uploaded files, one file per URL under the app's
  // caches. False when the bytes could not be written.
  static bool saveData_withRemotePath(const platform::Data& data, const std::string& url);
  // Same, copying a local file (large uploads are never read whole).
  static bool saveFile_withRemotePath(const std::filesystem::path& file, const std::string& url);
  // Where the cache keeps the bytes of `url` (empty without a running app).
  static std::filesystem::path cachePathForRemotePath(const std::string& url);

  std::string archiveClassName() const override { return "AVFile"; }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

 private:
  mutable std::mutex mu_;
  // Guarded by mu_: the upload engine fills them from worker answers.
  std::optional<std::string> objectId_;
  std::optional<std::string> name_;
  std::optional<std::string> url_;
  std::optional<std::string> mimeType_;
  std::optional<platform::Data> data_;
  std::filesystem::path localPath_;
  platform::Dictionary metaData_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_FILE_H_
