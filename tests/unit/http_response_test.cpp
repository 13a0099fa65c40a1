#include "http_response.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonResponse, FramesStatusThreeHeadersAndPayload) {
  EXPECT_EQ(host::jsonResponse(200, R"({"a":1})"),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 7\r\n"
            "Connection: close\r\n\r\n{\"a\":1}");
  EXPECT_EQ(host::jsonResponse(401, R"({"error":"unauthorized"})"),
            "HTTP/1.1 401 ERROR\r\nContent-Type: application/json\r\nContent-Length: 24\r\n"
            "Connection: close\r\n\r\n{\"error\":\"unauthorized\"}");
  for (int status : {400, 403, 404, 500, 503}) {
    EXPECT_EQ(host::jsonResponse(status, "")
                  .rfind("HTTP/1.1 " + std::to_string(status) + " ERROR\r\n", 0),
              0u);
  }
}

TEST(JsonResponse, ContentLengthCountsBytesNotCharacters) {
  std::string payload = "\"h\xC3\xA9\xF0\x9F\x90\xBE\"";  // é and a paw print
  std::string response = host::jsonResponse(200, payload);
  EXPECT_NE(response.find("Content-Length: 9\r\n"), std::string::npos);
  EXPECT_EQ(response.substr(response.size() - payload.size()), payload);
}

}  // namespace
