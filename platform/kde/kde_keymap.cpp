#include "platform/kde/kde_keymap.h"

#include <xkbcommon/xkbcommon.h>

#include <memory>

namespace platform::kde_desktop {
namespace {

using Context = std::unique_ptr<xkb_context, decltype(&xkb_context_unref)>;
using Keymap = std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)>;
using State = std::unique_ptr<xkb_state, decltype(&xkb_state_unref)>;

// XKB keycodes are evdev codes plus 8.
constexpr uint32_t kEvdevOffset = 8;

// The keysym a key carries without modifiers in `group`; 0 for none or several.
xkb_keysym_t plainSym(xkb_keymap* keymap, xkb_keycode_t key, uint32_t group) {
  const xkb_keysym_t* syms = nullptr;
  int n = xkb_keymap_key_get_syms_by_level(keymap, key, group, 0, &syms);
  return n == 1 ? syms[0] : XKB_KEY_NoSymbol;
}

ModifierKeys modifierKeysOf(xkb_keymap* keymap, uint32_t group) {
  ModifierKeys keys;
  auto take = [](uint32_t* slot, xkb_keycode_t key) {
    if (!*slot) *slot = key - kEvdevOffset;
  };
  for (xkb_keycode_t key = xkb_keymap_min_keycode(keymap); key <= xkb_keymap_max_keycode(keymap);
       ++key) {
    switch (plainSym(keymap, key, group)) {
      case XKB_KEY_Shift_L:
        take(&keys.shift, key);
        break;
      case XKB_KEY_Control_L:
        take(&keys.control, key);
        break;
      case XKB_KEY_Alt_L:
        take(&keys.alt, key);
        break;
      case XKB_KEY_Super_L:
        take(&keys.super, key);
        break;
      case XKB_KEY_ISO_Level3_Shift:
        take(&keys.levelThree, key);
        break;
      default:
        break;
    }
  }
  return keys;
}

xkb_mod_mask_t maskOf(xkb_keymap* keymap, const char* name) {
  xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
  return index == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t{1} << index;
}

}  // namespace

std::optional<KeymapStrokes> strokesOf(const std::string& keymapText, uint32_t group,
                                       const KeyLocks& locks) {
  Context context(xkb_context_new(XKB_CONTEXT_NO_DEFAULT_INCLUDES), xkb_context_unref);
  if (!context) return std::nullopt;
  Keymap keymap(xkb_keymap_new_from_string(context.get(), keymapText.c_str(),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS),
                xkb_keymap_unref);
  if (!keymap) return std::nullopt;
  xkb_keymap* map = keymap.get();
  if (group >= xkb_keymap_num_layouts(map)) group = 0;

  KeymapStrokes out;
  out.modifiers = modifierKeysOf(map, group);
  const xkb_mod_mask_t locked = (locks.capsLock ? maskOf(map, XKB_MOD_NAME_CAPS) : 0) |
                                (locks.numLock ? maskOf(map, XKB_MOD_NAME_NUM) : 0);
  // The modifier keys to try, fewest first: a keysym found with fewer wins.
  const uint32_t shift = out.modifiers.shift, third = out.modifiers.levelThree;
  std::vector<std::vector<uint32_t>> held = {{}};
  if (shift) held.push_back({shift});
  if (third) held.push_back({third});
  if (shift && third) held.push_back({shift, third});
  // What each key types with each set of modifiers held, under `locks`, into `into`; the
  // levels of the layout (no lock held) when `levels` is given.
  auto fill = [&](xkb_mod_mask_t locks, std::map<uint32_t, KeyStroke>* into,
                  std::map<uint32_t, std::array<uint32_t, 2>>* levels) {
    for (const auto& modifiers : held) {
      State state(xkb_state_new(map), xkb_state_unref);
      if (!state) return false;
      xkb_state_update_mask(state.get(), 0, 0, locks, 0, 0, group);
      for (uint32_t modifier : modifiers)
        xkb_state_update_key(state.get(), modifier + kEvdevOffset, XKB_KEY_DOWN);
      for (xkb_keycode_t key = xkb_keymap_min_keycode(map); key <= xkb_keymap_max_keycode(map);
           ++key) {
        xkb_keysym_t sym = xkb_state_key_get_one_sym(state.get(), key);
        if (sym != XKB_KEY_NoSymbol && !into->count(sym))
          (*into)[sym] = KeyStroke{key - kEvdevOffset, modifiers};
        if (!levels) continue;
        if (modifiers.empty())
          (*levels)[key - kEvdevOffset][0] = sym;
        else if (modifiers.size() == 1 && modifiers.front() == shift)
          (*levels)[key - kEvdevOffset][1] = sym;
      }
    }
    return true;
  };
  if (!fill(locked, &out.strokes, nullptr) || !fill(0, &out.keys, &out.levels)) return std::nullopt;
  return out;
}

}  // namespace platform::kde_desktop
