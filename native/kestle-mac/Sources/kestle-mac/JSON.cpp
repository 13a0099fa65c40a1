#include "kestle-mac/JSON.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "common/fd_write.h"
#include "common/json_writer.h"
#include "common/text.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace kestle {
namespace {

// Ends the run at once, without running static destructors. A build with AddressSanitizer checks
// for leaks here, since _exit skips the check it makes at exit (a leak ends the run with its
// report and a failing status).
[[noreturn]] void leave(int status) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  ::_exit(status);
}

// The pieces of a comma-separated list: empty pieces dropped, blanks trimmed.
std::vector<std::string> pieces(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) out.push_back(text::trimBlanks(text.substr(start, comma - start)));
    start = comma + 1;
  }
  return out;
}

}  // namespace

std::vector<std::string>& arguments() {
  static std::vector<std::string> list;
  return list;
}

void emit(const Object& object, int32_t status) {
  if (auto text = json::write(object)) {
    common::writeAll(STDOUT_FILENO, *text);
    leave(status);
  }
  common::writeAll(STDOUT_FILENO,
                   "{\"error\":\"json-encode-failed: a number is not finite\",\"code\":3}");
  leave(3);
}

void emitError(const std::string& message, int32_t code, const Object& extras) {
  Object object = json::Value::object({{"error", message}, {"code", code}});
  for (const auto& [key, value] : extras.members) object.set(key, value);
  emit(object, code);
}

std::optional<std::string> argValue(const std::string& name,
                                    const std::optional<std::string>& shortForm,
                                    const std::vector<std::string>& list) {
  for (size_t i = 0; i + 1 < list.size(); ++i)
    if (list[i] == name || (shortForm && list[i] == *shortForm)) return list[i + 1];
  return std::nullopt;
}

bool argBool(const std::string& name, bool fallback, const std::vector<std::string>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] != name) continue;
    if (i + 1 == list.size()) return true;
    std::string next = text::lowerCase(list[i + 1]);
    return !(next == "false" || next == "0");
  }
  return fallback;
}

std::optional<int64_t> parseInt64(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  // Accumulate towards the negative side, which holds one more value than the positive.
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    if (value < (INT64_MIN + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == INT64_MIN) return std::nullopt;
  return -value;
}

std::optional<int32_t> parseInt32(const std::string& text) {
  auto value = parseInt64(text);
  if (!value || *value < INT32_MIN || *value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*value);
}

std::optional<std::vector<int64_t>> parseInts(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<int64_t> out;
  for (const std::string& piece : pieces(*text)) {
    auto value = parseInt64(piece);
    if (!value) return std::nullopt;
    out.push_back(*value);
  }
  return out;
}

std::optional<std::vector<double>> parseDoubles(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::vector<double> out;
  for (const std::string& piece : pieces(*text)) {
    if (piece.empty() || std::isspace(static_cast<unsigned char>(piece[0]))) return std::nullopt;
    char* end = nullptr;
    double value = std::strtod(piece.c_str(), &end);
    if (end != piece.c_str() + piece.size()) return std::nullopt;
    out.push_back(value);
  }
  return out;
}

}  // namespace kestle
