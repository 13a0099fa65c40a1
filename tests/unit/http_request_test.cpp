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
      // With a Content-Length the body is exactly that long: what follows is no part of it.
      {"POST /rpc HTTP/1.1\r\nContent-Length: 3\r\n\r\none\ntwo\n", "POST", "/rpc", "one"},
      {"POST /rpc HTTP/1.1\r\nContent-Length: 0\r\n\r\n{}", "POST", "/rpc", ""},
      {"POST /rpc HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\n{}", "POST", "/rpc",
       "{}"},  // the same length twice
      {"POST /rpc HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}\xFF", "POST", "/rpc", "{}"},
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
      {"GET / HTTP/1.1\r\nA: 1\r\na: 2", {{"a", "2"}}},  // the last one wins
      {"GET / HTTP/1.1\r\nA: x:y:z", {{"a", "x:y:z"}}},  // split at the first colon
      {"GET / HTTP/1.1\r\nno colon here\r\nB:", {{"b", ""}}},
      {"GET / HTTP/1.1\r\n: empty name", {{"", "empty name"}}},
      {"GET / HTTP/1.1\r\nA:\xC2\xA0v\xE3\x80\x80", {{"a", "v"}}},  // other horizontal blanks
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
      {"GET / HTTP/1.1\r\nHOST: a\r\nX: 1\r\nHost:", 2},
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
    int status = 400;
  };
  const std::string post = "POST /rpc HTTP/1.1\r\n";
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
      // Header lines that two readers could take for different headers.
      {"GET / HTTP/1.1\r\n\tHost: localhost\r\n\r\n", R"({"error":"bad_header_line"})"},
      {"GET / HTTP/1.1\r\nA: 1\r\n 2\r\n\r\n", R"({"error":"bad_header_line"})"},  // folded
      {"GET / HTTP/1.1\r\nHost : localhost\r\n\r\n", R"({"error":"bad_header_line"})"},
      {"GET / HTTP/1.1\r\nHost\t: localhost\r\n\r\n", R"({"error":"bad_header_line"})"},
      {"GET / HTTP/1.1\nHost: localhost\r\n\r\n", R"({"error":"bad_header_line"})"},
      {"GET / HTTP/1.1\r\nA: v\n\r\n\r\n", R"({"error":"bad_header_line"})"},  // bare LF
      {"GET /health\n", R"({"error":"bad_header_line"})"},
      // The body's length.
      {post + "Content-Length: -1\r\n\r\n", R"({"error":"bad_content_length"})"},
      {post + "Content-Length: +2\r\n\r\n{}", R"({"error":"bad_content_length"})"},
      {post + "Content-Length: 1e3\r\n\r\n", R"({"error":"bad_content_length"})"},
      {post + "Content-Length:\r\n\r\n", R"({"error":"bad_content_length"})"},
      {post + "Content-Length: 2, 2\r\n\r\n{}", R"({"error":"bad_content_length"})"},
      {post + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}x",
       R"({"error":"bad_content_length"})"},
      {post + "Content-Length: 9223372036854775808\r\n\r\n", R"({"error":"bad_content_length"})"},
      {post + "Content-Length: 99999999999999999999999\r\n\r\n",
       R"({"error":"bad_content_length"})"},
      {post + "Content-Length: 9223372036854775807\r\n\r\n", R"({"error":"body_too_large"})", 413},
      {post + "Content-Length: 1048576\r\n\r\n", R"({"error":"body_too_large"})", 413},
      {post + "Content-Length: 5\r\n\r\n{}", R"({"error":"incomplete_body"})"},
      {post + "Content-Length: 1\r\n\r\n\xC3\xA9", R"({"error":"invalid_utf8"})"},  // cut by it
      // Any transfer coding.
      {post + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       R"({"error":"transfer_encoding_not_supported"})", 501},
      {post + "transfer-encoding: identity\r\n\r\n",
       R"({"error":"transfer_encoding_not_supported"})", 501},
      {post + "Transfer-Encoding:\r\n\r\n", R"({"error":"transfer_encoding_not_supported"})", 501},
      // The head's size.
      {"GET / HTTP/1.1\r\nA: " + std::string(host::kMaxHeadBytes, 'a') + "\r\n\r\n",
       R"({"error":"header_too_large"})", 431},
      {"GET / HTTP/1.1\r\nA: " + std::string(host::kMaxHeadBytes, 'a'),
       R"({"error":"header_too_large"})", 431},
  };
  for (const Case& c : cases) {
    host::ParseOutcome outcome = host::parseRequest(c.raw);
    EXPECT_FALSE(outcome.request) << c.raw.substr(0, 200);
    EXPECT_EQ(outcome.refusal.payload, c.payload) << c.raw.substr(0, 200);
    EXPECT_EQ(outcome.refusal.status, c.status) << c.raw.substr(0, 200);
  }
  // The largest head and body that fit are served.
  const std::string head = "GET / HTTP/1.1\r\nA: ";
  EXPECT_TRUE(
      host::parseRequest(head + std::string(host::kMaxHeadBytes - head.size(), 'a') + "\r\n\r\n")
          .request);
  const std::string bodyHead = post + "Content-Length: 1048500\r\n\r\n";
  EXPECT_TRUE(host::parseRequest(bodyHead + std::string(1048500, 'a')).request);
  EXPECT_TRUE(host::parseRequest("GET /\xF0\x9F\x90\xBE\r\n\r\n").request);
}

TEST(RequestFraming, LengthAndExpectation) {
  struct Case {
    std::string head;
    std::optional<size_t> length;
    bool expectsContinue;
  };
  const Case cases[] = {
      {"POST / HTTP/1.1\r\nContent-Length: 12", 12, false},
      {"POST / HTTP/1.1\r\ncontent-length:0", 0, false},
      {"POST / HTTP/1.1\r\nContent-Length: 007", 7, false},
      {"POST / HTTP/1.1", std::nullopt, false},
      {"Content-Length: 7", std::nullopt, false},  // the request line is no header
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-Continue", 5, true},
      {"POST / HTTP/1.0\r\nContent-Length: 5\r\nExpect: 100-continue", 5, false},
      {"POST / HTTP/1.1\r\nContent-Length: 5\r\nExpect: something-else", 5, false},
  };
  for (const Case& c : cases) {
    host::Framing framing = host::requestFraming(c.head);
    EXPECT_FALSE(framing.refusal) << c.head;
    EXPECT_EQ(framing.length, c.length) << c.head;
    EXPECT_EQ(framing.expectsContinue, c.expectsContinue) << c.head;
  }
}

}  // namespace
