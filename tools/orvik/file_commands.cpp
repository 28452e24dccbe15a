/*
 * Implements `file upload`, `file cancel` and the demo's upload road. Start sets up the shared
 * UploaderManager with the run's stores and a storage type, then saves an AVFile from the path
 * with a completion block and a progress block that both write into a shared Upload record. A
 * foreground upload settles the run loop and prints one result line. A background upload records
 * its path in the app context's BackgroundUpload for `file cancel`, and its completion block
 * prints the result. The demo road uploads a 10 MiB file with each storage type to an embedded
 * backend and checks each stored copy's MD5.
 */
#include "tools/orvik/file_commands.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <regex>

#include "cloud/services/file_upload/uploader_manager.h"
#include "platform/device/app_context.h"
#include "platform/foundation/crypto.h"
#include "platform/runtime/run_loop.h"
#include "platform/runtime/trace.h"
#include "tools/cloud/cloud_server.h"
#include "tools/cloud/s3rver_process.h"
#include "tools/orvik/cloud_commands.h"
#include "tools/orvik/value_json.h"

namespace orvik::cli {

namespace fs = std::filesystem;
using platform::Status;
using Args = std::vector<std::string>;

namespace {

// Shared by Start and both blocks: the completion block sets done, ok and error, and progress
// collects every reported percent in order.
struct Upload {
  std::string path;
  bool done = false;
  bool ok = false;
  std::optional<platform::Error> error;
  std::vector<int> progress;
};

// The engine of the app process running now, pointed at the run's stores.
platform::Result<std::shared_ptr<UploaderManager>> Engine(RunContext& ctx, uint32_t type) {
  // Without a backend in the run there are no stores, and every file command that uploads fails
  // here.
  auto stores = CloudFileStoresOf(ctx);
  if (!stores) {
    return CliError("file: the cloud client is not configured in this run (start it with --cloud "
                    "embedded or --cloud URL)");
  }
  // The engine is the process-wide shared instance, and its settings and storage type are
  // overwritten on every call, so the most recent Start decides them.
  auto engine = UploaderManager::sharedInstance();
  engine->setSettings({.qiniuUploadURL = stores->blockStoreOrigin,
                       .s3BucketOrigin = stores->s3BucketOrigin,
                       .credentialKey = stores->credentialKey});
  engine->setStorageType(type);
  return engine;
}

Json FileJson(const AVFile& file) {
  // The name falls back to ""; objectId and url are added only when the file has them.
  Json j{{"name", file.name().value_or("")}, {"mimeType", file.mimeType()}};
  if (auto id = file.objectId()) j["objectId"] = *id;
  if (auto url = file.url()) j["url"] = *url;
  return j;
}

void PrintResult(RunContext& ctx, const Upload& upload, const AVFile& file) {
  // Prints one JSON line, {"upload": ok, "file": {...}}. On failure it adds an "error" object with
  // domain, code and message, plus "reason" when the error's userInfo holds a string under that
  // key.
  Json line{{"upload", upload.ok}, {"file", FileJson(file)}};
  if (upload.error) {
    line["error"] = Json{{"domain", upload.error->domain()},
                         {"code", upload.error->code()},
                         {"message", upload.error->localizedDescription()}};
    if (auto reason = upload.error->userInfo().get("reason").toString()) line["error"]["reason"] = *reason;
  }
  ctx.out() << DumpJson(line) << "\n";
}

// The upload started in the background, for `file cancel`; kept with the
// app process whose engine runs it.
struct BackgroundUpload {
  // An empty path means no background upload is recorded. The completion block clears it only when
  // the upload that finished is the one recorded.
  std::string path;
};

Status Start(RunContext& ctx, const std::string& path, uint32_t type, bool background,
             std::shared_ptr<Upload>* out, int cancelAt = -1, std::shared_ptr<AVFile>* made = nullptr) {
  auto engine = Engine(ctx, type);
  if (!engine.ok()) return engine.error();
  std::error_code ec;
  // The absolute path is the upload's identity: it is what cancelWithLocalPath receives and what
  // BackgroundUpload is compared against.
  fs::path absolute = fs::absolute(path, ec);
  auto file = AVFile::fileWithName_contentsAtPath(absolute.filename().string(), absolute);
  auto upload = std::make_shared<Upload>();
  upload->path = absolute.string();
  // Whether stdout is a terminal decides the progress form: a bar redrawn in place on a terminal,
  // trace events otherwise.
  const bool terminal = ::isatty(STDOUT_FILENO) == 1;
  // The blocks hold the context by pointer, because a background upload's blocks run after Start
  // has returned.
  auto* context = &ctx;
  file->saveInBackgroundWithBlock_progressBlock(
      [upload, file, context, background](bool ok, const std::optional<platform::Error>& error) {
        upload->done = true;
        // The completion block reads BackgroundUpload from whichever app context is current when
        // it runs.
        auto running = platform::AppContext::Current()->get<BackgroundUpload>();
        if (running->path == upload->path) running->path.clear();
        upload->ok = ok;
        upload->error = error;
        if (background) PrintResult(*context, *upload, *file);
      },
      [upload, terminal, context, cancelAt](int percent) {
        upload->progress.push_back(percent);
        // A cancel at a chosen point, so that a script can show one mid-upload.
        if (cancelAt >= 0 && percent >= cancelAt && upload->progress.size() == 1 + std::count_if(
                upload->progress.begin(), upload->progress.end() - 1, [cancelAt](int p) { return p < cancelAt; })) {
          UploaderManager::sharedInstance()->cancelWithLocalPath(upload->path);
        }
        if (terminal) {
          // The bar is 25 characters, one '#' per 4 percent, e.g. 50% gives 12 '#' and 13 dots;
          // the line ends only at 100.
          std::string bar(static_cast<size_t>(percent / 4), '#');
          bar.resize(25, '.');
          context->out() << "\r[" << bar << "] " << percent << "%" << (percent == 100 ? "\n" : "")
                         << std::flush;
        } else {
          platform::Trace::shared().emit("upload", {{"what", "progress"}, {"percent", percent}});
        }
      });
  if (out) *out = upload;
  if (made) *made = file;
  if (background) {
    // Only the path is recorded; the result is printed later by the completion block.
    platform::AppContext::Current()->get<BackgroundUpload>()->path = upload->path;
    return Status::OK();
  }
  // settle(0) is expected to run the whole upload. If the completion block has not run by then,
  // the command fails instead of waiting longer.
  platform::RunLoop::main().settle(0);
  if (!upload->done) return CliError("file upload: the upload engine gave no answer");
  PrintResult(ctx, *upload, *file);
  return Status::OK();
}

Status FileCommand(RunContext& ctx, const Args& args) {
  if (args[0] == "cancel") {
    if (args.size() != 1) return CliError("usage: file cancel");
    auto running = platform::AppContext::Current()->get<BackgroundUpload>();
    if (running->path.empty()) return CliError("file cancel: no upload is running in the background");
    UploaderManager::sharedInstance()->cancelWithLocalPath(running->path);
    running->path.clear();
    return Status::OK();
  }
  if (args[0] != "upload" || args.size() < 2) {
    return CliError("usage: file upload PATH [type 0|1|2] [background] | file cancel");
  }
  uint32_t type = 0;
  bool background = false;
  int cancelAt = -1;
  for (size_t i = 2; i < args.size(); ++i) {
    // "type" takes the next word only when it is 0, 1 or 2, and that digit is the storage type.
    if (args[i] == "type" && i + 1 < args.size() && (args[i + 1] == "0" || args[i + 1] == "1" || args[i + 1] == "2")) {
      type = static_cast<uint32_t>(args[++i][0] - '0');
    } else if (args[i] == "background") {
      background = true;
    } else if (args[i] == "cancel-at" && i + 1 < args.size() && args[i + 1].size() <= 3 &&
               !args[i + 1].empty() && std::all_of(args[i + 1].begin(), args[i + 1].end(), ::isdigit) &&
               std::stoi(args[i + 1]) <= 100) {
      cancelAt = std::stoi(args[++i]);
    } else {
      return CliError("file upload: unknown option \"" + args[i] +
                      "\" (type 0|1|2, background, cancel-at PERCENT)");
    }
  }
  return Start(ctx, args[1], type, background, nullptr, cancelAt);
}

// --- the demo's road ----------------------------------------------------------------

// MD5 of a stream of pieces, never held whole.
class MD5Stream {
 public:
  // Wraps OpenSSL's EVP digest interface, and the unique_ptr's deleter frees the context. hex
  // finalizes the digest.
  MD5Stream() : ctx_(EVP_MD_CTX_new(), EVP_MD_CTX_free) { EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr); }
  void add(const char* data, size_t length) { EVP_DigestUpdate(ctx_.get(), data, length); }
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx_.get(), digest, &length);
    return platform::HexEncode(platform::Data(digest, digest + length));
  }

 private:
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx_;
};

std::string MD5OfFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  MD5Stream md5;
  std::vector<char> buffer(1 << 16);
  // Reads 64 KiB at a time. The last short read still adds its gcount bytes before the stream
  // turns false. A file that cannot be opened skips the loop and gives the MD5 of no data.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    md5.add(buffer.data(), static_cast<size_t>(in.gcount()));
  }
  return md5.hex();
}

// What anyone reading the file's URL gets (an http URL on loopback).
platform::Result<std::string> MD5OfURL(const std::string& url) {
  static const std::regex kURL("http://([^/:]+):(\\d+)(/.*)");
  std::smatch m;
  if (!std::regex_match(url, m, kURL)) return CliError("not a loopback http URL: " + url);
  httplib::Client client(m[1].str(), std::stoi(m[2].str()));
  client.set_read_timeout(30, 0);
  MD5Stream md5;
  auto answer = client.Get(m[3].str(), [&md5](const char* data, size_t length) {
    md5.add(data, length);
    return true;
  });
  if (!answer) return CliError("cannot read " + url);
  // A status other than 200 is an error, even though any body received has already gone into the
  // hash.
  if (answer->status != 200) return CliError(url + " answered " + std::to_string(answer->status));
  return md5.hex();
}

// The npm folder holding s3rver: ORVIK_S3_STORE_DIR, else the source tree's.
fs::path S3StoreDirectory() {
  // A non-empty environment variable wins; otherwise the build-time constant is used.
  if (const char* env = std::getenv("ORVIK_S3_STORE_DIR"); env && *env) return env;
  return ORVIK_S3_STORE_DIR;
}

Status FileRoadSteps(DemoContext& demo, const fs::path& folder) {
  auto& run = demo.run;
  const fs::path s3Store = S3StoreDirectory();
  // Type 2 goes to s3rver, an S3 implementation of its own, when
  // scripts/bootstrap could install it; else to the backend's own bucket.
  std::unique_ptr<cloud::S3rverProcess> s3rver;
  if (cloud::S3rverProcess::IsInstalled(s3Store)) {
    auto started = cloud::S3rverProcess::Start(s3Store, folder / "s3rver");
    if (!started.ok()) return started.error();
    s3rver = std::move(*started);
    // The backend hands out the store's fixed credentials and sends type 2 uploads to the store's
    // bucket.
    if (auto s = StartEmbeddedCloudWithS3Store(run, {.bucketOrigin = s3rver->bucketOrigin(),
                                                     .accessKey = cloud::S3rverProcess::kAccessKey,
                                                     .secretKey = cloud::S3rverProcess::kSecretKey});
        !s.ok()) {
      return s;
    }
    demo.say("S3 store: s3rver at " + s3rver->origin());
  } else {
    if (auto s = StartEmbeddedCloud(run); !s.ok()) return s;
    demo.say("S3 store: the backend's own bucket (s3rver is not installed; scripts/bootstrap installs it)");
  }
  auto* server = EmbeddedCloudServer(run);
  if (!server) return CliError("the embedded backend did not start");
  const fs::path source = folder / "holiday.mp4";
  {
    std::ofstream out(source, std::ios::binary);
    // The fixed seed gives the same bytes on every run; 160 chunks of 64 KiB make 10,485,760
    // bytes.
    std::mt19937 random(19);
    std::string chunk(1 << 16, '\0');
    for (int i = 0; i < 160; ++i) {  // 10 MiB
      for (auto& c : chunk) c = static_cast<char>(random());
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  }
  const std::string sourceMD5 = MD5OfFile(source);
  demo.say("a 10 MiB file, " + source.filename().string() + ", MD5 " + sourceMD5);
  for (uint32_t type : {0u, 1u, 2u}) {
    // The request log is cleared for each type, so the type 0 block list covers only that upload.
    server->store().clearRequests();
    // For type 0 the block store is set to refuse blocks with 503, and the upload must still
    // succeed.
    if (type == 0) server->files().failBlocks(1, 1, 503);
    std::shared_ptr<Upload> upload;
    std::shared_ptr<AVFile> file;
    if (auto s = Start(run, source.string(), type, false, &upload, -1, &file); !s.ok()) return s;
    if (!upload->ok) {
      return CliError("type " + std::to_string(type) + " upload failed: " +
                      (upload->error ? upload->error->localizedDescription() : "no reason"));
    }
    // Progress must be non-empty, non-decreasing (repeats allowed) and end at 100.
    if (upload->progress.empty() || upload->progress.back() != 100 ||
        !std::is_sorted(upload->progress.begin(), upload->progress.end())) {
      return CliError("type " + std::to_string(type) + " progress did not rise to 100");
    }
    if (type == 0) {
      std::string list;
      for (const auto& r : server->store().requests()) {
        // Block requests are the paths under "/mkblk/". substr(7) drops that prefix, and a status
        // other than 200 is appended in parentheses.
        if (!r.path.starts_with("/mkblk/")) continue;
        list += (list.empty() ? "" : ", ") + r.path.substr(7) +
                (r.status == 200 ? "" : " (" + std::to_string(r.status) + ")");
      }
      demo.say("type 0 (block store): blocks " + list + "; the refused block went again alone, then the make-file request");
    }
    auto url = file->url().value_or("");
    auto readBack = MD5OfURL(url);
    if (!readBack.ok()) return readBack.error();
    // The copy read back through the file's URL must have the source's MD5.
    if (*readBack != sourceMD5) return CliError("type " + std::to_string(type) + ": " + url + " differs from the source");
    demo.say("type " + std::to_string(type) + " stored at " + url + "; progress " +
             std::to_string(upload->progress.size()) + " steps up to 100; read back with the source's MD5");
  }
  // Counts the "_File" records after all three uploads.
  demo.say(std::to_string(server->store().list("_File").size()) + " file records in the backend");
  return Status::OK();
}

Status FileRoad(DemoContext& demo) {
  // mkdtemp replaces the Xs in place, so pattern then names the folder it created.
  char pattern[] = "/tmp/orvik-file-demo-XXXXXX";
  if (!::mkdtemp(pattern)) return CliError("cannot make a temporary folder");
  // Cleanup runs whatever the steps returned: the run loop settles, the run's cloud service is
  // dropped, and the folder is removed with errors ignored. The steps' status is then returned.
  Status status = FileRoadSteps(demo, pattern);
  platform::RunLoop::main().settle(0);
  demo.run.services.cloud.reset();
  std::error_code ec;
  fs::remove_all(pattern, ec);
  return status;
}

}  // namespace

void AddFileCommands(CommandRegistry& registry) {
  // maxArgs of 7 fits the longest form: upload, PATH, type, N, background, cancel-at and PERCENT.
  registry.add({"file", "file upload PATH [type 0|1|2] [background] [cancel-at PERCENT] | file cancel",
                "upload a file through the app's upload engine (0 block store, 1 file endpoint, "
                "2 S3), cancelling it once it reaches PERCENT; or cancel the background upload",
                1, 7, FileCommand});
}

std::vector<DemoRoad> FileDemoRoads() {
  return {{"a 10 MiB file uploaded to the block store, the file endpoint and S3", FileRoad}};
}

}  // namespace orvik::cli
