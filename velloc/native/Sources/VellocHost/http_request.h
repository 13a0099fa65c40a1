// Reading one HTTP/1.1 request from the bytes a client sent.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// The most bytes a request may hold, head and body together.
constexpr std::size_t kMaxRequestBytes = 1048576;
// The most bytes the head may hold before its CR LF CR LF.
constexpr std::size_t kMaxHeadBytes = 32768;

struct HttpRequest {
  std::string method;                          // first word of the request line, as sent
  std::string path;                            // second word, query string included
  std::map<std::string, std::string> headers;  // lower-cased name -> trimmed value, last one wins
  std::string body;                            // the body as framed (see requestFraming)
  int hostHeaderCount = 0;                     // how many Host header lines the head had
};

// A request refused as a whole: the status and the JSON payload that answer it.
struct HttpRefusal {
  int status = 400;
  std::string payload;
};

// Either a request, or the refusal that answers the bytes.
struct ParseOutcome {
  std::optional<HttpRequest> request;
  HttpRefusal refusal;
};

// How the body of a request is delimited, decided from its head alone (the bytes before
// CR LF CR LF).
struct Framing {
  // Content-Length: the body is exactly that many bytes. None: the head declares no length, and
  // the body is whatever arrived with the head.
  std::optional<std::size_t> length;
  // "Expect: 100-continue" in an HTTP/1.1 request: the client waits for an interim answer before
  // it sends the body.
  bool expectsContinue = false;
  // The head cannot be served as framed: a Content-Length that is not one plain decimal number
  // (or two headers that differ) is 400 {"error":"bad_content_length"}; one beyond what the
  // request may hold is 413 {"error":"body_too_large"}; any Transfer-Encoding is 501
  // {"error":"transfer_encoding_not_supported"}.
  std::optional<HttpRefusal> refusal;
};
Framing requestFraming(std::string_view head);

// Whether `text` holds a line feed without a carriage return before it.
bool hasBareLineFeed(std::string_view text);

// Parses the raw bytes of one request, refusing in this order: a head longer than kMaxHeadBytes
// (431 {"error":"header_too_large"}); invalid UTF-8 in the head (400 {"error":"invalid_utf8"}); a
// request line of fewer than two words (400 {"error":"bad_request_line"}); a bare line feed, a
// folded header line (one that starts with a blank) or blanks before a header's colon (400
// {"error":"bad_header_line"}); the framing's refusal; a body shorter than its Content-Length (400
// {"error":"incomplete_body"}); invalid UTF-8 in the body (400 {"error":"invalid_utf8"}). Bytes
// after the declared body are no part of the request.
ParseOutcome parseRequest(std::string_view raw);

// True when the Host header is absent or names the loopback host (127.0.0.1, localhost or [::1],
// optionally with a port), so a page served under a rebound name cannot reach the routes.
bool hostHeaderAllowed(const HttpRequest& request);

}  // namespace host
