// The open-platform request layer: addresses, bodies (multipart read back by
// Python's email parser), answers of every shape, GB18030, call numbering
// and the generic request's state machine, over a scripted URL loader.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "bridges/qq/api_base.h"
#include "bridges/qq/qq_api_archive_support.h"
#include "bridges/qq/tc_api_request.h"
#include "bridges/qq/tencent_error_codes.h"
#include "bridges/qq/tencent_request.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/text.h"
#include "platform/net/scripted_url_loader.h"
#include "platform/runtime/run_loop.h"
#include "tests/bridges/qq/qq_fixture.h"
#include "source_paths.h"

namespace orvik::qq::testing {
namespace {

using platform::Data;
using platform::Dictionary;
using platform::Value;

// Every scripted route and request in these tests sits under this base address, and the tests rely
// on lastRequest(kEndpoint) finding requests sent to deeper paths below it.
constexpr const char* kEndpoint = "https://openmobile.qq.example/";

// Starts from a 200 text answer so status and the other fields come from ScriptedAnswer::Text,
// then replaces only the body with raw bytes, which JSON or Text could not carry as GB18030. A
// non-zero delay keeps the answer pending so a test can act, for example cancel, before it
// arrives.
platform::ScriptedAnswer Answer(Data body, double delay = 0) {
  platform::ScriptedAnswer answer = platform::ScriptedAnswer::Text(200, "");
  answer.body = std::move(body);
  answer.delay = delay;
  return answer;
}

// Each test gets its own scripted loader, so routes registered in one test cannot answer requests
// in another.
class TencentRequestTest : public QQTest {
 protected:
  TencentRequestTest() : loader_(platform::ScriptedURLLoader::Create()) {}

  // Spins the main run loop until done returns true or the bound of 10 is reached. Callers assert
  // on their flag again afterwards, because returning here does not by itself mean done became
  // true.
  void Settle(const std::function<bool()>& done) {
    platform::RunLoop::main().runUntil(done, 10);
  }

  std::shared_ptr<platform::ScriptedURLLoader> loader_;
};

// Values are percent-encoded with space as %20, and '&', '=', '/' and '?' escaped so they cannot
// split the query. Non-ASCII text becomes its UTF-8 bytes, so "中" gives %E4%B8%AD. The Data value
// under "pic" is left out of the address. The remaining pairs keep the dictionary's insertion
// order here: b, n, a.
TEST(TencentRequestAddressTest, SerializesParametersIntoTheAddress) {
  Dictionary params{{"b", Value("x y&z=1/?")}, {"n", Value(3)}, {"pic", Value(Data{1})}, {"a", Value("中")}};
  EXPECT_EQ(TencentRequest::serializeURL_params("https://h.example/p", params),
            "https://h.example/p?b=x%20y%26z%3D1%2F%3F&n=3&a=%E4%B8%AD");
  // An address that already carries a query gets the new pair joined with '&' rather than a second
  // '?'. The apostrophe and '!' are encoded as well: %27 and %21.
  EXPECT_EQ(TencentRequest::serializeURL_params("https://h.example/p?k=v", Dictionary{{"c", Value("'!")}}),
            "https://h.example/p?k=v&c=%27%21");
}

TEST_F(TencentRequestTest, MultipartUploadReadsBackWithOnePicturePart) {
  // A Data value in a POST switches the body to multipart. The uin and skey values also become the
  // Cookie header checked below, and "filename" names the file part instead of becoming a part of
  // its own.
  auto request = TencentRequest::getRequestWithParams_httpMethod_delegate_requestURL(
      Dictionary{{"title", Value("相册 1")},
                 {"pic", Value(SmallJPEG())},
                 {"filename", Value("photo.jpg")},
                 {"uin", Value("10001")},
                 {"skey", Value("@abc")}},
      "POST", {}, std::string(kEndpoint) + "photo/upload_pic");
  // Headers set on the request before urlRequest() is called are carried into the built request
  // next to the ones the request adds itself.
  request->httpHeaders().set("X-Extra", Value("1"));
  platform::URLRequest out = request->urlRequest();
  EXPECT_EQ(out.url, std::string(kEndpoint) + "photo/upload_pic");
  EXPECT_EQ(out.header("User-Agent"), "TencentConnect");
  EXPECT_EQ(out.header("Cookie"), "_uin=10001;_oskey=@abc");
  EXPECT_EQ(out.header("X-Extra"), "1");
  // Timeout and cache policy are not passed in by the caller, so these are values the request sets
  // on every built URL request here.
  EXPECT_EQ(out.timeoutInterval, 60.0);
  EXPECT_EQ(out.cachePolicy, platform::URLRequestCachePolicy::kReloadIgnoringCacheData);
  const std::string contentType = out.header("Content-Type").value_or("");
  // The boundary is pinned as an exact literal. Changing it changes every multipart body byte for
  // byte, and this assertion with it.
  EXPECT_EQ(contentType, "multipart/form-data; boundary=xm0TV1bsmkc217YO59xw8l91k1L1sYf0sK37DAW2");

  // Python's email parser needs a MIME header to find the boundary, so the Content-Type line and
  // the blank line ending the headers are put before the body. Interop then returns one dictionary
  // per part.
  Data message = platform::DataFromString("Content-Type: " + contentType + "\r\n\r\n");
  message.insert(message.end(), out.body.begin(), out.body.end());
  Value parts = Interop("multipart", message);
  ASSERT_TRUE(parts.isArray());
  std::vector<std::string> names;
  int files = 0;
  // Collects every part name and counts the parts carrying a filename; of the parameters sent,
  // only the Data value under "pic" should produce one.
  for (const Value& part : parts.asArray()) {
    names.push_back(part["name"].toString().value_or("?"));
    if (part["filename"].isString()) {
      ++files;
      EXPECT_EQ(part["name"], Value("pic"));
      EXPECT_EQ(part["filename"], Value("photo.jpg"));
      EXPECT_EQ(part["type"], Value("image/jpeg"));
      // The interop script reports part bodies in Base64, so the expected JPEG bytes are encoded
      // the same way before comparing.
      EXPECT_EQ(part["body"], Value(platform::Base64Encode(SmallJPEG())));
    }
  }
  EXPECT_EQ(files, 1);
  // Text parameters come first in insertion order, and the file part comes last even though "pic"
  // was inserted second. "filename" is absent because it only names the file part.
  EXPECT_EQ(names, (std::vector<std::string>{"title", "uin", "skey", "pic"}));

  // Without a file name the part is called "picture".
  request->params().erase("filename");
  const std::string body = platform::StringFromData(request->urlRequest().body);
  EXPECT_NE(body.find("name=\"pic\"; filename=\"picture\""), std::string::npos);
}

// The form body is URL-encoded the same way as queries, so '+' becomes %2B and cannot be read back
// as a space. This request sets no Content-Type itself, and sends no Cookie without uin and skey.
TEST_F(TencentRequestTest, FormPostAndGetAddress) {
  auto post = TencentRequest::getRequestWithParams_httpMethod_delegate_requestURL(
      Dictionary{{"con", Value("a+b c")}, {"n", Value(1)}}, "POST", {}, std::string(kEndpoint) + "shuoshuo/add_topic");
  auto out = post->urlRequest();
  EXPECT_EQ(platform::StringFromData(out.body), "con=a%2Bb%20c&n=1");
  EXPECT_FALSE(out.header("Content-Type"));
  EXPECT_FALSE(out.header("Cookie"));

  auto get = TencentRequest::getRequestWithParams_httpMethod_delegate_requestURL(
      Dictionary{{"q", Value("1")}}, "GET", {}, std::string(kEndpoint) + "user/get_user_info");
  out = get->urlRequest();
  // For GET the parameters move into the query and the body stays empty.
  EXPECT_EQ(out.url, std::string(kEndpoint) + "user/get_user_info?q=1");
  EXPECT_TRUE(out.body.empty());
}

// Each case is a raw answer and its outcome. A set errorCode means a failure in the Tencent error
// domain with that code; otherwise parsing succeeds with the value. "false", "error", "error_msg"
// and "error_reason" without a code all give 10000. "error_code" is taken whether it is a number
// or a numeric string, so "21301" gives 21301. Non-JSON, a bare number, empty text and no text all
// succeed with a null value.
TEST(TencentRequestAnswerTest, AnswersOfEveryShape) {
  struct Case {
    std::optional<std::string> text;
    std::optional<int64_t> errorCode;  // set: an error in tencentErrDomain
    Value value;
  } cases[] = {
      {"true", std::nullopt, Value(Dictionary{{"result", Value("true")}})},
      {"false", 10000, {}},
      {"[1,2]", std::nullopt, Value(platform::Array{Value(1), Value(2)})},
      {R"({"error":"x"})", 10000, {}},
      {R"({"error_code":100031,"msg":"m"})", 100031, {}},
      {R"({"error_code":"21301"})", 21301, {}},
      {R"({"error_msg":"bad"})", 10000, {}},
      {R"({"error_reason":"bad"})", 10000, {}},
      {R"({"ret":0,"nickname":"n"})", std::nullopt, Value(Dictionary{{"ret", Value(0)}, {"nickname", Value("n")}})},
      {"<html>busy</html>", std::nullopt, {}},
      {"42", std::nullopt, {}},
      {"", std::nullopt, {}},
      {std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    auto parsed = TencentRequest::parseResponseText(c.text);
    const std::string label = c.text.value_or("(no text)");
    if (c.errorCode) {
      ASSERT_FALSE(parsed.ok()) << label;
      EXPECT_EQ(parsed.error().domain(), kTencentErrorDomain);
      EXPECT_EQ(parsed.error().code(), *c.errorCode) << label;
    } else {
      ASSERT_TRUE(parsed.ok()) << label;
      EXPECT_EQ(*parsed, c.value) << label;
    }
  }
  // Besides its code, the error for "false" carries a fixed English error_msg in its userInfo.
  auto falseAnswer = TencentRequest::parseResponseText(std::string("false"));
  EXPECT_EQ(falseAnswer.error().userInfo().get("error_msg"), Value("This operation can not be completed"));
}

TEST_F(TencentRequestTest, GB18030AnswerReadsAsTheSameText) {
  const std::string text = R"({"ret":0,"nickname":"腾讯用户 𠀀 €"})";
  // Python encodes the answer; the request reads it back.
  const auto file = std::filesystem::path(device_.device().directory()) / "gb.bin";
  const std::string script = std::string(ORVIK_SOURCE_DIR) + "/tests/bridges/qq/qq_interop.py";
  // Python writes the GB18030 bytes into the device directory. The text is passed inside single
  // quotes on a shell line, so it must not contain one. A non-zero exit stops the test before the
  // file is read.
  ASSERT_EQ(std::system(("python3 '" + script + "' gb18030 '" + text + "' '" + file.string() + "' >/dev/null").c_str()), 0);
  std::ifstream in(file, std::ios::binary);
  Data gb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The bytes must not be valid UTF-8; otherwise the decode below would pass without exercising
  // the GB18030 path.
  ASSERT_FALSE(platform::IsValidUTF8(platform::StringFromData(gb)));
  // Bytes that are not UTF-8 are decoded as GB18030, including a character outside the Basic
  // Multilingual Plane and the euro sign.
  EXPECT_EQ(TencentRequest::textFromData(gb), text);

  // The same bytes are served over the loader, so the decode is also checked end to end through
  // the didLoad callback.
  loader_->on("GET", kEndpoint, Answer(gb));
  Value loaded;
  Data raw;
  bool done = false;
  TencentRequestDelegate delegate;
  delegate.request_didLoad_dat = [&](TencentRequest&, const Value& v, const Data& bytes) {
    loaded = v;
    raw = bytes;
    done = true;
  };
  auto request = TencentRequest::getRequestWithParams_httpMethod_delegate_requestURL(
      {}, "GET", delegate, std::string(kEndpoint) + "user/get_user_info");
  request->connect(loader_);
  EXPECT_TRUE(request->loading());
  // The request keeps itself alive while loading, so the load still completes and didLoad still
  // fires with no outside reference.
  request.reset();  // the request keeps itself while loading
  Settle([&] { return done; });
  ASSERT_TRUE(done);
  EXPECT_EQ(loaded["nickname"], Value("腾讯用户 𠀀 €"));
  // didLoad receives the parsed value and also the raw bytes exactly as they arrived, before any
  // decoding.
  EXPECT_EQ(raw, gb);
}

TEST_F(TencentRequestTest, CancelledRequestsTellNothing) {
  // The answer is delayed by 1. The request is cancelled before that, and advancing the clock by 2
  // then moves past the point where the answer would have come.
  loader_->on("GET", kEndpoint, Answer(platform::DataFromString("{}"), 1));
  int heard = 0;
  TencentRequestDelegate delegate;
  delegate.request_didLoad_dat = [&](TencentRequest&, const Value&, const Data&) { ++heard; };
  delegate.request_didFailWithError = [&](TencentRequest&, const platform::Error&) { ++heard; };
  auto request = TencentRequest::getRequestWithParams_httpMethod_delegate_requestURL({}, "GET", delegate, kEndpoint);
  request->connect(loader_);
  request->cancel();
  // cancel clears loading at once. Neither callback fires afterwards, not even didFailWithError.
  EXPECT_FALSE(request->loading());
  device_.advance(2);
  EXPECT_EQ(heard, 0);
}

TEST_F(TencentRequestTest, APIBaseNumbersCallsAndAddsTheStandardParameters) {
  // The counter numbers each APIBase created with it: 1001 for the first here and 1002 for the
  // second, as the assertions pin.
  APIRequestCounter counter;
  loader_->on("GET", kEndpoint + std::string("user/get_user_info"),
              platform::ScriptedAnswer::JSON(200, R"({"ret":0,"nickname":"n"})"));
  loader_->on("GET", kEndpoint + std::string("user/get_vip_info"), platform::ScriptedAnswer::Text(200, "not json"));
  loader_->on("GET", kEndpoint + std::string("photo/list_album"),
              platform::ScriptedAnswer::JSON(200, R"({"ret":100030,"msg":"need permission"})"));

  std::vector<std::shared_ptr<APIResponse>> responses;
  auto collect = [&](const std::shared_ptr<APIResponse>& r) { responses.push_back(r); };
  auto first = APIBase::initWithTarget_andSelector_andHttpMethod_andUserData(counter, collect, "GET", Value("mine"));
  EXPECT_EQ(first->seq(), 1001);
  first->setLoader(loader_);
  ASSERT_TRUE(first->openUrl_token_openid_appid_params(std::string(kEndpoint) + "user/get_user_info", "TOKEN",
                                                       "OPENID", "100371282", {}));
  // Dropping the only handle does not stop the call; the response still reaches collect with its
  // sequence number and userData.
  first.reset();  // a call in flight keeps itself
  Settle([&] { return responses.size() == 1; });
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0]->retCode(), URLREQUEST_SUCCEED);
  EXPECT_EQ(responses[0]->seq(), 1001);
  EXPECT_EQ(responses[0]->userData(), Value("mine"));
  EXPECT_EQ(responses[0]->jsonResponse()->get("nickname"), Value("n"));

  auto sent = loader_->lastRequest(kEndpoint);
  ASSERT_TRUE(sent);
  auto query = platform::URL::Parse(sent->url)->query().value_or("");
  // Checks that the standard parameters are added to every call; the app id is sent as
  // oauth_consumer_key, next to the token and openid.
  for (const char* item : {"sdkv=2.3", "sdkp=i", "status_os=8.0", "status_machine=iPhone", "status_version=8",
                           "format=json", "oauth_consumer_key=100371282", "access_token=TOKEN", "openid=OPENID"})
    EXPECT_NE(query.find(item), std::string::npos) << item << " in " << query;

  // Not JSON: a failed response with the server's text kept.
  auto second = APIBase::initWithTarget_andSelector_andHttpMethod_andUserData(counter, collect, "GET");
  EXPECT_EQ(second->seq(), 1002);
  second->setLoader(loader_);
  second->openUrl_token_openid_appid_params(std::string(kEndpoint) + "user/get_vip_info", std::nullopt,
                                            std::nullopt, "1", Dictionary{{"userData", Value(7)}});
  Settle([&] { return responses.size() == 2; });
  ASSERT_EQ(responses.size(), 2u);
  EXPECT_EQ(responses[1]->retCode(), URLREQUEST_FAILED);
  // A body that is not JSON fails with a fixed Chinese error text, while message keeps the
  // server's text so it can still be inspected.
  EXPECT_EQ(responses[1]->errorMsg(), "服务器返回内容不正确");
  EXPECT_EQ(responses[1]->message(), "not json");
  EXPECT_EQ(responses[1]->userData(), Value(7));
  EXPECT_EQ(loader_->lastRequest(kEndpoint)->url.find("userData"), std::string::npos);

  // A missing permission goes to the login facade, which takes it over.
  std::vector<std::string> offered;
  auto third = APIBase::initWithTarget_andSelector_andHttpMethod_andUserData(counter, collect, "GET");
  third->setLoader(loader_);
  // A "ret" of 100030 is passed to the handler with the API name taken from the last path segment,
  // "list_album". With the handler in place, no response reaches collect.
  third->setIncrAuthHandler([&](const std::string& permission) {
    offered.push_back(permission);
    return false;
  });
  third->openUrl_token_openid_appid_params(std::string(kEndpoint) + "photo/list_album", "T", "O", "1", {});
  Settle([&] { return !offered.empty(); });
  EXPECT_EQ(offered, std::vector<std::string>{"list_album"});
  // Drains all pending work, so a late delivery for the third call would show up as a third
  // response.
  device_.runUntilIdle();
  EXPECT_EQ(responses.size(), 2u);

  // A transport failure.
  auto fourth = APIBase::initWithTarget_andSelector_andHttpMethod_andUserData(counter, collect, "GET");
  fourth->setLoader(loader_);
  // No route is scripted for this host, so the transfer fails and a failed response arrives with
  // some error message set.
  fourth->openUrl_token_openid_appid_params("https://nowhere.example/x", "T", "O", "1", {});
  Settle([&] { return responses.size() == 3; });
  ASSERT_EQ(responses.size(), 3u);
  EXPECT_EQ(responses[2]->retCode(), URLREQUEST_FAILED);
  EXPECT_TRUE(responses[2]->errorMsg().has_value());
}

TEST(APIResponseTest, ArchivesWithoutTheCallersData) {
  // Classes must be registered before archiving, so the unarchiver can rebuild an APIResponse from
  // its archived form.
  archive::RegisterClasses();
  auto response = std::make_shared<APIResponse>();
  response->setRetCode(1);
  response->setDetailRetCode(4);
  response->setSeq(1005);
  response->setErrorMsg("应用没有操作权限");
  response->setJsonResponse(Dictionary{{"ret", Value(100031)}});
  response->setMessage("{\"ret\":100031}");
  response->setUserData(Value("not archived"));
  auto bytes = platform::ArchivedDataWithRootObject(Value(response));
  ASSERT_TRUE(bytes.ok());
  auto back = platform::UnarchiveObjectWithData(*bytes);
  ASSERT_TRUE(back.ok());
  auto r = back->asObjectOf<APIResponse>();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->retCode(), 1);
  EXPECT_EQ(r->detailRetCode(), 4);
  EXPECT_EQ(r->seq(), 1005);
  EXPECT_EQ(r->errorMsg(), "应用没有操作权限");
  EXPECT_EQ(r->jsonResponse(), (Dictionary{{"ret", Value(100031)}}));
  EXPECT_EQ(r->message(), "{\"ret\":100031}");
  // userData is left out of the archive and reads back as null, while the six other fields
  // round-trip unchanged.
  EXPECT_TRUE(r->userData().isNull());
}

TEST(TencentErrorCodesTest, RetMapping) {
  struct Case {
    int64_t ret;
    int32_t code;
  } cases[] = {{0, 0},      {100014, 3}, {100015, 3}, {100023, 3}, {100027, 3}, {100030, 3}, {100031, 4},
               {100032, 8}, {100000, 8}, {100016, 8}, {100029, 8}, {-1, 8},     {42, 8}};
  for (const auto& c : cases) EXPECT_EQ(TencentErrorCodeForRet(c.ret), c.code) << c.ret;
  EXPECT_EQ(TencentErrorMessage(4), "应用没有操作权限");
  EXPECT_EQ(TencentErrorMessage(8), "传入参数有误");
  // Code 14 has no message, so the lookup gives an empty optional rather than a default text.
  EXPECT_FALSE(TencentErrorMessage(14));
}

// A minimal session: valid drives both validity checks, so one flag turns the session off.
// inFlight records what a request registers under its key, so the test can see it added on send
// and removed on answer.
class FakeSession : public TCAPIRequestSession {
 public:
  bool isSessionValid() const override { return valid; }
  bool isOpenIdValid() const override { return valid; }
  std::optional<std::string> accessToken() const override { return "TOKEN"; }
  std::optional<std::string> openId() const override { return "OPENID"; }
  std::string appId() const override { return "100371282"; }
  APIRequestCounter& requestCounter() override { return counter; }
  void rememberRequest(const std::string& key, std::shared_ptr<TCAPIRequest> r) override { inFlight[key] = r; }
  void forgetRequest(const std::string& key) override { inFlight.erase(key); }

  bool valid = true;
  APIRequestCounter counter;
  std::map<std::string, std::shared_ptr<TCAPIRequest>> inFlight;
};

TEST_F(TencentRequestTest, GenericRequestIsSentOnceAndMapsRet) {
  loader_->on("POST", kEndpoint, platform::ScriptedAnswer::JSON(200, R"({"ret":100031,"msg":"no"})"));
  FakeSession session;
  auto request = TCAPIRequest::requestWithURL_method_params(platform::URL::Parse(std::string(kEndpoint) + "t/add_t"),
                                                           "post");
  // Keys prefixed "param_" set the parameter named by the rest of the key. A bare parameter name
  // is refused and returns false.
  EXPECT_TRUE(request->setValue_forKey(Value("hello"), "param_content"));
  EXPECT_EQ(request->valueForKey("param_content"), Value("hello"));
  EXPECT_EQ(request->params().get("content"), Value("hello"));
  EXPECT_FALSE(request->setValue_forKey(Value(1), "content"));
  request->setParamUserData(Value("ud"));

  std::shared_ptr<APIResponse> heard;
  ASSERT_TRUE(request->sendWithSession_callback(
      session, [&](TCAPIRequest&, const std::shared_ptr<APIResponse>& r) { heard = r; }, loader_));
  EXPECT_EQ(request->state(), TCAPIRequest::kLoading);
  // The request key is the sequence number as text, 1001 from this session's fresh counter. It is
  // also the key used in the session's inFlight map.
  EXPECT_EQ(request->requestKey(), "1001");
  EXPECT_TRUE(session.inFlight.contains("1001"));
  // A second send while loading is refused; the state machine lets a request be sent only once.
  EXPECT_FALSE(request->sendWithSession_callback(session, nullptr, loader_));  // sent once only
  Settle([&] { return heard != nullptr; });
  ASSERT_TRUE(heard);
  EXPECT_EQ(request->state(), TCAPIRequest::kAnswered);
  // The answer's "ret" of 100031 becomes detail code 4 with that code's message, the same mapping
  // RetMapping pins.
  EXPECT_EQ(heard->detailRetCode(), 4);
  EXPECT_EQ(heard->errorMsg(), "应用没有操作权限");
  EXPECT_EQ(heard->userData(), Value("ud"));
  // Once answered, the request has removed itself from the session, so nothing stays registered.
  EXPECT_TRUE(session.inFlight.empty());
  const std::string body = platform::StringFromData(loader_->lastRequest(kEndpoint)->body);
  EXPECT_NE(body.find("content=hello"), std::string::npos) << body;
  EXPECT_NE(body.find("access_token=TOKEN"), std::string::npos) << body;

  // Cancelled from idle, or refused without a session or a usable method.
  auto idle = TCAPIRequest::requestWithURL_method_params(platform::URL::Parse(kEndpoint), "GET");
  idle->cancel();
  EXPECT_EQ(idle->state(), TCAPIRequest::kCancelled);
  EXPECT_FALSE(idle->sendWithSession_callback(session, nullptr, loader_));
  auto put = TCAPIRequest::requestWithURL_method_params(platform::URL::Parse(kEndpoint), "PUT");
  EXPECT_FALSE(put->sendWithSession_callback(session, nullptr, loader_));
  session.valid = false;
  auto noSession = TCAPIRequest::requestWithURL_method_params(platform::URL::Parse(kEndpoint), "GET");
  EXPECT_FALSE(noSession->sendWithSession_callback(session, nullptr, loader_));
  EXPECT_EQ(noSession->state(), TCAPIRequest::kIdle);
}

TEST(TCAPIRequestKindTest, ClassNamesSpellPathAndMethod) {
  // A class name reads as "TCAPI_", a CGI path, then "_GET" or "_POST". The path is appended to
  // the base as is, with its underscores kept, so "user_get_info" is not turned into a path with
  // slashes.
  auto kind = TCAPIRequest::requestWithClassName_parentClassName_baseURL("TCAPI_user_get_info_GET",
                                                                         "TCAPI_Request", kEndpoint);
  ASSERT_TRUE(kind.ok());
  EXPECT_EQ((*kind)->apiURL()->absoluteString(), std::string(kEndpoint) + "user_get_info");
  EXPECT_EQ((*kind)->method(), "GET");
  EXPECT_EQ((*TCAPIRequest::requestWithClassName_parentClassName_baseURL("TCAPI_share_POST", "TCAPI_Request",
                                                                         kEndpoint))
                ->method(),
            "POST");
  // A name without the "TCAPI_" prefix fails with a message quoting the expected format. A PUT
  // suffix also fails.
  auto bad = TCAPIRequest::requestWithClassName_parentClassName_baseURL("Other_x_GET", "TCAPI_Request", kEndpoint);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().localizedDescription(),
            "Class name[Other_x_GET] isn't compatible with format: TCAPI_(cgi path)_(POST|GET)");
  EXPECT_FALSE(TCAPIRequest::requestWithClassName_parentClassName_baseURL("TCAPI_x_PUT", "TCAPI_Request", kEndpoint).ok());
}

}  // namespace
}  // namespace orvik::qq::testing
