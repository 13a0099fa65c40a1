#include "tests/cli/host_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/read_file.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

}  // namespace

bool HostHarness::create() {
  char pattern[] = "/tmp/velloc-host-cli-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  root = pattern;
  bundle = root + "/Test.app";
  home = root + "/home";
  logPath = root + "/host.log";
  fs::create_directories(bundle + "/Contents/MacOS");
  // As the README's recipe leaves them: only the user may open the directory and the token.
  fs::create_directories(home);
  mkdir((home + "/.velloc").c_str(), 0700);
  writeFile(bundle + "/Contents/Info.plist",
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n"
                        "<dict>\n  <key>CFBundleIdentifier</key>\n  <string>") +
                kTestBundleId + "</string>\n</dict>\n</plist>\n");
  // A copy, not a link: the host finds its bundle through the resolved path of its executable.
  hostExecutable = bundle + "/Contents/MacOS/VellocHost";
  std::error_code error;
  fs::copy_file(VELLOC_HOST_BINARY, hostExecutable, error);
  return !error;
}

void HostHarness::destroy() {
  if (!root.empty()) fs::remove_all(root);
}

bool HostHarness::spawn() {
  // The host's output goes to a log file the tests read at any time, even after it ended, so it is
  // spawned here with its output in that file rather than in pipes someone would have to serve.
  std::map<std::string, std::string> changes = environment;
  changes["HOME"] = home;
  changes["VELLOC_HOST_PORT"] = std::to_string(port);
  std::vector<std::string> env = testing_support::environmentWith(changes);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {hostExecutable.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int rc = posix_spawn(&pid, hostExecutable.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) pid = -1;
  return rc == 0;
}

std::optional<int> HostHarness::waitExit(int timeoutMs) {
  int status = 0;
  for (int waited = 0; pid > 0 && waited <= timeoutMs; waited += 10) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return std::nullopt;
}

bool HostHarness::start() {
  if (!spawn()) return false;
  for (int i = 0; i < 500; ++i) {
    int fd = connectLoopback(port);
    if (fd >= 0) {
      close(fd);
      return true;
    }
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::optional<int> HostHarness::stop() {
  if (pid <= 0) return std::nullopt;
  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 1000; ++i) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  pid = -1;
  return std::nullopt;
}

void HostHarness::writeChild(const std::string& name, const std::string& script) {
  // Written aside and renamed into place, so a child being started never sees half a file.
  std::string path = bundle + "/Contents/MacOS/" + name;
  writeFile(path + ".new", script);
  fs::permissions(path + ".new", fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
  fs::rename(path + ".new", path);
}

void HostHarness::removeChild(const std::string& name) {
  fs::remove(bundle + "/Contents/MacOS/" + name);
}

void HostHarness::writeToken(const std::optional<std::string>& content) {
  std::string path = home + "/.velloc/host-token";
  if (content) {
    writeFile(path + ".new", *content);
    chmod((path + ".new").c_str(), 0600);
    fs::rename(path + ".new", path);
  } else {
    fs::remove(path);
  }
}

std::string HostHarness::readLog() const { return common::readFile(logPath).value_or(""); }

int freeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
  close(fd);
  return bound ? ntohs(address.sin_port) : 0;
}

int connectLoopback(int port, int receiveBuffer) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (receiveBuffer > 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

HttpReply httpExchange(int port, const std::string& request, size_t segment, int pauseMs,
                       bool halfClose) {
  HttpReply reply;
  int fd = connectLoopback(port);
  if (fd < 0) return reply;
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  size_t step = segment == 0 ? request.size() : segment;
  for (size_t sent = 0; sent < request.size(); sent += step) {
    std::string piece = request.substr(sent, step);
    if (send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
    if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
  }
  if (halfClose) shutdown(fd, SHUT_WR);
  char buffer[65536];
  while (true) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.raw.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (reply.raw.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::atoi(reply.raw.c_str() + 9);
  size_t headEnd = reply.raw.find("\r\n\r\n");
  if (headEnd != std::string::npos) reply.body = reply.raw.substr(headEnd + 4);
  return reply;
}

namespace {

// Fields of /proc/<pid>/stat after the command name: state, then parent pid.
bool readStat(const fs::path& stat, char& state, pid_t& parent) {
  const std::string text = common::readFile(stat).value_or("");
  size_t close = text.rfind(')');
  if (close == std::string::npos) return false;
  std::istringstream rest(text.substr(close + 1));
  return static_cast<bool>(rest >> state >> parent);
}

int countChildren(pid_t pid, bool zombiesOnly) {
  int count = 0;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    char state;
    pid_t parent;
    if (!readStat(entry.path() / "stat", state, parent) || parent != pid) continue;
    if (!zombiesOnly || state == 'Z') ++count;
  }
  return count;
}

}  // namespace

int zombieChildren(pid_t pid) { return countChildren(pid, true); }

int threadCount(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  }
  return 0;
}

int steadyDescriptors(pid_t pid) {
  int count = openDescriptors(pid);
  for (int steady = 0, i = 0; steady < 5 && i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int now = openDescriptors(pid);
    steady = now == count ? steady + 1 : 0;
    count = now;
  }
  return count;
}

bool processGone(pid_t pid) {
  char state;
  pid_t parent;
  return !readStat("/proc/" + std::to_string(pid) + "/stat", state, parent) || state == 'Z';
}
int liveChildren(pid_t pid) { return countChildren(pid, false); }

std::string describeDescriptors(pid_t pid) {
  std::string out;
  std::error_code error;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       it != fs::directory_iterator(); ++it) {
    std::error_code ignored;
    out += it->path().filename().string() + " -> " +
           fs::read_symlink(it->path(), ignored).string() + "\n";
  }
  return out;
}

int openDescriptors(pid_t pid) {
  int count = 0;
  std::error_code error;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       it != fs::directory_iterator(); ++it) {
    ++count;
  }
  return count;
}
