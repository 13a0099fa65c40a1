#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "server.h"

namespace {

// Sends the pieces with a pause between them, then leaves the stream open or closes it.
struct Sender {
  int fds[2];
  std::thread thread;
  Sender(std::vector<std::string> pieces, bool closeAfter) {
    socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
    thread = std::thread([this, pieces, closeAfter] {
      for (const std::string& piece : pieces) {
        if (!piece.empty()) send(fds[1], piece.data(), piece.size(), MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (closeAfter) shutdown(fds[1], SHUT_WR);
    });
  }
  ~Sender() {
    thread.join();
    close(fds[0]);
    close(fds[1]);
  }
};

TEST(ReadRequest, JoinsSegmentsUpToTheDeclaredBody) {
  std::string body = "{\"id\":1,\"p\":\"\r\n\r\n\"}";
  std::string request =
      "POST /rpc HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::vector<std::string> pieces;
  for (char ch : request) pieces.push_back(std::string(1, ch));
  Sender sender(pieces, false);
  host::ReadOutcome outcome = host::readRequest(sender.fds[0], 2000);
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.bytes, request);
}

TEST(ReadRequest, StopsAtTheHeadWithoutContentLength) {
  Sender sender({"GET /health HTTP/1.1\r\n", "Host: localhost\r\n", "\r\n"}, false);
  host::ReadOutcome outcome = host::readRequest(sender.fds[0], 2000);
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.bytes, "GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

TEST(ReadRequest, EndOfStreamEndsTheRequest) {
  Sender sender({"GET /health", " HTTP/1.1"}, true);
  host::ReadOutcome outcome = host::readRequest(sender.fds[0], 2000);
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.bytes, "GET /health HTTP/1.1");
}

TEST(ReadRequest, QuietClientTimesOut) {
  for (auto pieces :
       {std::vector<std::string>{}, std::vector<std::string>{"GET /health HTTP/1.1\r\n"},
        std::vector<std::string>{"POST /rpc\r\nContent-Length: 10\r\n\r\n12345"}}) {
    Sender sender(pieces, false);
    host::ReadOutcome outcome = host::readRequest(sender.fds[0], 200);
    EXPECT_TRUE(outcome.timedOut);
  }
}

TEST(ReadRequest, CutsAtTheLimit) {
  std::string head = "POST /rpc HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n";
  std::string body(2000000, 'a');
  Sender sender({head, body}, false);
  host::ReadOutcome outcome = host::readRequest(sender.fds[0], 2000);
  EXPECT_FALSE(outcome.timedOut);
  ASSERT_EQ(outcome.bytes.size(), host::kMaxRequestBytes);
  EXPECT_EQ(outcome.bytes.substr(0, head.size()), head);
  // Let the sender finish its write before the pair is closed.
  char sink[65536];
  while (recv(sender.fds[0], sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
  shutdown(sender.fds[0], SHUT_RD);
}

}  // namespace
