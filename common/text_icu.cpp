// The Unicode text operations on ICU: the body of libkestle-text.so.
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <memory>

#include "common/text_unicode.h"

namespace text {
namespace {

icu::UnicodeString fromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string toStd(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

template <typename Keep>
std::string trimWith(std::string_view s, Keep isTrimmed) {
  icu::UnicodeString u = fromUtf8(s);
  int32_t start = 0, end = u.length();
  while (start < end && isTrimmed(u.char32At(start))) start = u.moveIndex32(start, 1);
  while (end > start) {
    int32_t prev = u.moveIndex32(end, -1);
    if (!isTrimmed(u.char32At(prev))) break;
    end = prev;
  }
  return toStd(u.tempSubStringBetween(start, end));
}

std::u16string toUtf16(std::string_view s) noexcept {
  icu::UnicodeString u = fromUtf8(s);
  return std::u16string(reinterpret_cast<const char16_t*>(u.getBuffer()), u.length());
}

std::string toUtf8(std::u16string_view s) noexcept {
  return toStd(icu::UnicodeString(s.data(), static_cast<int32_t>(s.size())));
}

std::vector<std::string> graphemeClusters(std::string_view s) noexcept {
  std::vector<std::string> out;
  if (s.empty()) return out;
  icu::UnicodeString u = fromUtf8(s);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) {
    // Without break rules fall back to one character per code point.
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
      out.push_back(toStd(u.tempSubStringBetween(i, u.moveIndex32(i, 1))));
    return out;
  }
  it->setText(u);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
    out.push_back(toStd(u.tempSubStringBetween(start, end)));
  return out;
}

std::string lowerCase(std::string_view s) noexcept {
  icu::UnicodeString u = fromUtf8(s);
  u.toLower(icu::Locale::getRoot());
  return toStd(u);
}

std::string canonical(std::string_view s) noexcept {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return std::string(s);
  icu::UnicodeString out = nfc->normalize(fromUtf8(s), status);
  if (U_FAILURE(status)) return std::string(s);
  return toStd(out);
}

std::string trimBlanks(std::string_view s) noexcept {
  return trimWith(s, [](UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; });
}

std::string trimWhitespace(std::string_view s) noexcept {
  return trimWith(s, [](UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); });
}

}  // namespace
}  // namespace text

extern "C" __attribute__((visibility("default"))) void kestleFillUnicodeFunctions(
    text::UnicodeFunctions* table) {
  *table = {text::toUtf16,   text::toUtf8,     text::graphemeClusters, text::lowerCase,
            text::canonical, text::trimBlanks, text::trimWhitespace};
}
