#include "host_port.h"

namespace host {

std::uint16_t hostPort(const std::optional<std::string>& envValue) {
  if (!envValue || envValue->empty()) return kDefaultHostPort;
  const std::string& text = *envValue;
  size_t pos = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    pos = 1;
  }
  if (pos == text.size()) return kDefaultHostPort;
  std::uint32_t value = 0;
  for (; pos < text.size(); ++pos) {
    char ch = text[pos];
    if (ch < '0' || ch > '9') return kDefaultHostPort;
    value = value * 10 + static_cast<std::uint32_t>(ch - '0');
    if (value > 65535) return kDefaultHostPort;
  }
  if (negative && value != 0) return kDefaultHostPort;
  return static_cast<std::uint16_t>(value);
}

}  // namespace host
