#include "common/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

common::ChildResult sh(const std::string& script,
                       const std::optional<std::string>& input = std::nullopt) {
  return common::runChild("/bin/sh", {"-c", script}, input);
}

TEST(RunChild, ExitCodesAndSignals) {
  struct Case {
    std::string script;
    int exitCode;
  };
  const Case cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"kill -TERM $$", SIGTERM},
      {"kill -KILL $$", SIGKILL},
  };
  for (const Case& c : cases) {
    common::ChildResult result = sh(c.script);
    EXPECT_TRUE(result.started) << c.script;
    EXPECT_EQ(result.exitCode, c.exitCode) << c.script;
  }
}

TEST(RunChild, PassesArgumentsAndSeparatesOutputs) {
  common::ChildResult result = common::runChild(
      "/bin/sh", {"-c", "printf '%s|' \"$@\"; echo oops >&2", "sh", "a b", ""}, std::nullopt);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.stdoutBytes, "a b||");
  EXPECT_EQ(result.stderrBytes, "oops\n");
}

TEST(RunChild, FeedsInputThenEndOfInput) {
  EXPECT_EQ(sh("cat", std::string("line\n")).stdoutBytes, "line\n");
  EXPECT_EQ(sh("cat", std::string("")).stdoutBytes, "");
  EXPECT_EQ(sh("cat; echo end").stdoutBytes, "end\n");  // no input: end of input at once
  std::string zeros("a\0b", 3);
  EXPECT_EQ(sh("cat", zeros).stdoutBytes, zeros);
}

TEST(RunChild, LargeOutputsOnBothStreamsAndLargeInput) {
  // Each stream far beyond a pipe's buffer, interleaved, while the input is still being fed.
  std::string input(4 * 1024 * 1024, 'i');
  common::ChildResult result =
      sh("head -c 3000000 /dev/zero | tr '\\0' e >&2 & head -c 5000000 /dev/zero | tr '\\0' o; "
         "wait; wc -c",
         input);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.stderrBytes, std::string(3000000, 'e'));
  ASSERT_EQ(result.stdoutBytes.size(), 5000000u + 8u);
  EXPECT_EQ(result.stdoutBytes.substr(5000000), "4194304\n");
}

TEST(RunChild, ChildThatIgnoresItsInput) {
  std::string input(8 * 1024 * 1024, 'x');
  common::ChildResult result = sh("echo early; exit 4", input);
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(result.stdoutBytes, "early\n");
  // The broken pipe must not have left a SIGPIPE pending on this thread.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

TEST(RunChild, MissingOrUnrunnableProgram) {
  for (const char* path : {"/nonexistent/program", "/tmp", "/etc/hostname"}) {
    common::ChildResult result = common::runChild(path, {}, std::string("x"));
    EXPECT_FALSE(result.started) << path;
    EXPECT_EQ(result.exitCode, 1) << path;
    EXPECT_FALSE(result.launchError.empty()) << path;
  }
}

TEST(RunChild, ChildSeesOnlyTheStandardDescriptors) {
  // A descriptor without close-on-exec must not reach the child either.
  int open1 = open("/dev/null", O_RDONLY);
  int open2 = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(open1, 0);
  // ls itself opens 3 to read the directory.
  common::ChildResult result = sh("exec ls -m /proc/self/fd");
  close(open1);
  close(open2);
  EXPECT_EQ(result.stdoutBytes, "0, 1, 2, 3\n");
}

TEST(RunChild, ChildStartsWithDefaultSignals) {
  // The caller ignores SIGPIPE and blocks SIGTERM; the child must not inherit either.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  sigaction(SIGPIPE, &ignore, &previous);
  sigset_t term, oldMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &term, &oldMask);
  common::ChildResult result = sh("grep -E '^(SigBlk|SigIgn)' /proc/self/status");
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGPIPE, &previous, nullptr);
  // Both masks as hexadecimal bit sets, bit n-1 for signal n.
  unsigned long long blocked = 0, ignored = 0;
  ASSERT_EQ(
      std::sscanf(result.stdoutBytes.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2)
      << result.stdoutBytes;
  EXPECT_EQ(blocked & (1ull << (SIGTERM - 1)), 0u);
  EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u);
}

TEST(RunChild, InheritedStdoutIsNotCaptured) {
  // Point our standard output at a file for the duration, and see the child write into it.
  char path[] = "/tmp/child-stdout-XXXXXX";
  int file = mkstemp(path);
  ASSERT_GE(file, 0);
  fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(file, STDOUT_FILENO);
  common::ChildOptions options;
  options.stdoutMode = common::ChildStdout::kInherit;
  common::ChildResult result =
      common::runChild("/bin/sh", {"-c", "echo to-file; echo to-pipe >&2"}, std::nullopt, options);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  char buffer[64] = {};
  ssize_t n = pread(file, buffer, sizeof buffer - 1, 0);
  close(file);
  unlink(path);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.stdoutBytes, "");
  EXPECT_EQ(result.stderrBytes, "to-pipe\n");
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0), "to-file\n");
}

TEST(StartChild, OwnProcessGroupOnlyWhenAsked) {
  for (bool own : {false, true}) {
    common::ChildOptions options;
    options.ownProcessGroup = own;
    common::StartedChild child = common::startChild("/bin/sh", {"-c", "read line"}, options);
    ASSERT_GT(child.pid, 0);
    EXPECT_EQ(getpgid(child.pid), own ? child.pid : getpgrp()) << own;
    child.input.reset();  // end of input ends the child
    int status = 0;
    ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFEXITED(status));
  }
  common::StartedChild missing = common::startChild("/nonexistent/program", {});
  EXPECT_EQ(missing.pid, -1);
  EXPECT_FALSE(missing.launchError.empty());
  EXPECT_FALSE(missing.input);
}

}  // namespace
