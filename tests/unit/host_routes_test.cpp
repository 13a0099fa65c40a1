#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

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

// A home directory of its own for each case: "<home>/.velloc/host-token" as the case makes it.
class TokenFileTest : public ::testing::Test {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/host-token-XXXXXX";
    home_ = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  std::string dir() const { return home_ + "/.velloc"; }
  std::string file() const { return dir() + "/host-token"; }
  // The directory and the file as the README's recipe leaves them: 0700 and 0600.
  void makeToken(const std::string& content) const {
    mkdir(dir().c_str(), 0700);
    std::ofstream(file(), std::ios::binary) << content;
    chmod(file().c_str(), 0600);
  }
  host::TokenFile read() const { return host::readTokenFile(home_); }

  std::string home_;
};

TEST_F(TokenFileTest, ContentTrimmed) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"secret", "secret"},
      {"secret\n", "secret"},
      {"  secret \r\n\r\n", "secret"},
      {"se cret\n", "se cret"},
      {" \n\t\r\n", ""},
      {"", ""},
      {"sec\xFFret", std::nullopt},
      {std::string(host::kMaxTokenFileBytes, 'a'), std::string(host::kMaxTokenFileBytes, 'a')},
      {std::string(host::kMaxTokenFileBytes + 1, 'a'), std::nullopt},
  };
  for (const auto& [content, token] : cases) {
    makeToken(content);
    EXPECT_EQ(read().token, token) << content.substr(0, 40);
  }
}

// Every way another user could plant the token or read it, and files that would hang or flood
// the host, are refused without being waited on.
TEST_F(TokenFileTest, HostileFilesAndDirectoriesRefused) {
  const uid_t other = 65534;  // nobody
  struct Case {
    const char* what;
    std::function<void(const TokenFileTest&)> make;
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"missing", [](const TokenFileTest& t) { mkdir(t.dir().c_str(), 0700); }},
      {"a symbolic link to the user's own token",
       [](const TokenFileTest& t) {
         t.makeToken("secret");
         rename(t.file().c_str(), (t.dir() + "/real").c_str());
         symlink("real", t.file().c_str());
       }},
      {"a symbolic link to /dev/zero",
       [](const TokenFileTest& t) {
         mkdir(t.dir().c_str(), 0700);
         symlink("/dev/zero", t.file().c_str());
       }},
      {"a FIFO no one writes to",
       [](const TokenFileTest& t) {
         mkdir(t.dir().c_str(), 0700);
         mkfifo(t.file().c_str(), 0600);
       }},
      {"a device",
       [](const TokenFileTest& t) {
         mkdir(t.dir().c_str(), 0700);
         mknod(t.file().c_str(), S_IFCHR | 0600, makedev(1, 5));  // like /dev/zero
       },
       true},
      {"a directory",
       [](const TokenFileTest& t) {
         mkdir(t.dir().c_str(), 0700);
         mkdir(t.file().c_str(), 0700);
       }},
      {"readable by the group",
       [](const TokenFileTest& t) {
         t.makeToken("secret");
         chmod(t.file().c_str(), 0640);
       }},
      {"readable by others",
       [](const TokenFileTest& t) {
         t.makeToken("secret");
         chmod(t.file().c_str(), 0604);
       }},
      {"writable by others only",
       [](const TokenFileTest& t) {
         t.makeToken("secret");
         chmod(t.file().c_str(), 0602);
       }},
      {"the file owned by another user",
       [other](const TokenFileTest& t) {
         t.makeToken("secret");
         chown(t.file().c_str(), other, other);
       },
       true},
      {"the directory owned by another user",
       [other](const TokenFileTest& t) {
         t.makeToken("secret");
         chown(t.dir().c_str(), other, other);
       },
       true},
      {"the directory open to others",
       [](const TokenFileTest& t) {
         t.makeToken("secret");
         chmod(t.dir().c_str(), 0755);
       }},
      {"the directory open to the group",
       [](const TokenFileTest& t) {
         t.makeToken("secret");
         chmod(t.dir().c_str(), 0750);
       }},
      {"the directory a symbolic link to a directory of the user's own",
       [](const TokenFileTest& t) {
         std::string real = t.home_ + "/elsewhere";
         mkdir(real.c_str(), 0700);
         std::ofstream(real + "/host-token") << "secret";
         chmod((real + "/host-token").c_str(), 0600);
         symlink(real.c_str(), t.dir().c_str());
       }},
      {"the directory a regular file",
       [](const TokenFileTest& t) { std::ofstream(t.dir()) << "secret"; }},
  };
  for (const Case& c : cases) {
    if (c.needsRoot && geteuid() != 0) continue;  // CI runs as root
    std::filesystem::remove_all(dir());
    std::filesystem::remove_all(home_ + "/elsewhere");
    c.make(*this);
    host::TokenFile read = this->read();
    EXPECT_EQ(read.token, std::nullopt) << c.what;
    EXPECT_FALSE(read.refusal.empty()) << c.what;
  }
  // The same directory and file made right are read.
  std::filesystem::remove_all(dir());
  makeToken("secret\n");
  EXPECT_EQ(read().token, "secret");
  chmod(file().c_str(), 0400);
  EXPECT_EQ(read().token, "secret");
}

TEST_F(TokenFileTest, ExpectedTokenReadsHomeAfresh) {
  const char* old = getenv("HOME");
  std::optional<std::string> oldHome = old ? std::optional<std::string>(old) : std::nullopt;
  setenv("HOME", home_.c_str(), 1);
  EXPECT_EQ(host::expectedToken(), std::nullopt);
  makeToken("first");
  EXPECT_EQ(host::expectedToken(), "first");
  makeToken("second");
  EXPECT_EQ(host::expectedToken(), "second");
  if (oldHome) {
    setenv("HOME", oldHome->c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace
