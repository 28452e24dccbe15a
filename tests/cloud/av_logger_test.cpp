/*
 * Checks that the logger cuts a compiler signature down to a bare function name, and that a line
 * logged from inside a lambda names the enclosing test body. The second test reads that line back
 * from the test device's log events.
 */
#include "cloud/av_logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/device/test_device.h"

namespace orvik {

namespace {

TEST(AVLoggerTest, FunctionNamesDropReturnTypesParametersAndLambdas) {
  struct Case {
    const char* signature;
    const char* name;
  } cases[] = {
      {"void AVPaasClient::send(int)", "AVPaasClient::send"},
      {"void AVPaasClient::send(int)::<lambda(bool)>", "AVPaasClient::send"},
      {"static std::shared_ptr<AVObject> AVObject::objectWithClassName(const std::string&)",
       "AVObject::objectWithClassName"},
      {"std::map<int, int> Cache<std::pair<int, int> >::load(int) const",
       "Cache<std::pair<int, int> >::load"},
      {"void {anonymous}::Flush()", "Flush"},
      {"void orvik::AVPaasClient::send(int)::<lambda(bool)>", "AVPaasClient::send"},
      {"void orvik::{anonymous}::Flush()", "Flush"},
      {"main", "main"},
      {"", ""},
  };
  // The table shows return types, parameter lists, lambda suffixes and the orvik and anonymous
  // namespaces all dropped, while template arguments stay; an empty signature gives an empty name.
  for (const auto& c : cases) EXPECT_EQ(AVLogger::FunctionName(c.signature), c.name) << c.signature;
}

TEST(AVLoggerTest, LinesFromCallbacksNameTheEnclosingFunction) {
  platform::TestDevice device;
  platform::SetLogEcho(false);
  auto callback = [] { AVLogError("boom"); };
  callback();
  std::vector<std::string> lines;
  for (const auto& e : device.events("log")) lines.push_back(*e.fields.get("text").toString());
  ASSERT_EQ(lines.size(), 1u);
  // The prefix gtest generates for the test body's class must come first, then a bracketed line
  // number before the text.
  EXPECT_EQ(lines[0].rfind("AVLoggerTest_LinesFromCallbacksNameTheEnclosingFunction_Test::TestBody [Line ", 0), 0u)
      << lines[0];
  EXPECT_NE(lines[0].find("] boom"), std::string::npos);
}

}  // namespace

}  // namespace orvik
