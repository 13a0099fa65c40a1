#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace host {

constexpr std::size_t kMaxRequestBytes = 1048576;

// Collects the bytes of one request as they arrive: up to the end of the head (CR LF CR LF), then
// up to the Content-Length the head declares; without one, whatever came with the head is the
// body. Never more than kMaxRequestBytes. End of stream ends the request wherever it stands.
struct RequestReader {
  std::string bytes;
  std::size_t wanted = kMaxRequestBytes;  // known once the head is complete
  bool headComplete = false;
  std::size_t searchFrom = 0;  // where to look for the head's end next
};

// How many more bytes the reader may take at most.
std::size_t roomLeft(const RequestReader& reader);

// Adds bytes that arrived (at most roomLeft of them); true once the request is whole.
bool addRequestBytes(RequestReader& reader, std::string_view piece);

}  // namespace host
