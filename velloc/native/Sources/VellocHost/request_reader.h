#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "http_request.h"

namespace host {

// Collects the bytes of one request as they arrive: up to the end of the head (CR LF CR LF), then
// exactly the Content-Length the head declares; without one, whatever came with the head is the
// body. It stops early where parseRequest will refuse the request anyway: a head longer than
// kMaxHeadBytes, a bare line feed in the head, a head whose framing is refused. Never more than
// kMaxRequestBytes. End of stream ends the request wherever it stands.
struct RequestReader {
  std::string bytes;
  std::size_t wanted = kMaxRequestBytes;  // known once the head is complete
  bool headComplete = false;
  std::size_t searchFrom = 0;          // where to look for the head's end next
  std::size_t lineFeedsCheckedTo = 0;  // the head's bytes before this hold no bare line feed
  bool extraBytes = false;             // bytes arrived past the request and were dropped
  // The client waits for "100 Continue" before it sends the body it declared.
  bool continueWanted = false;
};

// How many more bytes the reader may take at most.
std::size_t roomLeft(const RequestReader& reader);

// Adds bytes that arrived (at most roomLeft of them); true once the request is whole. Bytes past
// the declared body are not kept.
bool addRequestBytes(RequestReader& reader, std::string_view piece);

}  // namespace host
