/*
 * Tests drive the orvik command line end to end through Main, feeding a script on an in-memory
 * input stream and capturing standard output, error output and the exit status. Each fixture gets
 * a scratch directory from a temporary device, and runs point --device, --trace and copied bundles
 * into it. The tests check which exit status and one-line message each kind of bad invocation
 * gets, what a run writes to its JSON-lines trace and with which file modes, and how the prompt
 * and help text are laid out. They also check where a run finds its site and what the demo leaves
 * behind. The last two tests check that the example app bundle's identifiers, URL schemes and
 * images agree.
 */
#include "tools/orvik/cli.h"
#include "tools/orvik/composition.h"

#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/device/atomic_file.h"
#include "platform/device/bundle.h"
#include "platform/device/device.h"
#include "platform/device/pasteboard.h"
#include "platform/foundation/json.h"
#include "platform/foundation/property_list.h"

namespace orvik::cli {
namespace {

namespace fs = std::filesystem;

// What one invocation of Main produced: its exit status and everything it wrote to each of the two
// output streams.
struct Outcome {
  int status;
  std::string out, err;
};

// Runs Main as a process would be run: the program name is put in front as argv[0], the pointers
// in argv stay valid because args outlives the call, and the script comes from input. The final
// false in the stream bundle is the flag the prompt test sets to true to behave as at a terminal.
Outcome Orvik(std::vector<std::string> args, const std::string& input = "") {
  args.insert(args.begin(), "orvik");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::ostringstream out, err;
  int status = Main(static_cast<int>(argv.size()), argv.data(), {in, out, err, false});
  return {status, out.str(), err.str()};
}

class CliTest : public ::testing::Test {
 protected:
  // A fresh temporary device per test gives each test its own directory, so paths such as work_ /
  // "phone" never collide between tests.
  void SetUp() override {
    auto holder = platform::Device::CreateTemporary();
    ASSERT_TRUE(holder.ok());
    holder_ = *holder;
    work_ = holder_->directory();
  }
  // The example bundle shipped with the tool, used wherever a test needs a real app.
  std::string app() const { return (ExamplesDirectory() / "app").string(); }

  // Kept as a member so the device, and with it work_, lives for the whole test rather than only
  // for SetUp.
  std::shared_ptr<platform::Device> holder_;  // owns the scratch directory
  fs::path work_;
};

// Every usage error must end with status 2 and a single stderr line that starts with "orvik: " and
// names what was wrong.
TEST_F(CliTest, BadArgumentsGiveOneLineAndStatusTwo) {
  // Each case pairs an argument list with text its message must contain: a missing subcommand, an
  // option without its value, unknown values for --clock, --peers, --cloud and --site, a missing
  // pasteboard name and an unknown subcommand.
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  } cases[] = {
      {{}, "subcommand"},
      {{"run", "--app"}, "--app"},
      {{"run", "--app", app(), "--clock", "sundial"}, "--clock"},
      {{"run", "--app", app(), "--peers", "wechat,icq"}, "unknown peer app \"icq\""},
      {{"run", "--app", app(), "--peers", "wechat,"}, "empty name"},
      {{"run", "--app", app(), "--cloud", "somewhere"}, "--cloud"},
      {{"run", "--app", app(), "--site", "ftp://x/"}, "--site"},
      {{"pasteboard", "show"}, "name"},
      {{"teleport"}, "teleport"},
  };
  for (const auto& c : cases) {
    auto r = Orvik(c.args);
    EXPECT_EQ(r.status, 2) << c.mentions;
    // Counting newlines proves the message is exactly one line, not a usage dump.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // rfind with position 0 only matches at the start, so this is a prefix test.
    EXPECT_EQ(r.err.rfind("orvik: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
  }
}

// Failures found while setting up a run, before any script line runs, exit with status 1 and print
// nothing on stdout.
TEST_F(CliTest, RunFailuresBeforeTheScriptAreClear) {
  // A directory with no Info.plist, so it cannot load as a bundle.
  fs::path notApp = work_ / "empty.app";
  fs::create_directories(notApp);
  // An app whose bundle lacks the identifiers the cloud client needs.
  fs::path bare = work_ / "bare.app";
  fs::create_directories(bare);
  // Only Info.plist is copied, so the bundle loads but lacks AppConfig.plist, which the embedded
  // cloud case must report.
  fs::copy_file(fs::path(app()) / "Info.plist", bare / "Info.plist");
  struct Case {
    std::vector<std::string> args;
    std::string mentions;
  } cases[] = {
      {{"run", "--app", notApp.string(), "--script", "-"}, "Info.plist"},
      {{"run", "--app", app(), "--script", (work_ / "none.txt").string()}, "cannot read the script"},
      {{"run", "--app", app(), "--script", "-", "--trace", (work_ / "no/such/dir/t").string()},
       "cannot write the trace"},
      {{"run", "--app", bare.string(), "--script", "-", "--cloud", "embedded"}, "AppConfig.plist"},
  };
  for (const auto& c : cases) {
    // The script "show" would print something if it ran, so an empty stdout proves the run stopped
    // before its first line.
    auto r = Orvik(c.args, "show\n");
    EXPECT_EQ(r.status, 1) << c.mentions;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "") << "nothing ran";
  }
}

// A scripted run writes one JSON object per line to the trace, with secrets in URLs redacted, and
// the files and directory it creates are private to the owner.
TEST_F(CliTest, RunTracesEveryEventAsAJsonLine) {
  fs::path device = work_ / "phone";
  fs::path trace = work_ / "trace.jsonl";
  // The script opens a URL that the app handles, moves the clock forward 3 seconds, then opens a
  // scheme no app claims.
  auto r = Orvik({"run", "--app", app(), "--device", device.string(), "--trace", trace.string(),
                  "--script", "-", "--site", "http://127.0.0.1:8000/", "--cloud", "none"},
                 "open wx1234567890abcdef://pay/?returnKey=1\nadvance 3\nopen nobody://x\n");
  ASSERT_EQ(r.status, 0) << r.err;
  std::ifstream in(trace);
  std::vector<Json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(Json::parse(line));
  // Three script lines but two events: advance adds no trace line of its own.
  ASSERT_EQ(lines.size(), 2u);
  // The open is traced with the starting clock time, the URL with its returnKey value replaced by
  // <redacted>, the sending and receiving bundles and whether the open succeeded.
  EXPECT_EQ(lines[0], Json::parse(R"({"t":1767225600.0,"event":"open-url",
      "url":"wx1234567890abcdef://pay/?returnKey=<redacted>","from":"com.apple.mobilesafari",
      "to":"com.orvik.community","result":true})"));
  // The second open is stamped exactly 3 seconds after the first, the amount advance moved the
  // clock.
  EXPECT_EQ(lines[1]["t"], 1767225603.0);
  // No app claims the nobody scheme, so "to" is JSON null.
  EXPECT_TRUE(lines[1]["to"].is_null());
  EXPECT_TRUE(fs::exists(device / "device.plist")) << "the device stays where it was asked";
  // What the run created is its owner's alone.
  struct Private {
    fs::path path;
    mode_t mode;
  } made[] = {{trace, 0600}, {device, 0700}, {device / "device.plist", 0600}};
  // Masking st_mode with 0777 keeps only the permission bits; for example a directory mode of
  // 040700 gives 0700.
  for (const auto& m : made) {
    struct stat st {};
    ASSERT_EQ(::stat(m.path.c_str(), &st), 0) << m.path;
    EXPECT_EQ(st.st_mode & 0777, m.mode) << m.path;
  }
}

// What a newcomer types first: no options is the example app on a backend of
// its own, so a launch reaches the backend without an error; --cloud none
// still points the client at a closed port.
TEST_F(CliTest, RunDefaultsToTheExampleAppOnAnEmbeddedBackend) {
  // answered says whether the launch's cloud requests should get status 200; with no options the
  // embedded backend answers, with --cloud none nothing does.
  struct Case {
    std::vector<std::string> options;
    bool answered;
  } cases[] = {{{}, true}, {{"--cloud", "none"}, false}};
  for (const auto& c : cases) {
    fs::path trace = work_ / "trace.jsonl";
    // Both cases use the same trace path, so it is removed first so that nothing left from the
    // previous case is read as this one's.
    fs::remove(trace);
    std::vector<std::string> args = {"run", "--trace", trace.string(), "--script", "-"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // launch then wait, so the app's startup requests to the cloud finish before the run ends.
    auto r = Orvik(args, "launch\nwait\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("launched com.orvik.community showing http://127.0.0.1:"),
              std::string::npos)
        << r.out;
    std::ifstream in(trace);
    std::vector<Json> cloudRequests;
    bool errorLogged = false;
    for (std::string line; std::getline(in, line);) {
      Json event = Json::parse(line);
      // Cloud calls are picked out by the "/1.1/" segment in their URL, which separates them from
      // the site's own page loads.
      if (event["event"] == "http" && event["url"].get<std::string>().find("/1.1/") != std::string::npos)
        cloudRequests.push_back(event);
      if (event["event"] == "log" && event["text"].get<std::string>().find("Could not connect") !=
                                         std::string::npos)
        errorLogged = true;
    }
    ASSERT_FALSE(cloudRequests.empty()) << "the launch talks to the cloud";
    for (const auto& request : cloudRequests)
      EXPECT_EQ(request.value("status", 0) == 200, c.answered) << request;
    // The connection-failure log line must appear exactly when the backend does not answer.
    EXPECT_EQ(errorLogged, !c.answered);
  }
}

// At a terminal the first thing printed says what to type, and `help` lists
// the commands under their areas.
TEST_F(CliTest, ThePromptSaysWhatToTypeAndHelpGroupsTheCommands) {
  std::istringstream in("help\n");
  std::ostringstream out, err;
  const char* argv[] = {"orvik", "run", "--cloud", "none"};
  // Passing true as the last stream field runs Main as at a terminal, which is what makes the
  // first line a hint.
  ASSERT_EQ(Main(4, argv, {in, out, err, true}), 0) << err.str();
  std::istringstream lines(out.str());
  std::string first;
  std::getline(lines, first);
  EXPECT_NE(first.find("launch"), std::string::npos) << first;
  EXPECT_NE(first.find("help"), std::string::npos) << first;
  // Maps each command name to the heading it was listed under, built by parsing the help text.
  std::map<std::string, std::string> areaOf;
  std::string area;
  for (std::string line; std::getline(lines, line);) {
    // The help text follows the seven-character "orvik> " prompt on the same line, so the prompt
    // is cut off before parsing.
    if (line.rfind("orvik> ", 0) == 0) line = line.substr(7);
    if (line.empty() || line.rfind("    ", 0) == 0) continue;  // a long usage's help line
    // A line with no indent is an area heading; the command lines under it are indented by two
    // spaces.
    if (line[0] != ' ') {
      area = line;
      continue;
    }
    // The name runs from column 2 to the next space; for "  advance SECONDS" that is "advance".
    // With no space after it, find returns npos and substr takes the rest of the line.
    std::string name = line.substr(2, line.find(' ', 2) - 2);
    EXPECT_EQ(areaOf.count(name), 0u) << name << " is listed once";
    areaOf[name] = area;
  }
  EXPECT_EQ(areaOf["advance"], "The device");
  EXPECT_EQ(areaOf["wait"], "The device");
  EXPECT_EQ(areaOf["launch"], "The app");
  // terminate and push only need to share an area, whichever it is.
  EXPECT_EQ(areaOf["terminate"], areaOf["push"]);
  EXPECT_EQ(areaOf["rest"], "The cloud");
  EXPECT_EQ(areaOf["object"], "The cloud");
  EXPECT_EQ(areaOf["quit"], "The run");
}

// The pasteboard subcommands read a device that an earlier run created, print its contents
// decoded, and report missing names or devices with status 1.
TEST_F(CliTest, PasteboardCommandDecodesAndRefusesBadInput) {
  fs::path device = work_ / "phone";
  // A run whose script only quits, just to create the device directory at that path.
  auto r = Orvik({"run", "--app", app(), "--device", device.string(), "--script", "-"}, "quit\n");
  ASSERT_EQ(r.status, 0) << r.err;
  {
    // Writes a pasteboard item through the platform API inside a block, so the device and
    // pasteboard handles are released before the CLI opens the same device.
    auto dev = *platform::Device::Open(device);
    auto pb = platform::Pasteboard::pasteboardWithName_create(*dev, "wechat_register", true);
    ASSERT_TRUE(pb->setData_forPasteboardType(platform::DataFromString("raw"), "content").ok());
  }
  auto list = Orvik({"pasteboard", "list", "--device", device.string(), "--json"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(Json::parse(list.out)[0]["name"], "wechat_register");

  auto show = Orvik({"pasteboard", "show", "wechat_register", "--device", device.string(), "--json"});
  ASSERT_EQ(show.status, 0) << show.err;
  // Bytes are shown as Base64 under "$data"; "cmF3" is the Base64 of the three bytes "raw" written
  // above.
  EXPECT_EQ(Json::parse(show.out)["items"][0]["content"]["$data"], "cmF3");

  auto missing = Orvik({"pasteboard", "show", "nothing", "--device", device.string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  auto notDevice = Orvik({"pasteboard", "list", "--device", (work_ / "nowhere").string()});
  EXPECT_EQ(notDevice.status, 1);
  // Inspecting a path that is not a device fails without creating it.
  EXPECT_FALSE(fs::exists(work_ / "nowhere")) << "inspecting creates nothing";
}

// The title `show json` gives after a launch of the app in `args`.
std::string LaunchedTitle(std::vector<std::string> args) {
  // Forces --cloud none and a script on stdin, so only the site decides the title.
  for (std::string a : {"--cloud", "none", "--script", "-"}) args.push_back(a);
  auto r = Orvik(args, "launch\nwait\nshow json\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // show json prints its object on a line of its own that starts with "{", so the last "\n{" marks
  // where it begins; the + 1 skips the newline.
  std::string last = r.out.substr(r.out.rfind("\n{") + 1);
  return Json::parse(last)["webView"].value("title", "");
}

// Without --site, a run serves the site folder found beside the app bundle; --site with a folder
// serves that folder instead; a --site that is neither a URL nor a folder is a usage error.
TEST_F(CliTest, SiteFoldersAreServedOnLoopback) {
  // The example app copied elsewhere, with its site beside it, as another
  // checkout would have them.
  fs::path examples = work_ / "checkout" / "examples";
  fs::create_directories(examples);
  // The bundle and its site are copied together, so the site is found by where it sits beside the
  // bundle.
  fs::copy(ExamplesDirectory() / "app", examples / "app", fs::copy_options::recursive);
  fs::copy(ExamplesDirectory() / "site", examples / "site", fs::copy_options::recursive);
  fs::path mine = work_ / "mine";
  fs::create_directories(mine);
  // A one-page site whose title tells it apart from the example site.
  std::ofstream(mine / "index.html") << "<title>My own site</title><p>mine</p>";

  struct Case {
    std::vector<std::string> args;
    std::string title;
  } cases[] = {
      {{"run", "--app", (examples / "app").string()}, "Orvik 社区"},
      {{"run", "--app", (examples / "app").string() + "/"}, "Orvik 社区"},
      {{"run", "--app", (examples / "app").string(), "--site", mine.string()}, "My own site"},
  };
  // c.args[2] is the --app path, which names the failing case.
  for (const auto& c : cases) EXPECT_EQ(LaunchedTitle(c.args), c.title) << c.args[2];

  // SiteBesideBundle returns the "site" folder next to the bundle, or nullopt when there is none.
  EXPECT_EQ(SiteBesideBundle(examples / "app"), examples / "site");
  EXPECT_EQ(SiteBesideBundle(mine), std::nullopt) << "no site folder beside it";
  auto r = Orvik({"run", "--app", app(), "--site", (work_ / "missing").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("neither an http or https URL nor a folder"), std::string::npos) << r.err;
}

// A relaunch after terminate must show the --site URL again, not fall back to a default.
TEST_F(CliTest, ARelaunchShowsTheSiteGivenWithSite) {
  auto r = Orvik({"run", "--app", app(), "--site", "http://127.0.0.1:9/", "--cloud", "none",
                  "--script", "-"},
                 "launch\nwait\nterminate\nlaunch\nwait\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string shown = "launched com.orvik.community showing http://127.0.0.1:9/\n";
  size_t first = r.out.find(shown);
  ASSERT_NE(first, std::string::npos) << r.out;
  // Searching again from first + 1 finds a second, separate launch line.
  EXPECT_NE(r.out.find(shown, first + 1), std::string::npos) << "the relaunch too: " << r.out;
}

// The demo reports how many roads worked, using DemoRoads().size() as the total, and with --keep
// leaves its device in the given folder.
TEST_F(CliTest, DemoRunsEveryRoadAndKeepsTheDeviceWhenAsked) {
  fs::path keep = work_ / "demo";
  auto r = Orvik({"demo", "--keep", keep.string()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("all " + std::to_string(DemoRoads().size()) + " roads work"),
            std::string::npos)
      << r.out;
  // The demo's pasteboard file in the kept device proves the device was written there.
  EXPECT_TRUE(fs::exists(keep / "pasteboards" / "com.orvik.demo.plist"));
}

// The example bundle is the demo's and the end-to-end tests' app: its
// identifiers must agree with one another and its images must be real.
TEST(ExampleAppTest, IdentifiersAndSchemesAgree) {
  // The bundle must load, and AppConfig.plist must hold each identifier read below; the reads
  // dereference without checking.
  fs::path dir = ExamplesDirectory() / "app";
  auto bundle = platform::Bundle::Load(dir);
  ASSERT_TRUE(bundle.ok()) << bundle.error().localizedDescription();
  auto config = platform::ReadPropertyList(*platform::ReadFileContents(dir / "AppConfig.plist"));
  ASSERT_TRUE(config.ok());
  std::string wechat = *(*config)["WeChatAppId"].toString();
  std::string qq = *(*config)["QQAppId"].toString();
  std::string weibo = *(*config)["WeiboAppKey"].toString();
  // Both cloud identifiers must be exactly 48 characters, each a lowercase letter or a digit.
  auto isLowerAlnum48 = [](const std::string& s) {
    return s.size() == 48 && std::all_of(s.begin(), s.end(), [](char c) {
             // Casting to unsigned char keeps islower and isdigit defined for bytes above 127.
             return std::islower(static_cast<unsigned char>(c)) ||
                    std::isdigit(static_cast<unsigned char>(c));
           });
  };
  EXPECT_TRUE(isLowerAlnum48(*(*config)["AVOSCloudApplicationId"].toString()));
  EXPECT_TRUE(isLowerAlnum48(*(*config)["AVOSCloudClientKey"].toString()));
  EXPECT_EQ(wechat.size(), 18u);
  EXPECT_EQ(wechat.rfind("wx", 0), 0u);
  EXPECT_EQ(weibo.size(), 10u);
  EXPECT_EQ(qq.size(), 10u);

  // "QQ" plus eight uppercase hex digits and a terminator fits in 16 bytes; for example a QQAppId
  // of 1000000000 gives "QQ3B9ACA00".
  char qqHex[16];
  std::snprintf(qqHex, sizeof qqHex, "QQ%08llX", std::stoull(qq));
  // The bundle's URL schemes must be exactly these four, in this order, each built from the
  // config's identifiers.
  EXPECT_EQ((*bundle)->urlSchemes(),
            (std::vector<std::string>{wechat, "wb" + weibo, qqHex, "tencent" + qq}));

  // The site configuration is a JSON resource inside the bundle whose four listed keys must all be
  // strings.
  auto siteConfig = platform::ParseJSON(
      platform::StringFromData(*platform::ReadFileContents(*(*bundle)->pathForResource_ofType("config", "ov"))));
  ASSERT_TRUE(siteConfig.ok());
  for (const char* key : {"key", "site_id", "share_url", "client_release"})
    EXPECT_TRUE((*siteConfig)[key].isString()) << key;
}

// Every image name the screens ask for resolves in the example bundle to a file that starts like a
// PNG.
TEST(ExampleAppTest, EveryImageTheScreensNameIsARealPNG) {
  auto bundle = *platform::Bundle::Load(ExamplesDirectory() / "app");
  // Most names have no extension and rely on imageNamed to find the file; the last group lives
  // inside a nested resource bundle.
  const char* names[] = {"load_err", "back_normal", "back_pressed", "home_normal",
                         "home_pressed", "refresh_normal", "refresh_pressed", "share_normal",
                         "share_pressed", "menu_more", "menu_close", "ic_back_normal",
                         "ic_back_pressed", "ic_refresh_normal", "ic_refresh_pressed",
                         "ic_home_normal", "ic_home_pressed", "weixin_zone", "weixin", "weibo",
                         "QQ", "icon29_29@2x.png", "Icon.png", "Icon@2x.png",
                         // The Weibo bridge's own screens.
                         "WeiboSDK.bundle/images/close.png",
                         "WeiboSDK.bundle/images/navigationbar_background_os7.png",
                         "WeiboSDK.bundle/images/compose_toolbar_background.png",
                         "WeiboSDK.bundle/images/compose_keyboardbutton_background.png"};
  for (const char* name : names) {
    auto image = bundle->imageNamed(name);
    ASSERT_TRUE(image) << name;
    auto bytes = *platform::ReadFileContents(image->path);
    // A PNG needs at least 8 signature bytes, a 4-byte chunk length, the 4-byte IHDR type and the
    // first 8 bytes of its data, 24 bytes in all, before the checks below can read them.
    ASSERT_GT(bytes.size(), 24u) << name;
    // The PNG signature holds the letters PNG at offsets 1 to 3, and the first chunk type, IHDR,
    // sits at offsets 12 to 15.
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG") << name;
    EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR") << name;
  }
}

}  // namespace
}  // namespace orvik::cli
