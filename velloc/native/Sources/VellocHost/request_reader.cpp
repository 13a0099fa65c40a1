#include "request_reader.h"

#include <algorithm>

namespace host {
namespace {

// Whether a line feed without a carriage return before it lies in `head` at `from` or later.
bool bareLineFeedFrom(std::string_view head, std::size_t from) {
  for (std::size_t at = head.find('\n', from); at != std::string_view::npos;
       at = head.find('\n', at + 1)) {
    if (at == 0 || head[at - 1] != '\r') return true;
  }
  return false;
}

}  // namespace

std::size_t roomLeft(const RequestReader& reader) {
  return reader.bytes.size() >= reader.wanted ? 0 : reader.wanted - reader.bytes.size();
}

bool addRequestBytes(RequestReader& reader, std::string_view piece) {
  std::string& bytes = reader.bytes;
  if (piece.size() > roomLeft(reader)) reader.extraBytes = true;
  bytes.append(piece.substr(0, roomLeft(reader)));
  if (!reader.headComplete) {
    std::size_t headEnd = bytes.find("\r\n\r\n", reader.searchFrom);
    std::string_view head = std::string_view(bytes).substr(0, std::min(headEnd, bytes.size()));
    // A head end may still complete a head of kMaxHeadBytes whose last bytes are "\r\n\r".
    const bool tooLong =
        headEnd == std::string::npos ? bytes.size() > kMaxHeadBytes + 3 : headEnd > kMaxHeadBytes;
    if (tooLong || bareLineFeedFrom(head, reader.lineFeedsCheckedTo)) {
      reader.wanted = bytes.size();  // refused as it stands: nothing more is needed
    } else if (headEnd == std::string::npos) {
      reader.lineFeedsCheckedTo = head.size();
      reader.searchFrom = bytes.size() < 3 ? 0 : bytes.size() - 3;
    } else {
      reader.headComplete = true;
      Framing framing = requestFraming(head);
      const std::size_t bodyStart = headEnd + 4;
      if (framing.length) {
        reader.wanted = bodyStart + *framing.length;
        reader.continueWanted = framing.expectsContinue && bytes.size() < reader.wanted;
      } else {
        // Without a declared length (or with a framing that is refused) the request is whole.
        reader.wanted = bytes.size();
      }
      if (bytes.size() > reader.wanted) {
        bytes.resize(reader.wanted);
        reader.extraBytes = true;
      }
    }
  }
  return bytes.size() >= reader.wanted;
}

}  // namespace host
