#include "platform/linux/dbus_body.h"

#include <cerrno>
#include <cstdint>
#include <string>

namespace platform::linux_desktop {
namespace {

constexpr int kMaxNesting = 64;

// The members of a structure or dictionary entry type, without its brackets.
std::string members(const char* type) {
  std::string s(type);
  return s.substr(1, s.size() - 2);
}

template <typename T>
int appendNumber(sd_bus_message* message, char type, T value) {
  return sd_bus_message_append_basic(message, type, &value);
}

int appendValue(sd_bus_message* message, GVariant* value, int depth) {
  if (depth > kMaxNesting) return -EINVAL;
  const char* type = g_variant_get_type_string(value);
  switch (type[0]) {
    case 'y':
      return appendNumber<uint8_t>(message, 'y', g_variant_get_byte(value));
    case 'b':
      return appendNumber<int>(message, 'b', g_variant_get_boolean(value) ? 1 : 0);
    case 'n':
      return appendNumber<int16_t>(message, 'n', g_variant_get_int16(value));
    case 'q':
      return appendNumber<uint16_t>(message, 'q', g_variant_get_uint16(value));
    case 'i':
      return appendNumber<int32_t>(message, 'i', g_variant_get_int32(value));
    case 'u':
      return appendNumber<uint32_t>(message, 'u', g_variant_get_uint32(value));
    case 'x':
      return appendNumber<int64_t>(message, 'x', g_variant_get_int64(value));
    case 't':
      return appendNumber<uint64_t>(message, 't', g_variant_get_uint64(value));
    case 'd':
      return appendNumber<double>(message, 'd', g_variant_get_double(value));
    case 's':
    case 'o':
    case 'g':
      return sd_bus_message_append_basic(message, type[0], g_variant_get_string(value, nullptr));
    case 'v': {
      g_autoptr(GVariant) inner = g_variant_get_variant(value);
      int r = sd_bus_message_open_container(message, 'v', g_variant_get_type_string(inner));
      if (r >= 0) r = appendValue(message, inner, depth + 1);
      return r < 0 ? r : sd_bus_message_close_container(message);
    }
    case 'a':
    case '(':
    case '{': {
      const bool array = type[0] == 'a';
      std::string contents = array ? std::string(type + 1) : members(type);
      char container = array ? 'a' : type[0] == '(' ? 'r' : 'e';
      int r = sd_bus_message_open_container(message, container, contents.c_str());
      const gsize n = g_variant_n_children(value);
      for (gsize k = 0; r >= 0 && k < n; ++k) {
        g_autoptr(GVariant) child = g_variant_get_child_value(value, k);
        r = appendValue(message, child, depth + 1);
      }
      return r < 0 ? r : sd_bus_message_close_container(message);
    }
    default:
      return -EINVAL;
  }
}

// Reads the next value, of type `type` (with `contents` for a container), into `builder`.
bool readValue(sd_bus_message* message, char type, const char* contents, GVariantBuilder* builder,
               int depth);

// Reads every value left in the current container into `builder`.
bool readAll(sd_bus_message* message, GVariantBuilder* builder, int depth) {
  for (;;) {
    char type = 0;
    const char* contents = nullptr;
    int r = sd_bus_message_peek_type(message, &type, &contents);
    if (r < 0) return false;
    if (r == 0) return true;
    if (!readValue(message, type, contents, builder, depth)) return false;
  }
}

bool readValue(sd_bus_message* message, char type, const char* contents, GVariantBuilder* builder,
               int depth) {
  if (depth > kMaxNesting) return false;
  union {
    uint8_t y;
    int b;
    int16_t n;
    uint16_t q;
    int32_t i;
    uint32_t u;
    int64_t x;
    uint64_t t;
    double d;
    const char* s;
  } basic{};
  switch (type) {
    case 'y':
    case 'b':
    case 'n':
    case 'q':
    case 'i':
    case 'u':
    case 'x':
    case 't':
    case 'd':
    case 's':
    case 'o':
    case 'g':
      if (sd_bus_message_read_basic(message, type, &basic) <= 0) return false;
      break;
    case 'a':
    case 'v':
    case 'r':
    case 'e': {
      if (sd_bus_message_enter_container(message, type, contents) <= 0) return false;
      std::string glibType = type == 'a'   ? "a" + std::string(contents)
                             : type == 'v' ? "v"
                             : type == 'r' ? "(" + std::string(contents) + ")"
                                           : "{" + std::string(contents) + "}";
      g_variant_builder_open(builder, G_VARIANT_TYPE(glibType.c_str()));
      // On failure the container stays open: clearing the outermost builder frees it all.
      if (!readAll(message, builder, depth + 1)) return false;
      g_variant_builder_close(builder);
      return sd_bus_message_exit_container(message) >= 0;
    }
    default:
      return false;  // file descriptors never travel here
  }
  switch (type) {
    case 'y':
      g_variant_builder_add_value(builder, g_variant_new_byte(basic.y));
      break;
    case 'b':
      g_variant_builder_add_value(builder, g_variant_new_boolean(basic.b));
      break;
    case 'n':
      g_variant_builder_add_value(builder, g_variant_new_int16(basic.n));
      break;
    case 'q':
      g_variant_builder_add_value(builder, g_variant_new_uint16(basic.q));
      break;
    case 'i':
      g_variant_builder_add_value(builder, g_variant_new_int32(basic.i));
      break;
    case 'u':
      g_variant_builder_add_value(builder, g_variant_new_uint32(basic.u));
      break;
    case 'x':
      g_variant_builder_add_value(builder, g_variant_new_int64(basic.x));
      break;
    case 't':
      g_variant_builder_add_value(builder, g_variant_new_uint64(basic.t));
      break;
    case 'd':
      g_variant_builder_add_value(builder, g_variant_new_double(basic.d));
      break;
    case 's':
      g_variant_builder_add_value(builder, g_variant_new_string(basic.s));
      break;
    case 'o':
      g_variant_builder_add_value(builder, g_variant_new_object_path(basic.s));
      break;
    case 'g':
      g_variant_builder_add_value(builder, g_variant_new_signature(basic.s));
      break;
  }
  return true;
}

}  // namespace

int appendBody(sd_bus_message* message, GVariant* body) {
  if (!body) return 0;
  if (!g_variant_is_of_type(body, G_VARIANT_TYPE_TUPLE)) return -EINVAL;
  const gsize n = g_variant_n_children(body);
  for (gsize k = 0; k < n; ++k) {
    g_autoptr(GVariant) member = g_variant_get_child_value(body, k);
    if (int r = appendValue(message, member, 1); r < 0) return r;
  }
  return 0;
}

GVariant* readBody(sd_bus_message* message) {
  if (sd_bus_message_rewind(message, 1) < 0) return nullptr;
  g_auto(GVariantBuilder) builder = G_VARIANT_BUILDER_INIT(G_VARIANT_TYPE_TUPLE);
  if (!readAll(message, &builder, 0)) return nullptr;
  return g_variant_ref_sink(g_variant_builder_end(&builder));
}

}  // namespace platform::linux_desktop
