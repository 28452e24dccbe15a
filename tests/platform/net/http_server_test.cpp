// The server's own connection loop (HTTPServer under LoopbackServer), seen
// from a raw client socket: a kept-alive connection is served request after
// request (pipelined ones in order), stopping ends an idle connection at once
// however long its keep-alive, and a request in progress at the stop still
// gets its whole answer before the connection closes. The keep-alive here is ten minutes: a stop that
// waited for it would show as a test that never ends.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>
#include <thread>

#include "platform/net/loopback_server.h"
#include "platform/runtime/dispatch_queue.h"

namespace platform {
namespace {

constexpr int kLongKeepAlive = 600;
constexpr int kWallLimitMs = 20000;

// A blocking TCP client of the test's own.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool connected() const { return connected_; }

  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // One whole answer (head and a Content-Length body); empty when the
  // connection ended first.
  std::string readAnswer() {
    for (;;) {
      size_t head = buffered_.find("\r\n\r\n");
      if (head != std::string::npos) {
        size_t length = 0;
        if (size_t at = buffered_.find("Content-Length: "); at != std::string::npos && at < head) {
          length = std::stoul(buffered_.substr(at + 16));
        }
        if (buffered_.size() >= head + 4 + length) {
          std::string answer = buffered_.substr(0, head + 4 + length);
          buffered_.erase(0, head + 4 + length);
          return answer;
        }
      }
      if (!readMore()) return {};
    }
  }

  // True when the server closed the connection (within the wall limit).
  bool closedByServer() {
    while (readMore()) {
    }
    return eof_;
  }

 private:
  bool readMore() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kWallLimitMs) <= 0) return false;
    char chunk[4096];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buffered_.append(chunk, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
  std::string buffered_;
};

std::string Get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: test\r\n\r\n"; }

class HTTPServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.server().Get("/hello", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    server_.server().Get("/path", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.path + " from " + req.remote_addr, "text/plain");
    });
    server_.server().Get("/held", [this](const httplib::Request&, httplib::Response& res) {
      entered_.signal();
      release_.wait(20);
      res.set_content("held", "text/plain");
    });
    ASSERT_TRUE(server_.start().ok());
  }

  LoopbackServer server_{{.keepAliveSeconds = kLongKeepAlive}};
  DispatchSemaphore entered_, release_;
};

TEST_F(HTTPServerTest, AKeptAliveConnectionAnswersRequestAfterRequestAndPipelinedOnesInOrder) {
  RawClient client(server_.port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.send(Get("/hello")));
  std::string first = client.readAnswer();
  EXPECT_NE(first.find("HTTP/1.1 200"), std::string::npos) << first;
  EXPECT_TRUE(first.ends_with("hello"));

  ASSERT_TRUE(client.send(Get("/path?a") + Get("/path?b") + Get("/hello")));
  EXPECT_TRUE(client.readAnswer().ends_with("/path from 127.0.0.1"));
  EXPECT_TRUE(client.readAnswer().ends_with("/path from 127.0.0.1"));
  EXPECT_TRUE(client.readAnswer().ends_with("hello"));
}

TEST_F(HTTPServerTest, StoppingEndsAnIdleKeptAliveConnectionAtOnce) {
  RawClient client(server_.port());
  ASSERT_TRUE(client.send(Get("/hello")));
  ASSERT_TRUE(client.readAnswer().ends_with("hello"));
  // The connection now waits for its next request, for up to ten minutes.
  server_.stop();
  EXPECT_FALSE(server_.isRunning());
  EXPECT_TRUE(client.closedByServer());
}

TEST_F(HTTPServerTest, ARequestInProgressAtTheStopGetsItsWholeAnswerThenTheConnectionCloses) {
  RawClient client(server_.port());
  ASSERT_TRUE(client.send(Get("/held")));
  ASSERT_TRUE(entered_.wait(20));
  auto stopped = std::async(std::launch::async, [this] { server_.stop(); });
  // Answered only once the stop is under way, so the answer must close.
  while (!server_.server().isStopping()) std::this_thread::yield();
  release_.signal();
  std::string answer = client.readAnswer();
  EXPECT_TRUE(answer.ends_with("held")) << answer;
  EXPECT_TRUE(client.closedByServer());
  stopped.get();
}

TEST_F(HTTPServerTest, AStoppedServerServesAgainWhenStartedAgain) {
  server_.stop();
  ASSERT_TRUE(server_.start().ok());
  RawClient client(server_.port());
  ASSERT_TRUE(client.send(Get("/hello")));
  EXPECT_TRUE(client.readAnswer().ends_with("hello"));
}

}  // namespace
}  // namespace platform
