// The host's reading of one request. The bytes arrive in pieces (the first
// input byte picks their size) through the incremental request reader, as from a socket; then
// the parser, the Host header checks and the response framing run on what was taken. Any
// broken invariant aborts, so the fuzzer reports it beside the sanitizers' findings. The framing
// is held to what keeps two readers from seeing two different requests: the body is exactly the
// declared length, found right after the head, whatever else arrived after it, and nothing that
// readers frame differently (transfer codings, bare line feeds, folded lines, blanks before a
// colon, disagreeing lengths) is ever taken for a request.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <utility>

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
    // The interim answer is asked for only while the declared body is still to come; the server
    // sends it once.
    if (reader.continueWanted) check(!whole);
    reader.continueWanted = false;
  }
  // What was taken is a prefix of what arrived, within the limit, and whole only when the head
  // and the declared body are in.
  check(reader.bytes.size() <= host::kMaxRequestBytes);
  check(input.substr(0, reader.bytes.size()) == reader.bytes);
  if (whole) check(reader.bytes.size() >= reader.wanted);
  return input.substr(0, fed);
}

const std::set<std::pair<int, std::string>> kRefusals = {
    {400, R"({"error":"invalid_utf8"})"},
    {400, R"({"error":"bad_request_line"})"},
    {400, R"({"error":"bad_header_line"})"},
    {400, R"({"error":"bad_content_length"})"},
    {400, R"({"error":"incomplete_body"})"},
    {413, R"({"error":"body_too_large"})"},
    {431, R"({"error":"header_too_large"})"},
    {501, R"({"error":"transfer_encoding_not_supported"})"},
};

host::ParseOutcome checkParse(const std::string& raw) {
  host::ParseOutcome outcome = host::parseRequest(raw);
  if (!outcome.request) {
    check(kRefusals.count({outcome.refusal.status, outcome.refusal.payload}) == 1);
    return outcome;
  }
  const host::HttpRequest& request = *outcome.request;
  check(!request.method.empty() && request.method.find(' ') == std::string::npos);
  check(!request.path.empty() && request.path.find(' ') == std::string::npos);
  const size_t headEnd = raw.find("\r\n\r\n");
  check(headEnd == std::string::npos ? raw.size() <= host::kMaxHeadBytes
                                     : headEnd <= host::kMaxHeadBytes);
  // The body follows the head at once, never anything else of what arrived.
  if (headEnd == std::string::npos) {
    check(request.body.empty());
  } else {
    check(raw.compare(headEnd + 4, request.body.size(), request.body) == 0);
  }
  const std::string_view head = std::string_view(raw).substr(0, std::min(headEnd, raw.size()));
  check(!host::hasBareLineFeed(head));
  check(head.find("\r\n ") == std::string_view::npos &&
        head.find("\r\n\t") == std::string_view::npos);
  check(request.headers.count("transfer-encoding") == 0);
  if (auto length = request.headers.find("content-length"); length != request.headers.end()) {
    check(std::to_string(request.body.size()).size() <= length->second.size());
    check(std::stoull(length->second) == request.body.size());
  } else if (headEnd != std::string::npos) {
    check(request.body.size() == raw.size() - headEnd - 4);
  }
  for (const auto& [name, value] : request.headers) {
    for (char ch : name) check(ch < 'A' || ch > 'Z');
    check(name.empty() || (name.back() != ' ' && name.back() != '\t'));
  }
  check(request.hostHeaderCount >= static_cast<int>(request.headers.count("host")));
  bool allowed = host::hostHeaderAllowed(request);
  if (request.headers.count("host") == 0) check(allowed);

  std::string response = host::jsonResponse(400, request.path);
  check(response.size() > request.path.size());
  check(response.compare(response.size() - request.path.size(), std::string::npos, request.path) ==
        0);
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = static_cast<size_t>(data[0]) + 1;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  host::RequestReader reader;
  readPieces(reader, input, piece);
  const bool whole = reader.bytes.size() >= reader.wanted;
  host::ParseOutcome taken = checkParse(reader.bytes);
  // The parser also meets what a reader never hands it (more than the head and declared body).
  host::ParseOutcome all = checkParse(std::string(input.substr(0, host::kMaxRequestBytes)));
  // A request whose declared body the reader has whole is the same request however many bytes
  // followed it: the helper gets the same body.
  if (whole && taken.request && taken.request->headers.count("content-length") == 1) {
    check(all.request.has_value());
    check(all.request->method == taken.request->method);
    check(all.request->path == taken.request->path);
    check(all.request->headers == taken.request->headers);
    check(all.request->body == taken.request->body);
  }
  host::requestFraming(input.substr(0, input.find("\r\n\r\n")));
  return 0;
}
