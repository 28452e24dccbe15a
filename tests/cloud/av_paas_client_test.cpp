/*
 * Exercises the HTTP client against the fixture's local backend and against loopback servers of
 * the test's own. It covers signing and headers, query strings, how answers map to errors, cache
 * policies and conditional gets, batch and multi-delete paths, redirects, and the offline store of
 * requests sent eventually. The fixture's helpers inject server faults, record callbacks, wait for
 * them and read the backend's request log, while newProcess gives a fresh client over the same
 * files. Offline tests switch the device's network state and run the main run loop until the store
 * directory empties.
 */
#include "cloud/av_paas_client.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>

#include "cloud/av_archived_url_request.h"
#include "cloud/av_error_utils.h"
#include "cloud/av_persistence_utils.h"
#include "cloud/http/av_networking.h"
#include "cloud_fixture.h"
#include "platform/device/atomic_file.h"
#include "platform/foundation/json.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/net/loopback_server.h"
#include "tests/platform/net/raw_loopback_server.h"

namespace orvik {

namespace {

using platform::Array;
using platform::Dictionary;
using platform::Value;
namespace fs = std::filesystem;

// A stored request's record as a mutated or half-written file may hold it:
// the given fields and no others.
class RequestRecord : public platform::Archivable {
 public:
  // The fields are written as they are, so the client meets a stored request that holds exactly
  // these parts.
  explicit RequestRecord(Dictionary fields) : fields_(std::move(fields)) {}
  // Uses the archive class name of a real stored request, so reading the file takes the request
  // path.
  std::string archiveClassName() const override { return AVArchivedURLRequest::kClassName; }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override {
    for (const auto& [key, value] : fields_) coder.encodeObject(key, value);
  }
  // The record is only ever written; decoding one reports failure.
  bool initWithCoder(const platform::KeyedDecoder&) override { return false; }

 private:
  Dictionary fields_;
};

// A user with a fixed session token, used to check the session header.
class SessionUser : public AVSessionUser {
 public:
  std::string sessionToken() const override { return "session-abc"; }
};

// Lists the files in the offline-request directory; the directory is dereferenced and iterated, so
// it must exist.
std::vector<fs::path> OfflineFiles() {
  std::vector<fs::path> files;
  auto dir = AVPersistenceUtils::offlineRequestsDirectory();
  for (const auto& e : fs::directory_iterator(*dir)) files.push_back(e.path());
  return files;
}

using AVPaasClientTest = CloudFixture;

TEST_F(AVPaasClientTest, SignsEveryRequestAndNeverSendsTheKey) {
  auto first = std::make_shared<CallResult>();
  client_->getObject_withParameters_block("appHosts", Value(), recorder(first));
  waitFor(first);
  // The 5 ms step makes the two 13-character sign times differ, and the set below checks that they
  // do.
  device_.clock().advance(0.005);
  auto second = std::make_shared<CallResult>();
  client_->postObject_withParameters_block("classes/Foo", Dictionary{{"a", 1}}, recorder(second));
  waitFor(second);
  EXPECT_FALSE(first->error);
  EXPECT_FALSE(second->error);

  auto log = requests();
  ASSERT_EQ(log.size(), 2u);
  // The backend checks each signature and logs its verdict and time, never
  // the signature itself.
  std::set<std::string> signTimes;
  for (const auto& r : log) {
    EXPECT_TRUE(r.signatureValid);
    EXPECT_EQ(r.signedAt.size(), 13u);
    signTimes.insert(r.signedAt);
    EXPECT_EQ(r.headers.value("X-avoscloud-Application-Id", ""), kAppId);
    EXPECT_EQ(r.headers.value("User-Agent", ""), "AVOS Cloud iOS-v2.6.8.1 SDK");
    EXPECT_EQ(r.headers.value("X-avoscloud-Application-Production", ""), "1");
    // The client key must appear nowhere in the headers or the body, yet the backend still finds
    // each signature valid.
    EXPECT_FALSE(r.headers.contains("X-avoscloud-Application-Key"));
    EXPECT_EQ(r.headers.dump().find(kClientKey), std::string::npos);
    EXPECT_EQ(r.body.find(kClientKey), std::string::npos);
  }
  EXPECT_EQ(signTimes.size(), 2u);
  // Only the POST carries a JSON body.
  EXPECT_EQ(log[1].headers.value("Content-Type", ""), "application/json; charset=utf-8");
  EXPECT_EQ(log[1].body, R"({"a":1})");
}

TEST_F(AVPaasClientTest, CarriesTheSessionTokenOnlyWhileAUserIsLoggedIn) {
  client_->setCurrentUser(std::make_shared<SessionUser>());
  // The request is only built, not sent; the session header is present only while a user is set.
  auto in = client_->createRequest_path_parameters("GET", "classes/Foo", Value());
  EXPECT_EQ(in->header("X-avoscloud-Session-Token"), "session-abc");
  client_->setCurrentUser(nullptr);
  auto out = client_->createRequest_path_parameters("GET", "classes/Foo", Value());
  EXPECT_FALSE(out->header("X-avoscloud-Session-Token"));
  // With no user the request still gets the 10-second timeout.
  EXPECT_EQ(out->timeoutInterval, 10.0);
}

TEST_F(AVPaasClientTest, GetParametersGoInTheQueryString) {
  // The query string is ordered by key: b then a goes in, a then b comes out.
  EXPECT_EQ(client_->absoluteStringFromPath_parameters("classes/Foo", Dictionary{{"b", 1}, {"a", 2}}),
            server_->origin() + "/1.1/classes/Foo?a=2&b=1");
  auto r = std::make_shared<CallResult>();
  client_->getObject_withParameters_block(
      "classes/Foo", Dictionary{{"where", R"({"k":1})"}, {"limit", 5}}, recorder(r));
  waitFor(r);
  EXPECT_FALSE(r->error);
  ASSERT_EQ(requests().size(), 1u);
  // The GET parameters travel in the URL, so the body is empty.
  EXPECT_EQ(requests()[0].body, "");
}

TEST_F(AVPaasClientTest, MapsAnswersAndErrors) {
  struct Case {
    const char* name;
    const char* fault;
    std::string domain;
    int64_t code;
  } cases[] = {
      {"JSON error with status", R"({"status":404,"body":"{\"code\":101,\"error\":\"gone\"}"})",
       kAVErrorDomain, 101},
      {"status without JSON", R"({"status":503,"body":"busy","contentType":"text/plain"})",
       AVNetworkingErrorDomain, -1011},
      {"empty", R"({"body":""})", kAVErrorDomain, 1},
      {"single space", R"({"body":" "})", kAVErrorDomain, 1},
      {"not JSON", R"({"body":"nope"})", platform::kCocoaErrorDomain, 3840},
      {"truncated", R"({"body":"{\"a\":[1,"})", platform::kCocoaErrorDomain, 3840},
      {"wrong content type", R"({"body":"{}","contentType":"text/html"})",
       AVNetworkingErrorDomain, -1016},
      {"error at top level", R"({"body":"{\"code\":7,\"error\":\"top\"}"})", kAVErrorDomain, 7},
      {"error inside a dictionary", R"({"body":"{\"x\":{\"code\":8,\"error\":\"in\"}}"})",
       kAVErrorDomain, 8},
      {"error inside an array",
       R"({"body":"[{\"success\":{}},{\"error\":{\"code\":9,\"error\":\"z\"}}]"})",
       kAVErrorDomain, 9},
      {"dropped connection", R"({"drop":true})", platform::kURLErrorDomain, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fault(c.fault);
    auto r = std::make_shared<CallResult>();
    client_->getObject_withParameters_block("classes/Foo", Value(), recorder(r));
    waitFor(r);
    ASSERT_TRUE(r->error);
    EXPECT_EQ(r->error->domain(), c.domain);
    // A code of 0 in the table means only the domain is checked.
    if (c.code != 0) {
      EXPECT_EQ(r->error->code(), c.code);
    }
  }
  fault(R"({"body":"{\"code\":7,\"error\":\"top\"}"})");
  auto r = std::make_shared<CallResult>();
  client_->getObject_withParameters_block("classes/Foo", Value(), recorder(r));
  waitFor(r);
  EXPECT_EQ(r->json["code"], Value(7));  // the JSON comes with its error
  // The error text is carried in userInfo under "error".
  EXPECT_EQ(r->error->userInfo().get("error"), Value("top"));
}

TEST_F(AVPaasClientTest, NetworkOffFailsWithTheURLError) {
  // With the network off the client fails before sending anything, so the backend logs no request.
  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kOff).ok());
  auto r = std::make_shared<CallResult>();
  client_->getObject_withParameters_block("classes/Foo", Value(), recorder(r));
  waitFor(r);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->domain(), platform::kURLErrorDomain);
  EXPECT_EQ(r->error->code(), platform::kURLErrorNotConnectedToInternet);
  EXPECT_TRUE(requests().empty());
}

TEST_F(AVPaasClientTest, CachePolicies) {
  auto miss = std::make_shared<CallResult>();
  client_->getObject_withParameters_policy_maxCacheAge_block("classes/Foo", Value(),
                                                             kAVCachePolicyCacheOnly, 60,
                                                             recorder(miss));
  waitFor(miss);
  // Nothing is cached yet, so CacheOnly misses, with an empty userInfo.
  EXPECT_EQ(miss->error->code(), kAVErrorCacheMiss);
  EXPECT_TRUE(miss->error->userInfo().empty());

  auto twice = std::make_shared<CallResult>();
  client_->getObject_withParameters_policy_maxCacheAge_block("classes/Foo", Value(),
                                                             kAVCachePolicyCacheThenNetwork, 60,
                                                             recorder(twice));
  // CacheThenNetwork calls back twice, so the wait is for two calls.
  waitFor(twice, 2);
  EXPECT_FALSE(twice->error);  // the second call: the network answer
  settle();
  // settle and drain let the cache write finish before the next policy reads it.
  AVCacheManager::sharedInstance()->drain();

  auto hit = std::make_shared<CallResult>();
  client_->getObject_withParameters_policy_maxCacheAge_block("classes/Foo", Value(),
                                                             kAVCachePolicyCacheElseNetwork, 60,
                                                             recorder(hit));
  waitFor(hit);
  EXPECT_FALSE(hit->error);
  EXPECT_TRUE(hit->json["results"].isArray());
  // Only the CacheThenNetwork call has reached the backend so far.
  EXPECT_EQ(requests().size(), 1u);  // served from the cache

  // NetworkElseCache gets a 500 from the backend and falls back to the cached answer.
  fault(R"({"status":500,"body":"x","contentType":"text/plain"})");
  auto fallback = std::make_shared<CallResult>();
  client_->getObject_withParameters_policy_maxCacheAge_block("classes/Foo", Value(),
                                                             kAVCachePolicyNetworkElseCache, 60,
                                                             recorder(fallback));
  waitFor(fallback);
  EXPECT_FALSE(fallback->error);

  // At 61 s the entry is older than the 60-second maximum; a maximum age of 0 accepts no entry at
  // all.
  device_.clock().advance(61);
  auto old = std::make_shared<CallResult>();
  client_->getObject_withParameters_policy_maxCacheAge_block("classes/Foo", Value(),
                                                             kAVCachePolicyCacheOnly, 60,
                                                             recorder(old));
  waitFor(old);
  EXPECT_EQ(old->error->code(), kAVErrorCacheMiss);
  auto zero = std::make_shared<CallResult>();
  client_->getObject_withParameters_policy_maxCacheAge_block("classes/Foo", Value(),
                                                             kAVCachePolicyCacheOnly, 0,
                                                             recorder(zero));
  waitFor(zero);
  EXPECT_EQ(zero->error->code(), kAVErrorCacheMiss);
}

TEST_F(AVPaasClientTest, ConditionalGetServesTheCacheOn304AndAsksAgainWhenItIsGone) {
  client_->setIsLastModifyEnabled(true);
  auto first = std::make_shared<CallResult>();
  client_->getObject_withParameters_block("classes/Foo", Value(), recorder(first));
  waitFor(first);
  settle();
  AVCacheManager::sharedInstance()->drain();
  // One Last-Modified entry is recorded after the first read.
  ASSERT_EQ(client_->lastModify()->size(), 1u);

  // The backend answers 304 once; the client sends If-Modified-Since and serves the cached JSON.
  fault(R"({"status":304,"body":""})");
  auto cached = std::make_shared<CallResult>();
  client_->getObject_withParameters_block("classes/Foo", Value(), recorder(cached));
  waitFor(cached);
  EXPECT_FALSE(cached->error);
  EXPECT_TRUE(cached->json["results"].isArray());
  EXPECT_TRUE(requests().back().headers.contains("If-Modified-Since"));

  // Older than the 30 days a 304 may be served from: the entry is gone.
  device_.clock().advance(31 * 86400.0);
  fault(R"({"status":304,"body":""})");
  auto again = std::make_shared<CallResult>();
  client_->getObject_withParameters_block("classes/Foo", Value(), recorder(again));
  waitFor(again);
  settle();
  // The log holds four entries: the first read, the 304 served from cache, the 304 with no cache
  // entry left, and the unconditional retry answered 200. All of this comes to one callback.
  EXPECT_EQ(again->calls, 1);
  EXPECT_FALSE(again->error);
  auto log = requests();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_TRUE(log[2].headers.contains("If-Modified-Since"));
  EXPECT_EQ(log[2].status, 304);
  EXPECT_FALSE(log[3].headers.contains("If-Modified-Since"));
  EXPECT_EQ(log[3].status, 200);
}

TEST_F(AVPaasClientTest, MultiDeleteIsOneRequest) {
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    // Three objects are created directly in the store, with no client request.
    ids.push_back(server_->store().create("Foo", nlohmann::json::object(), 1).objectId);
  }
  auto r = std::make_shared<CallResult>();
  client_->deleteObjects_eventually_block(
      {{"Foo", ids[0]}, {"Foo", ids[1]}, {"Foo", ids[2]}}, false, recorder(r));
  waitFor(r);
  EXPECT_FALSE(r->error);
  auto log = requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "DELETE");
  // All three ids, joined by commas, go in one DELETE path, and all three rows are gone.
  EXPECT_EQ(log[0].path, "/1.1/classes/Foo/" + ids[0] + "," + ids[1] + "," + ids[2]);
  EXPECT_TRUE(server_->store().list("Foo").empty());
}

TEST_F(AVPaasClientTest, BatchEntriesAndPaths) {
  auto entry = AVPaasClient::batchMethod_path_body_parameters("POST", "classes/Foo",
                                                              Dictionary{{"a", 1}}, Value());
  // The batch entry's path is prefixed with /1.1/, and a null parameters value adds no params key.
  EXPECT_EQ(entry.get("path"), Value("/1.1/classes/Foo"));
  EXPECT_FALSE(entry.contains("params"));
  auto r = std::make_shared<CallResult>();
  client_->postBatchSaveObject_headerMap_eventually_block(Array{entry}, Dictionary{}, false,
                                                          recorder(r));
  waitFor(r);
  EXPECT_FALSE(r->error);
  EXPECT_EQ(server_->store().list("Foo").size(), 1u);
  // useServer sets the base URL, which stands in for the default server.
  EXPECT_EQ(AVOSCloud::getModuleServer("data"), server_->origin() + "/1.1");
  AVOSCloud::setModuleServers({{"data", "http://h.example/"}});
  // The trailing slash of the module server is not doubled before 1.1.
  EXPECT_EQ(AVOSCloud::getModuleServer("data"), "http://h.example/1.1");
}

TEST_F(AVPaasClientTest, EventuallyPostWaitsOfflineAndIsSentOnceWhenTheNetworkReturns) {
  device_.runUntilIdle();  // the first reachability report
  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kOff).ok());
  auto r = std::make_shared<CallResult>();
  // Sent eventually with the network off: the callback gets the not-connected error and the
  // request is archived as one file.
  client_->postObject_withParameters_eventually_block("classes/Foo", Dictionary{{"n", 1}}, true,
                                                      recorder(r));
  waitFor(r);
  EXPECT_EQ(r->error->code(), platform::kURLErrorNotConnectedToInternet);
  auto files = OfflineFiles();
  ASSERT_EQ(files.size(), 1u);
  struct stat st {};
  ASSERT_EQ(stat(files[0].c_str(), &st), 0);
  // The archived file is readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kCellular).ok());
  // Restoring the network replays the file; the loop waits up to 60 s for the store to empty, then
  // checks that one request reached the backend and one row was stored.
  platform::RunLoop::main().runUntil([&] { return OfflineFiles().empty(); }, 60);
  settle();
  EXPECT_TRUE(OfflineFiles().empty());
  EXPECT_EQ(server_->store().list("Foo").size(), 1u);
  EXPECT_EQ(requests().size(), 1u);
}

TEST_F(AVPaasClientTest, EventuallyRequestSurvivesARestartAndIsReplayedAsStored) {
  device_.runUntilIdle();
  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kOff).ok());
  auto r = std::make_shared<CallResult>();
  client_->postObject_withParameters_eventually_block("classes/Foo", Dictionary{{"n", 1}}, true,
                                                      recorder(r));
  waitFor(r);
  // The stored request's sign has its time after the comma.
  std::string sign = client_->requestSign();
  settle();

  // A new process: a fresh client over the same files.
  newProcess();
  // A sign made now would carry a time 100 s later, so a matching signedAt shows the stored
  // request was sent as it was stored.
  device_.clock().advance(100);
  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kWifi).ok());
  client_->clientImpl();  // starts watching reachability
  platform::RunLoop::main().runUntil([&] { return OfflineFiles().empty(); }, 60);
  settle();
  auto log = requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].signatureValid);
  EXPECT_EQ(log[0].signedAt, sign.substr(sign.find(',') + 1));
  EXPECT_EQ(server_->store().list("Foo").size(), 1u);
}

TEST_F(AVPaasClientTest, OnlySuccessOrARefusalOfTheDataRemovesAStoredRequest) {
  device_.runUntilIdle();
  using platform::testing::RawConnection;
  // Builds a raw server handler that sends the given text only after it reads a request head.
  auto answer = [](std::string text) {
    return [text](RawConnection& c) {
      if (c.readHead()) c.send(text);
    };
  };
  struct Case {
    const char* name;
    std::string fault;                          // the backend answers so, once
    std::function<void(RawConnection&)> other;  // or a server of the test's
    bool kept;
  } cases[] = {
      {"stored", "", {}, false},
      {"refused with 400", R"({"status":400,"body":"{\"code\":107,\"error\":\"bad\"}"})", {}, false},
      {"refused with 404", R"({"status":404,"body":"{\"code\":101,\"error\":\"gone\"}"})", {}, false},
      {"503 with its JSON error", R"({"status":503})", {}, true},
      {"500 with code 1", R"({"status":500,"body":"{\"code\":1,\"error\":\"x\"}"})", {}, true},
      {"503 with a code of its own", R"({"status":503,"body":"{\"code\":999,\"error\":\"down\"}"})",
       {}, true},
      {"429 come back later", R"({"status":429,"body":"{\"code\":155,\"error\":\"slow down\"}"})",
       {}, true},
      {"502 as text", R"({"status":502,"body":"gateway","contentType":"text/plain"})", {}, true},
      {"bare 304", R"({"status":304,"body":""})", {}, true},
      {"200 that is not JSON", R"({"body":"<html>","contentType":"text/html"})", {}, true},
      {"dropped connection", R"({"drop":true})", {}, true},
      {"an answer that is not HTTP", "", answer("SSH-2.0-OpenSSH_9.2\r\n"), true},
      {"a redirect to a refused scheme", "",
       answer("HTTP/1.1 302 Found\r\nLocation: ftp://127.0.0.1/x\r\nContent-Length: 0\r\n\r\n"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with an empty store.
    for (const auto& f : OfflineFiles()) fs::remove(f);
    std::unique_ptr<platform::testing::RawLoopbackServer> other;
    if (c.other) {
      other = std::make_unique<platform::testing::RawLoopbackServer>(c.other);
      ASSERT_TRUE(other->ok());
      client_->useServer(other->baseURL());
    } else if (!c.fault.empty()) {
      fault(c.fault);
    }
    const size_t before = server_->store().list("Foo").size();
    auto r = std::make_shared<CallResult>();
    client_->postObject_withParameters_eventually_block("classes/Foo", Dictionary{{"n", 1}}, true,
                                                        recorder(r));
    waitFor(r);
    settle();
    // The callback fails exactly when a fault or another server is in use.
    EXPECT_EQ(static_cast<bool>(r->error), c.fault != "" || c.other != nullptr);
    ASSERT_EQ(OfflineFiles().size(), c.kept ? 1u : 0u);
    // A file kept from a raw server is not replayed here; the next case's cleanup removes it.
    if (other) {
      client_->useServer(server_->origin());
      continue;
    }
    if (!c.kept) continue;
    // Once the backend is well again, the kept request arrives.
    client_->handleAllArchivedRequest();
    platform::RunLoop::main().runUntil([&] { return OfflineFiles().empty(); }, 60);
    settle();
    EXPECT_TRUE(OfflineFiles().empty());
    EXPECT_EQ(server_->store().list("Foo").size(), before + 1);
  }
}

TEST_F(AVPaasClientTest, NotModifiedIsAskedAgainOnceWithoutTheConditionThenFails) {
  const std::string bare = R"({"status":304,"body":"","times":-1})";
  // A 304 never has a body; what a server sends after one must not pass for
  // the answer to the request asked again.
  const std::string withBody =
      R"({"status":304,"body":"{\"results\":[{\"objectId\":\"stale\"}]}","times":-1})";
  struct Case {
    const char* name;
    std::string fault;
    bool lastModify;
    bool get;
    size_t sent;  // requests that reach the server
  } cases[] = {
      {"plain read", bare, false, true, 2},
      {"conditional read", bare, true, true, 2},
      {"write", bare, false, false, 1},
      {"read answered with a body", withBody, false, true, 2},
  };
  // A read goes out twice, the second time without the condition, while a write is not asked
  // again. Either way one 304 error comes back, and the last request carries no If-Modified-Since.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client_->setIsLastModifyEnabled(c.lastModify);
    fault(c.fault);
    const size_t before = requests().size();
    auto r = std::make_shared<CallResult>();
    if (c.get) {
      client_->getObject_withParameters_block("classes/Foo", Value(), recorder(r));
    } else {
      client_->postObject_withParameters_block("classes/Foo", Dictionary{{"a", 1}}, recorder(r));
    }
    waitFor(r);
    settle();
    ASSERT_TRUE(r->error);
    EXPECT_EQ(r->calls, 1);
    EXPECT_EQ(r->error->domain(), AVNetworkingErrorDomain);
    EXPECT_EQ(AVErrorUtils::HTTPStatusFromError(*r->error), 304);
    auto log = requests();
    ASSERT_EQ(log.size() - before, c.sent);
    EXPECT_FALSE(log.back().headers.contains("If-Modified-Since"));
    // The faults are cleared through the admin route, so the next case starts without them.
    ASSERT_EQ(admin_->Delete("/__admin/faults", {{"X-Orvik-Admin-Token", "admin-token"}})->status,
              200);
  }
}

TEST_F(AVPaasClientTest, AnAnswerTakenAsAnErrorIsNeverCached) {
  // For each policy that reaches the network, a 200 whose body is an error object must not be
  // cached, so a later CacheOnly read misses.
  for (int policy : {kAVCachePolicyNetworkOnly, kAVCachePolicyCacheElseNetwork,
                     kAVCachePolicyNetworkElseCache}) {
    SCOPED_TRACE(policy);
    fault(R"({"body":"{\"code\":7,\"error\":\"refused\"}"})");
    auto answered = std::make_shared<CallResult>();
    client_->getObject_withParameters_policy_maxCacheAge_block("classes/Foo", Value(), policy, 60,
                                                               recorder(answered));
    waitFor(answered);
    settle();
    AVCacheManager::sharedInstance()->drain();
    ASSERT_TRUE(answered->error);
    auto cached = std::make_shared<CallResult>();
    client_->getObject_withParameters_policy_maxCacheAge_block(
        "classes/Foo", Value(), kAVCachePolicyCacheOnly, 60, recorder(cached));
    waitFor(cached);
    ASSERT_TRUE(cached->error) << cached->json.debugString();
    EXPECT_EQ(cached->error->code(), kAVErrorCacheMiss);
  }
}

TEST_F(AVPaasClientTest, ARedirectToAnotherHostCarriesNoSignatureIdOrSession) {
  std::vector<httplib::Headers> seen;
  std::mutex mu;
  platform::LoopbackServer elsewhere;
  elsewhere.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    seen.push_back(req.headers);
    res.set_content(R"({"results":[]})", "application/json");
  });
  ASSERT_TRUE(elsewhere.start().ok());
  platform::LoopbackServer redirecting;
  redirecting.server().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    // The redirecting server sends a 307 to the other origin, with the path unchanged.
    res.set_redirect(elsewhere.baseURL() + req.path, 307);
  });
  ASSERT_TRUE(redirecting.start().ok());
  client_->useServer(redirecting.baseURL());
  client_->setCurrentUser(std::make_shared<SessionUser>());

  auto r = std::make_shared<CallResult>();
  client_->getObject_withParameters_block("classes/Foo", Value(), recorder(r));
  waitFor(r);
  client_->setCurrentUser(nullptr);
  EXPECT_FALSE(r->error);
  std::lock_guard lock(mu);
  ASSERT_EQ(seen.size(), 1u);
  for (const char* secret : {"x-avoscloud-request-sign", "X-avoscloud-Application-Id",
                             "X-avoscloud-Session-Token"}) {
    // The other host must receive none of these headers, though the production header is still
    // passed on.
    EXPECT_FALSE(seen[0].count(secret)) << secret;
  }
  EXPECT_EQ(seen[0].count("X-avoscloud-Application-Production"), 1u);
  // Points the client back at the backend and stops both servers.
  client_->useServer(server_->origin());
  elsewhere.stop();
  redirecting.stop();
}

TEST_F(AVPaasClientTest, BrokenOfflineFilesAreRemovedWithALogLineAndNeverSent) {
  // Archives a record holding only the given fields into the bytes of a file.
  auto stored = [&](Dictionary fields) {
    return *platform::ArchivedDataWithRootObject(Value(std::make_shared<RequestRecord>(fields)));
  };
  // A request as the client stores it, and records that lost parts of it.
  auto request = client_->createRequest_path_parameters("POST", "classes/Foo", Dictionary{{"n", 1}});
  ASSERT_TRUE(request.ok());
  auto whole = *platform::ArchivedDataWithRootObject(
      Value(std::make_shared<AVArchivedURLRequest>(*request)));
  const std::string url = request->url;
  Array json;
  // The headers are stored as an array of name and value pairs.
  for (const auto& [name, value] : request->headers.fields()) json.push_back(Array{name, value});
  struct Case {
    const char* name;
    platform::Data bytes;
  } cases[] = {
      {"not an archive", platform::DataFromString("not an archive")},
      {"cut short", platform::Data(whole.begin(), whole.begin() + whole.size() / 2)},
      {"not a request", *platform::ArchivedDataWithRootObject(Value(Dictionary{{"URL", url}}))},
      {"no body", stored({{"URL", url}, {"method", "POST"}, {"headers", json}})},
      {"an empty body under a content type",
       stored({{"URL", url}, {"method", "POST"}, {"headers", json}, {"body", platform::Data()}})},
      {"no method", stored({{"URL", url}, {"body", platform::Data()}})},
  };
  auto dir = AVPersistenceUtils::offlineRequestsDirectory();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    device_.clearEvents();
    // Every case is written under the same name and must be gone after handling.
    fs::path broken = *dir / "1.000000";
    ASSERT_TRUE(platform::WriteFileAtomically(broken, c.bytes).ok());
    auto r = std::make_shared<CallResult>();
    client_->handleArchivedRequest_block(broken, recorder(r));
    settle();
    // A broken file produces one callback with no error and null JSON, and a log line that names
    // the file.
    EXPECT_EQ(r->calls, 1);
    EXPECT_FALSE(r->error);
    EXPECT_TRUE(r->json.isNull());
    EXPECT_FALSE(fs::exists(broken));
    bool logged = false;
    for (const auto& e : device_.events("log")) {
      logged |= e.fields.get("text").asString().find("removed the broken offline request 1.000000") !=
                std::string::npos;
    }
    EXPECT_TRUE(logged);
  }
  EXPECT_TRUE(requests().empty()) << "nothing broken was sent";
  // The same record whole is a request, and goes out.
  ASSERT_TRUE(platform::WriteFileAtomically(*dir / "2.000000", whole).ok());
  auto r = std::make_shared<CallResult>();
  client_->handleArchivedRequest_block(*dir / "2.000000", recorder(r));
  waitFor(r);
  EXPECT_FALSE(r->error);
  EXPECT_EQ(server_->store().list("Foo").size(), 1u);
}

TEST_F(AVPaasClientTest, TheStoreIsPrivateAndClearedOfInterruptedWritesAtStart) {
  auto dir = AVPersistenceUtils::offlineRequestsDirectory();
  // Every directory from the offline store up to the device directory must be private to its
  // owner.
  for (fs::path p = *dir; p != device_.device().directory(); p = p.parent_path()) {
    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
  // The forked child is reaped, so the pid in the temp name belongs to a process that has exited,
  // which marks the write as interrupted.
  pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  fs::path left = *dir / (".1.000000.tmp-" + std::to_string(child) + "-0");
  ASSERT_TRUE(platform::WriteFileAtomically(left, platform::Data(4096, 'x')).ok());
  newProcess();
  ASSERT_TRUE(client_->clientImpl());
  // A new client's start deletes the leftover temp file, and the store holds nothing.
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(OfflineFiles().empty());
}

TEST_F(AVPaasClientTest, ABurstOfEventuallyPostsMadeOfflineAllArrive) {
  device_.runUntilIdle();
  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kOff).ok());
  constexpr int kCount = 1000;
  auto r = std::make_shared<CallResult>();
  // The device clock stands still, so every request is archived in the same
  // microsecond.
  for (int i = 0; i < kCount; ++i) {
    client_->postObject_withParameters_eventually_block("classes/Burst", Dictionary{{"i", i}},
                                                        true, recorder(r));
  }
  waitFor(r, kCount);
  // One file per request: 1000 files even though every name is made at the same instant.
  ASSERT_EQ(OfflineFiles().size(), static_cast<size_t>(kCount));

  ASSERT_TRUE(device_.device().setNetworkState(platform::NetworkState::kWifi).ok());
  // Allows up to 600 s of run loop for all 1000 files to drain.
  platform::RunLoop::main().runUntil([&] { return OfflineFiles().empty(); }, 600);
  settle();
  auto stored = server_->store().list("Burst");
  ASSERT_EQ(stored.size(), static_cast<size_t>(kCount));
  std::set<int> seen;
  for (const auto& o : stored) seen.insert(o.data["i"].get<int>());
  // Each i arrives exactly once, so no request was lost or duplicated.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kCount));
}

TEST_F(AVPaasClientTest, HostDiscoveryStoresAndReusesTheChosenHost) {
  AVOSCloud::setDefaultServer(server_->origin());
  // Clearing the base URL and the client means setting the app id starts host discovery against
  // the default server.
  client_->setBaseURL(std::nullopt);
  client_->clearClientImpl();
  AVOSCloud::setVerbosePolicy(1);
  AVOSCloud::setApplicationId_clientKey(kAppId, kClientKey);
  // Waits for the selected-host file; after that, both it and the hosts list hold a one-element
  // array with the backend's origin.
  platform::RunLoop::main().runUntil(
      [] { return fs::exists(*AVPersistenceUtils::appSelectedHostPath()); }, 60);
  settle();
  EXPECT_EQ(AVPersistenceUtils::getJSONFromPath(*AVPersistenceUtils::appSelectedHostPath()),
            Value(Array{server_->origin()}));
  EXPECT_EQ(AVPersistenceUtils::getJSONFromPath(*AVPersistenceUtils::appHostsListPath()),
            Value(Array{server_->origin()}));
  newProcess();
  // A new process reads the host back from the cache, and the analytics module resolves to it plus
  // /1.1.
  AVOSCloud::fetchServieHostFromCache();
  EXPECT_EQ(AVOSCloud::getModuleServer("analytics"), server_->origin() + "/1.1");
}

TEST(AVErrorUtilsTest, MapsJSONToErrors) {
  // Null JSON maps to the internal-server code; a dictionary without a code, or an empty array,
  // gives no error.
  EXPECT_EQ(AVErrorUtils::errorFromJSON(Value())->code(), kAVErrorInternalServer);
  EXPECT_FALSE(AVErrorUtils::errorFromJSON(Value(Dictionary{{"objectId", "x"}})));
  EXPECT_FALSE(AVErrorUtils::errorFromJSON(Value(Array{})));
  auto unknown = AVErrorUtils::errorFromJSON(Value(Dictionary{{"code", 5}}));
  // A code with no error text gets placeholder text, spelled as the code spells it.
  EXPECT_EQ(unknown->userInfo().get("error"), Value("Error Infomation Unknown"));
  auto transport = platform::Error(AVNetworkingErrorDomain, -1011,
                                   Dictionary{{AVLocalizedRecoverySuggestionErrorKey,
                                               R"({"code":142,"error":"bad"})"}});
  // A transport error whose recovery suggestion holds JSON takes that JSON's code and text; other
  // errors pass through unchanged.
  EXPECT_EQ(AVErrorUtils::errorFromAVError(transport).code(), 142);
  EXPECT_EQ(AVErrorUtils::errorTextFromError(transport), "bad");
  auto plain = platform::Error(platform::kURLErrorDomain, -1001);
  EXPECT_EQ(AVErrorUtils::errorFromAVError(plain), plain);
}

TEST_F(AVPaasClientTest, SubclassRegistry) {
  // A missing class name is refused, a second entry for Foo replaces the first, and an unknown
  // name finds nothing.
  EXPECT_FALSE(client_->addSubclassMapEntry_classObject(std::nullopt, {"X", nullptr}));
  EXPECT_TRUE(client_->addSubclassMapEntry_classObject("Foo", {"FooV1", nullptr}));
  EXPECT_TRUE(client_->addSubclassMapEntry_classObject("Foo", {"FooV2", nullptr}));
  EXPECT_EQ(client_->classFor("Foo")->name, "FooV2");
  EXPECT_FALSE(client_->classFor("Bar"));
}

}  // namespace

}  // namespace orvik
