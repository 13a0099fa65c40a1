// The host as an attacker and a careless user would try it: bytes framed so that two readers see
// two requests, beside nginx's answers to the same bytes; requests that would run for ever;
// clients that hang up; more children than the host runs at once; another local user, who must
// not get in; and the README's recipe for the token.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "common/read_file.h"
#include "tests/cli/host_harness.h"
#include "tests/support/fixture_env.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Answers the first line of its input with that same line, and keeps the whole input.
const char* kRecordingHelper = "#!/bin/sh\ncat > \"$HOME/input\"\nhead -n 1 \"$HOME/input\"\n";

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// The status of the first answer line the server sends for `bytes`; 0 when none comes within
// `waitMs` (the server waits for more).
int firstStatus(int port, const std::string& bytes, int waitMs = 2000) {
  int fd = connectLoopback(port);
  if (fd < 0) return -1;
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string got;
  const auto until = Clock::now() + std::chrono::milliseconds(waitMs);
  while (got.find("\r\n") == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd ready{fd, POLLIN, 0};
    if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) break;
    char buffer[4096];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return got.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(got.c_str() + 9) : 0;
}

std::string nginxBinary() {
  for (const char* path : {"/usr/sbin/nginx", "/usr/bin/nginx"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return "";
}

// nginx (nginx-light) from a configuration of its own, on a free loopback port, answering
// GET /health and POST /rpc with a fixed body: a server that frames requests as the web does.
// Ended, with its workers, when the test is done.
class Nginx {
 public:
  Nginx() {
    const std::string binary = nginxBinary();
    char pattern[] = "/tmp/host-nginx-XXXXXX";
    if (binary.empty() || mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    port = freeLoopbackPort();
    writeFile(dir_ + "/nginx.conf",
              "worker_processes 1;\ndaemon off;\npid " + dir_ + "/nginx.pid;\nerror_log " + dir_ +
                  "/error.log;\nevents { worker_connections 64; }\nhttp {\n  access_log off;\n"
                  "  client_body_temp_path " +
                  dir_ + "/body;\n  proxy_temp_path " + dir_ + "/proxy;\n  fastcgi_temp_path " +
                  dir_ + "/fastcgi;\n  scgi_temp_path " + dir_ + "/scgi;\n  uwsgi_temp_path " +
                  dir_ + "/uwsgi;\n  server {\n    listen 127.0.0.1:" + std::to_string(port) +
                  ";\n    location = /health { return 200 '{\"status\":\"ok\"}'; }\n"
                  "    location = /rpc { return 200 '{\"id\":1}'; }\n  }\n}\n");
    std::vector<std::string> argv = {
        binary, "-p", dir_, "-c", dir_ + "/nginx.conf", "-e", dir_ + "/error.log"};
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, binary.c_str(), &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    for (int i = 0; pid_ > 0 && i < 500; ++i) {
      int fd = connectLoopback(port);
      if (fd >= 0) {
        close(fd);
        ready_ = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~Nginx() {
    if (pid_ > 0) {
      kill(pid_, SIGQUIT);  // graceful: the workers end with it
      int status = 0;
      bool ended = false;
      for (int i = 0; i < 500 && !ended; ++i) {
        ended = waitpid(pid_, &status, WNOHANG) == pid_;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
    }
    if (!dir_.empty()) fs::remove_all(dir_);
  }
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  bool ready() const { return ready_; }
  int port = 0;

 private:
  std::string dir_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

class HostUnderAttack : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host_.create()); }
  void TearDown() override {
    host_.stop();
    host_.destroy();
  }
  void start() {
    host_.port = freeLoopbackPort();
    ASSERT_TRUE(host_.start()) << host_.readLog();
  }

  HostHarness host_;
};

const std::string kBody36 = R"({"id":1,"method":"checkPermissions"})";
const std::string kPost =
    "POST /rpc HTTP/1.1\r\nHost: localhost\r\nX-Velloc-Token: secret-token\r\n";

// The same bytes to the host and to nginx: the host refuses whatever two readers could frame
// differently, and answers well-formed requests as before. Where nginx answers otherwise, the
// reason is given.
TEST_F(HostUnderAttack, RawRequestBytesBesideNginx) {
  host_.writeToken("secret-token");
  host_.writeChild("velloc-helper", kRecordingHelper);
  host_.writeChild("access-probe", "#!/bin/sh\necho '{}'\n");
  start();
  Nginx nginx;
  if (!nginx.ready()) {
    ADD_FAILURE() << "nginx did not start (scripts/packages.txt installs nginx-light)";
  }
  struct Case {
    const char* what;
    std::string bytes;
    int ours;
    int nginx;
    const char* why = "";  // when the two differ
  };
  const Case cases[] = {
      {"well-formed GET", "GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n", 200, 200},
      {"body of exactly Content-Length, another line after it",
       kPost + "Content-Length: 36\r\n\r\n" + kBody36 + "\n" +
           R"({"id":2,"method":"moveMouse","params":{"x":1,"y":1}})" + "\n",
       200, 200},
      {"Content-Length negative", kPost + "Content-Length: -1\r\n\r\n", 400, 400},
      {"Content-Length with a sign", kPost + "Content-Length: +2\r\n\r\n{}", 400, 400},
      {"Content-Length with an exponent", kPost + "Content-Length: 1e3\r\n\r\n", 400, 400},
      {"Content-Length as a list", kPost + "Content-Length: 2, 2\r\n\r\n{}", 400, 400},
      {"Content-Length twice, different",
       kPost + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}x", 400, 400},
      {"Content-Length twice, the same", kPost + "Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}",
       200, 400, "nginx refuses any repeated Content-Length; one length twice is unambiguous"},
      {"Content-Length past 64 bits", kPost + "Content-Length: 99999999999999999999\r\n\r\n", 400,
       400},
      {"Content-Length past the 1 MiB limit", kPost + "Content-Length: 2000000\r\n\r\n", 413, 413},
      {"body shorter than Content-Length", kPost + "Content-Length: 5\r\n\r\n{}", 0, 200,
       "nginx answers this location without reading the body; the host waits for it (400 "
       "request_timeout after 10 s)"},
      {"chunked", kPost + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n", 501, 200,
       "nginx reads chunked bodies; the host takes no transfer coding at all"},
      {"another transfer coding", kPost + "Transfer-Encoding: gzip\r\n\r\n", 501, 501},
      {"transfer coding and Content-Length",
       kPost + "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n{}", 501, 400,
       "refused by both; the host names the transfer coding"},
      {"blank before the colon", "GET /health HTTP/1.1\r\nHost : localhost\r\n\r\n", 400, 400},
      {"tab before the colon", "GET /health HTTP/1.1\r\nHost\t: localhost\r\n\r\n", 400, 400},
      {"folded header line", "GET /health HTTP/1.1\r\nHost: localhost\r\nX-A: 1\r\n 2\r\n\r\n", 400,
       400},
      {"first header line folded", "GET /health HTTP/1.1\r\n Host: localhost\r\n\r\n", 400, 400},
      {"bare line feeds", "GET /health HTTP/1.1\nHost: localhost\n\n", 400, 200,
       "nginx takes a bare LF for a line end; two readers may split such a head differently"},
      {"one bare line feed", "GET /health HTTP/1.1\r\nHost: localhost\n\r\n", 400, 200, "as above"},
      {"one header of 40 KB",
       "GET /health HTTP/1.1\r\nHost: localhost\r\nX-Big: " + std::string(40000, 'a') + "\r\n\r\n",
       431, 400, "nginx says 400 (Request Header Or Cookie Too Large)"},
      {"Expect: 100-continue, body held back",
       kPost + "Content-Length: 2\r\nExpect: 100-continue\r\n\r\n", 100, 100},
      {"HTTP/1.1 without Host", "GET /health HTTP/1.1\r\n\r\n", 200, 400,
       "the host requires no header, as before; the Host check is against foreign names"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firstStatus(host_.port, c.bytes), c.ours) << c.what;
    if (nginx.ready()) {
      EXPECT_EQ(firstStatus(nginx.port, c.bytes), c.nginx) << c.what << " (nginx)";
    }
  }
}

TEST_F(HostUnderAttack, TheHelperGetsExactlyTheDeclaredBody) {
  host_.writeToken("secret-token");
  host_.writeChild("velloc-helper", kRecordingHelper);
  start();
  const std::string second = R"({"id":2,"method":"moveMouse","params":{"x":1,"y":1}})";
  HttpReply reply =
      httpExchange(host_.port, kPost + "Content-Length: 36\r\n\r\n" + kBody36 + "\n" + second);
  EXPECT_EQ(reply.body, kBody36);
  EXPECT_EQ(common::readFile(host_.home + "/input"), kBody36 + "\n");

  // Nothing reaches the helper of a request refused for its framing.
  fs::remove(host_.home + "/input");
  for (const std::string& refused :
       {kPost + "Transfer-Encoding: chunked\r\n\r\n24\r\n" + kBody36 + "\r\n0\r\n\r\n",
        kPost + "Content-Length: 36\r\nContent-Length: 37\r\n\r\n" + kBody36 + "\n",
        kPost + "X-A: 1\r\n\t2\r\nContent-Length: 36\r\n\r\n" + kBody36}) {
    EXPECT_GE(httpExchange(host_.port, refused).status, 400) << refused;
  }
  EXPECT_FALSE(fs::exists(host_.home + "/input"));

  // A client that asks to be told to go on gets "100 Continue", then the answer.
  int fd = connectLoopback(host_.port);
  ASSERT_GE(fd, 0);
  const std::string head = kPost + "Content-Length: 36\r\nExpect: 100-continue\r\n\r\n";
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
  std::string got(interim.size(), '\0');
  ASSERT_EQ(recv(fd, got.data(), got.size(), MSG_WAITALL), static_cast<ssize_t>(interim.size()));
  EXPECT_EQ(got, interim);
  send(fd, kBody36.data(), kBody36.size(), MSG_NOSIGNAL);
  std::string rest;
  char buffer[4096];
  for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) rest.append(buffer, n);
  close(fd);
  EXPECT_EQ(rest.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << rest;
  EXPECT_EQ(rest.substr(rest.find("\r\n\r\n") + 4), kBody36);
}

// The real helper on a simulated desktop: every request a careless or hostile client could send
// to keep it busy is answered within 10 s (refused at once, or within its bounds).
TEST_F(HostUnderAttack, RunawayRequestsAreAnsweredWithinTheirBounds) {
  testing_support::SimDesktop desk(
      R"({"permissions":{"accessibility":true,"screenRecording":true}})");
  host_.environment = desk.env();
  host_.writeToken("secret-token");
  host_.writeChild("velloc-helper", std::string("#!/bin/sh\nexec ") + KESTLE_BUNDLE_DIR +
                                        "/Contents/MacOS/velloc-helper\n");
  start();
  auto rpc = [&](const std::string& body) {
    return httpExchange(
        host_.port, kPost + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  };
  auto invalid = [](const std::string& message) {
    return R"({"error":{"code":-32602,"message":")" + message + R"("},"id":1})";
  };
  const std::string tooLong = "Text too long: at most 10000 characters and 262144 bytes";
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string answer;
  };
  const Case cases[] = {
      {"a click counted in the quadrillions",
       R"({"id":1,"method":"click","params":{"x":1,"y":2,"clickCount":1000000000000000}})", 200,
       invalid("Invalid 'clickCount' parameter (0 to 100)")},
      {"a million characters",
       R"({"id":1,"method":"type","params":{"text":")" + std::string(1000000, 'a') + R"("}})", 200,
       invalid(tooLong)},
      {"ten megabytes of text",
       R"({"id":1,"method":"type","params":{"text":")" + std::string(10000000, 'a') + R"("}})", 413,
       R"({"error":"body_too_large"})"},
      {"a text that would take an hour",
       R"({"id":1,"method":"type","params":{"text":"abc","delayMs":1200000}})", 200,
       invalid("Typing would pause 3600 s, more than 60 s: lower 'delayMs' or send the text in "
               "parts")},
      {"a drag to the end of the world",
       R"({"id":1,"method":"dragMouse","params":{"startX":0,"startY":0,"endX":1e300,"endY":0}})",
       200, invalid("Invalid drag: longer than 46341 points")},
  };
  for (const Case& c : cases) {
    const auto started = Clock::now();
    HttpReply reply = rpc(c.body);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(10)) << c.what;
    EXPECT_EQ(reply.status, c.status) << c.what;
    EXPECT_EQ(reply.body, c.answer) << c.what;
  }
  EXPECT_TRUE(desk.eventLines().empty());
}

// A client that hangs up while its request's child runs has gone away: within 2 s nothing it
// started is left, even a child that ignores SIGTERM; the real helper stops between two
// characters, with no key left held.
TEST_F(HostUnderAttack, NoChildOutlivesItsClientByMoreThanTwoSeconds) {
  testing_support::SimDesktop desk(
      R"({"permissions":{"accessibility":true,"screenRecording":true}})");
  host_.environment = desk.env();
  host_.writeToken("secret-token");
  start();
  const std::string realHelper =
      std::string("#!/bin/sh\nexec ") + KESTLE_BUNDLE_DIR + "/Contents/MacOS/velloc-helper\n";
  const std::string stubborn =
      "#!/bin/sh\ntrap '' TERM\nsleep 60 &\necho $! > \"$HOME/grandchild.pid\"\nwait\n";
  const std::string typing =
      R"({"id":1,"method":"type","params":{"text":")" + std::string(5000, 'a') + R"("}})";
  for (const std::string& helper : {realHelper, stubborn}) {
    fs::remove(host_.home + "/grandchild.pid");
    host_.writeChild("velloc-helper", helper);
    int fd = connectLoopback(host_.port);
    ASSERT_GE(fd, 0);
    const std::string request =
        kPost + "Content-Length: " + std::to_string(typing.size()) + "\r\n\r\n" + typing;
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    for (int i = 0; i < 500 && liveChildren(host_.pid) == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(liveChildren(host_.pid), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // typing, or waiting
    close(fd);
    const auto closed = Clock::now();
    pid_t grandchild = 0;
    std::ifstream(host_.home + "/grandchild.pid") >> grandchild;
    while (Clock::now() - closed < std::chrono::seconds(2) &&
           (liveChildren(host_.pid) > 0 || (grandchild > 0 && !processGone(grandchild)))) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(liveChildren(host_.pid), 0) << helper;
    if (grandchild > 0) {
      EXPECT_TRUE(processGone(grandchild)) << helper;
    }
  }
  // The helper typed some characters, each pressed and released, and stopped well short of all.
  size_t downs = 0, ups = 0;
  for (const std::string& event : desk.eventLines()) {
    downs += event.find(R"("down":true)") != std::string::npos;
    ups += event.find(R"("down":false)") != std::string::npos;
  }
  EXPECT_GT(downs, 0u);
  EXPECT_LT(downs, 5000u);
  EXPECT_EQ(downs, ups);
  // And the host serves on.
  EXPECT_EQ(firstStatus(host_.port, "GET /health HTTP/1.1\r\n\r\n"), 200);
}

// The host runs at most 64 children at once; a request beyond them is answered 503 at once, and
// /health, which needs none, keeps answering.
TEST_F(HostUnderAttack, ChildrenAreCappedAndHealthStillAnswers) {
  host_.writeToken("secret-token");
  host_.writeChild(
      "velloc-helper",
      "#!/bin/sh\nwhile [ ! -e \"$HOME/go\" ]; do sleep 0.05; done\necho '{\"id\":1}'\n");
  host_.writeChild("access-probe", "#!/bin/sh\necho '{}'\n");
  start();
  constexpr int kCap = 64;
  std::vector<HttpReply> replies(kCap);
  std::vector<std::thread> clients;
  for (int i = 0; i < kCap; ++i) {
    clients.emplace_back(
        [&, i] { replies[i] = httpExchange(host_.port, kPost + "Content-Length: 2\r\n\r\n{}"); });
  }
  for (int i = 0; i < 2000 && liveChildren(host_.pid) < kCap; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(liveChildren(host_.pid), kCap);
  const std::string busy = R"({"error":"host_busy"})";
  HttpReply more = httpExchange(host_.port, kPost + "Content-Length: 2\r\n\r\n{}");
  EXPECT_EQ(more.status, 503);
  EXPECT_EQ(more.body, busy);
  HttpReply status = httpExchange(host_.port, "GET /status HTTP/1.1\r\n\r\n");
  EXPECT_EQ(status.status, 503);
  EXPECT_EQ(status.body, busy);
  EXPECT_EQ(httpExchange(host_.port, "GET /health HTTP/1.1\r\n\r\n").status, 200);

  writeFile(host_.home + "/go", "");
  for (std::thread& client : clients) client.join();
  for (int i = 0; i < kCap; ++i) EXPECT_EQ(replies[i].body, R"({"id":1})") << i;
  // Each child gave its place back.
  EXPECT_EQ(httpExchange(host_.port, kPost + "Content-Length: 2\r\n\r\n{}").body, R"({"id":1})");
}

// Runs `command` with bash as the user `uid`; its exit status.
int runAs(uid_t uid, gid_t gid, const std::string& command,
          const std::map<std::string, std::string>& env = {}) {
  auto run = testing_support::runProgram(
      "/usr/bin/setpriv",
      {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid), "--clear-groups", "--",
       "/bin/bash", "-c", command},
      env);
  return run.status;
}

// The user the Wayland harness runs sway as, made as it makes it when missing: here simply a
// local user other than the one running the host.
std::optional<std::pair<uid_t, gid_t>> otherUser() {
  const char* name = "kestle-desk";
  if (getpwnam(name) == nullptr) {
    testing_support::runProgram("/usr/sbin/useradd",
                                {"--system", "--no-create-home", "--home-dir", "/nonexistent",
                                 "--shell", "/usr/sbin/nologin", name});
  }
  const passwd* entry = getpwnam(name);
  if (entry == nullptr) return std::nullopt;
  return std::make_pair(entry->pw_uid, entry->pw_gid);
}

// Another local user can neither read the token nor plant one of their own, however the victim's
// home is laid out; the host never lets them reach the helper.
TEST_F(HostUnderAttack, AnotherLocalUserDoesNotGetIn) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user (CI runs as root)";
  auto other = otherUser();
  ASSERT_TRUE(other) << "no second user could be had";
  const auto [uid, gid] = *other;
  const std::string marker = host_.root + "/helper-ran";
  host_.writeChild("velloc-helper", "#!/bin/sh\ntouch " + marker + "\necho '{\"id\":1}'\n");
  // The victim's home is shared (as /tmp is): anyone may make entries in it.
  chmod(host_.root.c_str(), 0755);
  chmod(host_.home.c_str(), 01777);
  fs::remove_all(host_.home + "/.velloc");
  start();
  const std::string theirs = "their-own-token";
  auto attempt = [&](const std::string& token) {
    const std::string curl = "printf 'x-velloc-token: %s\\n' '" + token +
                             "' | curl -s -o /dev/null -w '%{http_code}' -H @- --data-binary '{}' "
                             "http://127.0.0.1:" +
                             std::to_string(host_.port) + "/rpc > " + host_.home + "/code";
    runAs(uid, gid, curl);
    return common::readFile(host_.home + "/code").value_or("");
  };

  // Their own directory and token in the victim's home.
  EXPECT_EQ(
      runAs(uid, gid, "umask 077 && mkdir ~/.velloc && echo " + theirs + " > ~/.velloc/host-token",
            {{"HOME", host_.home}}),
      0);
  EXPECT_EQ(attempt(theirs), "503");

  // The victim's ~/.velloc a link to a directory of theirs.
  fs::rename(host_.home + "/.velloc", host_.root + "/their-dir");
  chmod(host_.root.c_str(), 0711);
  fs::create_directory_symlink(host_.root + "/their-dir", host_.home + "/.velloc");
  EXPECT_EQ(attempt(theirs), "503");
  fs::remove(host_.home + "/.velloc");

  // The victim's own directory, with a token file of theirs planted in it while it was open.
  mkdir((host_.home + "/.velloc").c_str(), 0700);
  chmod((host_.home + "/.velloc").c_str(), 0733);
  EXPECT_EQ(runAs(uid, gid, "umask 077 && echo " + theirs + " > ~/.velloc/host-token",
                  {{"HOME", host_.home}}),
            0);
  chmod((host_.home + "/.velloc").c_str(), 0700);
  EXPECT_EQ(attempt(theirs), "503");
  fs::remove_all(host_.home + "/.velloc");

  // The victim's token, made as the README says: they cannot read it, nor guess it.
  mkdir((host_.home + "/.velloc").c_str(), 0700);
  host_.writeToken("victims-token");
  EXPECT_NE(runAs(uid, gid, "cat " + host_.home + "/.velloc/host-token > /dev/null 2>&1"), 0);
  EXPECT_EQ(attempt(theirs), "401");
  EXPECT_EQ(attempt(""), "401");
  EXPECT_FALSE(fs::exists(marker));
}

// The recipe of the README, as a user would paste it under the usual umask 022: the token ends up
// readable by the user alone, and reaches the host without ever standing on a command line.
TEST_F(HostUnderAttack, TheReadmeRecipeIsSafe) {
  const std::string readme =
      common::readFile(std::string(KESTLE_SOURCE_DIR) + "/README.md").value_or("");
  // The shell block that makes the token and starts the host.
  std::string recipe;
  for (size_t begin = readme.find("```sh\n"); begin != std::string::npos && recipe.empty();
       begin = readme.find("```sh\n", begin + 1)) {
    const size_t end = readme.find("\n```", begin);
    if (end == std::string::npos) break;
    std::string block = readme.substr(begin + 6, end + 1 - begin - 6);
    if (block.find("host-token") != std::string::npos &&
        block.find("VellocHost &") != std::string::npos)
      recipe = block;
  }
  ASSERT_FALSE(recipe.empty()) << "no shell block in the README makes the token";
  std::istringstream block(recipe);
  std::string script, line;
  while (std::getline(block, line)) {
    if (line.find("VellocHost &") != std::string::npos) continue;  // the test runs the host
    script += line + "\n";
  }
  // curl reads the header from a file; the token is never one of its arguments.
  EXPECT_NE(script.find("-H @"), std::string::npos) << script;
  EXPECT_EQ(script.find("-H \"x-velloc-token"), std::string::npos) << script;

  host_.writeChild("velloc-helper", kRecordingHelper);
  fs::remove_all(host_.home + "/.velloc");
  start();
  for (size_t p; (p = script.find("3848")) != std::string::npos;)
    script.replace(p, 4, std::to_string(host_.port));
  // The token made once, then made again over an older, world-readable one.
  for (int round = 0; round < 2; ++round) {
    auto run = testing_support::runProgram("/bin/bash", {"-c", "umask 022\n" + script},
                                           {{"HOME", host_.home}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(kBody36), std::string::npos) << run.out;  // /rpc answered
    struct stat st {};
    ASSERT_EQ(stat((host_.home + "/.velloc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat((host_.home + "/.velloc/host-token").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    chmod((host_.home + "/.velloc").c_str(), 0755);
    chmod((host_.home + "/.velloc/host-token").c_str(), 0644);
  }
}

}  // namespace
