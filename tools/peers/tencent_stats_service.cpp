/*
 * Serves the statistics endpoint on a loopback server and routes the device's port-80 requests for
 * the configured host to it. Each POST goes through handle, which reads the failure count and
 * answer mode under the mutex. It then deciphers the body with RC4 under the key from Options,
 * inflates it after a 4-byte length when the Content-Encoding names gzip, and requires a JSON
 * array of objects. The Upload and its events are appended under the same mutex and a trace line
 * is emitted; uploads, events, saveUploads and runCommand read that state back. The same RC4 call
 * both deciphers requests and enciphers answers, so one key serves both directions.
 */
#include "tools/peers/tencent_stats_service.h"

#include <openssl/evp.h>
#include <openssl/provider.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <fstream>

#include "platform/foundation/json.h"
#include "platform/net/host_routes.h"
#include "platform/runtime/trace.h"

#ifndef ORVIK_TENCENT_STATS_HOST
#error "the build names the Tencent statistics host (ORVIK_TENCENT_STATS_HOST)"
#endif
#ifndef ORVIK_TENCENT_STATS_KEY
#error "the build names the Tencent reporting key (ORVIK_TENCENT_STATS_KEY)"
#endif

namespace orvik::peers {

namespace {

// The service reads what a client declares as the unpacked length only up
// to this much.
constexpr uint32_t kMaxBatchBytes = 64u << 20;

// Every error this file returns carries the same domain, code 1 and a "qqstats: " prefix, so only
// the message tells failures apart.
platform::Error Failed(const std::string& message) {
  return platform::Error::WithMessage("peers.tencent-stats", 1, "qqstats: " + message);
}

// Turns two hex digits into one byte, either case. For example "0aFF" gives {0x0A, 0xFF}, while
// "abc" (odd length) or "0g" (not a digit) gives nothing. An empty string gives empty data, which
// Start rejects separately.
std::optional<platform::Data> FromHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  platform::Data out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    // The isxdigit checks come first because sscanf with %2x alone would accept a leading sign or
    // space, such as " f" or "+f".
    if (!std::isxdigit(static_cast<unsigned char>(hex[i])) ||
        !std::isxdigit(static_cast<unsigned char>(hex[i + 1])) ||
        std::sscanf(hex.substr(i, 2).c_str(), "%2x", &value) != 1)
      return std::nullopt;
    out.push_back(static_cast<uint8_t>(value));
  }
  return out;
}

// Case-insensitive substring test, so "RC4, GZIP" names both codings. It matches anywhere in the
// header, not just whole tokens.
bool Names(const std::string& header, const char* coding) {
  std::string lower = header;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(coding) != std::string::npos;
}

// Inflates a zlib or gzip stream (zlib tells them apart by their headers) to
// exactly `length` bytes.
std::optional<std::string> Inflate(const uint8_t* data, size_t size, uint32_t length) {
  // The output is sized to the declared length up front and inflated in one Z_FINISH call. If the
  // stream would produce more, it runs out of room and rc is not Z_STREAM_END; if it produces
  // less, total_out differs. Either way the result is nothing. For example, a declared length of
  // 256 against a stream of 200 bytes fails.
  std::string out(length, '\0');
  z_stream stream{};
  // A window of 15 bits plus 32 lets zlib detect either a zlib or a gzip header automatically.
  if (inflateInit2(&stream, 15 + 32) != Z_OK) return std::nullopt;
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&stream, Z_FINISH);
  const bool whole = rc == Z_STREAM_END && stream.total_out == length;
  // inflateEnd runs on every path after a successful init, so the stream's state is released even
  // when the result is rejected.
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return out;
}

}  // namespace

// RC4 from OpenSSL. OpenSSL 3 keeps it in the legacy provider, which this
// service loads into a library context of its own (the process's default
// context stays as it is). Where that provider is not installed the cipher
// is the published algorithm, written out here.
class TencentStatsService::Cipher {
 public:
  // If the library context cannot be made, rc4_ stays null and apply falls back to byHand. The
  // same happens when the legacy provider is missing. The default provider is loaded explicitly
  // because loading any provider into a fresh context stops the default one from being loaded
  // automatically.
  Cipher() {
    context_ = OSSL_LIB_CTX_new();
    if (!context_) return;
    legacy_ = OSSL_PROVIDER_load(context_, "legacy");
    default_ = OSSL_PROVIDER_load(context_, "default");
    if (legacy_) rc4_ = EVP_CIPHER_fetch(context_, "RC4", nullptr);
  }
  // Frees in reverse order of the constructor. EVP_CIPHER_free and OSSL_LIB_CTX_free accept null,
  // so a partly built Cipher is torn down too.
  ~Cipher() {
    EVP_CIPHER_free(rc4_);
    if (default_) OSSL_PROVIDER_unload(default_);
    if (legacy_) OSSL_PROVIDER_unload(legacy_);
    OSSL_LIB_CTX_free(context_);
  }
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;

  // True only when the fetch in the constructor succeeded; it says nothing about whether a later
  // withOpenSSL call will succeed.
  bool usesOpenSSL() const { return rc4_ != nullptr; }

  // RC4 is symmetric, so this one call both deciphers bodies and enciphers answers. An empty key
  // returns empty data, which also keeps byHand's modulo by key.size() from dividing by zero. If
  // any OpenSSL step fails, the same bytes come from byHand instead.
  platform::Data apply(const platform::Data& key, const platform::Data& data) const {
    if (key.empty()) return {};
    if (rc4_) {
      if (auto out = withOpenSSL(key, data)) return *out;
    }
    return byHand(key, data);
  }

 private:
  std::optional<platform::Data> withOpenSSL(const platform::Data& key, const platform::Data& data) const {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return std::nullopt;
    // The extra 16 bytes leave room for whatever the final call writes; for a stream cipher it
    // writes nothing, and resize trims the output to what was actually produced.
    platform::Data out(data.size() + 16);
    int written = 0;
    int tail = 0;
    // RC4 takes keys of varying length, so the cipher is set up first without a key. Then the key
    // length is set to the actual size, and only then is the key supplied; passing the key in the
    // first call would use the cipher's default key length.
    bool ok = EVP_CipherInit_ex2(ctx, rc4_, nullptr, nullptr, 1, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())) == 1 &&
              EVP_CipherInit_ex2(ctx, nullptr, key.data(), nullptr, 1, nullptr) == 1 &&
              EVP_CipherUpdate(ctx, out.data(), &written, data.data(), static_cast<int>(data.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, out.data() + written, &tail) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    out.resize(static_cast<size_t>(written + tail));
    return out;
  }

  // Key scheduling fills s with 0..255 and then permutes it, cycling through the key bytes. Each
  // output byte is the input XORed with the next keystream byte. The loop never changes the output
  // length.
  static platform::Data byHand(const platform::Data& key, const platform::Data& data) {
    uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<uint8_t>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
      j = (j + s[i] + key[static_cast<size_t>(i) % key.size()]) & 255;
      std::swap(s[i], s[j]);
    }
    platform::Data out(data.size());
    for (size_t n = 0, i = 0, j = 0; n < data.size(); ++n) {
      i = (i + 1) & 255;
      j = (j + s[i]) & 255;
      std::swap(s[i], s[j]);
      out[n] = data[n] ^ s[(s[i] + s[j]) & 255];
    }
    return out;
  }

  OSSL_LIB_CTX* context_ = nullptr;
  OSSL_PROVIDER* legacy_ = nullptr;
  OSSL_PROVIDER* default_ = nullptr;
  EVP_CIPHER* rc4_ = nullptr;
};

// Both come from build-time macros that the #error checks above require, so a build without them
// does not compile.
std::string TencentStatsService::DefaultHost() { return ORVIK_TENCENT_STATS_HOST; }
std::string TencentStatsService::DefaultKeyHex() { return ORVIK_TENCENT_STATS_KEY; }

// Only stores the options; key, cipher, device and server are filled in by Start, which is the
// only way to make an instance.
TencentStatsService::TencentStatsService(Options options) : options_(std::move(options)) {}

platform::Result<std::shared_ptr<TencentStatsService>> TencentStatsService::Start(
    const std::shared_ptr<platform::Device>& device, Options options) {
  // The key is checked before anything is built, so a bad or empty key returns an error without
  // starting a server or touching the device's routes.
  if (!device) return Failed("the statistics endpoint needs a device");
  auto key = FromHex(options.keyHex);
  if (!key || key->empty()) return Failed("the reporting key is not hexadecimal");
  std::shared_ptr<TencentStatsService> service(new TencentStatsService(std::move(options)));
  service->key_ = std::move(*key);
  service->cipher_ = std::make_shared<Cipher>();
  service->device_ = device;
  service->server_ = std::make_unique<platform::LoopbackServer>();
  TencentStatsService* self = service.get();
  // The handler holds a raw pointer rather than a shared_ptr, so the service does not keep itself
  // alive. This relies on the destructor stopping the server before the members go away.
  service->server_->server().Post(kPath, [self](const httplib::Request& req, httplib::Response& res) {
    self->handle(req, res);
  });
  if (auto s = service->server_->start(); !s.ok()) return s.error();
  auto routes = platform::HostRoutes::ofDevice(*device);
  if (!routes) return Failed("the device has no host routes");
  // Requests to the host on port 80 go to the loopback port picked when the server started. The
  // route is added last, after the server is already listening.
  routes->addRoute(service->options_.host, 80, service->server_->port());
  return service;
}

platform::Result<std::shared_ptr<TencentStatsService>> TencentStatsService::Start(
    const std::shared_ptr<platform::Device>& device) {
  return Start(device, Options{});
}

// The device is held weakly; if it is already gone, there is no route left to remove and only the
// server is stopped.
TencentStatsService::~TencentStatsService() {
  if (auto device = device_.lock()) {
    if (auto routes = platform::HostRoutes::ofDevice(*device)) routes->removeRoute(options_.host, 80);
  }
  if (server_) server_->stop();
}

// Returns 0 before a server exists.
int TencentStatsService::port() const { return server_ ? server_->port() : 0; }

platform::Data TencentStatsService::encipher(const platform::Data& data) const {
  return cipher_->apply(key_, data);
}

platform::Result<std::string> TencentStatsService::readBody(const platform::Data& body,
                                                            const std::string& contentEncoding,
                                                            bool* compressed) const {
  // compressed is cleared first and set to true as soon as gzip is named, even if the prefix or
  // inflate check then fails. Callers therefore learn what was claimed, not just what succeeded.
  if (compressed) *compressed = false;
  if (!Names(contentEncoding, "rc4")) return Failed("the body is not enciphered (Content-Encoding \"" + contentEncoding + "\")");
  // Without gzip the deciphered bytes are returned as text directly, without any JSON check here.
  const platform::Data plain = encipher(body);
  if (!Names(contentEncoding, "gzip")) return std::string(plain.begin(), plain.end());
  if (compressed) *compressed = true;
  if (plain.size() < 4) return Failed("a compressed body shorter than its length prefix");
  // Big-endian: the bytes 00 00 01 00 give a length of 256. Zero and anything above kMaxBatchBytes
  // are refused before any memory is reserved for the output.
  const uint32_t length = (uint32_t{plain[0]} << 24) | (uint32_t{plain[1]} << 16) |
                          (uint32_t{plain[2]} << 8) | uint32_t{plain[3]};
  if (length == 0 || length > kMaxBatchBytes) return Failed("a length prefix of " + std::to_string(length) + " bytes");
  auto text = Inflate(plain.data() + 4, plain.size() - 4, length);
  if (!text) return Failed("the compressed body does not inflate to its " + std::to_string(length) + " bytes");
  return *text;
}

void TencentStatsService::handle(const httplib::Request& request, httplib::Response& response) {
  // The failure count and answer mode are read together under one lock, then the body is handled
  // without holding it. A concurrent failNext or setAnswer therefore affects only whole uploads.
  Upload upload;
  upload.contentEncoding = request.get_header_value("Content-Encoding");
  upload.body.assign(request.body.begin(), request.body.end());
  Answer answer = Answer::kConfiguration;
  bool fail = false;
  {
    std::lock_guard lock(mu_);
    answer = answer_;
    if (failures_ != 0) {
      fail = true;
      // A negative count is never decremented, so "on" stays on. A count of 2 fails the next two
      // uploads and then reaches 0.
      if (failures_ > 0) --failures_;
    }
  }
  platform::Array events;
  if (fail) {
    // A failed upload is answered 503 without reading the body, so batchText stays empty and no
    // events are kept.
    upload.status = 503;
    upload.refusal = "failing as told";
  } else {
    auto text = readBody(upload.body, upload.contentEncoding, &upload.compressed);
    if (!text.ok()) {
      upload.refusal = text.error().localizedDescription();
    } else {
      upload.batchText = *text;
      auto parsed = platform::ParseJSON(*text);
      if (!parsed.ok() || !parsed->isArray()) {
        upload.refusal = "the batch is not a JSON array";
      } else {
        // One non-object item refuses the whole batch with 400, and none of its events are kept.
        for (const auto& item : parsed->asArray()) {
          if (!item.isDictionary()) {
            upload.refusal = "an event is not a JSON object";
            break;
          }
        }
        if (!upload.refusal) events = parsed->asArray();
      }
    }
    upload.status = upload.refusal ? 400 : 200;
  }
  upload.events = events.size();

  response.status = upload.status;
  // Only a 200 gets one of the four answer modes. A 400 gets its refusal as plain text, and so
  // does a 503, since "failing as told" is also set as its refusal.
  if (upload.status == 200) {
    const std::string configuration = kConfiguration;
    switch (answer) {
      case Answer::kConfiguration: {
        const platform::Data sealed = encipher(platform::Data(configuration.begin(), configuration.end()));
        response.set_header("Content-Encoding", "rc4");
        // Both enciphered modes label the answer with "rc4" and the content type "json", even when
        // the text inside is not JSON.
        response.set_content(std::string(sealed.begin(), sealed.end()), "json");
        break;
      }
      case Answer::kPlain:
        response.set_content(configuration, "json");
        break;
      case Answer::kNotJSON: {
        const std::string text = "<html>not a configuration</html>";
        const platform::Data sealed = encipher(platform::Data(text.begin(), text.end()));
        response.set_header("Content-Encoding", "rc4");
        response.set_content(std::string(sealed.begin(), sealed.end()), "json");
        break;
      }
      case Answer::kEmpty:
        break;
    }
  } else if (upload.refusal) {
    response.set_content(*upload.refusal, "text/plain; charset=utf-8");
  }

  // What the upload was, not its size: that follows the clock and the
  // session id inside, and `show` tells it.
  platform::Dictionary fields{{"app", "qqstats"},
                              {"what", "upload"},
                              {"encoding", upload.contentEncoding},
                              {"events", static_cast<int64_t>(upload.events)},
                              {"status", upload.status}};
  // The trace line is emitted before the upload is stored, outside the lock.
  if (upload.refusal) fields.set("refused", *upload.refusal);
  platform::Trace::shared().emit("peer", std::move(fields));
  std::lock_guard lock(mu_);
  // Events are appended in arrival order across uploads, and the Upload is stored even when
  // refused, so show counts refused posts too.
  for (auto& e : events) events_.push_back(std::move(e));
  uploads_.push_back(std::move(upload));
}

// Both readers return copies taken under the lock, so callers can iterate while uploads keep
// arriving.
std::vector<TencentStatsService::Upload> TencentStatsService::uploads() const {
  std::lock_guard lock(mu_);
  return uploads_;
}

platform::Array TencentStatsService::events() const {
  std::lock_guard lock(mu_);
  return events_;
}

void TencentStatsService::failNext(int count) {
  std::lock_guard lock(mu_);
  // Replaces any remaining count rather than adding to it.
  failures_ = count;
}

void TencentStatsService::setAnswer(Answer answer) {
  std::lock_guard lock(mu_);
  answer_ = answer;
}

// Files are numbered from 1 in the order the uploads came: the first is upload-001, and the
// thousandth is upload-1000, because %03zu only sets a minimum width. Each file is truncated
// first, so saving again over the same folder overwrites. The first write error stops the loop.
platform::Status TencentStatsService::saveUploads(const std::filesystem::path& folder) const {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return Failed("cannot make " + folder.string() + ": " + ec.message());
  const auto all = uploads();
  for (size_t i = 0; i < all.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "upload-%03zu", i + 1);
    {
      std::ofstream out(folder / (std::string(name) + ".bin"), std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(all[i].body.data()), static_cast<std::streamsize>(all[i].body.size()));
      if (!out) return Failed("cannot write " + (folder / (std::string(name) + ".bin")).string());
    }
    platform::Dictionary about{{"contentEncoding", all[i].contentEncoding},
                               {"compressed", all[i].compressed},
                               {"status", all[i].status},
                               {"events", static_cast<int64_t>(all[i].events)}};
    if (all[i].refusal) about.set("refused", *all[i].refusal);
    // Only batch text that parses as JSON is embedded; otherwise the .json file still records
    // encoding, status and counts.
    if (all[i].batchText) {
      auto parsed = platform::ParseJSON(*all[i].batchText);
      if (parsed.ok()) about.set("batch", *parsed);
    }
    auto text = platform::WriteJSON(platform::Value(std::move(about)), platform::JSONWriteOptions{.pretty = true});
    std::ofstream out(folder / (std::string(name) + ".json"), std::ios::trunc);
    // If the summary cannot be written as JSON, "{}" is saved so that each upload still has its
    // pair of files.
    out << (text.ok() ? *text : std::string("{}")) << "\n";
    if (!out) return Failed("cannot write " + (folder / (std::string(name) + ".json")).string());
  }
  return platform::Status::OK();
}

const char* TencentStatsService::commandHelp() {
  return "peer qqstats show                  the uploads taken so far and their events\n"
         "peer qqstats events               every event received, one JSON object a line\n"
         "peer qqstats fail on|off|N        answer every upload (on), none (off) or the next N with 503\n"
         "peer qqstats answer config|plain|notjson|empty\n"
         "                                  answer a taken upload with the enciphered configuration (the\n"
         "                                  service's way), plain JSON, enciphered non-JSON or nothing\n"
         "peer qqstats save DIR             write each upload's body (upload-NNN.bin) and what it held\n"
         "                                  (upload-NNN.json) into DIR";
}

platform::Status TencentStatsService::runCommand(const std::vector<std::string>& words, std::ostream& out) {
  auto usage = [](const std::string& why) { return Failed(why + "; usage:\n" + commandHelp()); };
  // show prints one line per upload with its status, body size, encoding and event count, preceded
  // by totals across all uploads.
  if (words.size() == 1 && words[0] == "show") {
    const auto all = uploads();
    out << all.size() << (all.size() == 1 ? " upload" : " uploads") << ", " << events().size()
        << " events kept\n";
    for (size_t i = 0; i < all.size(); ++i) {
      const auto& u = all[i];
      out << "  " << (i + 1) << ". " << u.status << " " << u.body.size() << " bytes, Content-Encoding \""
          << u.contentEncoding << "\", " << u.events << (u.events == 1 ? " event" : " events");
      if (u.batchText) out << ", " << u.batchText->size() << " bytes of JSON";
      if (u.refusal) out << " (refused: " << *u.refusal << ")";
      out << "\n";
    }
    return platform::Status::OK();
  }
  if (words.size() == 1 && words[0] == "events") {
    for (const auto& e : events()) {
      auto text = platform::WriteJSON(e);
      out << (text.ok() ? *text : std::string("null")) << "\n";
    }
    return platform::Status::OK();
  }
  if (words.size() == 2 && words[0] == "fail") {
    if (words[1] == "on") {
      failNext(-1);
    } else if (words[1] == "off") {
      failNext(0);
    } else if (!words[1].empty() && words[1].size() <= 6 &&
               words[1].find_first_not_of("0123456789") == std::string::npos) {
      failNext(std::stoi(words[1]));
    } else {
      return usage("\"" + words[1] + "\" is neither on, off nor a count");
    }
    return platform::Status::OK();
  }
  if (words.size() == 2 && words[0] == "answer") {
    if (words[1] == "config") setAnswer(Answer::kConfiguration);
    else if (words[1] == "plain") setAnswer(Answer::kPlain);
    else if (words[1] == "notjson") setAnswer(Answer::kNotJSON);
    else if (words[1] == "empty") setAnswer(Answer::kEmpty);
    else return usage("unknown answer \"" + words[1] + "\"");
    return platform::Status::OK();
  }
  if (words.size() == 2 && words[0] == "save") return saveUploads(words[1]);
  // Any other word count or word gives a usage error that includes the full help text.
  return usage(words.empty() ? "missing a command" : "unknown command \"" + words[0] + "\"");
}

}  // namespace orvik::peers
