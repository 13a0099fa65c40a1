// Process-level tests: the built host, running from a test bundle, answering over loopback TCP.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/read_file.h"
#include "tests/cli/host_harness.h"

namespace {

const char* kProbeReport =
    R"({"accessibility":true,"screenRecording":false,"processPath":"\/probe","bundleId":"x"})";

// Answers the first line of its input with that same line.
const char* kEchoHelper = "#!/bin/sh\nIFS= read -r line\nprintf '%s\\n' \"$line\"\n";

std::string framed(int status, const std::string& payload) {
  return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " ERROR") +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(payload.size()) +
         "\r\nConnection: close\r\n\r\n" + payload;
}

std::string rpcRequest(const std::string& body, const std::string& extraHeaders = "") {
  return "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends the request a byte at a time with a pause between bytes, and stops sending as soon as an
// answer arrives (sending on would have the host's side reset the connection); then reads it.
HttpReply trickleExchange(int port, const std::string& request, int pauseMs) {
  HttpReply reply;
  int fd = connectLoopback(port);
  if (fd < 0) return reply;
  for (size_t sent = 0; sent < request.size(); ++sent) {
    pollfd answer{fd, POLLIN, 0};
    if (sent > 0 && poll(&answer, 1, pauseMs) != 0) break;
    if (send(fd, request.data() + sent, 1, MSG_NOSIGNAL) != 1) break;
  }
  char buffer[4096];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) {
    reply.raw.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (reply.raw.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::atoi(reply.raw.c_str() + 9);
  return reply;
}

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.create());
    host_.writeChild("access-probe", std::string("#!/bin/sh\necho '") + kProbeReport + "'\n");
    host_.writeChild("velloc-helper", kEchoHelper);
    host_.writeToken("secret-token\n");
    host_.port = freeLoopbackPort();
    ASSERT_TRUE(host_.start()) << host_.readLog();
  }

  void TearDown() override {
    std::optional<int> status = host_.stop();
    ASSERT_TRUE(status.has_value()) << "the host did not stop on SIGTERM";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
    host_.destroy();
  }

  HttpReply get(const std::string& path, const std::string& extraHeaders = "") {
    return httpExchange(host_.port, "GET " + path + " HTTP/1.1\r\n" + extraHeaders + "\r\n");
  }
  HttpReply rpc(const std::string& body, const std::string& token = "secret-token") {
    return httpExchange(host_.port, rpcRequest(body, "X-Velloc-Token: " + token + "\r\n"));
  }

  HostHarness host_;
};

TEST_F(HostTest, HealthAnswersExactBytes) {
  std::string payload =
      R"({"status":"ok","service":"velloc-host","port":)" + std::to_string(host_.port) + "}";
  EXPECT_EQ(get("/health").raw, framed(200, payload));
  // Without a version, with runs of spaces, and with every loopback Host form.
  EXPECT_EQ(httpExchange(host_.port, "GET /health\r\n\r\n").raw, framed(200, payload));
  EXPECT_EQ(httpExchange(host_.port, "GET    /health    HTTP/1.1\r\n\r\n").raw,
            framed(200, payload));
  for (std::string name : {"127.0.0.1", "localhost", "[::1]"}) {
    EXPECT_EQ(get("/health", "Host: " + name + ":" + std::to_string(host_.port) + "\r\n").status,
              200);
  }
  host_.writeToken(std::nullopt);
  host_.removeChild("velloc-helper");
  EXPECT_EQ(get("/health").raw, framed(200, payload));
}

TEST_F(HostTest, ForeignHostHeaderIsForbidden) {
  const std::string forbidden = framed(403, R"({"error":"forbidden_host"})");
  for (const std::string& name : std::vector<std::string>{
           "evil.example", "evil.example:" + std::to_string(host_.port), "127.0.0.1.nip.io"}) {
    EXPECT_EQ(get("/health", "Host: " + name + "\r\n").raw, forbidden) << name;
    EXPECT_EQ(get("/status", "Host: " + name + "\r\n").raw, forbidden) << name;
  }
  std::string marker = host_.home + "/helper-ran";
  host_.writeChild("velloc-helper", "#!/bin/sh\ntouch \"$HOME/helper-ran\"\necho '{}'\n");
  EXPECT_EQ(httpExchange(host_.port,
                         "POST /rpc HTTP/1.1\r\nHost: evil.example\r\n"
                         "X-Velloc-Token: secret-token\r\n\r\n{}")
                .raw,
            forbidden);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(HostTest, MoreThanOneHostHeaderIsABadRequest) {
  const std::string duplicate = framed(400, R"({"error":"duplicate_host"})");
  const std::string marker = host_.home + "/helper-ran";
  host_.writeChild("velloc-helper", "#!/bin/sh\ntouch \"$HOME/helper-ran\"\necho '{}'\n");
  struct Case {
    const char* what;
    std::string hosts;
    bool bad;
  };
  const Case cases[] = {
      {"two loopback names", "Host: 127.0.0.1\r\nHost: localhost\r\n", true},
      {"the same twice", "Host: localhost\r\nHost: localhost\r\n", true},
      {"loopback, then foreign", "Host: 127.0.0.1\r\nHost: evil.example\r\n", true},
      {"foreign, then loopback", "Host: evil.example\r\nHost: 127.0.0.1\r\n", true},
      {"names in other cases", "host: localhost\r\nX-A: 1\r\nHOST: localhost\r\n", true},
      {"one of them empty", "Host: localhost\r\nHost:\r\n", true},
      {"just one", "Host: localhost\r\n", false},
  };
  for (const Case& c : cases) {
    HttpReply health = get("/health", c.hosts);
    EXPECT_EQ(health.status, c.bad ? 400 : 200) << c.what;
    if (c.bad) {
      EXPECT_EQ(health.raw, duplicate) << c.what;
    }
    std::filesystem::remove(marker);
    HttpReply reply =
        httpExchange(host_.port, "POST /rpc HTTP/1.1\r\n" + c.hosts +
                                     "X-Velloc-Token: secret-token\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_EQ(reply.status, c.bad ? 400 : 200) << c.what;
    EXPECT_EQ(std::filesystem::exists(marker), !c.bad) << c.what;
  }
  // The request line and UTF-8 are still judged first.
  EXPECT_EQ(httpExchange(host_.port, "GET\r\nHost: a\r\nHost: b\r\n\r\n").raw,
            framed(400, R"({"error":"bad_request_line"})"));
}

TEST_F(HostTest, StatusPassesTheProbeReportOn) {
  EXPECT_EQ(get("/status").raw, framed(200, kProbeReport));
  host_.writeToken(std::nullopt);
  EXPECT_EQ(get("/status").body, kProbeReport);
}

TEST_F(HostTest, StatusFallsBackToTheLocalReport) {
  const std::string local = R"({"accessibility":false,"screenRecording":false,"processPath":")" +
                            host_.hostExecutable + R"(","bundleId":")" +
                            HostHarness::kTestBundleId + R"("})";
  const std::pair<const char*, std::optional<std::string>> probes[] = {
      {"missing", std::nullopt},
      {"fails", "#!/bin/sh\necho '{\"a\":1}'\nexit 1\n"},
      {"silent", "#!/bin/sh\nexit 0\n"},
      {"blank", "#!/bin/sh\nprintf ' \\n\\t\\n'\n"},
      {"not UTF-8", "#!/bin/sh\nprintf '\\377\\n'\n"},
  };
  for (const auto& [what, script] : probes) {
    if (script) {
      host_.writeChild("access-probe", *script);
    } else {
      host_.removeChild("access-probe");
    }
    EXPECT_EQ(get("/status").raw, framed(200, local)) << what;
  }
}

TEST_F(HostTest, TokenRule) {
  const std::string marker = host_.home + "/helper-ran";
  host_.writeChild("velloc-helper", "#!/bin/sh\ntouch \"$HOME/helper-ran\"\necho '{\"ok\":1}'\n");
  struct Case {
    const char* what;
    std::optional<std::string> file;
    std::string headers;
    int status;
    std::string payload;
  };
  const std::string missing = R"({"error":"host_token_missing"})";
  const std::string unauthorized = R"({"error":"unauthorized"})";
  const Case cases[] = {
      {"missing file", std::nullopt, "X-Velloc-Token: secret-token\r\n", 503, missing},
      {"blank file", " \n\r\n\t", "X-Velloc-Token: \r\n", 503, missing},
      {"empty file", "", "", 503, missing},
      {"trailing line break", "secret-token\n", "x-velloc-token: secret-token\r\n", 200,
       R"({"ok":1})"},
      {"upper-case name, blanks", "secret-token", "X-VELLOC-TOKEN: \t secret-token \r\n", 200,
       R"({"ok":1})"},
      {"wrong", "secret-token", "X-Velloc-Token: secret-tokem\r\n", 401, unauthorized},
      {"wrong case", "secret-token", "X-Velloc-Token: SECRET-TOKEN\r\n", 401, unauthorized},
      {"prefix", "secret-token", "X-Velloc-Token: secret\r\n", 401, unauthorized},
      {"absent", "secret-token", "", 401, unauthorized},
      {"last one counts", "secret-token",
       "X-Velloc-Token: secret-token\r\nX-Velloc-Token: other\r\n", 401, unauthorized},
      {"last one counts, right", "secret-token",
       "X-Velloc-Token: other\r\nX-Velloc-Token: secret-token\r\n", 200, R"({"ok":1})"},
  };
  for (const Case& c : cases) {
    host_.writeToken(c.file);
    std::filesystem::remove(marker);
    HttpReply reply = httpExchange(host_.port, rpcRequest("{}", c.headers));
    EXPECT_EQ(reply.raw, framed(c.status, c.payload)) << c.what;
    EXPECT_EQ(std::filesystem::exists(marker), c.status == 200) << c.what;
  }
}

TEST_F(HostTest, OtherRoutesAreNotFoundWithoutConsultingTheToken) {
  host_.writeToken(std::nullopt);  // consulting it would answer 503
  for (std::string line : {"POST /health", "GET /rpc", "POST /rpc/", "get /health",
                           "GET /health?x=1", "PUT /rpc", "GET /"}) {
    EXPECT_EQ(httpExchange(host_.port, line + " HTTP/1.1\r\n\r\n").raw,
              framed(404, R"({"error":"not_found"})"))
        << line;
  }
}

TEST_F(HostTest, MalformedRequestsAreAnswered) {
  EXPECT_EQ(httpExchange(host_.port, "GET\r\n\r\n").raw,
            framed(400, R"({"error":"bad_request_line"})"));
  EXPECT_EQ(httpExchange(host_.port, "GET /health\xFF HTTP/1.1\r\n\r\n").raw,
            framed(400, R"({"error":"invalid_utf8"})"));
  // A client that connects and closes without a byte: the empty request.
  EXPECT_EQ(httpExchange(host_.port, "", 0, 0, true).raw,
            framed(400, R"({"error":"bad_request_line"})"));
  // A client that ends its side early: what arrived is the request.
  EXPECT_EQ(httpExchange(host_.port, "GET /nowhere", 0, 0, true).raw,
            framed(404, R"({"error":"not_found"})"));
}

TEST_F(HostTest, OneRequestPerConnection) {
  std::string payload =
      R"({"status":"ok","service":"velloc-host","port":)" + std::to_string(host_.port) + "}";
  EXPECT_EQ(
      httpExchange(host_.port, "GET /health HTTP/1.1\r\n\r\nGET /status HTTP/1.1\r\n\r\n").raw,
      framed(200, payload));
}

TEST_F(HostTest, RequestInManySegmentsArrivesWhole) {
  std::string body =
      R"({"id":7,"method":"typeText","params":{"text":")" + std::string(3000, 'q') + R"("}})";
  HttpReply reply =
      httpExchange(host_.port, rpcRequest(body, "X-Velloc-Token: secret-token\r\n"), 97, 3);
  EXPECT_EQ(reply.raw, framed(200, body));
}

TEST_F(HostTest, BodyPastTheLimitIsRefusedWhileItIsStillSent) {
  // The host answers from the head alone while the body still waits in its socket, and the
  // answer reaches the client whole.
  const std::string marker = host_.home + "/helper-ran";
  host_.writeChild("velloc-helper", "#!/bin/sh\ntouch \"$HOME/helper-ran\"\nwc -c\n");
  const std::string head =
      "POST /rpc HTTP/1.1\r\nX-Velloc-Token: secret-token\r\n"
      "Content-Length: 2000000\r\n\r\n";
  HttpReply reply = httpExchange(host_.port, head + std::string(2000000, 'a'));
  EXPECT_EQ(reply.raw, framed(413, R"({"error":"body_too_large"})"));
  EXPECT_FALSE(std::filesystem::exists(marker));
  // The largest body that fits is served whole.
  const std::string fits = "POST /rpc HTTP/1.1\r\nX-Velloc-Token: secret-token\r\nContent-Length: ";
  const size_t most = 1048576 - fits.size() - std::string("1048500\r\n\r\n").size();
  reply =
      httpExchange(host_.port, fits + std::to_string(most) + "\r\n\r\n" + std::string(most, 'a'));
  EXPECT_EQ(reply.raw, framed(200, std::to_string(most + 1)));  // and the line feed
}

TEST_F(HostTest, SlowOrStalledClientsAreCutAtTheRequestDeadline) {
  // Slow by nature: the host waits out its ten-second deadline. The clients run side by side, and
  // each would take far longer than that to finish on its own.
  struct Case {
    const char* what;
    std::string request;
    int pauseMs;  // between single bytes; 0: all at once
  };
  const Case cases[] = {
      {"sends nothing", "", 0},
      {"stops inside the head", "POST /rpc HTTP/1.1\r\nContent-Le", 0},
      {"stops inside the body", "POST /rpc HTTP/1.1\r\nContent-Length: 50\r\n\r\n{\"id\"", 0},
      // Never quiet for long, but 30 bytes at that pace would take over 20 seconds.
      {"trickles", "GET /health HTTP/1.1\r\nX-Pad: " + std::string(8, 'p') + "\r\n\r\n", 700},
  };
  std::vector<HttpReply> replies(std::size(cases));
  std::vector<std::thread> clients;
  for (size_t i = 0; i < std::size(cases); ++i) {
    clients.emplace_back([&, i] {
      const Case& c = cases[i];
      replies[i] = c.pauseMs == 0 ? httpExchange(host_.port, c.request)
                                  : trickleExchange(host_.port, c.request, c.pauseMs);
    });
  }
  for (std::thread& client : clients) client.join();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(replies[i].raw, framed(400, R"({"error":"request_timeout"})")) << cases[i].what;
  }
  EXPECT_EQ(liveChildren(host_.pid), 0);
}

TEST_F(HostTest, ClientThatNeverReadsItsAnswerIsCutAtTheSendTimeOut) {
  // An answer far larger than both sockets' buffers, to a client with a tiny receive buffer.
  host_.writeChild("velloc-helper", "#!/bin/sh\nhead -c 16000000 /dev/zero | tr '\\0' a\necho\n");
  ASSERT_EQ(get("/health").status, 200);
  const int baseline = steadyDescriptors(host_.pid);
  int fd = connectLoopback(host_.port, 4096);
  ASSERT_GE(fd, 0);
  std::string request = rpcRequest("{}", "X-Velloc-Token: secret-token\r\n");
  ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(request.size()));
  // The host holds the connection while it waits, and keeps serving others meanwhile.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_GT(openDescriptors(host_.pid), baseline);
  EXPECT_EQ(get("/health").status, 200);
  // Then it lets go without the client having read a byte.
  for (int i = 0; i < 200 && openDescriptors(host_.pid) > baseline; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(openDescriptors(host_.pid), baseline) << describeDescriptors(host_.pid);
  EXPECT_EQ(liveChildren(host_.pid), 0);
  size_t received = 0;
  char buffer[65536];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) received += static_cast<size_t>(n);
  close(fd);
  EXPECT_LT(received, 16000000u);
}

TEST_F(HostTest, HelperFailures) {
  struct Case {
    const char* what;
    std::optional<std::string> script;
    int status;
    std::string payload;
  };
  const Case cases[] = {
      {"missing", std::nullopt, 500,
       R"({"error":"helper_failed","message":"{'error':'failed_to_launch_binary'}"})"},
      {"exits non-zero", "#!/bin/sh\necho '{\"id\":1}'\necho 'bad \"thing\" \\ here' >&2\nexit 3\n",
       500, R"({"error":"helper_failed","message":"bad 'thing' \\ here\n"})"},
      {"prints nothing", "#!/bin/sh\necho 'could not parse' >&2\n", 500,
       R"({"error":"helper_failed","message":"could not parse\n"})"},
      {"prints only line feeds", "#!/bin/sh\nprintf '\\n\\n'\n", 500,
       R"({"error":"helper_failed","message":""})"},
      {"stderr not UTF-8", "#!/bin/sh\nprintf '\\377' >&2\nexit 1\n", 500,
       R"({"error":"helper_failed","message":"unknown error"})"},
      {"killed", "#!/bin/sh\nkill -KILL $$\n", 500, R"({"error":"helper_failed","message":""})"},
      {"first non-empty line", "#!/bin/sh\nprintf '\\n\\nfirst\\r\\nsecond\\n'\n", 200, "first\r"},
      {"ignores its input", "#!/bin/sh\necho '{\"id\":2}'\n", 200, R"({"id":2})"},
  };
  for (const Case& c : cases) {
    if (c.script) {
      host_.writeChild("velloc-helper", *c.script);
    } else {
      host_.removeChild("velloc-helper");
    }
    // A body large enough to fill the pipe, so a helper that never reads is exercised too.
    HttpReply reply = rpc(R"({"id":1,"pad":")" + std::string(900000, 'p') + R"("})");
    EXPECT_EQ(reply.raw, framed(c.status, c.payload)) << c.what;
  }
}

TEST_F(HostTest, HelperWritingMegabytesOnBothOutputs) {
  host_.writeChild("velloc-helper",
                   "#!/bin/sh\nhead -c 2000000 /dev/zero | tr '\\0' e >&2 &\n"
                   "head -c 3000000 /dev/zero | tr '\\0' o\necho\nwait\n");
  EXPECT_EQ(rpc("{}").raw, framed(200, std::string(3000000, 'o')));
  host_.writeChild("velloc-helper",
                   "#!/bin/sh\nhead -c 3000000 /dev/zero | tr '\\0' o &\n"
                   "head -c 2000000 /dev/zero | tr '\\0' e >&2\nwait\nexit 1\n");
  EXPECT_EQ(rpc("{}").raw, framed(500, R"({"error":"helper_failed","message":")" +
                                           std::string(2000000, 'e') + R"("})"));
}

TEST_F(HostTest, HelperReceivesBodyAndLineFeedButNoHostDescriptors) {
  host_.writeChild("velloc-helper", "#!/bin/sh\ncat > \"$HOME/input\"\nexec ls -m /proc/self/fd\n");
  // 3 is the directory ls itself opened to list them.
  EXPECT_EQ(rpc(R"({"id":3})").body, "0, 1, 2, 3");
  EXPECT_EQ(common::readFile(host_.home + "/input"), "{\"id\":3}\n");
}

TEST_F(HostTest, ParallelRequestsAllAnsweredAndNothingLeftBehind) {
  // Warm up once, then take the baseline of the host's descriptors once the warm-up's
  // connection is closed too (the reply can reach us a moment before the host closes it).
  ASSERT_EQ(rpc(R"({"id":0})").status, 200);
  const int baseline = steadyDescriptors(host_.pid);
  const std::string before = describeDescriptors(host_.pid);

  constexpr int kRequests = 60;  // below the cap on children running at once
  host_.writeChild(
      "velloc-helper",
      std::string("#!/bin/sh\nsleep 0.2\n") + (kEchoHelper + 10));  // after "#!/bin/sh\n"
  std::vector<HttpReply> replies(kRequests);
  std::vector<std::thread> clients;
  for (int i = 0; i < kRequests; ++i) {
    clients.emplace_back([&, i] { replies[i] = rpc(R"({"id":)" + std::to_string(i) + "}"); });
  }
  // However many requests are in flight, the host's threads stay a fixed few: at most four event
  // loops, the report thread and the main thread.
  int peakThreads = 0;
  for (int i = 0; i < 20; ++i) {
    peakThreads = std::max(peakThreads, threadCount(host_.pid));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (std::thread& client : clients) client.join();
  EXPECT_LE(peakThreads, 6);
  for (int i = 0; i < kRequests; ++i) {
    EXPECT_EQ(replies[i].raw, framed(200, R"({"id":)" + std::to_string(i) + "}")) << i;
  }

  // Worker threads close their sockets just after the reply; give them a moment.
  for (int i = 0; i < 200 && openDescriptors(host_.pid) > baseline; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(openDescriptors(host_.pid), baseline) << "before:\n"
                                                  << before << "after:\n"
                                                  << describeDescriptors(host_.pid);
  EXPECT_EQ(zombieChildren(host_.pid), 0);
  EXPECT_EQ(liveChildren(host_.pid), 0);
}

// Reads a process id a child script wrote; 0 until the file is there and whole.
pid_t readPid(const std::string& path) {
  std::ifstream in(path);
  pid_t pid = 0;
  in >> pid;
  return in.eof() || in.good() ? pid : 0;
}

TEST(HostStop, SigtermEndsEveryChildAndAnswersOrClosesTheClient) {
  // Each child writes its pid and the pid of a grandchild in its process group, which holds the
  // child's output pipes open as well, then waits far longer than any test.
  const std::string start =
      "#!/bin/sh\necho $$ > \"$HOME/child.pid.new\"\nsleep 60 &\n"
      "echo $! > \"$HOME/grandchild.pid\"\nmv \"$HOME/child.pid.new\" \"$HOME/child.pid\"\n";
  const std::string helperFailed = R"({"error":"helper_failed","message":""})";
  struct Case {
    const char* what;
    std::string route;   // "rpc" or "status"
    std::string script;  // the child
    std::string answer;  // the payload the client gets; empty: a closed connection
  };
  const Case cases[] = {
      {"helper that ends on SIGTERM", "rpc", start + "wait\n", helperFailed},
      {"helper that ignores SIGTERM", "rpc",
       "#!/bin/sh\ntrap '' TERM\n" + start.substr(10) + "wait\n", helperFailed},
      {"helper that answered and lingers", "rpc", start + "echo '{\"id\":1}'\nwait\n",
       helperFailed},
      {"probe", "status", start + "wait\n", "local report"},
      {"client still sending its request", "partial", "", ""},
  };
  for (const Case& c : cases) {
    HostHarness host;
    ASSERT_TRUE(host.create());
    host.writeToken("secret-token");
    host.writeChild(c.route == "status" ? "access-probe" : "velloc-helper", c.script);
    host.port = freeLoopbackPort();
    ASSERT_TRUE(host.start()) << host.readLog();
    std::string request = c.route == "rpc" ? rpcRequest("{}", "X-Velloc-Token: secret-token\r\n")
                          : c.route == "status"
                              ? "GET /status HTTP/1.1\r\n\r\n"
                              : "POST /rpc HTTP/1.1\r\nContent-Length: 9\r\n\r\n{";
    HttpReply reply;
    std::thread client([&] { reply = httpExchange(host.port, request); });

    pid_t child = 0, grandchild = 0;
    if (!c.script.empty()) {
      for (int i = 0; i < 500 && child == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        child = readPid(host.home + "/child.pid");
      }
      grandchild = readPid(host.home + "/grandchild.pid");
      ASSERT_GT(child, 0) << c.what;
      ASSERT_GT(grandchild, 0) << c.what;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const pid_t hostPid = host.pid;
    kill(hostPid, SIGTERM);
    std::optional<int> status = host.waitExit(8000);
    client.join();
    if (!status) host.stop();
    ASSERT_TRUE(status.has_value()) << c.what << ": the host did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << c.what << " " << *status;
    if (child > 0) {
      for (int i = 0; i < 200 && !(processGone(child) && processGone(grandchild)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(processGone(child)) << c.what;
      EXPECT_TRUE(processGone(grandchild)) << c.what;
    }
    if (c.answer.empty()) {
      EXPECT_EQ(reply.raw, "") << c.what;
    } else if (c.answer == "local report") {
      EXPECT_EQ(reply.status, 200) << c.what;
      EXPECT_NE(reply.body.find(R"("processPath":")" + host.hostExecutable), std::string::npos)
          << c.what << ": " << reply.raw;
    } else {
      EXPECT_EQ(reply.raw, framed(500, c.answer)) << c.what;
    }
    host.destroy();
  }
}

TEST(HostStartup, PortInUseEndsStartupWithReason) {
  HostHarness host;
  ASSERT_TRUE(host.create());
  int busy = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(busy, 1), 0);
  socklen_t length = sizeof address;
  getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length);
  host.port = ntohs(address.sin_port);

  ASSERT_TRUE(host.spawn());
  std::optional<int> status = host.waitExit(5000);
  close(busy);
  if (!status) host.stop();
  ASSERT_TRUE(status.has_value()) << "the host kept running on a port it could not bind";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) != 0);
  std::string log = host.readLog();
  EXPECT_NE(log.find("cannot listen on 127.0.0.1:" + std::to_string(host.port)), std::string::npos)
      << log;
  EXPECT_NE(log.find("Address already in use"), std::string::npos) << log;
  host.destroy();
}

}  // namespace
