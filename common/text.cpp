// Text operations: plain ASCII is answered here; anything else goes to the Unicode tables of
// libkestle-text.so, loaded the first time a text needs them (loading ICU's data is the largest
// part of starting a program that never looks past ASCII).
#include "common/text.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "common/module.h"
#include "common/text_unicode.h"

namespace text {
namespace {

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The Unicode tables. A program whose module is missing cannot answer truthfully about text, so
// it says why and stops, as it would if a library it was linked with were missing.
const UnicodeFunctions& unicode() {
  static const UnicodeFunctions table = [] {
    UnicodeFunctions loaded{};
    std::string why;
    auto fill = reinterpret_cast<void (*)(UnicodeFunctions*)>(
        common::moduleSymbol("libkestle-text.so", "kestleFillUnicodeFunctions", &why));
    if (!fill) {
      std::fprintf(stderr, "kestle: cannot load the Unicode text module: %s\n", why.c_str());
      _exit(70);
    }
    fill(&loaded);
    return loaded;
  }();
  return table;
}

// ASCII white space (the ASCII members of Unicode's White_Space) and blanks (tab and space).
bool isAsciiWhitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isAsciiBlank(char c) { return c == ' ' || c == '\t'; }

// Trims ASCII characters for which `trimmed` holds from both ends; none when an end that would
// need looking at is not ASCII (the caller then asks the tables).
template <typename Trimmed>
std::optional<std::string> trimAscii(std::string_view s, Trimmed trimmed) {
  size_t start = 0, end = s.size();
  while (start < end && trimmed(s[start])) ++start;
  while (end > start && trimmed(s[end - 1])) --end;
  if (start < end && (static_cast<unsigned char>(s[start]) >= 0x80 ||
                      static_cast<unsigned char>(s[end - 1]) >= 0x80))
    return std::nullopt;
  return std::string(s.substr(start, end - start));
}

}  // namespace

std::u16string toUtf16(std::string_view s) {
  if (!isAscii(s)) return unicode().toUtf16(s);
  return std::u16string(s.begin(), s.end());
}

std::string toUtf8(std::u16string_view s) {
  if (!std::all_of(s.begin(), s.end(), [](char16_t c) { return c < 0x80; }))
    return unicode().toUtf8(s);
  return std::string(s.begin(), s.end());
}

std::vector<std::string> graphemeClusters(std::string_view s) {
  if (!isAscii(s)) return unicode().graphemeClusters(s);
  // In ASCII every character stands alone except a carriage return before a line feed.
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t length = s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
    out.emplace_back(s.substr(i, length));
    i += length - 1;
  }
  return out;
}

std::string lowerCase(std::string_view s) {
  if (!isAscii(s)) return unicode().lowerCase(s);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string canonical(std::string_view s) {
  if (!isAscii(s)) return unicode().canonical(s);
  return std::string(s);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  return a == b || canonical(a) == canonical(b);
}

bool containsCanonical(std::string_view haystack, std::string_view needle) {
  return canonical(haystack).find(canonical(needle)) != std::string::npos;
}

namespace {

// Whether `s` (UTF-8, perhaps ill-formed) holds a character whose lower case or canonical form
// touches ASCII: a combining diacritical mark (CC xx, CD 80 to CD AF), U+0130 (C4 B0), U+037E
// (CD BE), U+1FEF (E1 BF AF) or U+212A (E2 84 AA). Any other character keeps every ASCII
// character around it as it is, and turns into characters that are no ASCII.
bool touchesAscii(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto byte = static_cast<unsigned char>(s[i]);
    if (byte < 0xC4) continue;
    if (byte == 0xCC) return true;
    const auto next = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
    const auto third = i + 2 < s.size() ? static_cast<unsigned char>(s[i + 2]) : 0;
    if ((byte == 0xC4 && next == 0xB0) || (byte == 0xCD && (next <= 0xAF || next == 0xBE)) ||
        (byte == 0xE1 && next == 0xBF && third == 0xAF) ||
        (byte == 0xE2 && next == 0x84 && third == 0xAA))
      return true;
  }
  return false;
}

}  // namespace

bool containsCaseless(std::string_view haystack, std::string_view needle) {
  if (!isAscii(needle) || touchesAscii(haystack))
    return containsCanonical(lowerCase(haystack), needle);
  // Lower-casing and composing leave the ASCII characters where they are and turn every other
  // character into characters that are no ASCII, so an ASCII needle is found in the ASCII
  // characters as they stand.
  std::string lowered(haystack);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lowered.find(needle) != std::string::npos;
}

std::string trimBlanks(std::string_view s) {
  if (auto trimmed = trimAscii(s, isAsciiBlank)) return *trimmed;
  return unicode().trimBlanks(s);
}

std::string trimWhitespace(std::string_view s) {
  if (auto trimmed = trimAscii(s, isAsciiWhitespace)) return *trimmed;
  return unicode().trimWhitespace(s);
}

}  // namespace text
