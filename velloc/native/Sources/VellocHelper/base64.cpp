#include "VellocHelper/base64.h"

namespace velloc {

std::string base64Encode(std::string_view bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Sized once and written in place: a capture's text is a few hundred kilobytes.
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  char* to = out.data();
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3, to += 4) {
    unsigned v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    to[0] = alphabet[v >> 18 & 63];
    to[1] = alphabet[v >> 12 & 63];
    to[2] = alphabet[v >> 6 & 63];
    to[3] = alphabet[v & 63];
  }
  if (size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    to[0] = alphabet[v >> 18 & 63];
    to[1] = alphabet[v >> 12 & 63];
    if (rest == 2) to[2] = alphabet[v >> 6 & 63];  // the rest stays padding
  }
  return out;
}

}  // namespace velloc
