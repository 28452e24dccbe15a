/*
 * Implements the query and user script commands through the cloud client, plus a demo road that
 * runs them against an embedded backend. Each command builds a request and hands the client a
 * callback that appends one JSON line to a shared, mutex-guarded Lines buffer. Print then settles
 * the main run loop and prints every collected line, and it fails when no line came. The demo road
 * waits through Wait, whose shared flags the callbacks fill in. QueryRoad logs out and ends the
 * cloud after its steps, whatever they returned.
 */
#include "tools/orvik/query_commands.h"

#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "cloud/av_geo_point.h"
#include "cloud/av_object_utils.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_query.h"
#include "cloud/av_user.h"
#include "platform/foundation/json.h"
#include "platform/runtime/run_loop.h"
#include "tools/cloud/cloud_server.h"
#include "tools/orvik/cloud_commands.h"
#include "tools/orvik/value_json.h"

namespace orvik::cli {

using platform::Status;
using platform::Value;
using Args = std::vector<std::string>;

namespace {

// --- answers ------------------------------------------------------------------------

Json ErrorJson(const platform::Error& error) {
  return Json{{"domain", error.domain()}, {"code", error.code()}, {"message", error.localizedDescription()}};
}

// An object as the wire has it; a user without its session token, which
// proves a login to whoever reads it.
Json ObjectJson(const std::shared_ptr<AVObject>& object) {
  // A null object prints as JSON null, which is what first or get gives when nothing matched.
  if (!object) return Json();
  platform::Dictionary snapshot = AVObjectUtils::objectSnapshot(*object);
  if (auto user = std::dynamic_pointer_cast<AVUser>(object)) {
    snapshot.erase("sessionToken");
    // Both secrets are removed from the snapshot, and the authenticated flag still tells the
    // reader whether a session exists.
    snapshot.erase("password");
    snapshot.set("authenticated", user->isAuthenticated());
  }
  return ValueToJson(Value(snapshot));
}

Json ObjectsJson(const std::vector<std::shared_ptr<AVObject>>& objects) {
  Json list = Json::array();
  for (const auto& o : objects) list.push_back(ObjectJson(o));
  return list;
}

// Lines the client's blocks produce, taken on the main thread.
struct Lines {
  // Callbacks reach add and count through the shared pointer; Print takes this lock itself to read
  // the vector directly.
  std::mutex mu;
  std::vector<Json> lines;
  void add(Json line) {
    std::lock_guard lock(mu);
    lines.push_back(std::move(line));
  }
  size_t count() {
    std::lock_guard lock(mu);
    return lines.size();
  }
};

Json WithError(Json line, const std::optional<platform::Error>& error) {
  // The error key is added only when an error came, so successful lines carry just their answer.
  if (error) line["error"] = ErrorJson(*error);
  return line;
}

// Lets the request and what its answer set off settle (the request's own
// time-out bounds the wait), then prints every answer.
Status Print(RunContext& ctx, const std::shared_ptr<Lines>& lines, const std::string& what) {
  platform::RunLoop::main().settle(0);
  // The lock is held for the whole printing loop, so a callback arriving late cannot change the
  // vector while it is being walked.
  std::lock_guard lock(lines->mu);
  if (lines->lines.empty()) return CliError(what + ": the cloud client gave no answer");
  for (const auto& line : lines->lines) ctx.out() << DumpJson(line) << "\n";
  ctx.out().flush();
  return Status::OK();
}

Status NeedsCloud(RunContext& ctx, const std::string& what) {
  // A configured cloud origin is all that is checked; whether the backend answers shows up later
  // as an error line or as no answer.
  if (CloudOrigin(ctx)) return Status::OK();
  return CliError(what + ": the cloud client is not configured in this run (start it with --cloud embedded or "
                         "--cloud URL)");
}

template <typename T>
std::optional<T> Number(const std::string& text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// JSON when it reads as JSON, else the word as text; typed dictionaries
// ("Date", "Pointer", "GeoPoint") become their values.
Value WordValue(const std::string& word) {
  // "5" becomes an integer, "true" a boolean and "\"abc\"" the text abc, while a word that is not
  // JSON, such as abc, stays plain text.
  auto parsed = platform::ParseJSON(word);
  if (!parsed) return Value(word);
  if (const auto* d = parsed->dictionaryIf()) return AVObjectUtils::objectFromDictionary(*d);
  return *parsed;
}

// --- query ------------------------------------------------------------------------------

Status Constrain(AVQuery& q, const std::string& key, const std::string& op, const std::string& word) {
  Value v = WordValue(word);
  auto array = [&]() -> std::optional<platform::Array> {
    if (const auto* a = v.arrayIf()) return *a;
    return std::nullopt;
  };
  // Member-function tables keyed by operator name; they are static, so they are built once. They
  // are searched scalar first, then array, then text, before exists and size.
  static const std::map<std::string, void (AVQuery::*)(const std::string&, const Value&)> kScalar = {
      {"eq", &AVQuery::whereKey_equalTo},       {"ne", &AVQuery::whereKey_notEqualTo},
      {"lt", &AVQuery::whereKey_lessThan},      {"lte", &AVQuery::whereKey_lessThanOrEqualTo},
      {"gt", &AVQuery::whereKey_greaterThan},   {"gte", &AVQuery::whereKey_greaterThanOrEqualTo}};
  static const std::map<std::string, void (AVQuery::*)(const std::string&, const platform::Array&)> kArray = {
      {"in", &AVQuery::whereKey_containedIn},
      {"nin", &AVQuery::whereKey_notContainedIn},
      {"all", &AVQuery::whereKey_containsAllObjectsInArray}};
  static const std::map<std::string, void (AVQuery::*)(const std::string&, const std::string&)> kText = {
      {"regex", &AVQuery::whereKey_matchesRegex},
      {"prefix", &AVQuery::whereKey_hasPrefix},
      {"suffix", &AVQuery::whereKey_hasSuffix},
      {"contains", &AVQuery::whereKey_containsString}};
  if (auto it = kScalar.find(op); it != kScalar.end()) {
    (q.*(it->second))(key, v);
  } else if (auto it = kArray.find(op); it != kArray.end()) {
    auto a = array();
    // Array operators need the word to parse as a JSON array, for example [1,2]; a scalar such as
    // 1 is refused.
    if (!a) return CliError("query: " + op + " takes a JSON array, not " + word);
    (q.*(it->second))(key, *a);
  } else if (auto it = kText.find(op); it != kText.end()) {
    (q.*(it->second))(key, word);
  } else if (op == "exists") {
    // Only a JSON boolean is accepted, so "yes" or 1 is refused.
    if (!v.isBoolean()) return CliError("query: exists takes true or false, not " + word);
    v.toBool(false) ? q.whereKeyExists(key) : q.whereKeyDoesNotExist(key);
  } else if (op == "size") {
    auto n = Number<uint64_t>(word);
    if (!n) return CliError("query: size takes a whole number, not " + word);
    q.whereKey_sizeEqualTo(key, *n);
  } else {
    return CliError("query: unknown operator \"" + op + "\" (eq ne lt lte gt gte in nin all exists size regex "
                    "prefix suffix contains)");
  }
  return Status::OK();
}

// Splits on commas and drops empty parts: "a,,b," gives [a, b] and "" gives an empty list. The
// loop runs while start <= size so that a final part after the last comma is read.
std::vector<std::string> List(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t at = text.find(',', start);
    std::string part = text.substr(start, at == std::string::npos ? std::string::npos : at - start);
    if (!part.empty()) out.push_back(part);
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

Status Query(RunContext& ctx, const Args& args) {
  if (auto s = NeedsCloud(ctx, "query"); !s.ok()) return s;
  auto q = AVQuery::queryWithClassName(args[0]);
  enum class Run { kFind, kCount, kFirst, kGet } run = Run::kFind;
  std::string id;
  // Advances i past the value it returns and gives nullopt when the keyword is the last word; word
  // is unused.
  auto value = [&](size_t& i, const std::string& word) -> std::optional<std::string> {
    if (i + 1 >= args.size()) return std::nullopt;
    (void)word;
    return args[++i];
  };
  // Every keyword sets run as it is met, so the last of count, first and get decides, for example
  // "count first" runs first.
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "count") {
      run = Run::kCount;
    } else if (word == "first") {
      run = Run::kFirst;
    } else if (word == "where") {
      // A where followed by a word starting with '{' is taken as a raw JSON condition, and each of
      // its keys is set straight into the where dictionary. Otherwise where consumes KEY OP VALUE.
      if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1].front() == '{') {
        auto where = platform::ParseJSON(args[++i]);
        if (!where || !where->isDictionary()) return CliError("query: where takes a JSON object, not " + args[i]);
        for (const auto& [k, v] : where->asDictionary()) q->where().set(k, v);
        continue;
      }
      if (i + 3 >= args.size()) return CliError("usage: query CLASS where KEY OP VALUE");
      if (auto s = Constrain(*q, args[i + 1], args[i + 2], args[i + 3]); !s.ok()) return s;
      // Skips the three consumed words; the loop's own ++i then moves to the next keyword.
      i += 3;
    } else {
      auto v = value(i, word);
      if (!v) return CliError("query: " + word + " needs a value");
      if (word == "order") {
        q->setOrder(*v);
      } else if (word == "limit" || word == "skip") {
        auto n = Number<int64_t>(*v);
        // Limit and skip must be whole numbers of 0 or more; a negative or fractional value is
        // refused.
        if (!n || *n < 0) return CliError("query: " + word + " takes a whole number, not " + *v);
        word == "limit" ? q->setLimit(*n) : q->setSkip(*n);
      } else if (word == "keys") {
        q->selectKeys(List(*v));
      } else if (word == "include") {
        for (const auto& k : List(*v)) q->includeKey(k);
      } else if (word == "policy") {
        auto n = Number<int>(*v);
        // Bounded by the cache-policy constants, which the error text gives as 0 to 5.
        if (!n || *n < kAVCachePolicyIgnoreCache || *n > kAVCachePolicyCacheThenNetwork)
          return CliError("query: policy is a number from 0 to 5, not \"" + *v + "\"");
        q->setCachePolicy(*n);
      } else if (word == "maxage") {
        auto s = Number<double>(*v);
        // Rejects NaN, infinity and negative ages, so "inf" fails even though it parses as a
        // double.
        if (!s || !std::isfinite(*s) || *s < 0) return CliError("query: maxage is seconds (0 or more), not " + *v);
        q->setMaxCacheAge(*s);
      } else if (word == "get") {
        run = Run::kGet;
        id = *v;
      } else {
        return CliError("query: unexpected \"" + word + "\"");
      }
    }
  }
  auto lines = std::make_shared<Lines>();
  switch (run) {
    case Run::kFind:
      // On error the results key is left out and the line carries only the error.
      q->findObjectsInBackgroundWithBlock([lines](const auto& objects, const auto& error) {
        lines->add(WithError(error ? Json::object() : Json{{"results", ObjectsJson(objects)}}, error));
      });
      break;
    case Run::kCount:
      q->countObjectsInBackgroundWithBlock([lines](int64_t n, const auto& error) {
        lines->add(WithError(error ? Json::object() : Json{{"count", n}}, error));
      });
      break;
    case Run::kFirst:
      // The object key is always written, as null when no object came, even next to an error.
      q->getFirstObjectInBackgroundWithBlock([lines](const auto& object, const auto& error) {
        lines->add(WithError(Json{{"object", ObjectJson(object)}}, error));
      });
      break;
    case Run::kGet:
      q->getObjectInBackgroundWithId_block(id, [lines](const auto& object, const auto& error) {
        lines->add(WithError(Json{{"object", ObjectJson(object)}}, error));
      });
      break;
  }
  return Print(ctx, lines, "query");
}

// --- user -----------------------------------------------------------------------------------

AVUserResultBlock UserLine(const std::shared_ptr<Lines>& lines) {
  return [lines](const std::shared_ptr<AVUser>& user, const std::optional<platform::Error>& error) {
    lines->add(WithError(Json{{"user", ObjectJson(user)}}, error));
  };
}

AVBooleanResultBlock OkLine(const std::shared_ptr<Lines>& lines) {
  return [lines](bool ok, const std::optional<platform::Error>& error) {
    lines->add(WithError(Json{{"ok", ok}}, error));
  };
}

Status User(RunContext& ctx, const Args& args) {
  const std::string& what = args[0];
  // Requires an exact word count, the verb included.
  auto need = [&](size_t n, const char* usage) -> Status {
    if (args.size() != n) return CliError(std::string("usage: ") + usage);
    return Status::OK();
  };
  if (auto s = NeedsCloud(ctx, "user"); !s.ok()) return s;
  auto lines = std::make_shared<Lines>();
  // current and logout answer at once from local state, so they print directly and skip Print.
  if (what == "current") {
    if (auto s = need(1, "user current"); !s.ok()) return s;
    ctx.out() << DumpJson(Json{{"user", ObjectJson(AVUser::currentUser())}}) << "\n";
    return Status::OK();
  }
  if (what == "logout") {
    if (auto s = need(1, "user logout"); !s.ok()) return s;
    AVUser::logOut();
    ctx.out() << DumpJson(Json{{"user", nullptr}}) << "\n";
    return Status::OK();
  }
  if (what == "signup") {
    // NAME and PASSWORD followed by whole option pairs make an odd count: "signup ann pw email E"
    // is 5 words and passes, while 4 words are refused.
    if (args.size() < 3 || args.size() % 2 == 0)
      return CliError("usage: user signup NAME PASSWORD [email E] [phone P]");
    auto user = AVUser::user();
    user->setUsername(args[1]);
    user->setPassword(args[2]);
    for (size_t i = 3; i + 1 < args.size(); i += 2) {
      if (args[i] == "email") {
        user->setEmail(args[i + 1]);
      } else if (args[i] == "phone") {
        user->setMobilePhoneNumber(args[i + 1]);
      } else {
        return CliError("user signup: unexpected \"" + args[i] + "\"");
      }
    }
    // The block captures the user, so the printed line shows the user object whatever the bool
    // says.
    user->signUpInBackgroundWithBlock([lines, user](bool, const std::optional<platform::Error>& error) {
      lines->add(WithError(Json{{"user", ObjectJson(user)}}, error));
    });
  } else if (what == "login") {
    // The form is chosen by word count and the first word: 3 words are a name login, 4 words
    // starting with phone or sms are a number login.
    if (args.size() == 3) {
      AVUser::logInWithUsernameInBackground_password_block(args[1], args[2], UserLine(lines));
    } else if (args.size() == 4 && args[1] == "phone") {
      AVUser::logInWithMobilePhoneNumberInBackground_password_block(args[2], args[3], UserLine(lines));
    } else if (args.size() == 4 && args[1] == "sms") {
      AVUser::logInWithMobilePhoneNumberInBackground_smsCode_block(args[2], args[3], UserLine(lines));
    } else {
      return CliError("usage: user login NAME PASSWORD | login phone NUMBER PASSWORD | login sms NUMBER CODE");
    }
  } else if (what == "sms") {
    if (auto s = need(2, "user sms NUMBER"); !s.ok()) return s;
    AVUser::requestLoginSmsCode_withBlock(args[1], OkLine(lines));
  } else if (what == "follow" || what == "unfollow" || what == "followers" || what == "followees") {
    // follow and unfollow take a user ID; followers and followees take none.
    const bool withId = what == "follow" || what == "unfollow";
    if (auto s = need(withId ? 2 : 1, withId ? "user follow|unfollow USER-ID" : "user followers|followees");
        !s.ok())
      return s;
    auto current = AVUser::currentUser();
    // The follow calls act on the current user, so a logged-out run fails here.
    if (!current) return CliError("user " + what + ": nobody is logged in");
    if (what == "follow") {
      current->follow_andCallback(args[1], OkLine(lines));
    } else if (what == "unfollow") {
      current->unfollow_andCallback(args[1], OkLine(lines));
    } else {
      // Captures the verb so the answer's key reads followers or followees.
      auto block = [lines, what](const auto& records, const auto& error) {
        lines->add(WithError(error ? Json::object() : Json{{what, ObjectsJson(records)}}, error));
      };
      what == "followers" ? current->getFollowers(block) : current->getFollowees(block);
    }
  } else {
    return CliError("user: expected signup, login, sms, current, logout, follow, unfollow, followers or "
                    "followees, not \"" + what + "\"");
  }
  return Print(ctx, lines, "user " + what);
}

// --- the demo's road -----------------------------------------------------------------------------

template <typename T>
struct Wait {
  // The fields are shared pointers, so a copy captured by a callback writes the same state that
  // await reads on the original.
  std::shared_ptr<T> value = std::make_shared<T>();
  std::shared_ptr<std::optional<platform::Error>> error = std::make_shared<std::optional<platform::Error>>();
  std::shared_ptr<bool> done = std::make_shared<bool>(false);
  // Settles the run loop, then reports no answer if the callback never ran, and otherwise the
  // callback's error if it gave one.
  Status await(const std::string& what) {
    platform::RunLoop::main().settle(0);
    if (!*done) return CliError(what + ": no answer in time");
    if (*error) return CliError(what + ": " + (*error)->localizedDescription());
    return Status::OK();
  }
};

Status QueryRoadSteps(DemoContext& demo) {
  auto& run = demo.run;
  // The road brings up its own local backend, so it does not depend on a --cloud option.
  if (auto started = StartEmbeddedCloud(run); !started.ok()) return started;
  demo.say("local cloud backend at " + CloudOrigin(run).value_or("?"));

  auto ann = AVUser::user();
  ann->setUsername("ann");
  ann->setPassword("demo-password-1");
  Wait<bool> signedUp;
  ann->signUpInBackgroundWithBlock([signedUp](bool ok, const auto& e) {
    *signedUp.value = ok;
    *signedUp.error = e;
    *signedUp.done = true;
  });
  if (auto s = signedUp.await("sign-up"); !s.ok()) return s;
  demo.say("ann signed up as " + ann->objectId().value_or("?") + " and is the current user");

  for (int i = 1; i <= 5; ++i) {
    auto note = AVObject::objectWithClassName("DemoNote");
    // n is 1 to 5, and kind is odd for 1, 3 and 5.
    note->setObject_forKey(i, "n");
    note->setObject_forKey(i % 2 ? "odd" : "even", "kind");
    note->setObject_forKey(Value(std::static_pointer_cast<AVObject>(ann)), "author");
    Wait<bool> saved;
    note->saveInBackgroundWithBlock([saved](bool ok, const auto& e) {
      *saved.value = ok;
      *saved.error = e;
      *saved.done = true;
    });
    if (auto s = saved.await("saving a note"); !s.ok()) return s;
  }
  // Of the five notes, the odd ones above 1 are 3 and 5, and descending order by n gives [5,3],
  // which the check below expects.
  auto q = AVQuery::queryWithClassName("DemoNote");
  q->whereKey_equalTo("kind", "odd");
  q->whereKey_greaterThan("n", 1);
  q->whereKey_equalTo("author", Value(std::static_pointer_cast<AVObject>(ann)));
  q->orderByDescending("n");
  Wait<std::vector<std::shared_ptr<AVObject>>> found;
  q->findObjectsInBackgroundWithBlock([found](const auto& objects, const auto& e) {
    *found.value = objects;
    *found.error = e;
    *found.done = true;
  });
  if (auto s = found.await("query"); !s.ok()) return s;
  std::string ns;
  // A note with no integer n shows as -1, so a malformed result cannot match "5,3".
  for (const auto& o : *found.value) ns += (ns.empty() ? "" : ",") + std::to_string(o->objectForKey("n").toInteger().value_or(-1));
  if (ns != "5,3") return CliError("query of ann's odd notes above 1 found [" + ns + "], not [5,3]");
  demo.say("5 notes saved; ann's odd notes above 1, newest first: [" + ns + "]");

  // Logged out first, so the failed login that follows starts from a state with no current user.
  AVUser::logOut();
  Wait<std::shared_ptr<AVUser>> wrong;
  AVUser::logInWithUsernameInBackground_password_block("ann", "not-her-password", [wrong](const auto& u, const auto& e) {
    *wrong.value = u;
    *wrong.error = e;
    *wrong.done = true;
  });
  // A successful await here means the wrong password was accepted, which fails the road.
  if (wrong.await("log-in with a wrong password").ok()) return CliError("a wrong password logged in");
  demo.say("log-in with a wrong password refused: " + (*wrong.error)->localizedDescription());

  Wait<std::shared_ptr<AVUser>> right;
  AVUser::logInWithUsernameInBackground_password_block("ann", "demo-password-1", [right](const auto& u, const auto& e) {
    *right.value = u;
    *right.error = e;
    *right.done = true;
  });
  if (auto s = right.await("log-in"); !s.ok()) return s;
  // Compares pointers, so the current user must be the very object the login returned.
  if (AVUser::currentUser() != *right.value) return CliError("the logged-in user is not the current user");
  demo.say("ann logged in again; requests now carry her session");
  AVUser::logOut();
  if (AVUser::currentUser()) return CliError("a user is still current after log-out");
  demo.say("ann logged out; no user is current");
  return Status::OK();
}

Status QueryRoad(DemoContext& demo) {
  // The cleanup below runs whether the steps passed or failed, so the road leaves no logged-in
  // user or running cloud behind.
  Status status = QueryRoadSteps(demo);
  AVUser::logOut();
  platform::RunLoop::main().settle(0);
  EndCloud(demo.run);
  return status;
}

}  // namespace

void AddQueryCommands(CommandRegistry& registry) {
  // Registered with an argument range of 1 to 64, while user below allows at most 7, enough for
  // signup with both options.
  registry.add({"query",
                "query CLASS [where KEY OP VALUE|where JSON]... [order KEYS] [limit N] [skip N] [keys K,..] "
                "[include K,..] [policy N] [maxage S] [count|first|get ID]",
                "find objects of a class through the cloud client (one JSON line per answer)", 1, 64, Query});
  registry.add({"user",
                "user signup NAME PASSWORD [email E] [phone P]|login NAME PASSWORD|login phone N PW|login sms N CODE|"
                "sms N|current|logout|follow ID|unfollow ID|followers|followees",
                "sign users up, in and out through the cloud client", 1, 7, User});
}

std::vector<DemoRoad> QueryDemoRoads() {
  return {{"users sign up and log in, and a compound query finds their notes", QueryRoad}};
}

}  // namespace orvik::cli
