/*
 * Stores and serves files for the local backend, keeping bytes under directory_ and each file's
 * record in the store's _File class. qiniuToken creates a record and an upload token; a multipart
 * POST to "/" or blocks sent to /mkblk/ and joined by /mkfile/ then fill the file. POST
 * /1.1/files/<name> stores a whole body. S3-style PUTs, checked against an AWS Signature Version
 * 4, go to their own folder, and registerFile adds a record from a given url, name and key. screen
 * checks credentials per route, handle dispatches, and receiveBlock makes the IncomingBlock that
 * streams a block to disk for makeBlock.
 */
#include "tools/cloud/file_service.h"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <system_error>

namespace fs = std::filesystem;

namespace orvik::cloud {
namespace {

// Files under directory_/files are read back through kStorePrefix, and objects under directory_/s3
// through kS3Prefix, then kS3Bucket, then the key.
constexpr const char* kStorePrefix = "/storage/";
constexpr const char* kS3Prefix = "/s3/";
constexpr const char* kS3Bucket = "avos-cloud";
constexpr const char* kFileClass = "_File";

nlohmann::json ErrorJSON(int code, const std::string& text) { return {{"code", code}, {"error", text}}; }
// The HTTP status doubles as the code field of the JSON error body.
Answer Fail(int status, const std::string& text) { return Answer{status, ErrorJSON(status, text)}; }

// Each byte becomes two lowercase hex digits, high nibble first, so n bytes give 2n characters.
std::string Hex(const unsigned char* p, size_t n) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kHex[p[i] >> 4];
    out += kHex[p[i] & 15];
  }
  return out;
}

std::string Digest(const EVP_MD* md, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  return Hex(out, n);
}

// n random bytes give 2n hex characters. RandomHex(16) makes the 32-character contexts SafeContext
// accepts, and RandomHex(12) the 24-character stored-file names.
std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
  return Hex(reinterpret_cast<const unsigned char*>(raw.data()), bytes);
}

// Returns the raw MAC bytes rather than hex, so the result can key the next round of the
// signing-key chain.
std::string HMAC256(const std::string& key, const std::string& text) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), out, &n);
  return std::string(reinterpret_cast<char*>(out), n);
}

std::string Base64(const std::string& raw) {
  // Leaves room for the padded output plus EVP_EncodeBlock's terminating NUL. For 5 input bytes
  // that is 4*2+1 = 9; the call returns 8, and the resize drops the NUL.
  std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Line breaks and spaces are skipped; nullopt for anything not Base64.
std::optional<std::string> UnBase64(const std::string& text) {
  std::string clean;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == ' ') continue;
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=') return std::nullopt;
    clean += c;
  }
  // EVP_DecodeBlock takes whole 4-character groups and counts padding as output bytes. For
  // example, 8 characters ending in "==" come back as n = 6, and the two pad bytes are trimmed to
  // leave 4.
  if (clean.size() % 4 != 0) return std::nullopt;
  std::string out(clean.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return std::nullopt;
  size_t pad = clean.empty() ? 0 : (clean.back() == '=') + (clean.size() > 1 && clean[clean.size() - 2] == '=');
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

// Keys name files in the store's folder: plain names only, never a path.
bool SafeKey(const std::string& key) {
  // A key starts with a letter or digit and has at most 200 characters drawn from letters, digits,
  // '.', '_' and '-'. It therefore holds no '/' and cannot start with '.', and the ".." test also
  // rejects names like "a..b".
  static const std::regex kKey("[A-Za-z0-9][A-Za-z0-9._-]{0,199}");
  return std::regex_match(key, kKey) && key.find("..") == std::string::npos;
}

bool SafeContext(const std::string& ctx) {
  static const std::regex kCtx("[0-9a-f]{32}");
  return std::regex_match(ctx, kCtx);
}

// Keeps the last dot's suffix only if it is 1 to 16 letters or digits: "x.tar.gz" gives ".gz",
// while "a." gives "". This keeps RandomHex(12) plus the extension a valid key.
std::string ExtensionOf(const std::string& name) {
  auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return "";
  std::string ext = name.substr(dot + 1);
  if (ext.size() > 16 || !std::all_of(ext.begin(), ext.end(), [](unsigned char c) { return std::isalnum(c); })) {
    return "";
  }
  return "." + ext;
}

// Percent-encodes every byte except letters, digits and "-_.~" (and '/' when keepSlash), using
// uppercase hex as SigV4 canonical strings expect; a space becomes "%20".
std::string UriEncode(const std::string& text, bool keepSlash) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/')) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Where a file is written before it is renamed into place: a name no key
// can take (keys begin with a letter or digit).
fs::path AsidePath(const fs::path& path) {
  // For example, files/abc.png is first written as files/.abc.png.part.
  return path.parent_path() / ("." + path.filename().string() + ".part");
}
bool IsAside(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.starts_with(".") && name.ends_with(".part");
}

// Writes aside and renames, so a reader never meets half a file.
bool WriteWhole(const fs::path& path, const std::string& bytes) {
  const fs::path aside = AsidePath(path);
  {
    // The stream closes at the end of this block, flushing it before the rename.
    std::ofstream out(aside, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good()) {
      std::error_code ec;
      fs::remove(aside, ec);
      return false;
    }
  }
  std::error_code ec;
  // Renaming within one folder replaces the target in a single step; on failure the aside copy is
  // removed so no .part file is left behind.
  fs::rename(aside, path, ec);
  if (ec) fs::remove(aside, ec);
  return !ec;
}

// Writes the files named `names` in `folder` one after another into
// `target`; the byte count, or nullopt when a read or write failed. The
// kernel copies the bytes (copy_file_range), so a file of any size passes
// through no buffer here.
std::optional<uint64_t> JoinFiles(const fs::path& folder, const std::vector<std::string>& names,
                                  const fs::path& target) {
  // The target is created or truncated with mode 0600.
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return std::nullopt;
  uint64_t written = 0;
  bool ok = true;
  for (const auto& name : names) {
    const int in = ::open((folder / name).c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      ok = false;
      break;
    }
    bool ranges = true;  // copy_file_range, else sendfile where a file system lacks it
    for (;;) {
      // Each call moves up to 1 GiB; a return of 0 means the source is exhausted, and the loop
      // moves on to the next file.
      ssize_t n = ranges ? ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0)
                         : ::sendfile(out, in, nullptr, 1 << 30);
      if (n < 0 && errno == EINTR) continue;
      // These errors mean copy_file_range cannot serve this pair of files, so the same file
      // continues with sendfile from the file offsets already advanced.
      if (n < 0 && ranges && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
        ranges = false;
        continue;
      }
      if (n < 0) ok = false;
      if (n <= 0) break;
      written += static_cast<uint64_t>(n);
    }
    ::close(in);
    if (!ok) break;
  }
  // A failed close of the target also counts as failure, since written data may not have reached
  // the file.
  if (::close(out) != 0) ok = false;
  if (!ok) return std::nullopt;
  return written;
}

}  // namespace

// The key is the SHA-256 of keyText, and the result is Base64 of a random 16-byte IV followed by
// AES-256-CBC ciphertext. The buffer allows one extra block for padding: an 18-byte text gives 32
// bytes of ciphertext, 48 in all before encoding.
std::string FileService::Encipher(const std::string& text, const std::string& keyText) {
  unsigned char key[32];
  unsigned int keyLength = 0;
  EVP_Digest(keyText.data(), keyText.size(), key, &keyLength, EVP_sha256(), nullptr);
  unsigned char iv[16];
  RAND_bytes(iv, sizeof iv);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out(reinterpret_cast<char*>(iv), sizeof iv);
  out.resize(16 + text.size() + 16);
  int n = 0;
  int total = 0;
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv);
  EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + 16, &n,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  total = n;
  EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + 16 + total, &n);
  out.resize(static_cast<size_t>(16 + total + n));
  return Base64(out);
}

platform::Result<std::unique_ptr<FileService>> FileService::Open(FileServiceOptions options,
                                                                 CloudStore& store,
                                                                 std::function<std::string()> origin,
                                                                 std::function<int64_t()> now) {
  fs::path directory = options.directory;
  bool temporary = directory.empty();
  std::error_code ec;
  if (temporary) {
    // mkdtemp replaces XXXXXX with a unique suffix and creates the folder itself with mode 0700.
    std::string pattern = (fs::temp_directory_path() / "orvik-files-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
      return platform::Error::WithMessage("OrvikCloudServer", 1, "cannot make a folder for stored files");
    }
    directory = pattern;
  }
  // Folders made here are private; a folder the caller already had keeps
  // its permissions.
  for (const fs::path& folder : {directory, directory / "blocks", directory / "files", directory / "s3"}) {
    // Existing folders are skipped so their permissions stay; a creation error breaks the loop
    // with ec set, which the check below reports.
    if (fs::exists(folder, ec)) continue;
    if (!fs::create_directories(folder, ec) && ec) break;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  }
  if (ec) {
    return platform::Error::WithMessage("OrvikCloudServer", 1,
                                        "cannot make the file store " + directory.string() + ": " + ec.message());
  }
  // Upload tokens do not outlive the server, so blocks kept by an earlier
  // one can never be joined; copies left aside by a killed one are halves.
  for (const auto& entry : fs::directory_iterator(directory / "blocks", ec)) fs::remove(entry.path(), ec);
  for (const char* folder : {"files", "s3"}) {
    for (const auto& entry : fs::directory_iterator(directory / folder, ec)) {
      if (IsAside(entry.path())) fs::remove(entry.path(), ec);
    }
  }
  ec.clear();
  // Without configured keys, Open makes an access key of "AK" plus 18 hex characters and a
  // 40-hex-character secret, valid only for this instance.
  if (options.s3AccessKey.empty()) options.s3AccessKey = "AK" + RandomHex(9);
  if (options.s3SecretKey.empty()) options.s3SecretKey = RandomHex(20);
  return std::unique_ptr<FileService>(new FileService(std::move(options), store, std::move(origin),
                                                      std::move(now), directory, temporary));
}

FileService::FileService(FileServiceOptions options, CloudStore& store,
                         std::function<std::string()> origin, std::function<int64_t()> now,
                         fs::path directory, bool temporary)
    : options_(std::move(options)),
      store_(store),
      origin_(std::move(origin)),
      now_(std::move(now)),
      directory_(std::move(directory)),
      temporary_(temporary) {}

FileService::~FileService() {
  // Only a folder Open made through mkdtemp is removed; a caller's folder and its files stay.
  if (temporary_) {
    std::error_code ec;
    fs::remove_all(directory_, ec);
  }
}

// Claims block and form uploads by POST, S3 paths only for PUT and GET, and stored files only for
// GET.
bool FileService::IsStorePath(const std::string& method, const std::string& path) {
  if (method == "POST" && (path == "/" || path.starts_with("/mkblk/") || path.starts_with("/mkfile/"))) {
    return true;
  }
  if (path.starts_with(kS3Prefix)) return method == "PUT" || method == "GET";
  return method == "GET" && path.starts_with(kStorePrefix);
}

fs::path FileService::storedPath(const std::string& key) const {
  if (!SafeKey(key)) return {};
  fs::path path = directory_ / "files" / key;
  std::error_code ec;
  // An empty path means no file: either the key is unsafe or nothing is stored under it.
  return fs::exists(path, ec) ? path : fs::path();
}

std::optional<FileService::UploadToken> FileService::tokenFor(const std::string& token) const {
  std::lock_guard lock(mu_);
  auto it = tokens_.find(token);
  if (it == tokens_.end()) return std::nullopt;
  // Returns a copy, so the caller can use it after the lock is released.
  return it->second;
}

std::optional<Answer> FileService::screen(const httplib::Request& req) const {
  // GETs and the form POST to "/" pass here; formUpload checks the token carried inside the form.
  if (req.method == "GET" || req.path == "/") return std::nullopt;
  if (req.path.starts_with(kS3Prefix)) {
    if (auto why = verifyS3Signature(req)) return Fail(403, *why);
    return std::nullopt;
  }
  const std::string auth = req.get_header_value("Authorization");
  // Every other request must carry "Authorization: UpToken <token>" with a token qiniuToken
  // issued; handle later strips those 8 leading characters from the same header.
  if (!auth.starts_with("UpToken ") || !tokenFor(auth.substr(8))) return Fail(401, "bad token");
  return std::nullopt;
}

std::optional<std::string> FileService::verifyS3Signature(const httplib::Request& req) const {
  // Captures the access key, the 8-digit date, the region, the signed header names and the 64-hex
  // signature from the Authorization header.
  static const std::regex kAuth(
      "AWS4-HMAC-SHA256 Credential=([^/]+)/(\\d{8})/([^/]+)/s3/aws4_request, ?"
      "SignedHeaders=([a-z0-9;-]+), ?Signature=([0-9a-f]{64})");
  std::smatch m;
  const std::string auth = req.get_header_value("Authorization");
  if (!std::regex_match(auth, m, kAuth)) return "missing or malformed AWS4 authorization";
  if (m[1] != options_.s3AccessKey) return "unknown access key";
  const std::string date = m[2], region = m[3], signedHeaders = m[4], given = m[5];
  const std::string amzDate = req.get_header_value("x-amz-date");
  // x-amz-date has the 16-character form yyyyMMddTHHmmssZ, and its first 8 characters must equal
  // the credential's date.
  if (amzDate.size() != 16 || amzDate.substr(0, 8) != date) return "x-amz-date does not match the credential";
  const std::string payloadHash = req.get_header_value("x-amz-content-sha256");
  if (payloadHash.empty()) return "x-amz-content-sha256 is missing";
  // The path as it travelled, each segment decoded then encoded once.
  std::string target = req.target;
  std::string rawPath = target.substr(0, target.find('?'));
  std::string rawQuery = target.find('?') == std::string::npos ? "" : target.substr(target.find('?') + 1);
  // The raw path is decoded, then re-encoded with '/' kept, so differently escaped spellings of
  // the same path give one canonical path.
  std::string canonicalPath = UriEncode(httplib::detail::decode_url(rawPath, false), true);
  std::vector<std::pair<std::string, std::string>> query;
  for (const auto& [k, v] : req.params) query.emplace_back(UriEncode(k, false), UriEncode(v, false));
  // Pairs are sorted by encoded name, then by value, as the canonical query string requires.
  std::sort(query.begin(), query.end());
  std::string canonicalQuery;
  for (const auto& [k, v] : query) canonicalQuery += (canonicalQuery.empty() ? "" : "&") + k + "=" + v;
  std::string headers;
  std::stringstream names(signedHeaders);
  std::string name;
  bool hasHost = false;
  // Each signed header contributes "name:value" with surrounding spaces and tabs trimmed, in the
  // order the client listed them.
  while (std::getline(names, name, ';')) {
    if (name == "host") hasHost = true;
    if (!req.has_header(name)) return "signed header " + name + " is missing";
    std::string value = req.get_header_value(name);
    value.erase(0, value.find_first_not_of(" \t"));
    value.erase(value.find_last_not_of(" \t") + 1);
    headers += name + ":" + value + "\n";
  }
  if (!hasHost) return "the host header must be signed";
  // The canonical request ends with the client's declared payload hash; putS3Object separately
  // checks that hash against the body.
  const std::string canonical = req.method + "\n" + canonicalPath + "\n" + canonicalQuery + "\n" +
                                headers + "\n" + signedHeaders + "\n" + payloadHash;
  const std::string scope = date + "/" + region + "/s3/aws4_request";
  const std::string toSign = "AWS4-HMAC-SHA256\n" + amzDate + "\n" + scope + "\n" + Digest(EVP_sha256(), canonical);
  // The signing key is derived by chaining HMACs over the date, region, "s3" and "aws4_request",
  // starting from "AWS4" plus the secret key.
  std::string key = HMAC256("AWS4" + options_.s3SecretKey, date);
  key = HMAC256(key, region);
  key = HMAC256(key, "s3");
  key = HMAC256(key, "aws4_request");
  const std::string raw = HMAC256(key, toSign);
  const std::string expected = Hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
  // CRYPTO_memcmp takes the same time wherever the strings differ.
  if (expected.size() != given.size() || CRYPTO_memcmp(expected.data(), given.data(), given.size()) != 0) {
    return "The request signature we calculated does not match the signature you provided.";
  }
  return std::nullopt;
}

std::optional<int> FileService::handle(const httplib::Request& req, const std::string& body,
                                       httplib::Response& res, const std::vector<FormPart>* form,
                                       IncomingBlock* block) {
  // respond writes the answer as JSON and reports its status as handle's result.
  auto respond = [&res](const Answer& a) {
    res.status = a.status;
    res.set_content(a.body.dump(), "application/json; charset=utf-8");
    return std::optional<int>(a.status);
  };
  const std::string& path = req.path;
  if (req.method == "GET" && path.starts_with(kStorePrefix)) {
    fs::path file = storedPath(path.substr(std::string(kStorePrefix).size()));
    if (file.empty() || !sendStored(file, res)) return respond(Fail(404, "no such file"));
    // The content provider set by sendStored writes the body, so no JSON is set here.
    return 200;
  }
  if (path.starts_with(kS3Prefix)) {
    if (req.method == "PUT") return respond(putS3Object(req, body));
    std::string rest = path.substr(std::string(kS3Prefix).size());
    if (!rest.starts_with(std::string(kS3Bucket) + "/")) return respond(Fail(404, "NoSuchBucket"));
    std::string key = rest.substr(std::string(kS3Bucket).size() + 1);
    fs::path file = SafeKey(key) ? directory_ / "s3" / key : fs::path();
    std::error_code ec;
    if (file.empty() || !fs::exists(file, ec) || !sendStored(file, res)) return respond(Fail(404, "NoSuchKey"));
    return 200;
  }
  if (req.method == "POST" && path == "/") return respond(formUpload(form));
  if (req.method == "POST" && path.starts_with("/mkblk/")) {
    // substr(8) drops the "UpToken " that screen required, and path.substr(7) is the size text
    // after "/mkblk/".
    return respond(makeBlock(req.get_header_value("Authorization").substr(8), path.substr(7), block));
  }
  if (req.method == "POST" && path.starts_with("/mkfile/")) {
    return respond(makeFile(req.get_header_value("Authorization").substr(8), path, body));
  }

  // Only /1.1/ paths reach the routes below; trailing slashes are dropped, so "files/" and "files"
  // match alike.
  std::string rest = path.starts_with("/1.1/") ? path.substr(5) : "";
  while (!rest.empty() && rest.back() == '/') rest.pop_back();
  auto json = [&body]() {
    // An empty body counts as {}. Unparsable text becomes a discarded value, which is not an
    // object, so the handlers answer 400.
    return body.empty() ? nlohmann::json::object() : nlohmann::json::parse(body, nullptr, false);
  };
  if (rest == "qiniu" && req.method == "POST") return respond(qiniuToken(json()));
  if (rest == "s3" && req.method == "GET") return respond(s3Credentials());
  if (rest == "files" && req.method == "POST") return respond(registerFile(json()));
  if (rest.starts_with("files/") && req.method == "POST") {
    return respond(storeWhole(rest.substr(6), req.get_header_value("Content-Type"), body));
  }
  if (rest.starts_with("files/") && req.method == "DELETE") return respond(deleteFile(rest.substr(6)));
  // nullopt leaves the request to other handlers.
  return std::nullopt;
}

bool FileService::sendStored(const fs::path& file, httplib::Response& res) const {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec) return false;
  auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
  if (!*in) return false;
  res.status = 200;
  // The provider may be called repeatedly; each call seeks to the requested offset and sends at
  // most 64 KiB. The lambda's shared_ptr keeps the stream open between calls.
  res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                           [in](size_t offset, size_t length, httplib::DataSink& sink) {
                             std::vector<char> buffer(std::min<size_t>(length, 1 << 16));
                             in->seekg(static_cast<std::streamoff>(offset));
                             in->read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
                             // A read that yields no bytes ends the response.
                             if (in->gcount() <= 0) return false;
                             return sink.write(buffer.data(), static_cast<size_t>(in->gcount()));
                           });
  return true;
}

Answer FileService::qiniuToken(const nlohmann::json& body) {
  if (!body.is_object()) return Fail(400, "a JSON object is expected");
  std::string key = body.value("key", std::string());
  if (!SafeKey(key)) return Fail(400, "bad key: letters, digits, '.', '_' and '-' only");
  // The record is made now, with the URL the file will have; its size is added later by makeFile
  // or formUpload through update.
  nlohmann::json fields = {{"key", key},
                           {"name", body.value("name", std::string())},
                           {"mime_type", body.value("mime_type", std::string("application/octet-stream"))},
                           {"url", origin_() + kStorePrefix + key},
                           {"bucket", "orvik-files"},
                           {"provider", "qiniu"}};
  if (body.contains("metaData") && body["metaData"].is_object()) fields["metaData"] = body["metaData"];
  StoredObject created = store_.create(kFileClass, fields, now_());
  // 24 random bytes give a 48-character token tied to this key and record; tokens exist only in
  // memory.
  std::string token = RandomHex(24);
  {
    std::lock_guard lock(mu_);
    tokens_[token] = UploadToken{key, created.objectId};
  }
  return Answer{200,
                {{"objectId", created.objectId},
                 {"createdAt", CloudDateString(created.createdAtMs)},
                 {"token", token},
                 {"bucket", "orvik-files"},
                 {"url", fields["url"]}}};
}

Answer FileService::storeWhole(const std::string& name, const std::string& contentType,
                               const std::string& body) {
  if (name.empty()) return Fail(400, "a file name is needed");
  // A random name keeps client text out of paths while keeping the extension: "report.pdf" is
  // stored as 24 hex characters plus ".pdf".
  std::string key = RandomHex(12) + ExtensionOf(name);
  // The bytes are written before the record is created, so a failed write leaves no record.
  if (!WriteWhole(directory_ / "files" / key, body)) return Fail(500, "the file could not be stored");
  std::string url = origin_() + kStorePrefix + key;
  nlohmann::json fields = {{"key", key},
                           {"name", name},
                           {"mime_type", contentType.empty() ? "application/octet-stream" : contentType},
                           {"url", url},
                           {"metaData", {{"size", body.size()}}},
                           {"provider", "files"}};
  StoredObject created = store_.create(kFileClass, fields, now_());
  return Answer{201, {{"objectId", created.objectId},
                      {"createdAt", CloudDateString(created.createdAtMs)},
                      {"name", name},
                      {"url", url},
                      {"size", body.size()}}};
}

Answer FileService::registerFile(const nlohmann::json& body) {
  if (!body.is_object()) return Fail(400, "a JSON object is expected");
  for (const char* field : {"url", "name", "key"}) {
    if (!body.contains(field) || !body[field].is_string()) return Fail(400, std::string("missing ") + field);
  }
  // Other fields the client sent are stored as given, with __type removed and provider forced to
  // "s3".
  nlohmann::json fields = body;
  fields.erase("__type");
  fields["provider"] = "s3";
  StoredObject created = store_.create(kFileClass, fields, now_());
  return Answer{201, {{"objectId", created.objectId}, {"createdAt", CloudDateString(created.createdAtMs)}}};
}

Answer FileService::deleteFile(const std::string& objectId) {
  auto record = store_.get(kFileClass, objectId);
  if (!record) return Fail(404, "no such file");
  std::string key = record->data.value("key", std::string());
  std::error_code ec;
  // A key that fails SafeKey is never used as a path; removal is tried in both folders, and errors
  // are ignored.
  if (SafeKey(key)) {
    fs::remove(directory_ / "files" / key, ec);
    fs::remove(directory_ / "s3" / key, ec);
  }
  {
    // Blocks of an upload that never became a file go with its record.
    std::lock_guard lock(mu_);
    // Each token for this record is dropped along with its stored blocks, so later /mkblk/ or
    // /mkfile/ calls with that token fail.
    std::erase_if(tokens_, [&](const auto& entry) {
      if (entry.second.objectId != objectId) return false;
      for (const auto& ctx : entry.second.blocks) fs::remove(directory_ / "blocks" / ctx, ec);
      return true;
    });
  }
  // The record goes last, after its files and tokens.
  store_.remove(kFileClass, {objectId}, now_());
  return Answer{200, nlohmann::json::object()};
}

Answer FileService::s3Credentials() {
  if (options_.credentialKey.empty()) return Fail(503, "the S3 store has no credential key");
  // Both keys go out enciphered with credentialKey, so only a client holding that key can read
  // them.
  return Answer{200,
                {{"access_key", Encipher(options_.s3AccessKey, options_.credentialKey)},
                 {"access_token", Encipher(options_.s3SecretKey, options_.credentialKey)},
                 {"bucket", kS3Bucket}}};
}

bool FileService::blockSwitchArmed() const {
  std::lock_guard lock(mu_);
  return blockFault_.has_value();
}

bool FileService::failThisBlock(const std::string& digest, int* status) {
  std::lock_guard lock(mu_);
  // A block that began before the switch was armed has no digest: it
  // neither counts nor fails.
  if (!blockFault_ || digest.empty()) return false;
  BlockFault& f = *blockFault_;
  // The first armed blocks that carry a digest count ordinal down. With ordinal 2, the first two
  // pass, and the third fails and fixes the digest; after that only blocks with that same SHA-256
  // fail.
  if (f.digest.empty()) {
    if (f.ordinal-- > 0) return false;
    f.digest = digest;
  } else if (f.digest != digest) {
    return false;
  }
  *status = f.status;
  // times counts the failures left. -1 never reaches 0, so the switch stays armed until cleared,
  // while 1 fails one block and disarms.
  if (f.times > 0 && --f.times == 0) blockFault_.reset();
  return true;
}

IncomingBlock::IncomingBlock(int fd, fs::path aside, uint64_t declared, bool digest)
    : fd_(fd), aside_(std::move(aside)), declared_(declared) {
  // Hashing happens only when the switch is armed, since only failThisBlock uses the digest.
  if (digest) {
    auto* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    digest_ = ctx;
  }
}

IncomingBlock::~IncomingBlock() {
  if (fd_ >= 0) ::close(fd_);
  std::error_code ec;
  // After makeBlock renames the aside file, this remove finds nothing; a block that never reached
  // makeBlock loses its partial file here.
  fs::remove(aside_, ec);
  if (digest_) EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(digest_));
}

bool IncomingBlock::write(const char* data, size_t length) {
  if (failed_) return false;
  // A body longer than the size in its path is refused at the first excess chunk, and every later
  // write fails.
  if (received_ + length > declared_) {
    tooLarge_ = failed_ = true;
    return false;
  }
  if (digest_) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(digest_), data, length);
  received_ += length;
  // ::write may write less than asked, so the loop runs until the whole chunk is written, retrying
  // after EINTR.
  while (length > 0) {
    ssize_t n = ::write(fd_, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      return false;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

std::unique_ptr<IncomingBlock> FileService::receiveBlock(const httplib::Request& req) {
  static const std::regex kBlockPath("/mkblk/(\\d{1,12})");
  std::smatch m;
  if (req.method != "POST" || !std::regex_match(req.path, m, kBlockPath)) return nullptr;
  // The regex allows at most 12 digits, so stoull cannot overflow.
  const uint64_t size = std::stoull(m[1]);
  if (size == 0 || size > options_.maxBlockBytes) return nullptr;
  // The aside name starts with '.' and is not a valid context, so makeFile cannot join a block
  // still being received.
  const fs::path aside = directory_ / "blocks" / ("." + RandomHex(16) + ".part");
  const int fd = ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // Whether to hash is decided when the body starts, so a block already arriving when the switch
  // is armed has no digest.
  return std::unique_ptr<IncomingBlock>(new IncomingBlock(fd, aside, size, blockSwitchArmed()));
}

Answer FileService::makeBlock(const std::string& token, const std::string& sizeText,
                              IncomingBlock* block) {
  if (sizeText.empty() || sizeText.size() > 12 || !std::all_of(sizeText.begin(), sizeText.end(), ::isdigit)) {
    return Fail(400, "bad block size");
  }
  uint64_t size = std::stoull(sizeText);
  // handle passes the path's text here, so the size is checked again.
  if (size == 0 || size > options_.maxBlockBytes) return Fail(400, "a block holds 1 to 4194304 bytes");
  if (!block) return Fail(500, "the block could not be stored");
  if (size != block->size()) return Fail(400, "the block is not the size its path names");
  std::string digest;
  if (block->digest_) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(block->digest_), out, &n);
    digest = Hex(out, n);
  }
  int status = 0;
  // failThisBlock runs before the block is kept, so a refused block's aside file is removed with
  // the IncomingBlock.
  if (failThisBlock(digest, &status)) return Fail(status, "block refused by the admin switch");
  if (::close(block->fd_) != 0) {
    block->fd_ = -1;
    return Fail(500, "the block could not be stored");
  }
  // fd_ becomes -1 so the destructor does not close the descriptor a second time.
  block->fd_ = -1;
  std::string ctx = RandomHex(16);
  std::error_code ec;
  // The aside file becomes blocks/<32 hex>, the name SafeContext accepts and makeFile joins.
  fs::rename(block->aside_, directory_ / "blocks" / ctx, ec);
  if (ec) return Fail(500, "the block could not be stored");
  {
    // The upload may have been given up (its record deleted) while this
    // block travelled: nothing could join it any more.
    std::lock_guard lock(mu_);
    auto it = tokens_.find(token);
    if (it == tokens_.end()) {
      fs::remove(directory_ / "blocks" / ctx, ec);
      return Fail(401, "bad token");
    }
    it->second.blocks.push_back(ctx);
  }
  // The client needs only the context; no digest of the block is made.
  return Answer{200, {{"ctx", ctx}, {"offset", size}, {"host", origin_()}}};
}

Answer FileService::makeFile(const std::string& token, const std::string& path, const std::string& body) {
  // The path is /mkfile/<total size>/key/<Base64 of the key>; the limit of 15 digits keeps stoull
  // in range.
  static const std::regex kPath("/mkfile/(\\d{1,15})/key/(.+)");
  std::smatch m;
  if (!std::regex_match(path, m, kPath)) return Fail(400, "bad make-file path");
  const uint64_t size = std::stoull(m[1]);
  auto key = UnBase64(m[2]);
  if (!key || !SafeKey(*key)) return Fail(400, "bad key");
  auto granted = tokenFor(token);
  if (!granted || granted->key != *key) return Fail(401, "the token is not for this key");
  std::vector<std::string> contexts;
  std::stringstream list(body);
  // The body lists contexts in file order, separated by commas; an empty entry, such as one from a
  // leading comma, fails SafeContext.
  for (std::string ctx; std::getline(list, ctx, ',');) {
    if (!SafeContext(ctx)) return Fail(400, "bad context \"" + ctx.substr(0, 40) + "\"");
    std::error_code ec;
    if (!fs::exists(directory_ / "blocks" / ctx, ec)) return Fail(400, "unknown context " + ctx);
    contexts.push_back(ctx);
  }
  if (contexts.empty()) return Fail(400, "no contexts");
  const fs::path target = directory_ / "files" / *key;
  const fs::path aside = AsidePath(target);
  // Blocks are joined aside and renamed into place only after the total matches, so a reader never
  // sees a partial file.
  const std::optional<uint64_t> written = JoinFiles(directory_ / "blocks", contexts, aside);
  std::error_code ec;
  if (!written) {
    fs::remove(aside, ec);
    return Fail(500, "the file could not be stored");
  }
  if (*written != size) {
    fs::remove(aside, ec);
    return Fail(400, "the blocks hold " + std::to_string(*written) + " bytes, not " + std::to_string(size));
  }
  fs::rename(aside, target, ec);
  if (ec) {
    fs::remove(aside, ec);
    return Fail(500, "the file could not be stored");
  }
  // Joined blocks are removed, but their names stay in the token's list; deleteFile's later
  // removal of them finds nothing.
  for (const auto& ctx : contexts) fs::remove(directory_ / "blocks" / ctx, ec);
  // The size is stored on the record the token was issued for.
  store_.update(kFileClass, granted->objectId, {{"size", size}}, now_());
  return Answer{200, {{"key", *key}, {"size", size}}};
}

Answer FileService::formUpload(const std::vector<FormPart>* parts) {
  if (!parts) return Fail(400, "a multipart form is expected");
  std::string token, key;
  const FormPart* file = nullptr;
  // When a part name appears twice, the last part wins.
  for (const auto& part : *parts) {
    if (part.name == "token") token = part.body;
    if (part.name == "key") key = part.body;
    if (part.name == "file") file = &part;
  }
  auto granted = tokenFor(token);
  if (!granted) return Fail(401, "bad token");
  // The form's key must be the one the token was issued for.
  if (granted->key != key || !SafeKey(key)) return Fail(401, "the token is not for this key");
  if (!file) return Fail(400, "the form has no file part");
  if (!WriteWhole(directory_ / "files" / key, file->body)) return Fail(500, "the file could not be stored");
  store_.update(kFileClass, granted->objectId, {{"size", file->body.size()}}, now_());
  // The answer's hash is the MD5 hex of the stored bytes.
  return Answer{200, {{"key", key}, {"hash", Digest(EVP_md5(), file->body)}}};
}

Answer FileService::putS3Object(const httplib::Request& req, const std::string& body) {
  // The header's hash was covered by the signature checked in screen, so matching it against the
  // body ties the signature to these bytes.
  if (req.get_header_value("x-amz-content-sha256") != Digest(EVP_sha256(), body)) {
    return Fail(400, "XAmzContentSHA256Mismatch");
  }
  std::string rest = req.path.substr(std::string(kS3Prefix).size());
  if (!rest.starts_with(std::string(kS3Bucket) + "/")) return Fail(404, "NoSuchBucket");
  std::string key = rest.substr(std::string(kS3Bucket).size() + 1);
  if (!SafeKey(key)) return Fail(400, "bad key");
  if (!WriteWhole(directory_ / "s3" / key, body)) return Fail(500, "the object could not be stored");
  // The ETag is the MD5 hex of the body.
  return Answer{200, {{"ETag", Digest(EVP_md5(), body)}}};
}

void FileService::failBlocks(int block, int times, int status) {
  std::lock_guard lock(mu_);
  // An empty digest restarts the count, so block is counted from the next armed block.
  blockFault_ = BlockFault{block, times, status, {}};
}

bool FileService::handleAdmin(const httplib::Request& req, const std::string& body, httplib::Response& res) {
  if (req.path != "/__admin/blocks") return false;
  auto reply = [&res](int status, const nlohmann::json& j) {
    res.status = status;
    res.set_content(j.dump(), "application/json");
  };
  // DELETE disarms the switch; any other method arms it from the JSON body.
  if (req.method == "DELETE") {
    std::lock_guard lock(mu_);
    blockFault_.reset();
    reply(200, nlohmann::json::object());
    return true;
  }
  auto j = nlohmann::json::parse(body, nullptr, false);
  BlockFault fault;
  if (!j.is_object() || !j.contains("block") || !j["block"].is_number_integer() || j["block"].get<int64_t>() < 0 ||
      j["block"].get<int64_t>() > 1'000'000) {
    reply(400, ErrorJSON(400, "\"block\" must be an index of 0 or more"));
    return true;
  }
  // block is the zero-based index among blocks that carry a digest, as failThisBlock counts them.
  fault.ordinal = j["block"].get<int>();
  fault.times = 1;
  if (j.contains("times")) {
    if (!j["times"].is_number_integer() || (j["times"] != -1 && (j["times"] < 1 || j["times"] > 1'000'000))) {
      reply(400, ErrorJSON(400, "\"times\" must be -1 (until cleared) or within 1...1000000"));
      return true;
    }
    // times defaults to 1; -1 keeps failing blocks until the switch is cleared.
    fault.times = j["times"].get<int>();
  }
  if (j.contains("status")) {
    if (!j["status"].is_number_integer() || j["status"] < 400 || j["status"] > 599) {
      reply(400, ErrorJSON(400, "\"status\" must be within 400...599"));
      return true;
    }
    // Without "status", BlockFault's default status applies.
    fault.status = j["status"].get<int>();
  }
  {
    std::lock_guard lock(mu_);
    blockFault_ = fault;
  }
  reply(200, nlohmann::json::object());
  return true;
}

}  // namespace orvik::cloud
