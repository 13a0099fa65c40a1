// The JSON reader on any bytes: it either refuses them or returns a value that the writer writes
// and the reader reads back as the same value (numbers by value).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/json_reader.h"
#include "common/json_writer.h"

namespace {

// The same value, numbers compared by value: the writer writes a whole double without a fraction,
// which then reads back as an integer.
bool same(const json::Value& a, const json::Value& b) {
  if (a.isNumber() && b.isNumber()) return a.asDouble() == b.asDouble();
  if (a.kind != b.kind) return false;
  if (a.isArray()) {
    if (a.items.size() != b.items.size()) return false;
    for (size_t i = 0; i < a.items.size(); ++i)
      if (!same(a.items[i], b.items[i])) return false;
    return true;
  }
  if (a.isObject()) {
    if (a.members.size() != b.members.size()) return false;
    for (auto i = a.members.begin(), j = b.members.begin(); i != a.members.end(); ++i, ++j)
      if (i->first != j->first || !same(i->second, j->second)) return false;
    return true;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text);
  if (!value) return 0;
  // Every number read is finite, so every value read can be written.
  auto written = json::write(*value);
  if (!written) std::abort();
  auto again = json::parse(*written);
  if (!again || !same(*again, *value)) std::abort();
  return 0;
}
