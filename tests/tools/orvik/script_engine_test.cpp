/*
 * Tests how a script line is split into words and how the engine runs scripts against a test
 * device with the default commands. Tokenize is checked on its own, both for the words it returns
 * and for errors that give a 1-based column. The engine tests share a single device and context,
 * and run() creates a new engine for each script, so clock, network and app state carry over
 * between runs within a test. They cover line-numbered errors, quit, clock advance with timers,
 * synchronous URL delivery, the members of "show json", commands registered later, and the
 * interactive prompt.
 */
#include "tools/orvik/script_engine.h"

#include <sstream>

#include <gtest/gtest.h>

#include "platform/device/test_device.h"
#include "platform/runtime/run_loop.h"
#include "tools/orvik/composition.h"
#include "tools/orvik/device_commands.h"

namespace orvik::cli {
namespace {

using platform::TestDevice;

// A '#' begins a comment only where a word would start, so the URL fragment stays in its word.
// Quotes join the text touching them, and a JSON value is one word up to its balancing bracket,
// with brackets inside JSON strings ignored.
TEST(TokenizeTest, SplitsWordsQuotesAndComments) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"# only a comment", {}},
      {"advance 1.5", {"advance", "1.5"}},
      {"  network\toff  # why not", {"network", "off"}},
      {"open http://x/#fragment", {"open", "http://x/#fragment"}},
      {"open \"a b\" c", {"open", "a b", "c"}},
      {"say \"\"", {"say", ""}},
      {"say \"q\\\"uote\\\\\"", {"say", "q\"uote\\"}},
      {"say pre\"fix\"", {"say", "prefix"}},
      // Single quotes as a shell's: everything as it stands, joined to what
      // touches them.
      {"say 'a \"b\" c'", {"say", "a \"b\" c"}},
      {"say 'it''s' pre'fix'", {"say", "its", "prefix"}},
      {"say 'back\\slash # not a comment'", {"say", "back\\slash # not a comment"}},
      {"say ''", {"say", ""}},
      // JSON pasted as it is: one word up to the balanced end.
      {"rest post classes/Note {\"text\":\"hi\"}", {"rest", "post", "classes/Note", "{\"text\":\"hi\"}"}},
      {"object set tags [1, \"two ]\", {\"x\": [\"#\"]}] eventually",
       {"object", "set", "tags", "[1, \"two ]\", {\"x\": [\"#\"]}]", "eventually"}},
      {"rest post n { \"q\" : \"say \\\"}\\\"\" }  # sent", {"rest", "post", "n", "{ \"q\" : \"say \\\"}\\\"\" }"}},
      {"rest post n '{\"text\":\"hi\"}'", {"rest", "post", "n", "{\"text\":\"hi\"}"}},
      {"rest post n \"{\\\"text\\\":\\\"hi\\\"}\"", {"rest", "post", "n", "{\"text\":\"hi\"}"}},
      {"query Note where {}", {"query", "Note", "where", "{}"}},
  };
  for (const auto& c : cases) {
    auto words = ScriptEngine::Tokenize(c.line);
    ASSERT_TRUE(words.ok()) << c.line << ": " << words.error().localizedDescription();
    EXPECT_EQ(*words, c.words) << c.line;
  }
}

// Columns are 1-based characters. In `say é {"a"}` the 'é' is column 5 even though it takes two
// bytes, '{' is column 7, and the '}' that breaks the parse is column 11, which is the column the
// error names.
TEST(TokenizeTest, BrokenWordsNameTheirColumn) {
  struct Case {
    const char* line;
    const char* error;
  } cases[] = {
      {"open \"unclosed", "column 6: a quoted word is not closed"},
      {"say 'open", "column 5: a quoted word is not closed"},
      {"rest post n {\"text\":\"hi\"", "column 13: the JSON value is not closed (missing '}')"},
      {"rest post n [{\"a\": 1]", "column 21: ']' closes the JSON value opened at column 13 with the wrong bracket"},
      {"rest post n {\"a\":1}x", "column 20: a blank must follow the JSON value that starts at column 13"},
      // Columns count characters, not bytes.
      {"say é {\"a\"}", "column 11: not JSON: syntax error while parsing object separator - unexpected '}'; expected ':'"},
      {"rest post n {text:hi}", "column 15: not JSON: syntax error while parsing object key - invalid literal; last read: '{te'; expected string literal"},
  };
  for (const auto& c : cases) {
    auto words = ScriptEngine::Tokenize(c.line);
    ASSERT_FALSE(words.ok()) << c.line;
    EXPECT_EQ(words.error().localizedDescription(), c.error) << c.line;
  }
}

// out_ and err_ are declared before context_, so they already exist when context_ is constructed
// with references to them. The installed app registers the "wx…" scheme that the open test uses.
class ScriptEngineTest : public ::testing::Test {
 protected:
  ScriptEngineTest() : context_(out_, err_) {
    context_.device = td_.devicePtr();
    context_.application =
        td_.installApp(TestDevice::AppInfo("com.orvik.community", {"wx1234567890abcdef"}));
    registry_ = DefaultCommands();
  }

  // A new engine for each call, but the same registry and context, so one test can run several
  // scripts in a row against the same device.
  int run(const std::string& script) {
    std::istringstream in(script);
    ScriptEngine engine(registry_, context_);
    return engine.runScript(in);
  }

  TestDevice td_;
  std::ostringstream out_, err_;
  RunContext context_;
  CommandRegistry registry_;
};

TEST_F(ScriptEngineTest, ABadLineStopsTheScriptAndNamesItsNumber) {
  struct Case {
    std::string script;
    std::string error;
  } cases[] = {
      {"show\n\n# note\nfrobnicate\nshow\n", "line 4: unknown command \"frobnicate\" (try help)"},
      {"advance\n", "line 1: usage: advance SECONDS"},
      {"advance -1\n", "line 1: advance: \"-1\" is not a number of seconds (0 or more)"},
      {"advance 1s\n", "line 1: advance: \"1s\" is not a number of seconds (0 or more)"},
      {"network 5g\n", "line 1: network: expected wifi, cellular or off, not \"5g\""},
      {"system-version eight\n", "line 1: \"eight\" is not a system version (expected e.g. 8.0)"},
      {"show yaml\n", "line 1: usage: show [json]"},
      {"pasteboard show missing\n", "line 1: no pasteboard named \"missing\" on this device"},
      {"open \"x\n", "line 1: column 6: a quoted word is not closed"},
      {"show\nrest post n {text:hi}\n", "line 2: column 15: not JSON: syntax error while parsing object key - invalid literal; last read: '{te'; expected string literal"},
  };
  for (const auto& c : cases) {
    err_.str("");
    EXPECT_EQ(run(c.script), 1) << c.script;
    EXPECT_EQ(err_.str(), c.error + "\n") << c.script;
  }
}

// The script stops at quit with status 0, so neither the cellular line nor the unknown command
// runs, and the network stays off.
TEST_F(ScriptEngineTest, QuitEndsTheScriptSuccessfully) {
  EXPECT_EQ(run("network off\nquit\nnetwork cellular\nbogus\n"), 0);
  EXPECT_EQ(td_.device().networkState(), platform::NetworkState::kOff);
}

// The timer is due 2 s after start. After 1.5 s, and the wait that follows, nothing has fired. The
// next 0.5 s fires it once, with the clock reading exactly start + 2.0 both inside the callback
// and afterwards.
TEST_F(ScriptEngineTest, AdvanceMovesDeviceTimeAndFiresTimers) {
  std::vector<double> fired;
  platform::RunLoop::main().postDelayed(2.0, [&] { fired.push_back(td_.clock().now()); });
  double start = td_.clock().now();
  EXPECT_EQ(run("advance 1.5\nwait\n"), 0);
  EXPECT_TRUE(fired.empty());
  EXPECT_EQ(run("advance 0.5\n"), 0);
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_DOUBLE_EQ(fired[0], start + 2.0);
  EXPECT_DOUBLE_EQ(td_.clock().now(), start + 2.0);
}

// The handler has already run by the time run() returns. The URL arrives as sent, and the sender
// is given as the Safari bundle identifier.
TEST_F(ScriptEngineTest, OpenDeliversToTheAppBeforeTheNextLine) {
  std::vector<std::string> got;
  context_.application->setOpenURLHandler([&](const std::string& url, const std::string& from) {
    got.push_back(url + " from " + from);
    return true;
  });
  EXPECT_EQ(run("open wx1234567890abcdef://oauth?code=1\n"), 0);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "wx1234567890abcdef://oauth?code=1 from com.apple.mobilesafari"}));
  EXPECT_EQ(out_.str(), "opened in com.orvik.community\n");
}

// The key order is checked as well as the key set, and "screen" is null because nothing has
// launched a window.
TEST_F(ScriptEngineTest, ShowJsonHasExactlyTheDocumentedMembers) {
  context_.application->setApplicationIconBadgeNumber(5);
  EXPECT_EQ(run("network cellular\nsystem-version 7.0\nshow json\n"), 0);
  auto state = Json::parse(out_.str());
  std::vector<std::string> keys;
  for (auto it = state.begin(); it != state.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"clock", "network", "systemVersion", "badge", "alerts",
                                            "screen"}));
  EXPECT_EQ(state["clock"], td_.clock().now());
  EXPECT_EQ(state["network"], "cellular");
  EXPECT_EQ(state["systemVersion"], "7.0");
  EXPECT_EQ(state["badge"], 5);
  EXPECT_EQ(state["alerts"], Json::array());
  EXPECT_TRUE(state["screen"].is_null());
}

// The handler registers a "screen" reporter on the context, and "show json" then uses it in place
// of the null value.
TEST_F(ScriptEngineTest, LaterPartsAddCommandsAndStateWithoutTouchingTheEngine) {
  registry_.add({"launch", "launch", "start the app", 0, 0,
                 [](RunContext& ctx, const std::vector<std::string>&) {
                   ctx.setStateReporter("screen", [](RunContext&) { return Json{{"class", "UIWindow"}}; });
                   return platform::Status::OK();
                 }});
  EXPECT_EQ(run("launch\nshow json\nhelp\n"), 0);
  std::string out = out_.str();
  // The first output line is the JSON state and the help text follows it, so only that first line
  // is parsed.
  auto state = Json::parse(out.substr(0, out.find('\n')));
  EXPECT_EQ(state["screen"]["class"], "UIWindow");
  EXPECT_NE(out.find("  launch "), std::string::npos) << "help lists the new command";
}

// In interactive mode an error has no "line N:" prefix and the next line still runs. There is one
// prompt for each line read and a final one at end of input, which is followed by a newline.
TEST_F(ScriptEngineTest, InteractivePromptReportsErrorsAndGoesOn) {
  std::istringstream in("bogus\nnetwork off\n");
  std::ostringstream prompt;
  ScriptEngine engine(registry_, context_);
  EXPECT_EQ(engine.runInteractive(in, prompt), 0);
  EXPECT_EQ(err_.str(), "unknown command \"bogus\" (try help)\n");
  EXPECT_EQ(td_.device().networkState(), platform::NetworkState::kOff);
  EXPECT_EQ(prompt.str(), "orvik> orvik> orvik> \n");
}

}  // namespace
}  // namespace orvik::cli
