// The Tencent statistics endpoint on loopback: the other side of the QQ
// bridge's usage reporting. Every run starts it beside the Tencent web
// services, and the device routes the statistics host (the build's, by its
// real name) to it, so a run never reaches the real service.
//
// It answers POST /qqconnectutil/sdk as the service does: it deciphers the
// body with RC4 under the reporting key (OpenSSL's RC4, from the legacy
// provider it loads into a library context of its own; a few lines of its
// own RC4 when that provider is missing), unpacks it when the Content-Encoding
// names gzip (the 4-byte big-endian length, then a zlib stream inflated with
// zlib directly), reads the JSON array of events and keeps them; then it
// answers with an enciphered configuration ("Content-Encoding: rc4").
//
// Like the peers it shares no code with the bridge: this is a second reading
// of the same wire format. It can be told to fail, or to answer in ways the
// reporting must shrug off (script: `peer qqstats ...`).
#ifndef ORVIK_TOOLS_PEERS_TENCENT_STATS_SERVICE_H_
#define ORVIK_TOOLS_PEERS_TENCENT_STATS_SERVICE_H_

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"
#include "platform/net/loopback_server.h"

namespace orvik::peers {

class TencentStatsService {
 public:
  static constexpr const char* kPath = "/qqconnectutil/sdk";
  // The configuration it answers with (enciphered).
  static constexpr const char* kConfiguration = "{\"ret\":0,\"cfg\":{\"v\":1,\"sendPeriodMinutes\":1440},\"rs\":5}";

  struct Options {
    // The build's statistics host and key (the same CMake settings the
    // bridge is built with), unless a test says otherwise.
    std::string host = DefaultHost();
    std::string keyHex = DefaultKeyHex();
  };
  static std::string DefaultHost();
  static std::string DefaultKeyHex();

  // What one POST brought.
  struct Upload {
    std::string contentEncoding;
    platform::Data body;                  // as it came, enciphered
    std::optional<std::string> batchText;  // deciphered and unpacked
    bool compressed = false;
    size_t events = 0;
    int status = 0;                        // what it answered
    std::optional<std::string> refusal;    // why the body was refused
  };

  // How it answers an upload it took.
  enum class Answer {
    kConfiguration,  // the enciphered configuration (the service's way)
    kPlain,          // the configuration as plain JSON, not enciphered
    kNotJSON,        // enciphered text that is not JSON
    kEmpty,          // no body
  };

  // Serves the endpoint on loopback and routes the host's port 80 of
  // `device` to it.
  static platform::Result<std::shared_ptr<TencentStatsService>> Start(
      const std::shared_ptr<platform::Device>& device, Options options);
  static platform::Result<std::shared_ptr<TencentStatsService>> Start(
      const std::shared_ptr<platform::Device>& device);
  // Takes the route off the device, then stops.
  ~TencentStatsService();
  TencentStatsService(const TencentStatsService&) = delete;
  TencentStatsService& operator=(const TencentStatsService&) = delete;

  int port() const;
  const std::string& host() const { return options_.host; }

  std::vector<Upload> uploads() const;
  // Every event of the uploads it took, in the order they came.
  platform::Array events() const;

  // The next `count` uploads are answered 503 (negative: every one until
  // told otherwise; 0: none).
  void failNext(int count);
  void setAnswer(Answer answer);

  // Writes upload-NNN.bin (the body as it came) and upload-NNN.json (its
  // Content-Encoding, status and events) for each upload into `folder`.
  platform::Status saveUploads(const std::filesystem::path& folder) const;

  // Script form, the words after "peer qqstats".
  platform::Status runCommand(const std::vector<std::string>& words, std::ostream& out);
  static const char* commandHelp();

  // The service's reading of a body: deciphered with `key`, unpacked when
  // `contentEncoding` names gzip. An error says what was wrong with it.
  platform::Result<std::string> readBody(const platform::Data& body, const std::string& contentEncoding,
                                         bool* compressed = nullptr) const;
  // RC4 with the service's key.
  platform::Data encipher(const platform::Data& data) const;

 private:
  class Cipher;
  explicit TencentStatsService(Options options);
  void handle(const httplib::Request& request, httplib::Response& response);

  // Constant after Start.
  const Options options_;
  platform::Data key_;
  std::shared_ptr<Cipher> cipher_;
  std::weak_ptr<platform::Device> device_;
  std::unique_ptr<platform::LoopbackServer> server_;

  mutable std::mutex mu_;
  // Guarded by mu_.
  std::vector<Upload> uploads_;
  platform::Array events_;
  int failures_ = 0;
  Answer answer_ = Answer::kConfiguration;
};

}  // namespace orvik::peers

#endif  // ORVIK_TOOLS_PEERS_TENCENT_STATS_SERVICE_H_
