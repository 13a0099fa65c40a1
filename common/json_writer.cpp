#include "common/json_writer.h"

#include <charconv>
#include <cmath>

#include "common/utf8.h"

namespace json {
namespace {

bool needsEscape(unsigned char c, bool escapeSolidus) {
  return c < 0x20 || c == '"' || c == '\\' || (c == '/' && escapeSolidus);
}

void appendEscapedValid(std::string& out, std::string_view s, bool escapeSolidus) {
  static const char* hex = "0123456789abcdef";
  for (size_t i = 0; i < s.size(); ++i) {
    // Runs that need no escape go over whole (a capture's Base64 text is mostly one such run).
    size_t plain = i;
    while (plain < s.size() && !needsEscape(static_cast<unsigned char>(s[plain]), escapeSolidus))
      ++plain;
    out.append(s, i, plain - i);
    if (plain == s.size()) break;
    i = plain;
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '/':
        out += escapeSolidus ? "\\/" : "/";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:  // the other control characters
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
}

bool writeValue(std::string& out, const Value& v) {
  switch (v.kind) {
    case Kind::Null:
      out += "null";
      return true;
    case Kind::Bool:
      out += v.boolean ? "true" : "false";
      return true;
    case Kind::Int:
      out += std::to_string(v.integer);
      return true;
    case Kind::Double:
      if (!std::isfinite(v.number)) return false;
      out += formatDouble(v.number);
      return true;
    case Kind::String:
      out += '"';
      appendEscaped(out, v.text);
      out += '"';
      return true;
    case Kind::Array: {
      out += '[';
      bool first = true;
      for (const Value& item : v.items) {
        if (!first) out += ',';
        first = false;
        if (!writeValue(out, item)) return false;
      }
      out += ']';
      return true;
    }
    case Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : v.members) {
        if (!first) out += ',';
        first = false;
        out += '"';
        appendEscaped(out, key);
        out += "\":";
        if (!writeValue(out, member)) return false;
      }
      out += '}';
      return true;
    }
  }
  return false;
}

}  // namespace

void appendEscaped(std::string& out, std::string_view text, bool escapeSolidus) {
  if (utf8::isValid(text)) {
    appendEscapedValid(out, text, escapeSolidus);
  } else {
    appendEscapedValid(out, utf8::repair(text), escapeSolidus);
  }
}

std::string formatDouble(double d) {
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, result.ptr);
}

std::optional<std::string> write(const Value& value) {
  std::string out;
  if (!writeValue(out, value)) return std::nullopt;
  return out;
}

}  // namespace json
