// Reading one HTTP/1.1 request from the bytes a client sent.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace host {

struct HttpRequest {
  std::string method;                          // first word of the request line, as sent
  std::string path;                            // second word, query string included
  std::map<std::string, std::string> headers;  // lower-cased name -> trimmed value, last one wins
  std::string body;                            // everything after the first CR LF CR LF
  int hostHeaderCount = 0;                     // how many Host header lines the head had
};

// Either a request, or the 400 payload that answers the bytes.
struct ParseOutcome {
  std::optional<HttpRequest> request;
  std::string errorPayload;
};

// Parses the raw bytes of one request. Invalid UTF-8 anywhere gives {"error":"invalid_utf8"};
// a request line of fewer than two words gives {"error":"bad_request_line"}.
ParseOutcome parseRequest(std::string_view raw);

// True when the Host header is absent or names the loopback host (127.0.0.1, localhost or [::1],
// optionally with a port), so a page served under a rebound name cannot reach the routes.
bool hostHeaderAllowed(const HttpRequest& request);

// The value of the last Content-Length header in `head` (the bytes before CR LF CR LF), when it
// is a plain decimal number; used only to know how much body to wait for.
std::optional<std::size_t> contentLength(std::string_view head);

}  // namespace host
