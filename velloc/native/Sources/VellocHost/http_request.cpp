#include "http_request.h"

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

bool isLoopbackName(const std::string& name) {
  return name == "127.0.0.1" || asciiLower(name) == "localhost" || name == "[::1]";
}

}  // namespace

ParseOutcome parseRequest(std::string_view raw) {
  ParseOutcome outcome;
  if (!utf8::isValid(raw)) {
    outcome.errorPayload = R"({"error":"invalid_utf8"})";
    return outcome;
  }
  size_t headEnd = raw.find(kHeadEnd);
  std::string_view head = headEnd == std::string_view::npos ? raw : raw.substr(0, headEnd);

  std::string_view requestLine = head.substr(0, head.find("\r\n"));
  std::vector<std::string_view> words;
  for (std::string_view word : splitOn(requestLine, " ")) {
    if (!word.empty()) words.push_back(word);
  }
  if (words.size() < 2) {
    outcome.errorPayload = R"({"error":"bad_request_line"})";
    return outcome;
  }

  HttpRequest request;
  request.method = std::string(words[0]);
  request.path = std::string(words[1]);
  if (headEnd != std::string_view::npos) request.body = raw.substr(headEnd + kHeadEnd.size());
  forEachHeader(head, [&](std::string name, std::string value) {
    if (name == "host") ++request.hostHeaderCount;
    request.headers[std::move(name)] = std::move(value);
  });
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

std::optional<std::size_t> contentLength(std::string_view head) {
  std::optional<std::size_t> length;
  forEachHeader(head, [&](const std::string& name, const std::string& value) {
    if (name != "content-length") return;
    length.reset();
    if (value.empty() || value.size() > 18) return;
    std::size_t n = 0;
    for (char ch : value) {
      if (ch < '0' || ch > '9') return;
      n = n * 10 + static_cast<std::size_t>(ch - '0');
    }
    length = n;
  });
  return length;
}

}  // namespace host
