#include "platform/x11/x11_window_props.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <map>

namespace platform::linux_desktop {
namespace {

// A property's raw items; `format` and the item count come back through the arguments.
struct RawProperty {
  unsigned char* data = nullptr;
  unsigned long count = 0;
  int format = 0;
  Atom type = None;
  ~RawProperty() {
    if (data) XFree(data);
  }
};

bool readProperty(Display* d, Window w, Atom property, Atom type, long maxLongs, RawProperty* out) {
  unsigned long after = 0;
  return XGetWindowProperty(d, w, property, 0, maxLongs, False, type, &out->type, &out->format,
                            &out->count, &after, &out->data) == Success &&
         out->data && out->type != None;
}

}  // namespace

Window rootWindow(Display* d) { return DefaultRootWindow(d); }

namespace {
std::map<std::string, Atom>& atomCache() {
  static std::map<std::string, Atom> cache;
  return cache;
}
}  // namespace

Atom atom(Display* d, const char* name) {
  auto it = atomCache().find(name);
  if (it != atomCache().end()) return it->second;
  Atom a = XInternAtom(d, name, False);
  atomCache().emplace(name, a);
  return a;
}

void internAtoms(Display* d, const std::vector<const char*>& names) {
  std::vector<char*> missing;
  for (const char* name : names)
    if (!atomCache().count(name)) missing.push_back(const_cast<char*>(name));
  if (missing.empty()) return;
  std::vector<Atom> atoms(missing.size(), None);
  XInternAtoms(d, missing.data(), static_cast<int>(missing.size()), False, atoms.data());
  for (size_t i = 0; i < missing.size(); ++i)
    if (atoms[i] != None) atomCache().emplace(missing[i], atoms[i]);
}

std::vector<unsigned long> longsProperty(Display* d, Window w, const char* name) {
  RawProperty p;
  if (!readProperty(d, w, atom(d, name), AnyPropertyType, 1 << 16, &p) || p.format != 32) return {};
  // Xlib hands format-32 items over as longs.
  auto* items = reinterpret_cast<unsigned long*>(p.data);
  return std::vector<unsigned long>(items, items + p.count);
}

std::optional<unsigned long> longProperty(Display* d, Window w, const char* name) {
  auto items = longsProperty(d, w, name);
  if (items.empty()) return std::nullopt;
  return items.front();
}

std::optional<std::string> windowTitle(Display* d, Window w) {
  {
    RawProperty p;
    if (readProperty(d, w, atom(d, "_NET_WM_NAME"), atom(d, "UTF8_STRING"), 1 << 16, &p) &&
        p.format == 8)
      return std::string(reinterpret_cast<char*>(p.data), p.count);
  }
  XTextProperty text{};
  if (!XGetWMName(d, w, &text) || !text.value) return std::nullopt;
  std::string bytes(reinterpret_cast<char*>(text.value), text.nitems * text.format / 8);
  XFree(text.value);
  return textOf(d, text.encoding, text.format, std::move(bytes));
}

std::optional<std::string> textOf(Display* d, Atom encoding, int format, std::string bytes) {
  XTextProperty text{};
  text.value = reinterpret_cast<unsigned char*>(bytes.data());
  text.encoding = encoding;
  text.format = format;
  text.nitems = format ? bytes.size() * 8 / static_cast<unsigned>(format) : 0;
  std::optional<std::string> out;
  char** list = nullptr;
  int count = 0;
  if (Xutf8TextPropertyToTextList(d, &text, &list, &count) >= Success && list) {
    if (count > 0 && list[0]) out = std::string(list[0]);
    XFreeStringList(list);
  }
  return out;
}

std::optional<std::string> classOf(const std::string& wmClass) {
  std::string name = wmClass.substr(0, wmClass.find('\0'));
  std::string cls;
  if (name.size() + 1 < wmClass.size()) {
    cls = wmClass.substr(name.size() + 1);
    cls = cls.substr(0, cls.find('\0'));
  }
  if (!cls.empty()) return cls;
  if (!name.empty()) return name;
  return std::nullopt;
}

std::optional<std::string> windowClass(Display* d, Window w) {
  RawProperty p;
  if (!readProperty(d, w, XA_WM_CLASS, XA_STRING, 2048, &p) || p.format != 8) return std::nullopt;
  return classOf(std::string(reinterpret_cast<char*>(p.data), p.count));
}

std::optional<int32_t> windowPid(Display* d, Window w) {
  auto pid = longProperty(d, w, "_NET_WM_PID");
  if (!pid || *pid == 0 || *pid > 0x7fffffff) return std::nullopt;
  return static_cast<int32_t>(*pid);
}

bool hasAtom(Display* d, Window w, const char* property, const char* value) {
  Atom wanted = atom(d, value);
  for (unsigned long a : longsProperty(d, w, property))
    if (a == wanted) return true;
  return false;
}

}  // namespace platform::linux_desktop
