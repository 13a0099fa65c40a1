#include "host_text.h"

#include "common/json_writer.h"

namespace host {

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

std::string jsonStringContent(std::string_view text) {
  std::string out;
  json::appendEscaped(out, text, false);
  return out;
}

}  // namespace host
