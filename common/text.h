// Unicode text operations on UTF-8 strings: user-perceived characters, case folding for searches,
// canonical equivalence.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text {

std::u16string toUtf16(std::string_view utf8);
std::string toUtf8(std::u16string_view utf16);

// The extended grapheme clusters of `utf8`, in order, each as its own UTF-8 string.
std::vector<std::string> graphemeClusters(std::string_view utf8);

// Full Unicode lower-case mapping, independent of the locale.
std::string lowerCase(std::string_view utf8);

// Canonical composition (NFC); canonically equivalent texts give the same bytes.
std::string canonical(std::string_view utf8);

// Equality under canonical equivalence (a precomposed letter equals its decomposed form).
bool canonicallyEqual(std::string_view a, std::string_view b);

// Whether `haystack` contains `needle` under canonical equivalence. Both are taken as they are:
// lower-case them first for a search without regard to case.
bool containsCanonical(std::string_view haystack, std::string_view needle);

// Whether `haystack`, lower-cased, contains `needle` (lower-cased already) under canonical
// equivalence: containsCanonical(lowerCase(haystack), needle). An ASCII needle is looked for
// without the Unicode tables whenever nothing in the haystack can turn into ASCII or join an ASCII
// letter: the combining diacritical marks (U+0300 to U+036F) and U+0130, U+037E, U+1FEF and
// U+212A are the only characters whose lower case or canonical form touches ASCII.
bool containsCaseless(std::string_view haystack, std::string_view needle);

// Removes spaces and tabs (and the other Unicode space separators) from both ends.
std::string trimBlanks(std::string_view utf8);

// Removes white space and line breaks (the Unicode White_Space set) from both ends.
std::string trimWhitespace(std::string_view utf8);

}  // namespace text
