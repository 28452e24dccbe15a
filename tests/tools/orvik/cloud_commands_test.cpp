/*
 * Tests the cloud side of orvik: the rest commands in a run script, the choice of backend through
 * --cloud, and the cloud serve and cloud dump subcommands. Script runs orvik with the example app
 * and a chosen backend, and the Outcome it returns collects each stdout line that parses as a JSON
 * object or array. With that, a test can index each command's answer in order. Other tests open a
 * CloudServer or CloudStore directly, either to read the requests a run sent or to fill a database
 * for dump. Throughout, the app's client key must never appear in output, traces or request
 * headers.
 */
#include "tools/orvik/cloud_commands.h"
#include "tools/orvik/cli.h"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/device/atomic_file.h"
#include "platform/device/device.h"
#include "platform/foundation/property_list.h"
#include "tools/cloud/cloud_server.h"

namespace orvik::cli {
namespace {

namespace fs = std::filesystem;

// Like the run outcome elsewhere, plus each printed JSON value in order, so a test can pick the
// answer of its n-th command.
struct Outcome {
  int status;
  std::string out, err;
  // Lines that are text or scalar JSON are left out, so indexes count only structured answers.
  std::vector<Json> json;  // the lines of `out` that are JSON objects or arrays
};

Outcome Orvik(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), "orvik");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::ostringstream out, err;
  int status = Main(static_cast<int>(argv.size()), argv.data(), {in, out, err, false});
  Outcome o{status, out.str(), err.str(), {}};
  std::istringstream lines(o.out);
  for (std::string line; std::getline(lines, line);) {
    // Pretty-printed output (cloud dump) is not one JSON object a line.
    auto json = Json::parse(line, nullptr, false);
    if (!json.is_discarded() && json.is_structured()) o.json.push_back(std::move(json));
  }
  return o;
}

// Reads a key from the example app's AppConfig.plist; nothing is checked, so a missing file or key
// fails inside the dereference.
std::string AppConfigValue(const std::string& key) {
  auto bytes = platform::ReadFileContents(ExamplesDirectory() / "app" / "AppConfig.plist");
  auto config = platform::ReadPropertyList(*bytes);
  return *(*config)[key].toString();
}

class CloudCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto holder = platform::Device::CreateTemporary();
    ASSERT_TRUE(holder.ok());
    holder_ = *holder;
    work_ = holder_->directory();
  }
  std::string app() const { return (ExamplesDirectory() / "app").string(); }
  // Runs a script from stdin against the example app with --cloud set to cloud; more adds options
  // after these.
  Outcome Script(const std::string& cloud, const std::string& script,
                 std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"run", "--app", app(), "--script", "-", "--cloud", cloud};
    args.insert(args.end(), more.begin(), more.end());
    return Orvik(args, script);
  }

  std::shared_ptr<platform::Device> holder_;  // owns the scratch directory
  fs::path work_;
};

// Each rest line prints one JSON line, with either "result" or "error", and the app's client key
// never reaches stdout or stderr.
TEST_F(CloudCommandsTest, EmbeddedBackendAnswersSignedRequestsAsJsonLines) {
  // The JSON bodies are written with escaped quotes inside double quotes, so the script's word
  // splitter hands each one to rest as a single word.
  auto r = Script("embedded",
                  "rest post classes/Note \"{\\\"text\\\":\\\"hi\\\",\\\"n\\\":2}\"\n"
                  "rest get classes/Note \"{\\\"where\\\":{\\\"n\\\":2}}\"\n"
                  "rest get appHosts\n"
                  "rest get classes/Note/nothing-here\n"
                  "rest put classes/Note/nothing-here \"{\\\"n\\\":3}\"\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.json.size(), 5u) << r.out;
  // The objectId the post returned, checked below as the id of the object the query finds.
  std::string id = r.json[0]["result"]["objectId"];
  EXPECT_FALSE(id.empty());
  ASSERT_EQ(r.json[1]["result"]["results"].size(), 1u) << r.json[1];
  EXPECT_EQ(r.json[1]["result"]["results"][0]["objectId"], id);
  EXPECT_EQ(r.json[1]["result"]["results"][0]["text"], "hi");
  std::string host = r.json[2]["result"]["hosts"][0];
  EXPECT_EQ(host.rfind("http://127.0.0.1:", 0), 0u) << host;
  // Reading and updating an object that does not exist both answer with the same error domain and
  // code 101, plus a message.
  for (int line : {3, 4}) {
    ASSERT_TRUE(r.json[line].contains("error")) << r.json[line];
    EXPECT_EQ(r.json[line]["error"]["domain"], "AVOS Cloud Error Domain");
    EXPECT_EQ(r.json[line]["error"]["code"], 101);
    EXPECT_FALSE(r.json[line]["error"]["message"].get<std::string>().empty());
  }
  EXPECT_EQ(r.out.find(AppConfigValue("AVOSCloudClientKey")), std::string::npos);
  EXPECT_EQ(r.err.find(AppConfigValue("AVOSCloudClientKey")), std::string::npos);
}

// Five JSON lines from four commands: the last policy prints two answers.
TEST_F(CloudCommandsTest, CachePoliciesShowEveryAnswer) {
  auto r = Script("embedded",
                  "rest get classes/Note policy 1\n"  // cache only, nothing cached yet
                  "rest post classes/Note \"{\\\"n\\\":1}\"\n"
                  "rest get classes/Note policy 2\n"  // network, and keep the answer
                  "rest get classes/Note policy 5 maxage 3600\n");  // cache, then network
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(r.json.size(), 5u) << r.out;
  // The cache-only read with nothing cached yet answers with error code 120.
  EXPECT_EQ(r.json[0]["error"]["code"], 120) << r.json[0];
  EXPECT_EQ(r.json[2]["result"]["results"].size(), 1u) << r.json[2];
  // Policy 5 prints the cached answer, saved by the policy 2 read, and then the server's, and both
  // equal that earlier answer.
  EXPECT_EQ(r.json[3], r.json[2]) << "the cached answer first";
  EXPECT_EQ(r.json[4], r.json[2]) << "then the server's";
}

// The embedded backend of a kept device comes back on its port, so what a
// run stored offline reaches the backend of the next run.
TEST_F(CloudCommandsTest, EmbeddedStoredRequestReachesTheNextRunsBackend) {
  // Both runs use the same device folder, so the second run finds what the first stored.
  std::vector<std::string> device = {"--device", (work_ / "phone").string()};
  auto first = Script("embedded",
                      "network off\nrest post classes/Note \"{\\\"n\\\":7}\" eventually\n"
                      "rest pending\n",
                      device);
  ASSERT_EQ(first.status, 0) << first.err;
  // network off prints no JSON, so the two lines are the post's error and the pending list.
  ASSERT_EQ(first.json.size(), 2u) << first.out;
  // The post made while the network is off answers with error code -1009 and is kept for later.
  EXPECT_EQ(first.json[0]["error"]["code"], -1009);
  ASSERT_EQ(first.json[1].size(), 1u);

  // The second run lists the pending request, turns the network on, waits so the kept request is
  // sent, then checks it arrived.
  auto second = Script("embedded",
                       "rest pending\nnetwork wifi\nwait\nrest pending\nrest get classes/Note\n",
                       device);
  ASSERT_EQ(second.status, 0) << second.err;
  ASSERT_EQ(second.json.size(), 3u) << second.out;
  EXPECT_EQ(second.json[0], first.json[1]) << "kept through the restart";
  // After sending, nothing is pending any more.
  EXPECT_EQ(second.json[1], Json::array()) << "sent, and its file removed";
  ASSERT_EQ(second.json[2]["result"]["results"].size(), 1u) << second.json[2];
  EXPECT_EQ(second.json[2]["result"]["results"][0]["n"], 7);
}

// A bad rest line fails the script with status 1 and a stderr message that starts with its line
// number and says what is wrong.
TEST_F(CloudCommandsTest, BadRestLinesNameTheirLine) {
  struct Case {
    std::string cloud, line, mentions;
  } cases[] = {
      {"none", "rest get classes/Note", "not configured"},
      {"embedded", "rest", "usage: rest"},
      {"embedded", "rest fetch classes/Note", "expected get, post"},
      {"embedded", "rest get", "usage: rest get PATH"},
      {"embedded", "rest get classes/Note {broken", "column 23: the JSON value is not closed"},
      {"embedded", "rest get classes/Note {\"a\": tru}", "column 32: not JSON"},
      // Quoted, the word reaches the command, which finds it is not JSON.
      {"embedded", "rest get classes/Note '{nope'", "not JSON"},
      {"embedded", "rest get classes/Note \"[1,2]\"", "expected a JSON object"},
      {"embedded", "rest get classes/Note policy 9", "policy is a number from 0 to 5"},
      {"embedded", "rest get classes/Note policy", "policy needs a value"},
      {"embedded", "rest get classes/Note maxage -1", "maxage"},
      {"embedded", "rest get classes/Note eventually", "unexpected \"eventually\""},
      {"embedded", "rest put classes/Note/x eventually", "eventually applies to post and delete"},
      {"embedded", "rest post classes/Note \"{}\" eventually twice", "unexpected \"twice\""},
      {"embedded", "rest pending now", "usage: rest pending"},
  };
  for (const auto& c : cases) {
    auto r = Script(c.cloud, "rest pending\n" + c.line + "\nrest pending\n");
    EXPECT_EQ(r.status, 1) << c.line;
    EXPECT_EQ(r.err.rfind("line 2: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << c.line << ": " << r.err;
    EXPECT_EQ(r.json.size(), 1u) << "the script stops at the broken line: " << r.out;
  }
}

TEST_F(CloudCommandsTest, CloudURLPointsTheClientAtAnotherServer) {
  std::string key = AppConfigValue("AVOSCloudClientKey");
  // A standalone server with the example app's identifiers, so requests from the run are signed
  // with keys it accepts.
  auto opened = cloud::CloudServer::Open({.appId = AppConfigValue("AVOSCloudApplicationId"),
                                          .clientKey = key,
                                          .keepAliveSeconds = 1});
  // The server must open and start; its origin is given to --cloud, with a trailing slash.
  ASSERT_TRUE(opened.ok() && (*opened)->start().ok());
  cloud::CloudServer& server = **opened;
  fs::path trace = work_ / "trace.jsonl";
  auto r = Script(server.origin() + "/",
                  "rest post classes/Note \"{\\\"n\\\":1}\"\nrest delete classes/Note/none\n",
                  {"--trace", trace.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // The post created one Note; the delete of a missing object leaves it alone.
  ASSERT_EQ(server.store().list("Note").size(), 1u) << r.out;
  auto log = server.store().requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].path, "/1.1/classes/Note");
  EXPECT_EQ(log[1].method, "DELETE");
  // Each request must carry a valid signature and must not carry the raw client key in any header.
  for (const auto& entry : log) {
    EXPECT_TRUE(entry.signatureValid);
    EXPECT_EQ(entry.headers.dump().find(key), std::string::npos);
  }

  std::ifstream in(trace);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole trace file is searched for the key before it is parsed.
  EXPECT_EQ(all.find(key), std::string::npos) << "the key is never traced";
  std::vector<Json> http;
  std::istringstream lines(all);
  for (std::string line; std::getline(lines, line);)
    if (auto j = Json::parse(line); j["event"] == "http") http.push_back(j);
  ASSERT_EQ(http.size(), 2u) << all;
  EXPECT_EQ(http[0]["method"], "POST");
  EXPECT_EQ(http[0]["url"], server.origin() + "/1.1/classes/Note");
  EXPECT_EQ(http[0]["status"], 201);
  // Each http event also records a duration under "ms".
  EXPECT_TRUE(http[0].contains("ms"));
  EXPECT_EQ(http[1]["method"], "DELETE");
  server.stop();
}

// cloud serve and cloud dump refuse bad arguments with one stderr line and nothing on stdout:
// status 2 for usage errors, status 1 for a listen address that is not loopback.
TEST_F(CloudCommandsTest, ServeRefusesBadArgumentsInOneLine) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string mentions;
  } cases[] = {
      {{"cloud"}, 2, "subcommand"},
      {{"cloud", "serve", "--client-key", "k"}, 2, "--app-id"},
      {{"cloud", "serve", "--app-id", "a", "--client-key", "k", "--listen", "nowhere"}, 2,
       "--listen"},
      {{"cloud", "serve", "--app-id", "a", "--client-key", "k", "--listen", "127.0.0.1:70000"}, 2,
       "--listen"},
      {{"cloud", "serve", "--app-id", "a", "--client-key", "", "--listen", "127.0.0.1:0"}, 2,
       "client key"},
      {{"cloud", "serve", "--app-id", "a", "--client-key", "k", "--listen", "192.0.2.1:8080"}, 1,
       "loopback"},
      {{"cloud", "dump"}, 2, "--db"},
  };
  // Each case must end in one stderr line containing its text, with its own expected status.
  for (const auto& c : cases) {
    auto r = Orvik(c.args);
    EXPECT_EQ(r.status, c.status) << c.mentions << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CloudCommandsTest, ServeStopsWhenAskedAndKeepsItsDatabase) {
  fs::path db = work_ / "cloud.sqlite";
  // Set before the call, so serve starts, prints its origin, sees the flag and returns instead of
  // serving.
  std::atomic<bool> stop{true};  // already asked: serve starts, prints, stops
  std::istringstream in;
  std::ostringstream out, err;
  // An empty adminToken is accepted here.
  int status = CloudServe({.dbPath = db.string(), .appId = "a", .clientKey = "k", .adminToken = ""},
                          {in, out, err, false}, &stop);
  EXPECT_EQ(status, 0) << err.str();
  std::string printed = out.str();
  EXPECT_EQ(printed.rfind("http://127.0.0.1:", 0), 0u) << printed;
  // Serving prints exactly one line: the loopback origin it listens on.
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
  EXPECT_TRUE(fs::exists(db));
}

// cloud dump prints a database's objects as JSON, one class or all of them by class name, and
// never creates a database file that is not there.
TEST_F(CloudCommandsTest, DumpPrintsObjectsAndCreatesNothing) {
  fs::path db = work_ / "cloud.sqlite";
  {
    // The store is opened in its own block so it is released before dump opens the same file.
    auto store = cloud::CloudStore::Open(db.string());
    ASSERT_TRUE(store.ok());
    (*store)->create("Note", {{"text", "a"}}, 1000);
    (*store)->create("Note", {{"text", "b"}}, 2000);
    (*store)->create("Post", {{"title", "t"}}, 3000);
  }
  auto one = Orvik({"cloud", "dump", "--db", db.string(), "Note"});
  ASSERT_EQ(one.status, 0) << one.err;
  Json notes = Json::parse(one.out);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0]["text"], "a");
  // The last argument to create is milliseconds: 2000 appears in createdAt as two seconds past the
  // epoch.
  EXPECT_EQ(notes[1]["createdAt"], "1970-01-01T00:00:02.000Z");

  auto all = Orvik({"cloud", "dump", "--db", db.string()});
  ASSERT_EQ(all.status, 0) << all.err;
  Json byClass = Json::parse(all.out);
  EXPECT_EQ(byClass["Note"].size(), 2u);
  EXPECT_EQ(byClass["Post"][0]["title"], "t");

  // A class with no objects dumps as an empty array, not an error.
  EXPECT_EQ(Json::parse(Orvik({"cloud", "dump", "--db", db.string(), "Nothing"}).out),
            Json::array());

  fs::path missing = work_ / "missing.sqlite";
  auto none = Orvik({"cloud", "dump", "--db", missing.string()});
  EXPECT_EQ(none.status, 1);
  EXPECT_FALSE(fs::exists(missing));
  fs::path junk = work_ / "junk.sqlite";
  // A file that exists but is not a database fails with a message naming --db.
  std::ofstream(junk) << "not a database at all, not even close to one";
  auto bad = Orvik({"cloud", "dump", "--db", junk.string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("--db"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace orvik::cli
