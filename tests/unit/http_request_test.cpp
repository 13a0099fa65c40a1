#include "http_request.h"

#include <gtest/gtest.h>

namespace {

using Headers = std::map<std::string, std::string>;

TEST(ParseRequest, RequestLineWordsAndBody) {
  struct Case {
    std::string raw;
    std::string method, path, body;
  };
  const Case cases[] = {
      {"GET /health HTTP/1.1\r\n\r\n", "GET", "/health", ""},
      {"GET /health\r\n\r\n", "GET", "/health", ""},                // no version
      {"GET /health", "GET", "/health", ""},                        // no head end at all
      {"GET    /health   HTTP/1.1\r\n\r\n", "GET", "/health", ""},  // runs of spaces
      {"  GET /health\r\n\r\n", "GET", "/health", ""},              // leading spaces
      {"get /health?x=1 HTTP/1.1\r\n\r\n", "get", "/health?x=1", ""},
      {"GET\t/health /x\r\n\r\n", "GET\t/health", "/x", ""},  // a tab is no separator
      {"POST /rpc HTTP/1.1\r\nA: b\r\n\r\n{\"id\":1}", "POST", "/rpc", "{\"id\":1}"},
      {"POST /rpc HTTP/1.1\r\n\r\none\r\n\r\ntwo\r\n\r\n", "POST", "/rpc",
       "one\r\n\r\ntwo\r\n\r\n"},
      {"POST /rpc HTTP/1.1\r\n\r\n\r\n\r\n", "POST", "/rpc", "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    host::ParseOutcome outcome = host::parseRequest(c.raw);
    ASSERT_TRUE(outcome.request) << c.raw;
    EXPECT_EQ(outcome.request->method, c.method) << c.raw;
    EXPECT_EQ(outcome.request->path, c.path) << c.raw;
    EXPECT_EQ(outcome.request->body, c.body) << c.raw;
  }
}

TEST(ParseRequest, Headers) {
  struct Case {
    std::string head;
    Headers headers;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1", {}},
      {"GET / HTTP/1.1\r\nX-Velloc-Token:  abc \t", {{"x-velloc-token", "abc"}}},
      {"GET / HTTP/1.1\r\n\tHost\t: localhost:3848", {{"host", "localhost:3848"}}},
      {"GET / HTTP/1.1\r\nA: 1\r\na: 2", {{"a", "2"}}},  // the last one wins
      {"GET / HTTP/1.1\r\nA: x:y:z", {{"a", "x:y:z"}}},  // split at the first colon
      {"GET / HTTP/1.1\r\nno colon here\r\nB:", {{"b", ""}}},
      {"GET / HTTP/1.1\r\n: empty name", {{"", "empty name"}}},
      {"GET / HTTP/1.1\r\nA:\xC2\xA0v\xE3\x80\x80", {{"a", "v"}}},  // other horizontal blanks
      {"GET / HTTP/1.1\r\nA: v\n", {{"a", "v\n"}}},  // a bare LF is neither a separator nor a blank
  };
  for (const Case& c : cases) {
    host::ParseOutcome outcome = host::parseRequest(c.head + "\r\n\r\nB: not a header");
    ASSERT_TRUE(outcome.request) << c.head;
    EXPECT_EQ(outcome.request->headers, c.headers) << c.head;
  }
}

TEST(ParseRequest, CountsHostHeaders) {
  const std::pair<std::string, int> cases[] = {
      {"GET / HTTP/1.1", 0},
      {"GET / HTTP/1.1\r\nHost: a", 1},
      {"GET / HTTP/1.1\r\nHost: a\r\nhost: a", 2},
      {"GET / HTTP/1.1\r\n HOST\t: a\r\nX: 1\r\nHost:", 2},
      {"GET / HTTP/1.1\r\nHost a\r\nX-Host: a\r\nHosts: a", 0},
  };
  for (const auto& [head, count] : cases) {
    host::ParseOutcome outcome = host::parseRequest(head + "\r\n\r\nHost: body");
    ASSERT_TRUE(outcome.request) << head;
    EXPECT_EQ(outcome.request->hostHeaderCount, count) << head;
  }
}

TEST(ParseRequest, Refusals) {
  struct Case {
    std::string raw;
    std::string payload;
  };
  const Case cases[] = {
      {"", R"({"error":"bad_request_line"})"},
      {"GET\r\n\r\n", R"({"error":"bad_request_line"})"},
      {"   /health  \r\n\r\n", R"({"error":"bad_request_line"})"},
      {"\r\nGET /health HTTP/1.1\r\n\r\n", R"({"error":"bad_request_line"})"},
      {"GET /h\xFF HTTP/1.1\r\n\r\n", R"({"error":"invalid_utf8"})"},
      {"POST /rpc HTTP/1.1\r\n\r\n{\"a\":\"\xC3\"}", R"({"error":"invalid_utf8"})"},  // cut
      {"GET / HTTP/1.1\r\n\r\n\xC0\xAF", R"({"error":"invalid_utf8"})"},              // overlong
      {"GET / HTTP/1.1\r\n\r\n\xED\xA0\x80", R"({"error":"invalid_utf8"})"},          // surrogate
      {"GET / HTTP/1.1\r\n\r\n\xF4\x90\x80\x80", R"({"error":"invalid_utf8"})"},      // > U+10FFFF
      {"\xFF", R"({"error":"invalid_utf8"})"},  // UTF-8 is checked before the request line
  };
  for (const Case& c : cases) {
    host::ParseOutcome outcome = host::parseRequest(c.raw);
    EXPECT_FALSE(outcome.request) << c.raw;
    EXPECT_EQ(outcome.errorPayload, c.payload) << c.raw;
  }
  EXPECT_TRUE(host::parseRequest("GET /\xF0\x9F\x90\xBE\r\n\r\n").request);
}

TEST(ContentLength, LastPlainDecimalValue) {
  EXPECT_EQ(host::contentLength("POST / HTTP/1.1\r\nContent-Length: 12"), 12u);
  EXPECT_EQ(host::contentLength("POST / HTTP/1.1\r\ncontent-length:0"), 0u);
  EXPECT_EQ(host::contentLength("POST / HTTP/1.1\r\nContent-Length: 1\r\nCONTENT-LENGTH: 5"), 5u);
  EXPECT_EQ(host::contentLength("POST / HTTP/1.1"), std::nullopt);
  EXPECT_EQ(host::contentLength("POST / HTTP/1.1\r\nContent-Length: -1"), std::nullopt);
  EXPECT_EQ(host::contentLength("POST / HTTP/1.1\r\nContent-Length: 1e3"), std::nullopt);
  EXPECT_EQ(host::contentLength("Content-Length: 7"), std::nullopt);  // the request line
}

}  // namespace
