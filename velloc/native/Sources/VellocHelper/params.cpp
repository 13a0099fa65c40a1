#include "VellocHelper/params.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>

namespace velloc {
namespace {

// strtod in the C locale, whatever the process locale is.
double strtodC(const char* text, char** end) {
  static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return strtod_l(text, end, c);
}

bool startsWithSpaceOrNul(const std::string& s) {
  if (s.empty()) return true;
  switch (s[0]) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case '\0':
      return true;
    default:
      return false;
  }
}

}  // namespace

const AnyCodable* param(const Params& params, const char* name) {
  if (!params || !params->isObject()) return nullptr;
  return params->find(name);
}

std::optional<int64_t> intParam(const Params& params, const char* name) {
  const AnyCodable* v = param(params, name);
  if (v && v->isInt()) return v->integer;
  return std::nullopt;
}

std::optional<std::string> stringParam(const Params& params, const char* name) {
  const AnyCodable* v = param(params, name);
  if (v && v->isString()) return v->text;
  return std::nullopt;
}

std::optional<double> asDouble(const AnyCodable* value) {
  if (!value) return std::nullopt;
  double d = 0;
  if (value->isDouble()) {
    d = value->number;
  } else if (value->isInt()) {
    d = static_cast<double>(value->integer);
  } else if (value->isString()) {
    const std::string& s = value->text;
    if (startsWithSpaceOrNul(s)) return std::nullopt;
    char* end = nullptr;
    d = strtodC(s.c_str(), &end);
    // The whole text, up to its real length (a NUL inside ends strtod early): one number.
    if (end != s.c_str() + s.size()) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace velloc
