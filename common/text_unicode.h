// The text operations that need Unicode's tables (ICU), kept in a module of their own,
// libkestle-text.so, that common/text.cpp loads the first time a text needs more than ASCII.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text {

// One entry per operation of common/text.h that needs the tables; each does the whole job for any
// text, ASCII included.
struct UnicodeFunctions {
  std::u16string (*toUtf16)(std::string_view utf8);
  std::string (*toUtf8)(std::u16string_view utf16);
  std::vector<std::string> (*graphemeClusters)(std::string_view utf8);
  std::string (*lowerCase)(std::string_view utf8);
  std::string (*canonical)(std::string_view utf8);
  std::string (*trimBlanks)(std::string_view utf8);
  std::string (*trimWhitespace)(std::string_view utf8);
};

}  // namespace text

// Exported by libkestle-text.so.
extern "C" void kestleFillUnicodeFunctions(text::UnicodeFunctions* table);
