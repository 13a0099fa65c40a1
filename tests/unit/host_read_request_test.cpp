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
      {"more than declared is kept",
       {"POST /rpc\r\nContent-Length: 1\r\n\r\n12"},
       "POST /rpc\r\nContent-Length: 1\r\n\r\n12",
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

TEST(RequestReader, CutsAtTheLimit) {
  const std::string head = "POST /rpc HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n";
  host::RequestReader reader;
  EXPECT_FALSE(host::addRequestBytes(reader, head));
  std::string chunk(65536, 'a');
  bool whole = false;
  while (!whole && host::roomLeft(reader) > 0) whole = host::addRequestBytes(reader, chunk);
  EXPECT_TRUE(whole);
  EXPECT_EQ(reader.bytes.size(), host::kMaxRequestBytes);
  EXPECT_EQ(host::roomLeft(reader), 0u);
  // A head that never ends is cut at the limit too.
  host::RequestReader endless;
  while (!host::addRequestBytes(endless, chunk)) {
  }
  EXPECT_EQ(endless.bytes.size(), host::kMaxRequestBytes);
}

}  // namespace
