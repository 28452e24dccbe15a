// `--peers weibo|qq` installs the simulated app for the run and `peer NAME
// ...` steers it.
#include "tools/orvik/peer_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/device/device.h"
#include "tools/orvik/cli.h"

namespace orvik::cli {
namespace {

namespace fs = std::filesystem;

// Exit status plus everything Main wrote to its output and error streams during one run.
struct Outcome {
  int status;
  std::string out, err;
};

// Puts "orvik" in front as argv[0] and builds argv from pointers into the strings of args, which
// stays alive until Main returns. Main reads input as its standard input, so "--script -" takes
// the script from it.
Outcome Orvik(std::vector<std::string> args, const std::string& input) {
  args.insert(args.begin(), "orvik");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::ostringstream out, err;
  int status = Main(static_cast<int>(argv.size()), argv.data(), {in, out, err, false});
  return {status, out.str(), err.str()};
}

class PeerCommandsTest : public ::testing::Test {
 protected:
  // The temporary device gives each test its own scratch directory, and the ASSERT ends the test
  // before work() could read a null holder_.
  void SetUp() override {
    auto holder = platform::Device::CreateTemporary();
    ASSERT_TRUE(holder.ok());
    holder_ = *holder;
  }
  std::string app() const { return (ExamplesDirectory() / "app").string(); }
  fs::path work() const { return holder_->directory(); }

  std::shared_ptr<platform::Device> holder_;  // owns the scratch directory
};

// The answer is set before the app opens anything. Both opens then reach the simulated app, and
// the second is refused because nothing in this script has put a transfer object on the
// pasteboard.
TEST_F(PeerCommandsTest, TheWeiboPeerTakesItsSchemesAndTracesWhatItReceives) {
  fs::path trace = work() / "trace.jsonl";
  auto r =
      Orvik({"run", "--app", app(), "--peers", "weibo", "--trace", trace.string(), "--script", "-"},
            "peer weibo answer -3\n"
            "open sinaweibo://\n"
            "open weibosdk://request?id=nothing&sdkversion=2.5.1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(trace);
  std::vector<Json> peerEvents;
  // The trace holds one JSON object per line, and every line that is not a peer event is skipped.
  for (std::string line; std::getline(in, line);) {
    Json event = Json::parse(line);
    if (event["event"] == "peer") peerEvents.push_back(event);
  }
  // Exactly two peer events, one for each open line, so the "peer weibo answer" line itself leaves
  // none in the trace.
  ASSERT_EQ(peerEvents.size(), 2u);
  EXPECT_EQ(peerEvents[0]["app"], "weibo");
  EXPECT_EQ(peerEvents[0]["what"], "open");
  EXPECT_EQ(peerEvents[1]["what"], "request");
  EXPECT_EQ(peerEvents[1]["refused"], "the pasteboard holds no transfer object");
}

// Help lists the QQ commands in this run because the QQ peer is installed, and the share is
// refused because its URL carries no callback scheme.
TEST_F(PeerCommandsTest, TheQQPeerStartsWithTheRunAndIsListedByHelp) {
  fs::path trace = work() / "trace.jsonl";
  auto r = Orvik({"run", "--app", app(), "--peers", "qq", "--trace", trace.string(), "--script", "-"},
                 "help\npeer qq help\nopen mqq://\nopen mqqapi://share/to_fri?version=1\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("peer qq answer 0"), std::string::npos) << "help names the QQ commands";
  EXPECT_NE(r.out.find("peer qq login allow|deny   QQ answers"), std::string::npos) << r.out;
  std::ifstream in(trace);
  std::vector<Json> peerEvents;
  for (std::string line; std::getline(in, line);) {
    Json event = Json::parse(line);
    if (event["event"] == "peer") peerEvents.push_back(event);
  }
  ASSERT_EQ(peerEvents.size(), 2u);
  EXPECT_EQ(peerEvents[0]["app"], "qq");
  EXPECT_EQ(peerEvents[0]["what"], "open");
  EXPECT_EQ(peerEvents[1]["what"], "share");
  EXPECT_EQ(peerEvents[1]["refused"], "the share names no callback scheme");
}

TEST_F(PeerCommandsTest, BadPeerCommandsNameTheLineAndTheReason) {
  struct Case {
    std::vector<std::string> peers;
    std::string script;
    std::string mentions;
  } cases[] = {
      {{}, "peer weibo answer 1\n", "line 1: the simulated weibo app is not running"},
      {{"--peers", "weibo"},
       "\npeer weibo answer x\n",
       "line 2: weibo: \"x\" is not a status code"},
      {{"--peers", "weibo"}, "peer weibo dance\n", "unknown Weibo command \"dance\""},
      {{"--peers", "weibo"}, "peer weibo\n", "peer NAME COMMAND..."},
      {{"--peers", "qq"}, "peer qq answer 0\n", "line 1: qq: no share to answer yet"},
      {{"--peers", "qq"}, "peer qq login 1\n", "unknown QQ command \"login\""},
      {{"--peers", "qq"}, "peer qq answer 1.5\n", "\"1.5\" is not an error code"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"run", "--app", app(), "--script", "-"};
    // The --peers words go after "--script -", so the option order makes no difference to the run.
    args.insert(args.end(), c.peers.begin(), c.peers.end());
    auto r = Orvik(args, c.script);
    EXPECT_NE(r.status, 0) << c.script;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace orvik::cli
