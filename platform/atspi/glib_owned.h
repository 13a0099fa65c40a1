// Owners of GLib objects kept beyond one block: in a record, a container or a return value.
// Within a block, g_autoptr and g_autofree own them; these take over where those cannot.
#pragma once

#include <gio/gio.h>

#include <memory>

namespace platform::linux_desktop {

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

// A reference to a GVariant (never a floating one: sink it first).
using OwnedVariant = std::unique_ptr<GVariant, VariantUnref>;
using OwnedError = std::unique_ptr<GError, ErrorFree>;
using OwnedConnection = std::unique_ptr<GDBusConnection, ObjectUnref>;

// A reference of our own to `value`: a floating one is taken over, any other gets a reference
// added (the caller keeps its own). Null stays null.
inline OwnedVariant sinkVariant(GVariant* value) {
  return OwnedVariant(value ? g_variant_ref_sink(value) : nullptr);
}

}  // namespace platform::linux_desktop
