// Reading the properties of X windows: atoms, EWMH lists and numbers, titles, classes and pids.
// Every reader answers none (or an empty list) when the property is missing or malformed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/x11/x11_types.h"

namespace platform::linux_desktop {

// The root window of the default screen.
Window rootWindow(Display* d);

// The atom of `name`, interned once per process.
Atom atom(Display* d, const char* name);

// Interns the atoms of `names` not yet known, all in one round trip.
void internAtoms(Display* d, const std::vector<const char*>& names);

// The 32-bit items of a property of format 32 (CARDINAL, WINDOW, ATOM lists).
std::vector<unsigned long> longsProperty(Display* d, Window w, const char* name);

// The first item of a format-32 property.
std::optional<unsigned long> longProperty(Display* d, Window w, const char* name);

// The window's title: _NET_WM_NAME (UTF-8), else WM_NAME converted to UTF-8.
std::optional<std::string> windowTitle(Display* d, Window w);

// The bytes of a text property of `encoding` (STRING, COMPOUND_TEXT, UTF8_STRING...) and
// `format`, as UTF-8: its first item.
std::optional<std::string> textOf(Display* d, Atom encoding, int format, std::string bytes);

// The class part of WM_CLASS ("Zenity" of "zenity", "Zenity").
std::optional<std::string> windowClass(Display* d, Window w);

// The same from the property's bytes: the instance name and the class, each ending in NUL. The
// class, else the name.
std::optional<std::string> classOf(const std::string& wmClass);

// _NET_WM_PID.
std::optional<int32_t> windowPid(Display* d, Window w);

// Whether a format-32 atom list property holds `value`.
bool hasAtom(Display* d, Window w, const char* property, const char* value);

}  // namespace platform::linux_desktop
