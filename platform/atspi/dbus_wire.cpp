#include "platform/atspi/dbus_wire.h"

#include <gio/gio.h>

#include <cstring>
#include <vector>

namespace platform::linux_desktop {
namespace {

constexpr int kMaxNesting = 64;
constexpr uint32_t kMaxArrayBytes = 64u << 20;

int alignmentOf(char code) {
  switch (code) {
    case 'n':
    case 'q':
      return 2;
    case 'b':
    case 'i':
    case 'u':
    case 'h':
    case 's':
    case 'o':
    case 'a':
      return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{':
      return 8;
    default:
      return 1;  // y, g, v
  }
}

// ---- Writing ----------------------------------------------------------------------------------

struct Writer {
  std::string bytes;  // offsets are relative to the start, which is 8-aligned in the message

  void pad(size_t n) {
    while (bytes.size() % n) bytes.push_back('\0');
  }
  template <typename T>
  void put(T value) {
    pad(sizeof(T));
    bytes.append(reinterpret_cast<const char*>(&value), sizeof(T));
  }
  void string(const char* s) {
    uint32_t n = static_cast<uint32_t>(std::strlen(s));
    put(n);
    bytes.append(s, n);
    bytes.push_back('\0');
  }
  void signature(const char* s) {
    size_t n = std::strlen(s);
    bytes.push_back(static_cast<char>(n));
    bytes.append(s, n);
    bytes.push_back('\0');
  }
};

bool write(Writer& w, GVariant* value, int depth) {
  if (depth > kMaxNesting) return false;
  const GVariantType* type = g_variant_get_type(value);
  switch (g_variant_type_peek_string(type)[0]) {
    case 'y':
      w.put(g_variant_get_byte(value));
      return true;
    case 'b':
      w.put(static_cast<uint32_t>(g_variant_get_boolean(value) ? 1 : 0));
      return true;
    case 'n':
      w.put(g_variant_get_int16(value));
      return true;
    case 'q':
      w.put(g_variant_get_uint16(value));
      return true;
    case 'i':
      w.put(g_variant_get_int32(value));
      return true;
    case 'u':
      w.put(g_variant_get_uint32(value));
      return true;
    case 'x':
      w.put(g_variant_get_int64(value));
      return true;
    case 't':
      w.put(g_variant_get_uint64(value));
      return true;
    case 'd':
      w.put(g_variant_get_double(value));
      return true;
    case 's':
    case 'o':
      w.string(g_variant_get_string(value, nullptr));
      return true;
    case 'g':
      w.signature(g_variant_get_string(value, nullptr));
      return true;
    case 'v': {
      g_autoptr(GVariant) inner = g_variant_get_variant(value);
      w.signature(g_variant_get_type_string(inner));
      return write(w, inner, depth + 1);
    }
    case 'a': {
      w.pad(4);
      size_t lengthAt = w.bytes.size();
      w.put(uint32_t{0});
      w.pad(alignmentOf(g_variant_type_peek_string(g_variant_type_element(type))[0]));
      size_t start = w.bytes.size();
      gsize n = g_variant_n_children(value);
      for (gsize k = 0; k < n; ++k) {
        g_autoptr(GVariant) child = g_variant_get_child_value(value, k);
        if (!write(w, child, depth + 1)) return false;
      }
      uint32_t length = static_cast<uint32_t>(w.bytes.size() - start);
      std::memcpy(&w.bytes[lengthAt], &length, sizeof length);
      return true;
    }
    case '(':
    case '{': {
      w.pad(8);
      gsize n = g_variant_n_children(value);
      for (gsize k = 0; k < n; ++k) {
        g_autoptr(GVariant) child = g_variant_get_child_value(value, k);
        if (!write(w, child, depth + 1)) return false;
      }
      return true;
    }
    default:
      return false;  // maybe types and file descriptors never travel here
  }
}

void headerField(Writer& w, uint8_t code, const char* signature, const char* value) {
  w.pad(8);
  w.put(code);
  w.signature(signature);
  if (signature[0] == 'g')
    w.signature(value);
  else
    w.string(value);
}

// ---- Reading ----------------------------------------------------------------------------------

struct Reader {
  const unsigned char* data;
  size_t size;
  size_t base;  // where alignment counts from
  size_t at;
  bool swap;
  bool ok = true;

  bool align(size_t n) {
    size_t padded = base + ((at - base + n - 1) / n) * n;
    if (padded > size) return ok = false;
    at = padded;
    return true;
  }
  template <typename T>
  bool get(T* value) {
    if (!align(sizeof(T)) || size - at < sizeof(T)) return ok = false;
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, data + at, sizeof(T));
    if (swap)
      for (size_t k = 0; k < sizeof(T) / 2; ++k) std::swap(raw[k], raw[sizeof(T) - 1 - k]);
    std::memcpy(value, raw, sizeof(T));
    at += sizeof(T);
    return true;
  }
  bool bytesOf(size_t n, const char** out) {
    if (size - at < n + 1 || data[at + n] != '\0') return ok = false;
    *out = reinterpret_cast<const char*>(data + at);
    at += n + 1;
    return true;
  }
  bool string(const char** out) {
    uint32_t n = 0;
    if (!get(&n)) return false;
    if (n >= size) return ok = false;
    return bytesOf(n, out);
  }
  bool signature(const char** out) {
    uint8_t n = 0;
    return get(&n) && bytesOf(n, out);
  }
};

// The end of the single complete type starting at `type`.
const char* endOfType(const char* type) {
  const char* end = nullptr;
  return g_variant_type_string_scan(type, nullptr, &end) ? end : nullptr;
}

// A fixed-size number, built by `make` only when `build`.
template <typename T>
OwnedVariant number(Reader& r, bool build, GVariant* (*make)(T)) {
  T value{};
  return r.get(&value) && build ? sinkVariant(make(value)) : nullptr;
}

// The raw pointers of `items`, for GLib's container constructors, which add references of their
// own.
std::vector<GVariant*> pointersOf(const std::vector<OwnedVariant>& items) {
  std::vector<GVariant*> pointers;
  pointers.reserve(items.size());
  for (const OwnedVariant& item : items) pointers.push_back(item.get());
  return pointers;
}

// Reads one value of the complete type [type, typeEnd). Builds it only when `build`.
OwnedVariant read(Reader& r, const char* type, const char* typeEnd, bool build, int depth) {
  if (depth > kMaxNesting || !r.ok) return nullptr;
  switch (type[0]) {
    case 'y':
      return number<uint8_t>(r, build, g_variant_new_byte);
    case 'b': {
      uint32_t v = 0;
      if (!r.get(&v) || v > 1) return (r.ok = false), nullptr;
      return build ? sinkVariant(g_variant_new_boolean(static_cast<gboolean>(v))) : nullptr;
    }
    case 'n':
      return number<int16_t>(r, build, g_variant_new_int16);
    case 'q':
      return number<uint16_t>(r, build, g_variant_new_uint16);
    case 'i':
      return number<int32_t>(r, build, g_variant_new_int32);
    case 'u':
      return number<uint32_t>(r, build, g_variant_new_uint32);
    case 'h':
      return number<int32_t>(r, build, g_variant_new_handle);
    case 'x':
      return number<int64_t>(r, build, g_variant_new_int64);
    case 't':
      return number<uint64_t>(r, build, g_variant_new_uint64);
    case 'd':
      return number<double>(r, build, g_variant_new_double);
    case 's':
    case 'o': {
      const char* s = nullptr;
      if (!r.string(&s)) return nullptr;
      bool valid = type[0] == 's' ? g_utf8_validate(s, -1, nullptr) : g_variant_is_object_path(s);
      if (!valid) return (r.ok = false), nullptr;
      if (!build) return nullptr;
      return sinkVariant(type[0] == 's' ? g_variant_new_string(s) : g_variant_new_object_path(s));
    }
    case 'g': {
      const char* s = nullptr;
      if (!r.signature(&s)) return nullptr;
      if (!g_variant_is_signature(s)) return (r.ok = false), nullptr;
      return build ? sinkVariant(g_variant_new_signature(s)) : nullptr;
    }
    case 'v': {
      const char* s = nullptr;
      if (!r.signature(&s)) return nullptr;
      const char* end = g_variant_type_string_is_valid(s) ? endOfType(s) : nullptr;
      if (!end || *end != '\0') return (r.ok = false), nullptr;
      OwnedVariant inner = read(r, s, end, build, depth + 1);
      return inner ? sinkVariant(g_variant_new_variant(inner.get())) : nullptr;
    }
    case 'a': {
      uint32_t length = 0;
      if (!r.get(&length) || length > kMaxArrayBytes) return (r.ok = false), nullptr;
      const char* element = type + 1;
      if (!r.align(alignmentOf(element[0]))) return nullptr;
      if (r.size - r.at < length) return (r.ok = false), nullptr;
      size_t end = r.at + length;
      std::vector<OwnedVariant> items;
      while (r.ok && r.at < end) {
        size_t before = r.at;
        OwnedVariant item = read(r, element, typeEnd, build, depth + 1);
        if (build && item) items.push_back(std::move(item));
        if (r.at == before) r.ok = false;  // an element of no size ("()") would never end
      }
      if (r.at != end) r.ok = false;
      if (!r.ok || !build) return nullptr;
      std::string elementType(element, typeEnd);
      auto pointers = pointersOf(items);
      return sinkVariant(g_variant_new_array(G_VARIANT_TYPE(elementType.c_str()), pointers.data(),
                                             pointers.size()));
    }
    case '(':
    case '{': {
      if (!r.align(8)) return nullptr;
      std::vector<OwnedVariant> items;
      const char* member = type + 1;
      while (r.ok && member < typeEnd - 1) {
        const char* next = endOfType(member);
        if (!next) return (r.ok = false), nullptr;
        OwnedVariant item = read(r, member, next, build, depth + 1);
        if (build && item) items.push_back(std::move(item));
        member = next;
      }
      if (!r.ok || !build) return nullptr;
      if (type[0] == '{') {
        if (items.size() != 2) return (r.ok = false), nullptr;
        return sinkVariant(g_variant_new_dict_entry(items[0].get(), items[1].get()));
      }
      auto pointers = pointersOf(items);
      return sinkVariant(g_variant_new_tuple(pointers.data(), pointers.size()));
    }
    default:
      r.ok = false;
      return nullptr;
  }
}

}  // namespace

bool appendMethodCall(std::string* out, uint32_t serial, const char* destination, const char* path,
                      const char* interface, const char* member, GVariant* body, bool noAutoStart) {
  // A message the bus cannot parse would cost the whole connection.
  if (!g_variant_is_object_path(path) || (interface && !g_dbus_is_interface_name(interface)) ||
      !g_dbus_is_member_name(member) || (destination && !g_dbus_is_name(destination)))
    return false;
  Writer payload;
  const char* signature = "";
  std::string bodyType;
  if (body) {
    if (!g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE) || !write(payload, body, 0)) return false;
    // The body's signature is its tuple's members, without the parentheses.
    bodyType = g_variant_get_type_string(body);
    bodyType = bodyType.substr(1, bodyType.size() - 2);
    signature = bodyType.c_str();
  }
  Writer header;
  header.bytes.push_back(G_BYTE_ORDER == G_LITTLE_ENDIAN ? 'l' : 'B');
  header.bytes.push_back(1);                        // method call
  header.bytes.push_back(noAutoStart ? 0x2 : 0x0);  // flags
  header.bytes.push_back(1);                        // protocol version
  header.put(static_cast<uint32_t>(payload.bytes.size()));
  header.put(serial);
  size_t fieldsLengthAt = header.bytes.size();
  header.put(uint32_t{0});
  const size_t fieldsStart = header.bytes.size();  // 16: 8-aligned, as the first field must be
  headerField(header, 1, "o", path);
  if (interface) headerField(header, 2, "s", interface);
  headerField(header, 3, "s", member);
  if (destination) headerField(header, 6, "s", destination);
  if (*signature) headerField(header, 8, "g", signature);
  uint32_t fieldsLength = static_cast<uint32_t>(header.bytes.size() - fieldsStart);
  std::memcpy(&header.bytes[fieldsLengthAt], &fieldsLength, sizeof fieldsLength);
  header.pad(8);
  out->append(header.bytes);
  out->append(payload.bytes);
  return true;
}

bool readMessage(const unsigned char* data, size_t size, IncomingMessage* message) {
  auto total = messageSize(data, size);
  if (!total || *total != size) return false;
  Reader r{data, size, 0, 1, (data[0] == 'l') != (G_BYTE_ORDER == G_LITTLE_ENDIAN)};
  message->type = data[1];
  uint32_t bodyLength = 0, serial = 0, fieldsLength = 0;
  r.at = 4;
  r.get(&bodyLength);
  r.get(&serial);
  r.get(&fieldsLength);
  size_t fieldsEnd = 16 + static_cast<size_t>(fieldsLength);
  std::string signature;
  while (r.ok && r.at < fieldsEnd) {
    uint8_t code = 0;
    const char* fieldType = nullptr;
    if (!r.align(8) || r.at >= fieldsEnd || !r.get(&code) || !r.signature(&fieldType)) break;
    const char* end = g_variant_type_string_is_valid(fieldType) ? endOfType(fieldType) : nullptr;
    if (!end || *end != '\0') return false;
    if (code == 5 && std::strcmp(fieldType, "u") == 0) {
      r.get(&message->replySerial);
    } else if ((code == 4 && std::strcmp(fieldType, "s") == 0) ||
               (code == 8 && std::strcmp(fieldType, "g") == 0)) {
      const char* s = nullptr;
      if (code == 4 ? !r.string(&s) : !r.signature(&s)) break;
      (code == 4 ? message->errorName : signature) = s;
    } else {
      read(r, fieldType, end, false, 0);
    }
  }
  if (!r.ok || r.at > fieldsEnd) return false;
  size_t bodyStart = (fieldsEnd + 7) / 8 * 8;
  if (size - bodyStart != bodyLength) return false;
  if (!g_variant_is_signature(signature.c_str())) return false;
  std::string tupleType = "(" + signature + ")";
  Reader body{data, size, bodyStart, bodyStart, r.swap};
  OwnedVariant value = read(body, tupleType.c_str(), tupleType.c_str() + tupleType.size(), true, 0);
  if (!body.ok || body.at != size || !value) return false;
  message->body = std::move(value);
  return true;
}

}  // namespace platform::linux_desktop
