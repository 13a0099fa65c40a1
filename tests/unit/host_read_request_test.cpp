#include <gtest/gtest.h>

#include "request_reader.h"

namespace {

// Feeds the pieces in order; the bytes taken and the number of pieces it took to be whole (0
// when it never was).
struct Fed {
  std::string bytes;
  size_t wholeAfter = 0;
};

Fed feed(const std::vector<std::string>& pieces) {
  host::RequestReader reader;
  Fed fed;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (host::addRequestBytes(reader, pieces[i])) {
      fed.wholeAfter = i + 1;
      break;
    }
  }
  fed.bytes = reader.bytes;
  return fed;
}

TEST(RequestReader, WholeAtTheHeadOrTheDeclaredBody) {
  const std::string body = "{\"id\":1,\"p\":\"\r\n\r\n\"}";
  const std::string post =
      "POST /rpc HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  std::vector<std::string> byteByByte;
  for (char ch : post) byteByByte.push_back(std::string(1, ch));
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::string bytes;
    size_t wholeAfter;
  };
  const Case cases[] = {
      {"byte by byte up to the body", byteByByte, post, byteByByte.size()},
      {"head end split across pieces",
       {"GET /health HTTP/1.1\r\nHost: localhost\r", "\n\r", "\n"},
       "GET /health HTTP/1.1\r\nHost: localhost\r\n\r\n",
       3},
      {"no Content-Length: what came with the head",
       {"GET / HTTP/1.1\r\n\r\nextra", "more"},
       "GET / HTTP/1.1\r\n\r\nextra",
       1},
      {"body still to come", {"POST /rpc\r\nContent-Length: 5\r\n\r\n12", "3"}, "", 0},
      {"head never ends", {"GET /health HTTP/1.1\r\n", "Host: x\r\n"}, "", 0},
      {"more than declared is no part of it",
       {"POST /rpc\r\nContent-Length: 1\r\n\r\n12", "3"},
       "POST /rpc\r\nContent-Length: 1\r\n\r\n1",
       1},
      {"a bare line feed in the head: refused as it stands",
       {"GET /health HTTP/1.1\n", "Host: x\r\n\r\n"},
       "GET /health HTTP/1.1\n",
       1},
      {"a refused length: no body is waited for",
       {"POST /rpc\r\nContent-Length: x\r\n\r\n12", "3"},
       "POST /rpc\r\nContent-Length: x\r\n\r\n12",
       1},
      {"a transfer coding: no body is waited for",
       {"POST /rpc\r\nTransfer-Encoding: chunked\r\n\r\n", "2\r\n{}\r\n"},
       "POST /rpc\r\nTransfer-Encoding: chunked\r\n\r\n",
       1},
      {"a body beyond the limit: not waited for",
       {"POST /rpc\r\nContent-Length: 2000000\r\n\r\n12", "3"},
       "POST /rpc\r\nContent-Length: 2000000\r\n\r\n12",
       1},
  };
  for (const Case& c : cases) {
    Fed fed = feed(c.pieces);
    EXPECT_EQ(fed.wholeAfter, c.wholeAfter) << c.what;
    if (c.wholeAfter != 0) {
      EXPECT_EQ(fed.bytes, c.bytes) << c.what;
    }
  }
}

TEST(RequestReader, StopsAtTheHeadLimit) {
  // A head of the largest size allowed may end in any piece; one byte more is refused at once.
  const std::string largest =
      "GET / HTTP/1.1\r\nA: " + std::string(host::kMaxHeadBytes - 19, 'a') + "\r\n\r\n";
  ASSERT_EQ(largest.find("\r\n\r\n"), host::kMaxHeadBytes);
  EXPECT_EQ(feed({largest.substr(0, largest.size() - 1), "\n"}).wholeAfter, 2u);
  std::string chunk(4096, 'a');
  host::RequestReader endless;
  size_t pieces = 0;
  while (!host::addRequestBytes(endless, chunk)) ++pieces;
  EXPECT_LE(endless.bytes.size(), host::kMaxHeadBytes + 4096);
  EXPECT_GT(endless.bytes.size(), host::kMaxHeadBytes);
}

TEST(RequestReader, AsksForTheBodyOnlyWhenItIsAwaited) {
  host::RequestReader waiting;
  EXPECT_FALSE(host::addRequestBytes(
      waiting, "POST /rpc HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n"));
  EXPECT_TRUE(waiting.continueWanted);
  host::RequestReader sentAlong;
  EXPECT_TRUE(host::addRequestBytes(
      sentAlong, "POST /rpc HTTP/1.1\r\nContent-Length: 2\r\nExpect: 100-continue\r\n\r\n{}"));
  EXPECT_FALSE(sentAlong.continueWanted);
}

}  // namespace
