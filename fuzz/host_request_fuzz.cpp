// The host's reading of one request. The bytes arrive in pieces (the first
// input byte picks their size) through the incremental request reader, as from a socket; then
// the parser, the Host header checks and the response framing run on what was taken. Any
// broken invariant aborts, so the fuzzer reports it beside the sanitizers' findings.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http_request.h"
#include "http_response.h"
#include "request_reader.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

std::string_view readPieces(host::RequestReader& reader, std::string_view input, size_t piece) {
  size_t fed = 0;
  bool whole = false;
  while (!whole && fed < input.size()) {
    size_t room = host::roomLeft(reader);
    check(room > 0);
    size_t n = std::min({piece, input.size() - fed, room});
    whole = host::addRequestBytes(reader, input.substr(fed, n));
    fed += n;
  }
  // What was taken is a prefix of what arrived, within the limit, and whole only when the head
  // and the declared body are in.
  check(reader.bytes.size() <= host::kMaxRequestBytes);
  check(input.substr(0, reader.bytes.size()) == reader.bytes);
  if (whole) check(reader.bytes.size() >= reader.wanted);
  return input.substr(0, fed);
}

void checkParse(const std::string& raw) {
  host::ParseOutcome outcome = host::parseRequest(raw);
  if (!outcome.request) {
    check(outcome.errorPayload == R"({"error":"invalid_utf8"})" ||
          outcome.errorPayload == R"({"error":"bad_request_line"})");
    return;
  }
  const host::HttpRequest& request = *outcome.request;
  check(!request.method.empty() && request.method.find(' ') == std::string::npos);
  check(!request.path.empty() && request.path.find(' ') == std::string::npos);
  check(request.body.size() <= raw.size());
  check(std::string_view(raw).substr(raw.size() - request.body.size()) == request.body);
  for (const auto& [name, value] : request.headers) {
    for (char ch : name) check(ch < 'A' || ch > 'Z');
  }
  check(request.hostHeaderCount >= static_cast<int>(request.headers.count("host")));
  bool allowed = host::hostHeaderAllowed(request);
  if (request.headers.count("host") == 0) check(allowed);

  std::string response = host::jsonResponse(400, request.path);
  check(response.size() > request.path.size());
  check(response.compare(response.size() - request.path.size(), std::string::npos, request.path) ==
        0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = static_cast<size_t>(data[0]) + 1;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  host::RequestReader reader;
  readPieces(reader, input, piece);
  checkParse(reader.bytes);
  // The parser also meets what a reader never hands it (more than the head and declared body).
  checkParse(std::string(input.substr(0, host::kMaxRequestBytes)));
  host::contentLength(input.substr(0, input.find("\r\n\r\n")));
  return 0;
}
