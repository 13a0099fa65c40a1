// Permissions, input, the window list, the workspace and screens of the simulated desktop
// (capture: sim_capture.cpp). Everything posted or changed goes to the event log.
#include "common/text.h"
#include "platform/sim/sim_state.h"

namespace platform::sim {
namespace {

bool flag(const json::Value& object, const char* key, bool fallback) {
  const json::Value* v = object.find(key);
  return v && v->isBool() ? v->boolean : fallback;
}

bool permission(const char* key, const char* requestKey, bool request) {
  const json::Value& p = member("permissions");
  bool granted = flag(p, key, false);
  if (request) {
    logEvent(json::Value::object({{"event", "request"}, {"permission", key}}));
    return flag(p, requestKey, granted);
  }
  return granted;
}

std::optional<std::string> optionalText(const json::Value& object, const char* key) {
  const json::Value* v = object.find(key);
  if (v && v->isString()) return v->text;
  return std::nullopt;
}

NSRunningApplication runningApp(const json::Value& app) {
  NSRunningApplication r;
  if (const json::Value* pid = app.find("pid"); pid && pid->isInt())
    r.processIdentifier = static_cast<pid_t32>(pid->integer);
  r.localizedName = optionalText(app, "name");
  r.bundleIdentifier = optionalText(app, "bundleId");
  r.bundlePath = optionalText(app, "bundlePath");
  r.executablePath = optionalText(app, "executablePath");
  return r;
}

const json::Value* appWithPid(pid_t32 pid) {
  for (const json::Value& app : member("applications").items)
    if (const json::Value* p = app.find("pid"); p && p->isInt() && p->integer == pid) return &app;
  return nullptr;
}

CGRect rectOf(const json::Value* v) {
  if (!v || v->items.size() != 4) return {};
  return {{v->items[0].asDouble(), v->items[1].asDouble()},
          {v->items[2].asDouble(), v->items[3].asDouble()}};
}

std::optional<CGRect> optionalRect(const json::Value& object, const char* key) {
  const json::Value* v = object.find(key);
  if (!v || !v->isArray()) return std::nullopt;
  return rectOf(v);
}

NSScreen screenOf(const json::Value& s) {
  NSScreen screen;
  if (const json::Value* n = s.find("number"); n && n->isInt())
    screen.screenNumber = static_cast<uint32_t>(n->integer);
  screen.frame = rectOf(s.find("frame"));
  screen.visibleFrame = s.find("visibleFrame") ? rectOf(s.find("visibleFrame")) : screen.frame;
  if (const json::Value* v = s.find("scale"); v && v->isNumber())
    screen.backingScaleFactor = v->asDouble();
  if (const json::Value* v = s.find("safeAreaTop"); v && v->isNumber())
    screen.safeAreaTopInset = v->asDouble();
  screen.auxiliaryTopLeftArea = optionalRect(s, "auxTopLeft");
  screen.auxiliaryTopRightArea = optionalRect(s, "auxTopRight");
  return screen;
}

// The US layout: what keys 0–50 type without and with shift.
const char* const kUsUnshifted[] = {
    "a", "s", "d",  "f", "h", "g", "z", "x", "c",  "v", "",  "b", "q", "w", "e",  "r", "y",
    "t", "1", "2",  "3", "4", "6", "5", "=", "9",  "7", "-", "8", "0", "]", "o",  "u", "[",
    "i", "p", "\r", "l", "j", "'", "k", ";", "\\", ",", "/", "n", "m", ".", "\t", " ", "`"};
const char* const kUsShifted[] = {
    "A", "S", "D",  "F", "H", "G",  "Z", "X", "C", "V", "",  "B", "Q", "W", "E",  "R", "Y",
    "T", "!", "@",  "#", "$", "^",  "%", "+", "(", "&", "_", "*", ")", "}", "O",  "U", "{",
    "I", "P", "\r", "L", "J", "\"", "K", ":", "|", "<", "?", "N", "M", ">", "\t", " ", "~"};

std::optional<KeyboardLayout> layout() noexcept {
  const json::Value* v = state().fixture.find("keyboardLayout");
  KeyboardLayout l;
  if (!v || (v->isString() && v->text == "us")) {
    for (size_t i = 0; i < std::size(kUsUnshifted); ++i) {
      l.unshifted[i] = text::toUtf16(kUsUnshifted[i]);
      l.shifted[i] = text::toUtf16(kUsShifted[i]);
    }
    return l;
  }
  if (!v->isObject()) return std::nullopt;
  auto fill = [](const json::Value* keys, std::array<std::u16string, 128>& out) {
    if (!keys) return;
    for (const auto& [code, chars] : keys->members) {
      int k = std::atoi(code.c_str());
      if (k >= 0 && k < 128 && chars.isString()) out[k] = text::toUtf16(chars.text);
    }
  };
  fill(v->find("unshifted"), l.unshifted);
  fill(v->find("shifted"), l.shifted);
  return l;
}

json::Value eventJson(const CGEvent& e) {
  json::Value out = json::Value::object();
  if (e.type == kCGEventKeyDown || e.type == kCGEventKeyUp) {
    out.set("event", "key");
    out.set("down", e.type == kCGEventKeyDown);
    out.set("keyCode", static_cast<int>(e.keyCode));
    out.set("text", text::toUtf8(e.unicode));
  } else {
    out.set("event", "mouse");
    out.set("type", static_cast<int>(e.type));
    out.set("x", e.location.x);
    out.set("y", e.location.y);
    out.set("button", static_cast<int>(e.button));
  }
  out.set("flags", static_cast<int64_t>(e.flags));
  if (e.sourceStateID) out.set("source", *e.sourceStateID);
  return out;
}

// "eventCreation": {"fail": true} makes every event fail; {"failKeyCodes": [..]} only those keys.
bool canCreate(const CGEvent& e) noexcept {
  const json::Value& rule = member("eventCreation");
  if (flag(rule, "fail", false)) return false;
  if (e.type == kCGEventKeyDown || e.type == kCGEventKeyUp) {
    if (const json::Value* codes = rule.find("failKeyCodes"))
      for (const json::Value& c : codes->items)
        if (c.isInt() && c.integer == e.keyCode) return false;
  } else if (flag(rule, "failMouse", false)) {
    return false;
  }
  return true;
}

std::optional<json::Value> windowList(uint32_t options, uint32_t relative) noexcept {
  const json::Value* list = state().fixture.find("windowList");
  if (!list || list->isNull()) return std::nullopt;
  if (!list->isArray()) return *list;
  json::Value out = json::Value::array();
  for (const json::Value& w : list->items) {
    if (!w.isObject()) {  // handed over as it is, for the callers to refuse
      out.push(w);
      continue;
    }
    const json::Value* number = w.find(kCGWindowNumber);
    if ((options & kCGWindowListOptionIncludingWindow) &&
        (!(number && number->isInt() && number->integer == relative) ||
         !flag(w, "includable", true)))
      continue;
    if (options & kCGWindowListOptionOnScreenOnly) {
      const json::Value* on = w.find(kCGWindowIsOnscreen);
      if (!(on && on->isBool() && on->boolean)) continue;
    }
    if ((options & kCGWindowListExcludeDesktopElements) && flag(w, "desktopElement", false))
      continue;
    json::Value entry = w;
    entry.members.erase("desktopElement");
    entry.members.erase("includable");
    // Window titles are shown only to holders of the Screen Recording permission.
    if (!permission("screenRecording", "", false)) entry.members.erase(kCGWindowName);
    out.push(std::move(entry));
  }
  return out;
}

}  // namespace

void fillDesktop(Backend* b) {
  b->preflightScreenCapture = []() noexcept { return permission("screenRecording", "", false); };
  b->requestScreenCapture = []() noexcept {
    return permission("screenRecording", "screenRecordingRequest", true);
  };
  b->preflightListenEvent = []() noexcept { return permission("inputMonitoring", "", false); };
  b->requestListenEvent = []() noexcept {
    return permission("inputMonitoring", "inputMonitoringRequest", true);
  };

  b->canCreateEvent = canCreate;
  // Events carry their text here: posting cannot lose a character, and there is nothing to wait
  // for.
  b->postEvent = [](const CGEvent& e) noexcept -> PostFailure {
    logEvent(eventJson(e));
    return std::nullopt;
  };
  b->settleInput = []() noexcept -> PostFailure { return std::nullopt; };

  b->windowList = windowList;
  b->frontmostApplication = []() noexcept -> std::optional<NSRunningApplication> {
    for (const json::Value& app : member("applications").items)
      if (flag(app, "frontmost", false)) return runningApp(app);
    return std::nullopt;
  };
  b->runningApplication = [](pid_t32 pid) noexcept -> std::optional<NSRunningApplication> {
    if (const json::Value* app = appWithPid(pid); app && flag(*app, "running", true))
      return runningApp(*app);
    return std::nullopt;
  };
  b->executablePath = [](pid_t32 pid) noexcept -> std::optional<std::string> {
    if (const json::Value* app = appWithPid(pid); app && flag(*app, "running", true))
      return runningApp(*app).executablePath;
    return std::nullopt;
  };
  b->activateApplication = [](pid_t32 pid, unsigned options) noexcept {
    const json::Value* app = appWithPid(pid);
    bool answer = app && flag(*app, "activates", true);
    logEvent(json::Value::object({{"event", "activate"},
                                  {"pid", pid},
                                  {"options", static_cast<int>(options)},
                                  {"result", answer}}));
    return answer;
  };
  b->applicationForBundleIdentifier =
      [](const std::string& id) noexcept -> std::optional<std::string> {
    const json::Value* path = member("installed").find(id);
    if (path && path->isString()) return path->text;
    return std::nullopt;
  };
  b->openApplication = [](const std::string& path, bool activates) noexcept {
    logEvent(json::Value::object({{"event", "launch"}, {"path", path}, {"activates", activates}}));
    LaunchReport report;
    const json::Value* answer = member("launches").find(path);
    if (!answer) return report;
    if (auto error = optionalText(*answer, "error")) report.error = error;
    if (const json::Value* pid = answer->find("pid"); pid && pid->isInt())
      report.pid = static_cast<pid_t32>(pid->integer);
    return report;
  };
  b->fileExists = [](const std::string& path) noexcept {
    for (const json::Value& f : member("files").items)
      if (f.isString() && f.text == path) return true;
    return false;
  };
  b->pressedMouseButtons = []() noexcept {
    const json::Value* v = state().fixture.find("pressedButtons");
    return v && v->isInt() ? static_cast<uint32_t>(v->integer) : 0u;
  };
  b->runScript = [](const std::string& source) noexcept {
    logEvent(json::Value::object({{"event", "script"}, {"source", source}}));
    AppleScriptResult result;
    for (const json::Value& s : member("scripts").items) {
      if (optionalText(s, "source") != source) continue;
      result.created = flag(s, "created", true);
      result.stringValue = optionalText(s, "result");
      if (const json::Value* e = s.find("error"); e && e->isInt()) result.errorNumber = e->integer;
      return result;
    }
    result.errorNumber = -1728;  // no such object
    return result;
  };
  b->screens = []() noexcept {
    std::vector<NSScreen> out;
    for (const json::Value& s : member("screens").items) out.push_back(screenOf(s));
    return out;
  };
  b->mainScreen = []() noexcept -> std::optional<NSScreen> {
    const json::Value& screens = member("screens");
    const json::Value* main = state().fixture.find("mainScreen");
    size_t index = main && main->isInt() ? static_cast<size_t>(main->integer) : 0;
    if (main && main->isNull()) return std::nullopt;
    if (index >= screens.items.size()) return std::nullopt;
    return screenOf(screens.items[index]);
  };
  b->keyboardLayout = layout;
}

}  // namespace platform::sim
