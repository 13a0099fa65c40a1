#include "http_request.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/text.h"
#include "common/utf8.h"
#include "host_text.h"

namespace host {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

std::vector<std::string_view> splitOn(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  while (true) {
    size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// Calls `visit(lowerName, trimmedValue)` for every header line of the head, in order.
template <typename Visit>
void forEachHeader(std::string_view head, Visit visit) {
  std::vector<std::string_view> lines = splitOn(head, "\r\n");
  for (size_t i = 1; i < lines.size(); ++i) {
    size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    visit(asciiLower(text::trimBlanks(lines[i].substr(0, colon))),
          text::trimBlanks(lines[i].substr(colon + 1)));
  }
}

bool isBlank(char ch) { return ch == ' ' || ch == '\t'; }

// A header line that starts with a blank continues the line before it (an obsolete folding that
// readers disagree on), and blanks between a name and its colon let two readers see two names.
bool headerLinesWellFormed(std::string_view head) {
  if (hasBareLineFeed(head)) return false;
  std::vector<std::string_view> lines = splitOn(head, "\r\n");
  for (size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    if (!line.empty() && isBlank(line.front())) return false;
    size_t colon = line.find(':');
    if (colon != std::string_view::npos && colon > 0 && isBlank(line[colon - 1])) return false;
  }
  return true;
}

bool isLoopbackName(const std::string& name) {
  return name == "127.0.0.1" || asciiLower(name) == "localhost" || name == "[::1]";
}

// A Content-Length value: one or more ASCII digits, within a signed 64-bit number.
std::optional<std::uint64_t> plainDecimal(std::string_view value) {
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char ch : value) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    if (n > (static_cast<std::uint64_t>(INT64_MAX) - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

std::string_view protocolVersion(std::string_view head) {
  std::string_view requestLine = head.substr(0, head.find("\r\n"));
  std::vector<std::string_view> words;
  for (std::string_view word : splitOn(requestLine, " ")) {
    if (!word.empty()) words.push_back(word);
  }
  return words.size() >= 3 ? words[2] : std::string_view();
}

ParseOutcome refuse(int status, std::string payload) {
  ParseOutcome outcome;
  outcome.refusal = {status, std::move(payload)};
  return outcome;
}

}  // namespace

bool hasBareLineFeed(std::string_view text) {
  for (size_t at = text.find('\n'); at != std::string_view::npos; at = text.find('\n', at + 1)) {
    if (at == 0 || text[at - 1] != '\r') return true;
  }
  return false;
}

Framing requestFraming(std::string_view head) {
  Framing framing;
  bool lengthMalformed = false;
  bool transferEncoding = false;
  std::optional<std::uint64_t> length;
  forEachHeader(head, [&](const std::string& name, const std::string& value) {
    if (name == "transfer-encoding") {
      transferEncoding = true;
    } else if (name == "content-length") {
      std::optional<std::uint64_t> n = plainDecimal(value);
      if (!n || (length && *length != *n)) lengthMalformed = true;
      length = n;
    } else if (name == "expect") {
      framing.expectsContinue = asciiLower(value) == "100-continue";
    }
  });
  // A client of HTTP/1.0 or before sends its body without waiting for an interim answer.
  if (protocolVersion(head) != "HTTP/1.1") framing.expectsContinue = false;
  if (lengthMalformed) {
    framing.refusal = HttpRefusal{400, R"({"error":"bad_content_length"})"};
  } else if (transferEncoding) {
    framing.refusal = HttpRefusal{501, R"({"error":"transfer_encoding_not_supported"})"};
  } else if (length && *length > kMaxRequestBytes -
                                     std::min(kMaxRequestBytes, head.size() + kHeadEnd.size())) {
    framing.refusal = HttpRefusal{413, R"({"error":"body_too_large"})"};
  } else if (length) {
    framing.length = static_cast<std::size_t>(*length);
  }
  return framing;
}

ParseOutcome parseRequest(std::string_view raw) {
  size_t headEnd = raw.find(kHeadEnd);
  if ((headEnd == std::string_view::npos ? raw.size() : headEnd) > kMaxHeadBytes) {
    return refuse(431, R"({"error":"header_too_large"})");
  }
  std::string_view head = headEnd == std::string_view::npos ? raw : raw.substr(0, headEnd);
  if (!utf8::isValid(head)) return refuse(400, R"({"error":"invalid_utf8"})");

  std::string_view requestLine = head.substr(0, head.find("\r\n"));
  std::vector<std::string_view> words;
  for (std::string_view word : splitOn(requestLine, " ")) {
    if (!word.empty()) words.push_back(word);
  }
  if (words.size() < 2) return refuse(400, R"({"error":"bad_request_line"})");
  if (!headerLinesWellFormed(head)) return refuse(400, R"({"error":"bad_header_line"})");

  Framing framing = requestFraming(head);
  if (framing.refusal) return refuse(framing.refusal->status, framing.refusal->payload);
  std::string_view body;
  if (headEnd != std::string_view::npos) body = raw.substr(headEnd + kHeadEnd.size());
  if (framing.length) {
    if (body.size() < *framing.length) return refuse(400, R"({"error":"incomplete_body"})");
    body = body.substr(0, *framing.length);
  }
  if (!utf8::isValid(body)) return refuse(400, R"({"error":"invalid_utf8"})");

  HttpRequest request;
  request.method = std::string(words[0]);
  request.path = std::string(words[1]);
  request.body = std::string(body);
  forEachHeader(head, [&](std::string name, std::string value) {
    if (name == "host") ++request.hostHeaderCount;
    request.headers[std::move(name)] = std::move(value);
  });
  ParseOutcome outcome;
  outcome.request = std::move(request);
  return outcome;
}

bool hostHeaderAllowed(const HttpRequest& request) {
  auto header = request.headers.find("host");
  if (header == request.headers.end()) return true;
  const std::string& value = header->second;
  size_t colon = value.rfind(':');
  // A colon inside the brackets of [::1] is no port separator.
  if (colon != std::string::npos && value.find(']', colon) == std::string::npos) {
    std::string port = value.substr(colon + 1);
    bool digits = !port.empty() && port.size() <= 5 &&
                  port.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) return false;
    return isLoopbackName(value.substr(0, colon));
  }
  return isLoopbackName(value);
}

}  // namespace host
