// The text operations that need Unicode's tables (ICU), kept in a module of their own,
// libkestle-text.so, that common/text.cpp loads the first time a text needs more than ASCII.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text {

// One entry per operation of common/text.h that needs the tables; each does the whole job for any
// text, ASCII included. None lets an exception out: the module carries its own copy of the C++
// runtime, and an exception cannot pass from one copy to the other (running out of memory in the
// module ends the program there, as it would have anywhere else).
struct UnicodeFunctions {
  std::u16string (*toUtf16)(std::string_view utf8) noexcept;
  std::string (*toUtf8)(std::u16string_view utf16) noexcept;
  std::vector<std::string> (*graphemeClusters)(std::string_view utf8) noexcept;
  std::string (*lowerCase)(std::string_view utf8) noexcept;
  std::string (*canonical)(std::string_view utf8) noexcept;
  std::string (*trimBlanks)(std::string_view utf8) noexcept;
  std::string (*trimWhitespace)(std::string_view utf8) noexcept;
};

}  // namespace text

// Exported by libkestle-text.so.
extern "C" void kestleFillUnicodeFunctions(text::UnicodeFunctions* table);
