#include "request_reader.h"

#include <optional>

#include "http_request.h"

namespace host {

std::size_t roomLeft(const RequestReader& reader) {
  return reader.bytes.size() >= kMaxRequestBytes ? 0 : kMaxRequestBytes - reader.bytes.size();
}

bool addRequestBytes(RequestReader& reader, std::string_view piece) {
  std::string& bytes = reader.bytes;
  bytes.append(piece.substr(0, roomLeft(reader)));
  if (!reader.headComplete) {
    std::size_t headEnd = bytes.find("\r\n\r\n", reader.searchFrom);
    if (headEnd == std::string::npos) {
      reader.searchFrom = bytes.size() < 3 ? 0 : bytes.size() - 3;
    } else {
      reader.headComplete = true;
      std::optional<std::size_t> length = contentLength(std::string_view(bytes).substr(0, headEnd));
      std::size_t bodyStart = headEnd + 4;
      if (!length) {
        reader.wanted = bytes.size();  // no declared body: whatever came with the head
      } else if (*length <= kMaxRequestBytes - bodyStart) {
        reader.wanted = bodyStart + *length;
      }
    }
  }
  return bytes.size() >= reader.wanted;
}

}  // namespace host
