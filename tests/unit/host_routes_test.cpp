#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host_text.h"
#include "host_token.h"
#include "routes.h"

namespace {

host::HttpRequest requestWithHost(const std::string& value) {
  host::HttpRequest request;
  request.method = "GET";
  request.path = "/health";
  request.headers["host"] = value;
  return request;
}

TEST(HostHeader, OnlyLoopbackNamesPass) {
  for (const char* allowed :
       {"127.0.0.1", "127.0.0.1:3848", "localhost", "LocalHost:1", "[::1]", "[::1]:3848"}) {
    EXPECT_TRUE(host::hostHeaderAllowed(requestWithHost(allowed))) << allowed;
  }
  for (const char* refused : {"", "evil.example", "evil.example:3848", "localhost.",
                              "localhost.evil.example", "127.0.0.2", "127.0.0.1:", "127.0.0.1:x",
                              "127.0.0.1:3848:1", "::1", "[::1]x", "0.0.0.0", "localhost:3848 "}) {
    EXPECT_FALSE(host::hostHeaderAllowed(requestWithHost(refused))) << refused;
  }
  host::HttpRequest noHost;
  EXPECT_TRUE(host::hostHeaderAllowed(noHost));
}

TEST(HandleRequest, RefusesForeignHostBeforeAnyRoute) {
  host::HostContext context;
  context.port = 3848;
  EXPECT_EQ(host::handleRequest("GET /nowhere HTTP/1.1\r\nHost: evil.example\r\n\r\n", context),
            "HTTP/1.1 403 ERROR\r\nContent-Type: application/json\r\nContent-Length: 26\r\n"
            "Connection: close\r\n\r\n{\"error\":\"forbidden_host\"}");
  // Two Host headers are refused before either is looked at.
  EXPECT_EQ(host::handleRequest(
                "GET /health HTTP/1.1\r\nHost: evil.example\r\nHost: localhost\r\n\r\n", context),
            "HTTP/1.1 400 ERROR\r\nContent-Type: application/json\r\nContent-Length: 26\r\n"
            "Connection: close\r\n\r\n{\"error\":\"duplicate_host\"}");
  // Malformed requests are still answered by the parser first.
  EXPECT_NE(
      host::handleRequest("GET\r\nHost: evil.example\r\n\r\n", context).find("bad_request_line"),
      std::string::npos);
}

TEST(HandleRequest, HealthAndNotFoundNeedNothingElse) {
  host::HostContext context;  // no bundle, no token file consulted
  context.port = 3848;
  host::HttpRequest request;
  request.method = "GET";
  request.path = "/health";
  host::RouteAnswer health = host::dispatch(request, context);
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.payload, R"({"status":"ok","service":"velloc-host","port":3848})");
  for (auto [method, path] :
       std::initializer_list<std::pair<const char*, const char*>>{{"POST", "/health"},
                                                                  {"GET", "/rpc"},
                                                                  {"POST", "/rpc/"},
                                                                  {"get", "/health"},
                                                                  {"GET", "/health?x=1"},
                                                                  {"GET", "/"}}) {
    request.method = method;
    request.path = path;
    host::RouteAnswer answer = host::dispatch(request, context);
    EXPECT_EQ(answer.status, 404) << method << " " << path;
    EXPECT_EQ(answer.payload, R"({"error":"not_found"})");
  }
}

TEST(RunBinary, WithoutBundleReportsLaunchFailure) {
  host::HostContext context;
  host::BinaryResult result = host::runBinary(context, "velloc-helper", {}, std::string("x\n"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.stdoutBytes, "");
  EXPECT_EQ(result.stderrBytes, R"({"error":"failed_to_launch_binary"})");
}

TEST(JsonStringContent, EscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(host::jsonStringContent("a\"b\\c/d\n\r\t\x01\x1f\xC3\xA9"),
            "a\\\"b\\\\c/d\\n\\r\\t\\u0001\\u001f\xC3\xA9");
}

TEST(Token, ComparedExactly) {
  EXPECT_TRUE(host::tokensMatch("abc", "abc"));
  EXPECT_FALSE(host::tokensMatch("abC", "abc"));
  EXPECT_FALSE(host::tokensMatch("ab", "abc"));
  EXPECT_FALSE(host::tokensMatch("abcabc", "abc"));
  EXPECT_FALSE(host::tokensMatch("", "abc"));
  EXPECT_FALSE(host::tokensMatch("abc", ""));
}

class ExpectedTokenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/host-token-XXXXXX";
    home_ = mkdtemp(pattern);
    const char* old = getenv("HOME");
    if (old != nullptr) oldHome_ = old;
    setenv("HOME", home_.c_str(), 1);
    std::filesystem::create_directories(home_ + "/.velloc");
  }
  void TearDown() override {
    if (oldHome_) {
      setenv("HOME", oldHome_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    std::filesystem::remove_all(home_);
  }
  void writeToken(const std::string& content) {
    std::ofstream(home_ + "/.velloc/host-token", std::ios::binary) << content;
  }
  std::string home_;
  std::optional<std::string> oldHome_;
};

TEST_F(ExpectedTokenTest, ReadsTrimmedFileAfresh) {
  EXPECT_EQ(host::expectedToken(), std::nullopt);  // missing
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"secret", "secret"},         {"secret\n", "secret"}, {"  secret \r\n\r\n", "secret"},
      {"se cret\n", "se cret"},     {" \n\t\r\n", ""},      {"", ""},
      {"sec\xFFret", std::nullopt},
  };
  for (const auto& [content, token] : cases) {
    writeToken(content);
    EXPECT_EQ(host::expectedToken(), token) << content;
  }
  std::filesystem::remove(home_ + "/.velloc/host-token");
  std::filesystem::create_directory(home_ + "/.velloc/host-token");
  EXPECT_EQ(host::expectedToken(), std::nullopt);  // a directory is unreadable as a file
}

}  // namespace
