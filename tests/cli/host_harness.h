// Running the built VellocHost in tests, from a bundle and a home directory of its own.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

// A VellocHost running from a throw-away bundle, with its own home directory.
//
//   <root>/Test.app/Contents/Info.plist           bundle identifier kTestBundleId
//   <root>/Test.app/Contents/MacOS/VellocHost     a copy of the built host
//   <root>/Test.app/Contents/MacOS/<child>        scripts the tests write
//   <root>/home/.velloc/host-token                when a test writes one
struct HostHarness {
  static constexpr const char* kTestBundleId = "org.example.velloc-host-test";

  std::string root;
  std::string bundle;
  std::string home;
  std::string hostExecutable;
  std::string logPath;  // the host's standard output and error
  int port = 0;
  pid_t pid = -1;
  // Added to the host's environment (and so its children's) when it starts.
  std::map<std::string, std::string> environment;

  // Creates the directories and copies the host binary in.
  bool create();
  // Removes everything under root.
  void destroy();

  // Starts the host on `port` and waits until it accepts connections (or has exited).
  bool start();
  // Starts the host on `port` without waiting for anything.
  bool spawn();
  // Waits up to `timeoutMs` for the host to exit on its own; its wait status.
  std::optional<int> waitExit(int timeoutMs);
  // SIGTERM, then waits; returns the wait status, or nullopt when it had to be killed.
  std::optional<int> stop();

  void writeChild(const std::string& name, const std::string& script);
  void removeChild(const std::string& name);
  void writeToken(const std::optional<std::string>& content);
  std::string readLog() const;
};

// A loopback port nothing listens on at the moment; 0 when none could be had.
int freeLoopbackPort();

// A socket connected to 127.0.0.1:port, or -1. A `receiveBuffer` above 0 sets SO_RCVBUF first, so
// a client that does not read fills up quickly.
int connectLoopback(int port, int receiveBuffer = 0);

struct HttpReply {
  int status = 0;
  std::string raw;   // everything received until the server closed
  std::string body;  // after the head
};

// Sends `request` in pieces of `segment` bytes (all at once when 0), pausing `pauseMs` between
// them, then (with `halfClose`, after ending its own side) reads until the server closes.
HttpReply httpExchange(int port, const std::string& request, size_t segment = 0, int pauseMs = 0,
                       bool halfClose = false);

// The children of `pid` that have exited but were not reaped, and all its children.
int zombieChildren(pid_t pid);
int liveChildren(pid_t pid);
int openDescriptors(pid_t pid);
int threadCount(pid_t pid);
// The descriptor count once it has held still for a moment (connections just answered are closed
// a moment after their reply arrives).
int steadyDescriptors(pid_t pid);
// True once `pid` has ended (a zombie counts as ended).
bool processGone(pid_t pid);
// Each open descriptor of the process and what it refers to, a line each.
std::string describeDescriptors(pid_t pid);
