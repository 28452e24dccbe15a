// The backend's file side: the REST endpoints that register files
// ("/1.1/qiniu", "/1.1/files", "/1.1/files/<name>", "/1.1/s3"), a block
// store that speaks the Qiniu upload protocol, an S3-compatible bucket
// store, and public reads of stored files.
//
// Block store (no app signature; an upload token from "/1.1/qiniu"):
//   POST /                       multipart form: "token", "key", "file"
//   POST /mkblk/<size>           "Authorization: UpToken <token>", body =
//                                one block (1 byte to 4 MiB) -> {"ctx", ...}
//   POST /mkfile/<size>/key/<base64 key>  body = contexts joined by ","
// S3 store (AWS Signature Version 4 with the credentials "/1.1/s3" hands out
// under the shared credential key):
//   PUT  /s3/<bucket>/<key>
// Anyone may read what was stored:
//   GET  /storage/<key>          block-store and file-endpoint files
//   GET  /s3/<bucket>/<key>      S3 objects
//
// Admin (under the server's admin token):
//   POST   /__admin/blocks {"block": K, "times": N, "status": S}
//          the K-th block (0-based) to arrive from now on fails with S
//          (default 500), and so does every later block with the same
//          bytes, N times in all (-1: until cleared)
//   DELETE /__admin/blocks clears the switch
//
// Stored bytes live in a folder of their own, never in the database: a
// block is written to a file named by its context, and making the file
// joins the blocks into the file by streaming them.
#ifndef ORVIK_TOOLS_CLOUD_FILE_SERVICE_H_
#define ORVIK_TOOLS_CLOUD_FILE_SERVICE_H_

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "tools/cloud/cloud_store.h"
#include "tools/cloud/object_operations.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace orvik::cloud {

// One part of a multipart form.
struct FormPart {
  std::string name;
  std::string filename;
  std::string contentType;
  std::string body;
};

// A block arriving at "/mkblk/<size>", written to the store's folder as it
// comes, so that no block sits whole in memory. Removed again unless the
// service keeps it.
class IncomingBlock {
 public:
  ~IncomingBlock();
  IncomingBlock(const IncomingBlock&) = delete;
  IncomingBlock& operator=(const IncomingBlock&) = delete;

  // False past the size the path declared, or when the disk refuses.
  bool write(const char* data, size_t length);
  uint64_t size() const { return received_; }
  bool tooLarge() const { return tooLarge_; }

 private:
  friend class FileService;
  IncomingBlock(int fd, std::filesystem::path aside, uint64_t declared, bool digest);

  int fd_;
  const std::filesystem::path aside_;
  const uint64_t declared_;
  uint64_t received_ = 0;
  bool tooLarge_ = false;
  bool failed_ = false;
  // SHA-256 of the bytes, only while the admin's block switch is armed (it
  // knows a refused block again by its bytes).
  void* digest_ = nullptr;
};

struct FileServiceOptions {
  // Where stored files and blocks go; empty: a private temporary folder
  // removed when the server goes.
  std::string directory = {};
  // The S3 store's credentials; random ones when empty.
  std::string s3AccessKey = {};
  std::string s3SecretKey = {};
  // The key the S3 credentials are enciphered under for clients; "/1.1/s3"
  // answers 503 when there is none.
  std::string credentialKey = {};
  size_t maxBlockBytes = 4194304;
};

class FileService {
 public:
  static platform::Result<std::unique_ptr<FileService>> Open(FileServiceOptions options,
                                                             CloudStore& store,
                                                             std::function<std::string()> origin,
                                                             std::function<int64_t()> now);
  ~FileService();

  // Paths this service judges itself instead of by the app's signature.
  static bool IsStorePath(const std::string& method, const std::string& path);
  // From the head alone: the upload token or the S3 signature; none for
  // public reads and the form upload (whose token is in its body).
  std::optional<Answer> screen(const httplib::Request& req) const;
  // Answers the request when it is one of this service's (store paths and
  // REST paths); returns the status, or nullopt when it is not.
  std::optional<int> handle(const httplib::Request& req, const std::string& body,
                            httplib::Response& res, const std::vector<FormPart>* form = nullptr,
                            IncomingBlock* block = nullptr);
  // For "POST /mkblk/<size>" with a size a block may have: where its body
  // goes as it arrives (null for any other request, whose body is read whole).
  std::unique_ptr<IncomingBlock> receiveBlock(const httplib::Request& req);
  // The admin paths above; false when the path is not one of them.
  bool handleAdmin(const httplib::Request& req, const std::string& body, httplib::Response& res);

  // The block failure switch of the admin interface: the `block`-th block
  // from now on fails with `status`, `times` times (-1: until cleared).
  void failBlocks(int block, int times, int status = 500);

  const std::filesystem::path& directory() const { return directory_; }
  // The bytes stored under a key (for tests and tools); empty when none.
  std::filesystem::path storedPath(const std::string& key) const;

  // AES-256-CBC under SHA-256(key), random IV first, Base64.
  static std::string Encipher(const std::string& text, const std::string& key);

 private:
  struct UploadToken {
    std::string key;
    std::string objectId;
    std::vector<std::string> blocks;  // made under this token, not yet joined
  };
  struct BlockFault {
    int ordinal = 0;  // blocks still to pass before the chosen one
    int times = 0;    // -1: until cleared
    int status = 500;
    std::string digest;  // of the chosen block, once it arrived
  };

  FileService(FileServiceOptions options, CloudStore& store, std::function<std::string()> origin,
              std::function<int64_t()> now, std::filesystem::path directory, bool temporary);

  Answer qiniuToken(const nlohmann::json& body);
  Answer storeWhole(const std::string& name, const std::string& contentType, const std::string& body);
  Answer registerFile(const nlohmann::json& body);
  Answer deleteFile(const std::string& objectId);
  Answer s3Credentials();
  Answer makeBlock(const std::string& token, const std::string& sizeText, IncomingBlock* block);
  Answer makeFile(const std::string& token, const std::string& path, const std::string& body);
  Answer formUpload(const std::vector<FormPart>* form);
  Answer putS3Object(const httplib::Request& req, const std::string& body);
  bool sendStored(const std::filesystem::path& file, httplib::Response& res) const;
  std::optional<UploadToken> tokenFor(const std::string& token) const;
  std::optional<std::string> verifyS3Signature(const httplib::Request& req) const;
  bool failThisBlock(const std::string& digest, int* status);
  bool blockSwitchArmed() const;

  const FileServiceOptions options_;
  CloudStore& store_;
  const std::function<std::string()> origin_;
  const std::function<int64_t()> now_;
  const std::filesystem::path directory_;
  const bool temporary_;

  mutable std::mutex mu_;
  std::map<std::string, UploadToken> tokens_;  // guarded by mu_
  std::optional<BlockFault> blockFault_;       // guarded by mu_
};

}  // namespace orvik::cloud

#endif  // ORVIK_TOOLS_CLOUD_FILE_SERVICE_H_
