/*
 * Sends an AVFile to one of three stores, chosen by storage type: 0 is Qiniu, 1 is the cloud's own
 * "files/" endpoint and 2 is S3. The manager builds one HTTP client lazily for the current type
 * and drops it when the type or the settings change; `mu_` guards the client, the settings and the
 * cancel bookkeeping. Every request goes through enqueueTagged, which files a weak reference under
 * the file's local path, so cancelWithLocalPath can both cancel live requests and bump a per-path
 * count that each upload compares against the count it read when it began. Qiniu asks the cloud
 * for a token first, then sends small files as one multipart POST and larger ones through
 * QiniuBlockUpload; S3 first fetches and decrypts credentials, creates the file record when
 * needed, then PUTs the bytes.
 */
#include "cloud/services/file_upload/uploader_manager.h"

#include <openssl/evp.h>

#include <filesystem>
#include <random>
#include <system_error>

#include "cloud/av_error_utils.h"
#include "cloud/av_file_upload_engine.h"
#include "cloud/av_logger.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_utils.h"
#include "cloud/services/file_upload/qiniu_block_upload.h"
#include "platform/device/app_context.h"
#include "platform/device/application.h"
#include "platform/device/atomic_file.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/json.h"
#include "platform/foundation/url.h"
#include "platform/runtime/clock.h"

namespace orvik {

namespace fs = std::filesystem;
using platform::Data;
using platform::Dictionary;
using platform::Error;
using platform::Value;

namespace {

// A body as JSON: parsed already, or raw bytes to parse; null otherwise.
Value AnswerJSON(const Value& answer) {
  // Values that are not raw bytes (a parsed dictionary, null) pass through unchanged; bytes that
  // fail to parse become null, which ErrorInAnswer then treats as no error.
  if (!answer.isData()) return answer;
  auto parsed = platform::ParseJSON(platform::StringFromData(answer.asData()));
  return parsed.ok() ? *parsed : Value();
}

// The error a JSON answer carries ("error" text, optional "code"), if any.
std::optional<Error> ErrorInAnswer(const Value& json) {
  // Only a dictionary holding an "error" key counts as a failure; any other shape, including the
  // null from AnswerJSON, is success.
  if (!json.isDictionary() || !json.asDictionary().contains("error")) return std::nullopt;
  return AVErrorUtils::errorFromJSON(json);
}

// Base64 of IV(16) followed by AES-256-CBC with PKCS#7 padding, under the
// SHA-256 of the shared key text.
std::optional<std::string> AES256Decrypt(const std::string& text, const std::string& keyText) {
  auto raw = platform::Base64Decode(text);
  // At least 32 bytes means an IV plus one cipher block, and what follows the IV must be whole
  // 16-byte blocks: 48 bytes pass (two blocks), 40 fail. An empty key text is refused before
  // hashing.
  if (!raw || raw->size() < 32 || (raw->size() - 16) % 16 != 0 || keyText.empty()) return std::nullopt;
  unsigned char key[32];
  unsigned int keyLength = 0;
  // The AES key is the 32-byte SHA-256 of the key text; keyLength is filled but not checked.
  EVP_Digest(keyText.data(), keyText.size(), key, &keyLength, EVP_sha256(), nullptr);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                       EVP_CIPHER_CTX_free);
  // The buffer has the raw length, which is the ciphertext plus 16, so it holds everything Update
  // and Final write together.
  std::string out(raw->size(), '\0');
  int n = 0;
  int total = 0;
  // The first 16 raw bytes are the IV and the rest is ciphertext.
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, raw->data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &n,
                        raw->data() + 16, static_cast<int>(raw->size() - 16)) != 1) {
    return std::nullopt;
  }
  total = n;
  // Final checks and strips the PKCS#7 padding; bad padding fails here and returns nothing.
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + total, &n) != 1) {
    return std::nullopt;
  }
  // Trims to the plaintext length: 32 bytes of ciphertext ending in 5 bytes of padding give n = 16
  // from Update and 11 from Final, so 27 bytes remain.
  out.resize(static_cast<size_t>(total + n));
  return out;
}

// The bytes of a file object: in memory, else read from its local file
// (small uploads only; large ones read block by block).
platform::Result<Data> LoadBytes(AVFile& file) {
  // Bytes read from disk are stored on the file with setData, so later steps such as StoreInCache
  // take the in-memory branch.
  if (file.hasData()) return file.data();
  auto bytes = platform::ReadFileContents(file.localPath());
  if (!bytes.ok()) return bytes.error();
  file.setData(*bytes);
  return bytes;
}

platform::Result<uint64_t> ByteCount(const AVFile& file) {
  // Takes the size from memory or from the file system without reading the file; a failure becomes
  // an NSPOSIXErrorDomain error carrying the path.
  if (file.hasData()) return static_cast<uint64_t>(file.data().size());
  std::error_code ec;
  auto size = fs::file_size(file.localPath(), ec);
  if (ec) {
    return Error("NSPOSIXErrorDomain", ec.value(),
                 Dictionary{{"NSLocalizedDescription",
                             "cannot read the size of " + file.localPath().string() + ": " + ec.message()},
                            {"NSFilePath", file.localPath().string()}});
  }
  return static_cast<uint64_t>(size);
}

void StoreInCache(AVFile& file) {
  // Nothing is cached without a URL; bytes in memory win over the local file.
  auto url = file.url();
  if (!url) return;
  if (file.hasData()) {
    AVFile::saveData_withRemotePath(file.data(), *url);
  } else if (!file.localPath().empty()) {
    AVFile::saveFile_withRemotePath(file.localPath(), *url);
  }
}

// Files held only in memory all share the empty tag, so a cancel for "" reaches every one of them.
std::string Tag(const AVFile& file) { return file.localPath().string(); }

// Whole percentages of one request's body, on the main thread, only as they
// rise; 100 once the store has answered.
AVFile::ProgressBlock RisingProgress(AVFile::ProgressBlock progress) {
  if (!progress) return nullptr;
  // The last percent sits in a shared int, so every copy of the returned block shares it: reports
  // of 10, 10, 8 and 12 reach the caller as 10 and 12.
  auto last = std::make_shared<int>(-1);
  return [progress, last](int percent) {
    if (percent <= *last) return;
    *last = percent;
    progress(percent);
  };
}

void ReportUploadProgress(AVHTTPRequestOperation& operation, AVFile::ProgressBlock progress) {
  if (!progress) return;
  operation.setUploadProgressBlock([progress](int64_t sent, int64_t total) {
    // An unknown or zero total reports nothing. Sending 512 of 1024 bytes gives 50, and a fully
    // sent body gives 99, since 100 comes only from the success handlers.
    if (total <= 0) return;
    // The last percent waits for the store's answer.
    int percent = std::min(99, static_cast<int>(static_cast<double>(sent) / static_cast<double>(total) * 100.0));
    // The percent is handed to the main thread, where RisingProgress drops any that arrive out of
    // order.
    AVUtils::runOnMain([progress, percent] { progress(percent); });
  });
}

// Files reach this engine through AVFile's saves and the region switches
// through AVOSCloud; both look it up in the running app's context.
const bool kEnginePlugged = (AVFileUploadEngine::set(
                                 [](std::shared_ptr<AVFile> file, AVFile::ProgressBlock progress,
                                    AVFile::BooleanResultBlock result) {
                                   // The manager is looked up in the current app context at each
                                   // call, not when the engine is registered.
                                   UploaderManager::sharedInstance()->uploadWithAVFile_progressBlock_resultBlock(
                                       std::move(file), std::move(progress), std::move(result));
                                 },
                                 [](uint32_t type) { UploaderManager::sharedInstance()->setStorageType(type); }),
                             true);

}  // namespace

std::shared_ptr<UploaderManager> UploaderManager::sharedInstance() {
  return platform::AppContext::Current()->get<UploaderManager>();
}

// The context argument is not read.
std::shared_ptr<UploaderManager> UploaderManager::CreateInContext(platform::AppContext&) {
  return std::make_shared<UploaderManager>();
}

uint32_t UploaderManager::storageType() const {
  std::lock_guard lock(mu_);
  return storageType_;
}

void UploaderManager::setStorageType(uint32_t type) {
  std::lock_guard lock(mu_);
  // Setting the same type keeps the cached clients; a new type drops both, so the next
  // httpClient() builds one for that store.
  if (type == storageType_) return;
  storageType_ = type;
  httpClient_.reset();
  s3Client_.reset();
}

UploaderSettings UploaderManager::settings() const {
  std::lock_guard lock(mu_);
  return settings_;
}

void UploaderManager::setSettings(UploaderSettings settings) {
  std::lock_guard lock(mu_);
  settings_ = std::move(settings);
  // Unlike setStorageType, this drops the clients on every call, even when the settings are equal.
  httpClient_.reset();
  s3Client_.reset();
}

std::shared_ptr<AVHTTPClient> UploaderManager::httpClient() {
  std::lock_guard lock(mu_);
  // The cached client is returned until a reset. A build that yields no client leaves httpClient_
  // null, so the next call tries again, and an unknown type always returns null for the caller to
  // report.
  if (httpClient_) return httpClient_;
  switch (storageType_) {
    case 0:
      httpClient_ = AVHTTPClient::clientWithBaseURL(settings_.qiniuUploadURL);
      // Qiniu and S3 clients run at most four requests at once; the shared PaaS client of type 1
      // keeps its own queue settings.
      if (httpClient_) httpClient_->operationQueue().setMaxConcurrentOperationCount(4);
      break;
    case 1:
      httpClient_ = AVPaasClient::sharedInstance()->clientImpl();
      break;
    case 2:
      s3Client_ = AVAmazonS3Client::clientWithBucket_origin_region(kS3Bucket, settings_.s3BucketOrigin,
                                                                  settings_.s3Region);
      // When the S3 client cannot be made, both members stay null and uploadToS3 fails on either.
      if (s3Client_) {
        httpClient_ = s3Client_->httpClient();
        httpClient_->operationQueue().setMaxConcurrentOperationCount(4);
      }
      break;
    default:
      break;
  }
  return httpClient_;
}

std::string UploaderManager::generateRandomString(size_t length) {
  static constexpr std::string_view kAlphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  Data random = platform::RandomBytes(length * 2);
  std::string out;
  out.reserve(length);
  // Two random bytes per character, rejecting the uneven tail, keep the
  // draw uniform.
  constexpr unsigned kLimit = 65536 - 65536 % kAlphabet.size();
  size_t used = 0;
  while (out.size() < length) {
    // Draws a fresh batch once fewer than two unused bytes remain; a length of zero never enters
    // the loop.
    if (used + 2 > random.size()) {
      random = platform::RandomBytes(length * 2);
      used = 0;
    }
    // Two bytes form one 16-bit draw, high byte first.
    unsigned v = (unsigned{random[used]} << 8) | random[used + 1];
    used += 2;
    if (v < kLimit) out += kAlphabet[v % kAlphabet.size()];
  }
  return out;
}

void UploaderManager::enqueueTagged(const std::shared_ptr<AVHTTPClient>& client,
                                    const std::shared_ptr<AVHTTPRequestOperation>& operation,
                                    const std::string& localPath) {
  {
    std::lock_guard lock(mu_);
    auto& list = tagged_[localPath];
    // Expired entries are pruned on each enqueue, so a path used for many uploads keeps only live
    // requests; weak references do not keep finished requests alive.
    std::erase_if(list, [](const auto& weak) { return weak.expired(); });
    list.push_back(operation);
  }
  // The client enqueue runs after `mu_` has been released.
  client->enqueueHTTPRequestOperation(operation);
}

void UploaderManager::cancelWithLocalPath(const std::string& localPath) {
  std::vector<std::shared_ptr<AVHTTPRequestOperation>> operations;
  {
    std::lock_guard lock(mu_);
    // The count rises even when nothing is tagged, so an upload waiting between steps, such as for
    // its token, sees the cancel at its next isCancelled check.
    ++cancelGeneration_[localPath];
    auto it = tagged_.find(localPath);
    if (it != tagged_.end()) {
      for (const auto& weak : it->second) {
        if (auto op = weak.lock()) operations.push_back(op);
      }
      tagged_.erase(it);
    }
  }
  // Requests are cancelled after the lock is released, from a snapshot of those still alive.
  for (const auto& op : operations) op->cancel();
}

uint64_t UploaderManager::generationOf(const std::string& localPath) const {
  std::lock_guard lock(mu_);
  auto it = cancelGeneration_.find(localPath);
  // A path never cancelled has count 0, the same value uploads read before any cancel.
  return it == cancelGeneration_.end() ? 0 : it->second;
}

bool UploaderManager::isCancelled(const std::string& localPath, uint64_t generation) const {
  // An upload that read 0 is cancelled once a single cancel makes the count 1; an upload that
  // begins after that reads 1 and is unaffected.
  return generationOf(localPath) != generation;
}

void UploaderManager::uploadWithAVFile_progressBlock_resultBlock(std::shared_ptr<AVFile> file,
                                                                 ProgressBlock progress,
                                                                 BooleanResultBlock result) {
  // A null file or an unknown storage type returns without calling the result block.
  if (!file) return;
  switch (storageType()) {
    case 0:
      return uploadToQiniu(std::move(file), std::move(progress), std::move(result));
    case 1:
      return uploadToFileEndpoint(std::move(file), std::move(progress), std::move(result));
    case 2:
      return uploadToS3(std::move(file), std::move(progress), std::move(result));
    default:
      return;
  }
}

void UploaderManager::uploadToQiniu(std::shared_ptr<AVFile> file, ProgressBlock progress,
                                    BooleanResultBlock result) {
  // The store key is a compact UUID plus the file's extension, such as "<uuid>.png".
  std::string key = AVUtils::generateCompactUUID();
  std::string extension = file->pathExtension();
  if (!extension.empty()) key += "." + extension;
  Dictionary parameters{{"key", key},
                        {"name", file->name().value_or("")},
                        {"mime_type", file->mimeType()},
                        {"__type", "File"},
                        {"metaData", file->updateMetaData()}};
  std::weak_ptr<UploaderManager> weak = weak_from_this();
  // The count is read before the token request, so a cancel during that request is caught at the
  // check after it returns.
  const uint64_t generation = generationOf(Tag(*file));
  AVPaasClient::sharedInstance()->postObject_withParameters_block(
      "qiniu", Value(std::move(parameters)),
      [weak, file, key, progress, result, generation](const Value& answer, const std::optional<Error>& error) {
        auto self = weak.lock();
        // A manager gone by the time the answer arrives is reported as a cancel.
        if (error || !self) {
          return AVUtils::callBooleanResultBlock_error(
              result, error ? *error : UploadError("Operation is cancelled."));
        }
        Dictionary fields = answer.isDictionary() ? answer.asDictionary() : Dictionary();
        std::string token = fields.get("token").toString().value_or("");
        std::optional<std::string> objectId = fields.get("objectId").toString();
        // The upload token is a credential for this upload alone: it is not
        // kept with the file (whose metadata is archived and sent again).
        Dictionary properties = fields;
        properties.erase("token");
        file->copyFromDictionary(properties);
        // Both paths report through done; only on success does it set the objectId from the token
        // answer, name an unnamed file after that id and cache the file.
        auto done = [file, objectId, result](bool ok, const std::optional<Error>& uploadError) {
          if (ok) {
            file->setObjectId(objectId);
            auto name = file->name();
            if ((!name || name->empty()) && objectId) file->setName(objectId);
            StoreInCache(*file);
            AVLogVerbose("remote file link:" + file->url().value_or(""));
          }
          AVUtils::callBooleanResultBlock_error(result, uploadError);
        };
        if (self->isCancelled(Tag(*file), generation)) return done(false, UploadError("Operation is cancelled."));
        auto size = ByteCount(*file);
        if (!size.ok()) return done(false, size.error());
        // A file of exactly 4194304 bytes still goes as one multipart POST; one byte more goes
        // block by block.
        if (*size <= kBlockSize) {
          return self->uploadSmallFile(file, token, key, progress, done);
        }
        auto client = self->httpClient();
        if (!client) return done(false, UploadError("The upload store has no usable address."));
        // The header is a default of the shared cached client, so every block request carries it;
        // the multipart path removes it from its own request.
        client->setDefaultHeader_value("Authorization", "UpToken " + token);
        QiniuBlockUpload::Options options{
            .isCancelled =
                [weak, tag = Tag(*file)](uint64_t since) {
                  auto manager = weak.lock();
                  return !manager || manager->isCancelled(tag, since);
                },
            .enqueue =
                [weak, client, tag = Tag(*file)](const std::shared_ptr<AVHTTPRequestOperation>& op) {
                  if (auto manager = weak.lock()) {
                    manager->enqueueTagged(client, op, tag);
                  } else {
                    client->enqueueHTTPRequestOperation(op);
                  }
                },
            .client = client,
            .token = token,
            .key = key,
            .data = file->hasData() ? std::optional<Data>(file->data()) : std::nullopt,
            .localPath = file->localPath(),
            .tag = Tag(*file),
            .generation = generation,
            .progress = progress,
            .result = done};
        std::make_shared<QiniuBlockUpload>(std::move(options))->start();
      });
}

namespace {
std::string MultipartField(const std::string& boundary, const std::string& name,
                           const std::string& value) {
  // Each field is a boundary line, a disposition header, a blank line and the value, ending in CR
  // LF.
  return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
         value + "\r\n";
}

// Quotes and line breaks would end the header early; they are escaped as a
// browser does.
std::string QuotedFileName(const std::string& name) {
  // A name such as a"b becomes a%22b; every other byte is kept.
  std::string out;
  for (char c : name) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}
}  // namespace

void UploaderManager::uploadSmallFile(std::shared_ptr<AVFile> file, const std::string& token,
                                      const std::string& key, ProgressBlock progress,
                                      BooleanResultBlock result) {
  auto bytes = LoadBytes(*file);
  if (!bytes.ok()) return AVUtils::callBooleanResultBlock_error(result, bytes.error());
  auto client = httpClient();
  if (!client) return AVUtils::callBooleanResultBlock_error(result, UploadError("The upload store has no usable address."));
  auto request = client->requestWithMethod_path_parameters("POST", "/", Value());
  if (!request.ok()) return AVUtils::callBooleanResultBlock_error(result, request.error());
  // A random boundary of 16 characters from the 62-character alphabet makes it unlikely to occur
  // inside the file bytes.
  const std::string boundary = "Boundary+" + generateRandomString(16);
  // Parts go in the order token, key, file; an unnamed file is sent under the key as its file
  // name.
  std::string head = MultipartField(boundary, "token", token) + MultipartField(boundary, "key", key) +
                     "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" +
                     QuotedFileName(file->name().value_or(key)) + "\"\r\nContent-Type: " +
                     file->mimeType() + "\r\n\r\n";
  // The closing delimiter adds "--" after the boundary.
  std::string tail = "\r\n--" + boundary + "--\r\n";
  Data body = platform::DataFromString(head);
  body.insert(body.end(), bytes->begin(), bytes->end());
  body.insert(body.end(), tail.begin(), tail.end());
  // Drops the "UpToken" default that a block upload may have set on the same client; here the
  // token travels in the form body.
  request->headers.remove("Authorization");
  request->setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
  request->body = std::move(body);
  // Progress is wrapped once, so the upload callbacks and the final 100 share one last value.
  progress = RisingProgress(std::move(progress));
  auto operation = client->HTTPRequestOperationWithRequest_success_failure(
      std::move(*request),
      [progress, result](const std::shared_ptr<AVHTTPRequestOperation>& op, const Value& answer) {
        // Cancelled after the bytes went: the caller still hears once.
        if (op->isCancelled()) return AVUtils::callBooleanResultBlock_error(result, UploadError("Operation is cancelled."));
        // The store's answer can still carry an error in its body; 100 is reported only when it
        // carries none.
        auto error = ErrorInAnswer(AnswerJSON(answer));
        if (!error && progress) progress(100);
        AVUtils::callBooleanResultBlock_error(result, error);
      },
      [result](const std::shared_ptr<AVHTTPRequestOperation>& op, const Error& error) {
        // A cancelled request becomes the upload error; any other error is converted to the
        // cloud's error form.
        AVUtils::callBooleanResultBlock_error(
            result, op->isCancelled() ? UploadError("Operation is cancelled.")
                                      : AVErrorUtils::errorFromAVError(error));
      });
  ReportUploadProgress(*operation, progress);
  enqueueTagged(client, operation, Tag(*file));
}

void UploaderManager::uploadToFileEndpoint(std::shared_ptr<AVFile> file, ProgressBlock progress,
                                           BooleanResultBlock result) {
  // The whole file is loaded into memory, whatever its size.
  auto bytes = LoadBytes(*file);
  if (!bytes.ok()) return AVUtils::callBooleanResultBlock_error(result, bytes.error());
  auto client = httpClient();
  if (!client) {
    return AVUtils::callBooleanResultBlock_error(result, AVErrorUtils::errorWithCode_errorText(
                                                             kAVErrorFileNotAvailable,
                                                             "The cloud client has no server address."));
  }
  std::string name = file->name().value_or("");
  // An empty name is replaced by a UUID; the name is escaped down to unreserved characters, so "a
  // b.txt" becomes "a%20b.txt".
  if (name.empty()) name = AVUtils::generateCompactUUID();
  auto request = client->requestWithMethod_path_parameters(
      "POST", "files/" + platform::PercentEscapeAllowing(name, platform::kUnreservedCharacters),
      Value());
  if (!request.ok()) return AVUtils::callBooleanResultBlock_error(result, request.error());
  request->setHeader("Content-Type", file->mimeType());
  request->body = std::move(*bytes);
  progress = RisingProgress(std::move(progress));
  auto operation = client->HTTPRequestOperationWithRequest_success_failure(
      std::move(*request),
      [file, progress, result](const std::shared_ptr<AVHTTPRequestOperation>& op, const Value& answer) {
        if (op->isCancelled()) return AVUtils::callBooleanResultBlock_error(result, UploadError("Operation is cancelled."));
        Value json = AnswerJSON(answer);
        if (auto error = ErrorInAnswer(json)) return AVUtils::callBooleanResultBlock_error(result, error);
        // Only string values for url, name and objectId overwrite the file's fields; other keys
        // are ignored.
        if (json.isDictionary()) {
          const auto& fields = json.asDictionary();
          if (auto url = fields.get("url").toString()) file->setUrl(url);
          if (auto name = fields.get("name").toString()) file->setName(name);
          if (auto id = fields.get("objectId").toString()) file->setObjectId(id);
        }
        // Caching comes after the answer's fields, so the URL the store gave is known.
        StoreInCache(*file);
        AVLogVerbose("remote file link:" + file->url().value_or(""));
        if (progress) progress(100);
        AVUtils::callBooleanResultBlock_error(result, std::nullopt);
      },
      [result](const std::shared_ptr<AVHTTPRequestOperation>& op, const Error& error) {
        AVUtils::callBooleanResultBlock_error(
            result, op->isCancelled() ? UploadError("Operation is cancelled.")
                                      : AVErrorUtils::errorFromAVError(error));
      });
  ReportUploadProgress(*operation, progress);
  enqueueTagged(client, operation, Tag(*file));
}

void UploaderManager::uploadToS3(std::shared_ptr<AVFile> file, ProgressBlock progress,
                                 BooleanResultBlock result) {
  // httpClient() runs first because it is what builds s3Client_, which is then read under the
  // lock.
  auto client = httpClient();
  std::shared_ptr<AVAmazonS3Client> s3;
  std::string credentialKey;
  {
    std::lock_guard lock(mu_);
    s3 = s3Client_;
    credentialKey = settings_.credentialKey;
  }
  if (!client || !s3) {
    return AVUtils::callBooleanResultBlock_error(result, UploadError("The S3 store has no usable address."));
  }
  std::weak_ptr<UploaderManager> weak = weak_from_this();
  auto paas = AVPaasClient::sharedInstance();
  progress = RisingProgress(std::move(progress));
  // The upload is deferred until the credentials are set and, for a new file, until its record
  // exists.
  auto upload = [weak, file, s3, client, progress, result]() {
    auto self = weak.lock();
    if (!self) return AVUtils::callBooleanResultBlock_error(result, UploadError("Operation is cancelled."));
    // The key comes from the metadata's "key", else the name; an empty key still goes through.
    std::string key = file->metaData().get("key").toString().value_or("");
    if (key.empty()) key = file->name().value_or("");
    // The bytes go from a local file, written first when there is none.
    fs::path path = file->localPath();
    std::error_code ec;
    bool madeHere = false;
    // A file without a path gets "AVFile-<key>" in the app's tmp directory, or the system temp
    // directory when there is no application, and keeps that path.
    if (path.empty()) {
      auto app = platform::AppContext::Current()->application();
      path = (app ? app->directories().tmp() : fs::temp_directory_path()) / ("AVFile-" + key);
      file->setLocalPath(path);
    }
    // Only a missing file is written; a file already at the path is sent as it stands and is not
    // removed afterwards.
    if (!fs::exists(path, ec)) {
      auto written = platform::WriteFileAtomically(path, file->data());
      if (!written.ok()) return AVUtils::callBooleanResultBlock_error(result, written.error());
      madeHere = true;
    }
    // A copy written only to be sent goes once the store has answered.
    BooleanResultBlock done = result;
    if (madeHere) {
      // Removes the temporary copy and clears the file's path before the caller hears the result.
      done = [result, file, path](bool ok, const std::optional<Error>& error) {
        std::error_code ignored;
        fs::remove(path, ignored);
        file->setLocalPath({});
        if (result) result(ok, error);
      };
    }
    auto bytes = LoadBytes(*file);
    if (!bytes.ok()) return AVUtils::callBooleanResultBlock_error(done, bytes.error());
    // A public-read PUT of the key, signed with the device clock's current time.
    auto request = s3->putObjectRequest(key, std::move(*bytes), file->mimeType(), "public-read",
                                        platform::DeviceClock().now());
    if (!request.ok()) return AVUtils::callBooleanResultBlock_error(done, request.error());
    auto operation = client->HTTPRequestOperationWithRequest_success_failure(
        std::move(*request),
        [file, s3, key, progress, done](const std::shared_ptr<AVHTTPRequestOperation>& op, const Value&) {
          if (op->isCancelled()) return AVUtils::callBooleanResultBlock_error(done, UploadError("Operation is cancelled."));
          // The URL is derived from the key; the answer's body is not read.
          file->setUrl(s3->addressOfKey(key));
          StoreInCache(*file);
          AVLogVerbose("file url: \n" + file->url().value_or(""));
          if (progress) progress(100);
          AVUtils::callBooleanResultBlock_error(done, std::nullopt);
        },
        [done](const std::shared_ptr<AVHTTPRequestOperation>& op, const Error& error) {
          // Unlike the other stores, a non-cancel failure is passed on unchanged.
          AVUtils::callBooleanResultBlock_error(
              done, op->isCancelled() ? UploadError("Operation is cancelled.") : error);
        });
    ReportUploadProgress(*operation, progress);
    self->enqueueTagged(client, operation, Tag(*file));
  };
  paas->getObject_withParameters_block(
      "s3", Value(),
      [weak, file, s3, credentialKey, upload, result, paas](const Value& answer,
                                                            const std::optional<Error>& error) {
        // Both credential fields are decrypted with the settings' credential key; if either fails,
        // nothing is sent.
        if (error) return AVUtils::callBooleanResultBlock_error(result, error);
        Dictionary fields = answer.isDictionary() ? answer.asDictionary() : Dictionary();
        auto accessKey = AES256Decrypt(fields.get("access_key").toString().value_or(""), credentialKey);
        auto secret = AES256Decrypt(fields.get("access_token").toString().value_or(""), credentialKey);
        if (!accessKey || !secret) {
          return AVUtils::callBooleanResultBlock_error(
              result, UploadError("The S3 credentials could not be decrypted."));
        }
        s3->setAccessKey_secret(*accessKey, *secret);
        // A file that already has an objectId skips record creation and is sent under its metadata
        // key or name.
        if (file->hasValidObjectId()) return upload();
        std::string key = AVUtils::generateCompactUUID();
        auto name = file->name();
        // A named file's key gains its extension; an unnamed file takes the bare key as its name.
        if (name && !name->empty()) {
          std::string extension = file->pathExtension();
          if (!extension.empty()) key += "." + extension;
        } else {
          file->setName(key);
        }
        Dictionary parameters{{"url", s3->addressOfKey(key)},
                              {"__type", "File"},
                              {"name", file->name().value_or(key)},
                              {"mime_type", file->mimeType()},
                              {"metaData", file->updateMetaData()},
                              {"key", key},
                              {"bucket", std::string(kS3Bucket)}};
        paas->postObject_withParameters_block(
            "files", Value(std::move(parameters)),
            [file, key, upload, result](const Value& created, const std::optional<Error>& error) {
              if (error) return AVUtils::callBooleanResultBlock_error(result, error);
              // The key is copied onto the file after the server's answer, so the answer cannot
              // replace it.
              if (created.isDictionary()) file->copyFromDictionary(created.asDictionary());
              Dictionary keyOnly{{"key", key}};
              file->copyFromDictionary(keyOnly);
              upload();
            });
      });
}

}  // namespace orvik
