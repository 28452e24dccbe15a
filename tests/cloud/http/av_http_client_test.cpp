/*
 * Drives the HTTP client against a loopback server with canned routes. It covers URL building,
 * parameter encodings, delivery of JSON with nulls removed on the main thread, mapping of statuses
 * and bodies to errors, failure while offline, queue width, cancellation and reachability reports.
 * Each request goes through send(), which builds it, wraps it in an operation whose success and
 * failure blocks fill a shared Outcome, and enqueues it. wait() then pumps the main loop until the
 * Outcome is marked done. The /slow route blocks server threads on a condition variable until four
 * requests are in flight, which lets tests measure concurrency and keep the queue busy. TearDown
 * releases any blocked handlers before waiting on the queue.
 */
#include "cloud/http/av_http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <nlohmann/json.hpp>

#include "cloud/http/av_json_request_operation.h"
#include "platform/device/test_device.h"
#include "platform/foundation/json.h"
#include "platform/net/loopback_server.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/run_loop.h"

namespace orvik {

namespace {

using platform::Dictionary;
using platform::Value;

// Shared by the test and the callbacks. Each block sets done last, after the other fields, and
// wait() polls done.
struct Outcome {
  bool done = false;
  bool onMain = false;
  std::optional<Value> json;
  std::optional<platform::Error> error;
  bool cancelled = false;
};

class AVHTTPClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_.installApp(platform::TestDevice::AppInfo("com.example.orvik"));
    server_.server().Get("/1.1/echo", [](const httplib::Request& req, httplib::Response& res) {
      // Echoes the request target, so a test can see the exact path and query string that went
      // over the wire.
      res.set_content(nlohmann::json{{"target", req.target}}.dump(), "application/json");
    });
    server_.server().Get("/1.1/json", [](const httplib::Request&, httplib::Response& res) {
      // Places nulls at the top level, inside a nested object and inside an array, so stripping is
      // checked at every depth.
      res.set_content(R"({"a":null,"b":{"c":null,"d":1},"e":[1,null,2]})", "application/json");
    });
    server_.server().Get("/1.1/long", [](const httplib::Request&, httplib::Response& res) {
      // Longer than what is parsed where it arrives.
      nlohmann::json items = nlohmann::json::array();
      // Each of the 2000 items carries a null key, so the long body checks that stripping also
      // happens on this path.
      for (int i = 0; i < 2000; ++i) items.push_back({{"gone", nullptr}, {"i", i}});
      res.set_content(nlohmann::json{{"a", nullptr}, {"items", items}}.dump(), "application/json");
    });
    server_.server().Get("/1.1/missing", [](const httplib::Request&, httplib::Response& res) {
      res.status = 404;
      res.set_content(R"({"code":101,"error":"Object not found."})", "application/json");
    });
    server_.server().Get("/1.1/empty", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("", "application/json");
    });
    server_.server().Get("/1.1/space", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(" ", "application/json");
    });
    server_.server().Get("/1.1/html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<p>hi</p>", "text/html");
    });
    server_.server().Get("/1.1/broken", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"a":)", "application/json");
    });
    server_.server().Get("/1.1/fragment", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("42", "application/json");
    });
    server_.server().Get("/1.1/slow", [this](const httplib::Request&, httplib::Response& res) {
      std::unique_lock lock(mu_);
      ++inFlight_;
      maxInFlight_ = std::max(maxInFlight_, inFlight_);
      // Once four were in flight together, later ones need not wait.
      if (inFlight_ >= 4) release_ = true;
      cv_.notify_all();
      // Held until enough requests are in flight at once (or a generous
      // wall-clock limit passes, so a fault shows as a failure, not a hang).
      cv_.wait_for(lock, std::chrono::seconds(5), [this] { return inFlight_ >= 4 || release_; });
      --inFlight_;
      res.set_content("{}", "application/json");
    });
    ASSERT_TRUE(server_.start().ok());
    // The base is given without a trailing slash; the first test shows the client adds one.
    client_ = AVHTTPClient::clientWithBaseURL(server_.baseURL() + "/1.1");
    ASSERT_TRUE(client_);
    // Sets defaults for every test: JSON operations, JSON parameter encoding and a JSON Accept
    // header. Individual tests change encoding or queue width afterwards.
    client_->registerHTTPOperationClass(AVJSONRequestOperationClass());
    client_->setParameterEncoding(AVJSONParameterEncoding);
    client_->setDefaultHeader_value("Accept", "application/json");
  }

  void TearDown() override {
    {
      std::lock_guard lock(mu_);
      release_ = true;
    }
    cv_.notify_all();
    client_->operationQueue().waitUntilAllOperationsAreFinished();
    device_.runUntilIdle();
    server_.stop();
  }

  std::shared_ptr<Outcome> send(const std::string& method, const std::string& path,
                                const Value& parameters = Value()) {
    auto request = client_->requestWithMethod_path_parameters(method, path, parameters);
    EXPECT_TRUE(request.ok());
    // Held in a shared_ptr captured by both blocks, so it outlives this call until the operation
    // delivers.
    auto outcome = std::make_shared<Outcome>();
    auto op = client_->HTTPRequestOperationWithRequest_success_failure(
        *request,
        [outcome](const auto&, const Value& json) {
          outcome->json = json;
          // Records whether success ran on the main loop's thread, which the delivery test
          // asserts.
          outcome->onMain = platform::RunLoop::main().isLoopThread();
          outcome->done = true;
        },
        [outcome](const auto& op, const platform::Error& error) {
          outcome->error = error;
          // Captures whether the operation was cancelled, to tell a cancelled request from other
          // failures.
          outcome->cancelled = op->isCancelled();
          outcome->done = true;
        });
    client_->enqueueHTTPRequestOperation(op);
    return outcome;
  }

  void wait(const std::shared_ptr<Outcome>& outcome) {
    platform::RunLoop::main().runUntil([&] { return outcome->done; }, 60);
    ASSERT_TRUE(outcome->done);
  }

  platform::TestDevice device_;
  platform::LoopbackServer server_;
  std::shared_ptr<AVHTTPClient> client_;
  std::mutex mu_;
  std::condition_variable cv_;
  int inFlight_ = 0, maxInFlight_ = 0;
  bool release_ = false;
};

// Relative paths resolve under the slash-terminated base, an absolute URL passes through
// unchanged, and an invalid base gives no client.
TEST_F(AVHTTPClientTest, BaseURLGainsASlashAndPathsResolveUnderIt) {
  EXPECT_EQ(client_->baseURL(), server_.baseURL() + "/1.1/");
  EXPECT_EQ(client_->absoluteURLForPath("classes/Foo"), server_.baseURL() + "/1.1/classes/Foo");
  EXPECT_EQ(client_->absoluteURLForPath("http://other.example/x"), "http://other.example/x");
  EXPECT_EQ(AVHTTPClient::clientWithBaseURL("not a url"), nullptr);
}

TEST_F(AVHTTPClientTest, BuildsRequestsForEachEncoding) {
  auto get = client_->requestWithMethod_path_parameters("GET", "echo?x=1",
                                                        Dictionary{{"b", 1}, {"a", 2}});
  // Parameters are appended to the existing query and sorted by key: {b:1, a:2} after "x=1"
  // becomes "x=1&a=2&b=1". A GET has no body.
  EXPECT_EQ(get->url, server_.baseURL() + "/1.1/echo?x=1&a=2&b=1");
  EXPECT_TRUE(get->body.empty());

  auto post = client_->requestWithMethod_path_parameters("POST", "classes/Foo",
                                                         Dictionary{{"k", "v"}});
  EXPECT_EQ(post->header("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(platform::StringFromData(post->body), R"({"k":"v"})");

  client_->setParameterEncoding(AVFormURLParameterEncoding);
  auto form = client_->requestWithMethod_path_parameters("PUT", "x", Dictionary{{"k", "a b"}});
  EXPECT_EQ(form->header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
  // Form encoding writes a space as %20, so "a b" becomes "a%20b".
  EXPECT_EQ(platform::StringFromData(form->body), "k=a%20b");

  client_->setParameterEncoding(AVPropertyListParameterEncoding);
  auto plist = client_->requestWithMethod_path_parameters("POST", "x", Dictionary{{"k", 1}});
  EXPECT_EQ(plist->header("Content-Type"), "application/x-plist; charset=utf-8");
  EXPECT_NE(platform::StringFromData(plist->body).find("<key>k</key>"), std::string::npos);

  auto del = client_->requestWithMethod_path_parameters("DELETE", "x", Dictionary{{"k", 1}});
  // DELETE puts its parameters in the URL even while the property-list encoding is set.
  EXPECT_EQ(del->url, server_.baseURL() + "/1.1/x?k=1");
}

TEST_F(AVHTTPClientTest, DeliversJSONWithoutNullsOnTheMainThreadShortOrLong) {
  auto outcome = send("GET", "json");
  wait(outcome);
  ASSERT_TRUE(outcome->json);
  // Nulls are removed everywhere: {"a":null,"b":{"c":null,"d":1},"e":[1,null,2]} becomes
  // {"b":{"d":1},"e":[1,2]}.
  auto expected = platform::ParseJSON(R"({"b":{"d":1},"e":[1,2]})");
  EXPECT_EQ(*outcome->json, *expected);
  EXPECT_TRUE(outcome->onMain);

  auto long_ = send("GET", "long");
  wait(long_);
  ASSERT_TRUE(long_->json);
  EXPECT_TRUE(long_->onMain);
  EXPECT_FALSE(long_->json->asDictionary().contains("a"));
  const auto& items = (*long_->json)["items"].asArray();
  ASSERT_EQ(items.size(), 2000u);
  // After stripping, the last item keeps only its "i" key.
  EXPECT_EQ(items[1999], Value(Dictionary{{"i", 1999}}));
}

TEST_F(AVHTTPClientTest, SendsTheQueryOverTheWire) {
  auto outcome = send("GET", "echo", Dictionary{{"where", Dictionary{{"k", 1}}}, {"b", 1}, {"a", 2}});
  wait(outcome);
  ASSERT_TRUE(outcome->json);
  // The nested dictionary is sent as where[k]=1, and keys are sorted: a, b, where.
  EXPECT_EQ((*outcome->json)["target"], Value("/1.1/echo?a=2&b=1&where[k]=1"));
}

TEST_F(AVHTTPClientTest, MapsAnswersToResultsAndErrors) {
  // A 404 and a path with no route give -1011, and HTML gives -1016. Truncated JSON and a bare
  // number both give a parse error. Empty and whitespace-only bodies succeed with a null value.
  struct Case {
    const char* path;
    int64_t code;  // 0: success
    const char* domain;
  } cases[] = {
      {"missing", -1011, AVNetworkingErrorDomain},
      {"html", -1016, AVNetworkingErrorDomain},
      {"broken", platform::kPropertyListReadCorruptError, platform::kCocoaErrorDomain},
      {"fragment", platform::kPropertyListReadCorruptError, platform::kCocoaErrorDomain},
      {"empty", 0, ""},
      {"space", 0, ""},
      {"nowhere", -1011, AVNetworkingErrorDomain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto outcome = send("GET", c.path);
    wait(outcome);
    if (c.code == 0) {
      EXPECT_FALSE(outcome->error);
      ASSERT_TRUE(outcome->json);
      EXPECT_TRUE(outcome->json->isNull());
    } else {
      ASSERT_TRUE(outcome->error);
      EXPECT_EQ(outcome->error->code(), c.code);
      EXPECT_EQ(outcome->error->domain(), c.domain);
    }
  }
  auto missing = send("GET", "missing");
  wait(missing);
  // The 404 body is kept verbatim under the recovery-suggestion key, and the description names the
  // accepted status range.
  EXPECT_EQ(missing->error->userInfo().get(AVLocalizedRecoverySuggestionErrorKey),
            Value(R"({"code":101,"error":"Object not found."})"));
  EXPECT_EQ(missing->error->localizedDescription(), "Expected status code in (200-299), got 404");
}

TEST_F(AVHTTPClientTest, NetworkOffFailsAtOnceWithNotConnected) {
  // With the device network off, the request fails with the not-connected URL error.
  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kOff).ok());
  auto outcome = send("GET", "json");
  wait(outcome);
  ASSERT_TRUE(outcome->error);
  EXPECT_EQ(outcome->error->code(), platform::kURLErrorNotConnectedToInternet);
}

TEST_F(AVHTTPClientTest, QueueWidthIsTheNumberOfRequestsInFlight) {
  // Six slow requests with width four. The first four hold each other until all four are in
  // flight, and the fifth and sixth pass through the latch. A maximum of exactly 4 shows that four
  // ran together and never more.
  client_->operationQueue().setMaxConcurrentOperationCount(4);
  std::vector<std::shared_ptr<Outcome>> outcomes;
  for (int i = 0; i < 6; ++i) outcomes.push_back(send("GET", "slow"));
  for (auto& o : outcomes) wait(o);
  std::lock_guard lock(mu_);
  EXPECT_EQ(maxInFlight_, 4);
}

TEST_F(AVHTTPClientTest, CancelsByMethodAndPath) {
  // With width one, the blocker holds the only slot and its handler waits, since fewer than four
  // are in flight. The json and empty operations therefore stay queued.
  client_->operationQueue().setMaxConcurrentOperationCount(1);
  auto blocker = send("GET", "slow");
  auto queued = send("GET", "json", Dictionary{{"a", 1}});
  auto other = send("GET", "empty");
  // Matches by method and path only: the queued json request is cancelled even though its URL
  // carries the query a=1, and /empty is untouched.
  client_->cancelAllHTTPOperationsWithMethod_path("GET", "json");
  {
    std::lock_guard lock(mu_);
    // Releasing the handler lets the blocker finish, so the queue moves on and the cancelled and
    // remaining operations can deliver.
    release_ = true;
  }
  cv_.notify_all();
  wait(blocker);
  wait(queued);
  wait(other);
  EXPECT_TRUE(queued->cancelled);
  EXPECT_FALSE(other->error);
  EXPECT_FALSE(blocker->error);
}

TEST_F(AVHTTPClientTest, ReportsReachabilityChangesOnTheMainLoop) {
  std::vector<AVNetworkReachabilityStatus> seen;
  std::vector<int64_t> notified;
  client_->setReachabilityStatusChangeBlock(
      [&](AVNetworkReachabilityStatus s) { seen.push_back(s); });
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      AVNetworkingReachabilityDidChangeNotification, [&](const platform::Notification& n) {
        notified.push_back(n.userInfo.get(AVNetworkingReachabilityNotificationStatusItem)
                               .toInteger()
                               .value_or(-9));
      });
  // The first runUntilIdle delivers the initial WiFi status, before any change, to both the block
  // and the notification.
  device_.runUntilIdle();
  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kOff).ok());
  device_.runUntilIdle();
  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kCellular).ok());
  device_.runUntilIdle();
  platform::NotificationCenter::defaultCenter().removeObserver(token);
  std::vector<AVNetworkReachabilityStatus> expected{AVNetworkReachabilityStatusReachableViaWiFi,
                                                    AVNetworkReachabilityStatusNotReachable,
                                                    AVNetworkReachabilityStatusReachableViaWWAN};
  EXPECT_EQ(seen, expected);
  // The notification's integer statuses follow the same order as the block's: 2 for WiFi, 0 for
  // not reachable, 1 for cellular.
  EXPECT_EQ(notified, (std::vector<int64_t>{2, 0, 1}));
  EXPECT_EQ(client_->networkReachabilityStatus(), AVNetworkReachabilityStatusReachableViaWWAN);
}

}  // namespace

}  // namespace orvik
