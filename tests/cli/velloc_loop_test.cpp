// velloc-helper's request loop: which lines are readable, what is written for each, in what
// order, and that no line can crash or stop it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/cli/velloc_run.h"

using namespace velloc_testing;
using testing_support::SimDesktop;

namespace {

std::string notFound(const std::string& id, const std::string& method) {
  return R"({"error":{"code":-32601,"message":"Method not found: )" + method + R"("},"id":)" + id +
         "}";
}

}  // namespace

TEST(VellocLoop, ReadableAndUnreadableRequestLines) {
  struct Case {
    std::string line;
    std::string answer;  // empty: unreadable, the parse_error line instead
  };
  std::string deep = R"({"id":1,"method":"nope","params":{"a":)" + std::string(600, '[') +
                     std::string(600, ']') + "}}";
  const std::string nul(1, '\0');
  std::string nested = R"({"id":1,"method":"nope","params":{"a":)" + std::string(100, '[') +
                       std::string(100, ']') + "}}";
  const Case cases[] = {
      {R"({"id":1,"method":"nope"})", notFound("1", "nope")},
      {R"({"id":1,"method":"nope","params":null})", notFound("1", "nope")},
      {R"({"params":{"x":10,"y":20},"jsonrpc":"2.0","method":"nope","id":7})",
       notFound("7", "nope")},
      {R"({"id":7.0,"method":"nope"})", notFound("7", "nope")},
      {R"({"id":1e2,"method":"nope"})", notFound("100", "nope")},
      {R"({"id":-5,"method":"nope"})", notFound("-5", "nope")},
      {R"({"id":9223372036854775807,"method":"nope"})", notFound("9223372036854775807", "nope")},
      {R"({"id":-9223372036854775808,"method":"nope"})", notFound("-9223372036854775808", "nope")},
      {R"({"id":1,"id":2,"method":"nope","method":"dup"})", notFound("2", "dup")},
      {R"(  {"id":1,"method":"nope"}  )", notFound("1", "nope")},
      {R"({"id":1,"method":"a\/b\u00e9"})", notFound("1", "a\\/bé")},
      {"{\"id\":1,\"method\":\"n\xff\"}", notFound("1", "n\xEF\xBF\xBD")},
      {R"({"id":1,"method":"nope","params":{"v":[1,"a",2.5,{},true,null]}})",
       notFound("1", "nope")},
      {nested, notFound("1", "nope")},
      {R"({"id":"7","method":"nope"})", ""},
      {R"({"id":1.5,"method":"nope"})", ""},
      {R"({"id":null,"method":"nope"})", ""},
      {R"({"id":true,"method":"nope"})", ""},
      {R"({"id":9223372036854775808,"method":"nope"})", ""},
      // Just past the smallest integer is refused as just past the largest is, never clamped,
      // however it is written; both ends themselves are read exactly in every form.
      {R"({"id":-9223372036854775809,"method":"nope"})", ""},
      {R"({"id":-9223372036854776000,"method":"nope"})", ""},
      {R"({"id":-9223372036854775809.0,"method":"nope"})", ""},
      {R"({"id":9223372036854775808.0,"method":"nope"})", ""},
      {R"({"id":-9223372036854775808.0,"method":"nope"})",
       notFound("-9223372036854775808", "nope")},
      {R"({"id":-9.223372036854775808e18,"method":"nope"})",
       notFound("-9223372036854775808", "nope")},
      {R"({"id":9223372036854775807.0,"method":"nope"})", notFound("9223372036854775807", "nope")},
      {R"({"id":9.223372036854775807e18,"method":"nope"})",
       notFound("9223372036854775807", "nope")},
      {R"({"id":1.0000000000000000001,"method":"nope"})", ""},
      {R"({"id":-9.2233720368547748e18,"method":"nope"})",
       notFound("-9223372036854774800", "nope")},
      // A NUL byte anywhere in the line: the whole line must be one JSON value.
      {R"({"id":1,"method":"nope"})" + nul + "garbage", ""},
      {R"({"id":1,"method":"nope"})" + nul, ""},
      {R"({"id":1,"method":"no)" + nul + R"(pe"})", ""},
      {R"({"method":"nope"})", ""},
      {R"({"id":1})", ""},
      {R"({"id":1,"method":5})", ""},
      {R"({"id":1,"method":"nope","params":[1,2]})", ""},
      {R"({"id":1,"method":"nope","params":"x"})", ""},
      {R"({"id":1,"method":"nope","params":{"v":1e400}})", ""},
      {R"({"id":1,"method":"n\ud800"})", ""},
      {R"({"id":1,"method":"nope",})", ""},
      {R"({"id":1,"method":"nope"} x)", ""},
      {R"({"id":1,"method":"nope"}{})", ""},
      {"{\"id\":1,\"method\":\"nope\"}\xff", ""},
      {"[1]", ""},
      {"\"text\"", ""},
      {"hello", ""},
      {" ", ""},
      {"\t", ""},
      {deep, ""},
  };
  SimDesktop desk(grantedDesktop());
  for (const Case& c : cases) {
    auto run = runHelper(desk, c.line + "\n");
    EXPECT_EQ(run.status, 0) << c.line;
    if (c.answer.empty()) {
      EXPECT_EQ(run.out, "") << c.line;
      EXPECT_EQ(run.err, kParseErrorLine) << c.line;
    } else {
      EXPECT_EQ(run.out, c.answer + "\n") << c.line;
      EXPECT_EQ(run.err, "") << c.line;
    }
  }
}

TEST(VellocLoop, EmptyInputEndsAtOnceAndTheStartUpWarningNeedsNoLine) {
  SimDesktop granted(grantedDesktop());
  auto run = runHelper(granted, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");

  SimDesktop untrusted("{}");
  run = runHelper(untrusted, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(
      run.err,
      "{\"error\": \"accessibility_denied\", \"message\": \"Grant Accessibility permission in "
      "System Settings > Privacy & Security > Accessibility\"}\n");
  // The warning only warns: requests are still answered.
  run = runHelper(untrusted, R"({"id":3,"method":"moveMouse","params":{"x":1,"y":2}})");
  EXPECT_EQ(run.out, "{\"id\":3,\"result\":{\"success\":true,\"x\":1,\"y\":2}}\n");
}

TEST(VellocLoop, LinesAreAnsweredInOrderWhateverTheirTerminators) {
  SimDesktop desk(grantedDesktop());
  const std::string input =
      "{\"id\":1,\"method\":\"a\"}\r\n"  // CR LF
      "\n"                               // empty: skipped
      "\r\n"                             // empty once its terminator is gone: skipped
      "hello\n"                          // unreadable: the next line is still answered
      " \n"                              // blank: a request, and an unreadable one
      "{\"id\":5,\"method\":\"b\"}\n"
      "{\"id\":5,\"method\":\"c\"}\n"  // the same id again
      "{\"id\":2,\"method\":\"d\"}";   // the last line without its line feed
  auto run = runHelper(desk, input);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, notFound("1", "a") + "\n" + notFound("5", "b") + "\n" + notFound("5", "c") +
                         "\n" + notFound("2", "d") + "\n");
  EXPECT_EQ(run.err, std::string(kParseErrorLine) + kParseErrorLine);
}

TEST(VellocLoop, MethodNamesAreExactAndTypeTextIsNotOnTheWire) {
  SimDesktop desk(grantedDesktop());
  auto run = runHelper(desk,
                       "{\"id\":2,\"method\":\"typeText\",\"params\":{\"text\":\"a\"}}\n"
                       "{\"id\":3,\"method\":\"Click\",\"params\":{\"x\":1,\"y\":1}}\n"
                       "{\"id\":4,\"method\":\"click \",\"params\":{\"x\":1,\"y\":1}}\n");
  EXPECT_EQ(run.out, notFound("2", "typeText") + "\n" + notFound("3", "Click") + "\n" +
                         notFound("4", "click ") + "\n");
  EXPECT_TRUE(desk.events().empty());

  run =
      runHelper(desk, "{\"id\":2,\"method\":\"type\",\"params\":{\"text\":\"a\",\"delayMs\":0}}\n");
  EXPECT_EQ(run.out, "{\"id\":2,\"result\":{\"length\":1,\"success\":true}}\n");
  EXPECT_EQ(desk.events().size(), 2u);
}

TEST(VellocLoop, CheckPermissionsDescribesThisProcess) {
  SimDesktop desk(
      R"({"permissions":{"accessibility":true,"screenRecording":false,"screenRecordingRequest":true}})");
  auto run =
      runHelper(desk, "{\"id\":1,\"method\":\"checkPermissions\",\"params\":{\"prompt\":true}}\n");
  std::string path = bundleProgram("velloc-helper");
  std::string escaped;
  for (char c : path) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
  EXPECT_EQ(run.out,
            "{\"id\":1,\"result\":{\"accessibility\":true,\"bundleId\":\"com.velloc.host\","
            "\"processPath\":\"" +
                escaped + "\",\"screenRecording\":false}}\n");
  // It never prompts and never requests.
  EXPECT_TRUE(desk.events().empty());
}

TEST(VellocLoop, AVeryLongLineIsReadAndAnswered) {
  SimDesktop desk(grantedDesktop());
  const std::string pad(64u << 20, 'x');
  auto run = runHelper(desk, "{\"id\":1,\"method\":\"nope\",\"params\":{\"pad\":\"" + pad +
                                 "\"}}\n{\"id\":2,\"method\":\"pressKey\",\"params\":{\"key\":\"" +
                                 std::string(1u << 20, 'k') + "\"}}\n");
  EXPECT_EQ(run.status, 0);
  auto out = lines(run.out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], notFound("1", "nope"));
  EXPECT_EQ(out[1], "{\"error\":{\"code\":-32602,\"message\":\"Unknown key: " +
                        std::string(1u << 20, 'k') + "\"},\"id\":2}");
}

TEST(VellocLoop, ANonBlockingStandardInputIsWaitedOnUntilItTrulyEnds) {
  // A parent may hand over its pipe non-blocking; requests written long after the start are still
  // answered, and only closing the pipe ends the helper.
  SimDesktop desk(grantedDesktop());
  int in[2], out[2];
  ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(in[0], F_SETFL, O_NONBLOCK), 0);
  // Spawned here rather than through common::startChild, which hands the child blocking ends.
  std::vector<std::string> envStrings = testing_support::environmentWith(desk.env());
  std::vector<char*> envp;
  for (std::string& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = bundleProgram("velloc-helper");
  char* argv[] = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);

  auto readLine = [&] {
    std::string line;
    char c = 0;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    return line;
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string first = R"({"id":1,"method":"nope"})"
                            "\n";
  ASSERT_EQ(write(in[1], first.data(), first.size()), static_cast<ssize_t>(first.size()));
  EXPECT_EQ(readLine(), notFound("1", "nope"));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string second = R"({"id":2,"method":"nope"})"
                             "\n";
  ASSERT_EQ(write(in[1], second.data(), second.size()), static_cast<ssize_t>(second.size()));
  EXPECT_EQ(readLine(), notFound("2", "nope"));
  close(in[1]);
  int status = -1;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(out[0]);
}
