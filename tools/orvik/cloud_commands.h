// The cloud side of the command line: `orvik cloud serve` and `orvik cloud
// dump` around the local backend, the embedded backend of `run --cloud
// embedded` (and of the demo), pointing the app's cloud client at a backend,
// and the `rest` script commands that talk to it through the client.
//
// The app's identifiers (application id, client key and the file credential
// key) always come from the app bundle's AppConfig.plist; the keys are
// secrets and are never printed, logged or traced here.
#ifndef ORVIK_TOOLS_ORVIK_CLOUD_COMMANDS_H_
#define ORVIK_TOOLS_ORVIK_CLOUD_COMMANDS_H_

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "tools/orvik/cli_types.h"
#include "tools/orvik/command_registry.h"

namespace orvik::cloud {
class CloudServer;
}

namespace orvik::cli {

struct CloudServeOptions {
  std::string dbPath = ":memory:";
  std::string listen = "127.0.0.1:0";  // port 0: a free one
  std::string appId;
  std::string clientKey;
  std::string adminToken;  // empty: no admin interface
  int64_t signatureWindowSeconds = 0;  // 0: signatures of any time are good
  // Where uploaded files are kept; empty: a temporary folder removed at the end.
  std::string filesDirectory;
  // Secrets: the key the S3 credentials travel under to clients (empty: no
  // S3 uploads), and the S3 store's credentials (empty: random ones).
  std::string fileCredentialKey;
  std::string s3AccessKey;
  std::string s3SecretKey;
};

// `orvik cloud serve`: prints the base URL on one line, then serves until
// SIGINT or SIGTERM (or until `stop` becomes true, for callers in-process).
int CloudServe(const CloudServeOptions& options, Streams streams,
               const std::atomic<bool>* stop = nullptr);
// `orvik cloud dump --db FILE [CLASS]`: the objects as JSON, one class (an
// array) or every class (an object of arrays by class name).
int CloudDump(const std::string& dbPath, const std::optional<std::string>& className,
              Streams streams);

// Starts a backend on a free loopback port with the app's identifiers and a
// temporary database, and points the cloud client at it. The backend lives
// in the run's services until the run ends (`run --cloud embedded`).
platform::Status StartEmbeddedCloud(RunContext& context);
// An S3-compatible store beside the backend (the demo's s3rver): its bucket
// "avos-cloud" and the credentials the backend hands out for it.
struct S3StoreAccess {
  std::string bucketOrigin;
  std::string accessKey;
  std::string secretKey;  // never printed
};
// The same, with uploads of storage type 2 going to that store instead of
// the backend's own bucket.
platform::Status StartEmbeddedCloudWithS3Store(RunContext& context, const S3StoreAccess& s3);
// The run's embedded backend; null with another backend or none.
cloud::CloudServer* EmbeddedCloudServer(RunContext& context);
// For `run --cloud URL`: points the cloud client at that server. Does
// nothing for "none", "embedded" (see StartEmbeddedCloud) or no --cloud.
platform::Status ConnectCloudURL(RunContext& context);

// Ends the run's cloud session (requests in flight finish, the embedded
// backend stops), so that the next road finds the client unconfigured.
void EndCloud(RunContext& context);

// The origin of the run's backend (embedded or --cloud URL); absent without.
std::optional<std::string> CloudOrigin(RunContext& context);
// Where the run's uploads go, and the key the backend's S3 credentials
// travel under (the app's AVOSCloudFileCredentialKey; for the embedded
// backend one made for the run when the app has none). Absent without a
// backend.
struct CloudFileStores {
  std::string blockStoreOrigin;
  std::string s3BucketOrigin;
  std::string credentialKey;  // a secret: never printed
};
std::optional<CloudFileStores> CloudFileStoresOf(RunContext& context);

// `rest get|post|put|delete|pending ...`.
void AddCloudCommands(CommandRegistry& registry);

// The demo's road through the cloud client and the embedded backend.
std::vector<DemoRoad> CloudDemoRoads();

}  // namespace orvik::cli

#endif  // ORVIK_TOOLS_ORVIK_CLOUD_COMMANDS_H_
