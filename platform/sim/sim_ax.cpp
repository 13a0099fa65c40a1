// The accessibility service of the simulated desktop: typed attribute values, per-attribute and
// per-action error codes, and writes that apply, keep the old value or are refused.
#include <chrono>
#include <thread>

#include "common/json_writer.h"
#include "platform/sim/sim_state.h"
#include "platform/toolkit_answers.h"

namespace platform::sim {
namespace {

const SimElement* asSim(const AXUIElementRef& e) {
  return dynamic_cast<const SimElement*>(e.get());
}

// The session's accessibility: on unless the fixture's "accessibilityOn" is false, in which case
// the program's first use of the service switches it on (and the event log says so).
struct Switch {
  bool decided = false;
  bool switched = false;
  std::chrono::steady_clock::time_point at;
};

Switch& useAccessibility() {
  static Switch s;
  if (s.decided) return s;
  s.decided = true;
  const json::Value& on = member("accessibilityOn");
  if (on.isBool() && !on.boolean) {
    s.switched = true;
    s.at = std::chrono::steady_clock::now();
    logEvent(json::Value::object({{"event", "accessibilitySwitch"}}));
  }
  return s;
}

// Whether an application's tree is still off: "treeAfterSwitchMs" says how long after the switch
// the application shows it (a negative number: never).
bool treeStillOff(int node) {
  for (const json::Value& app : member("applications").items) {
    const json::Value* n = app.find("_node");
    const json::Value* after = app.find("treeAfterSwitchMs");
    if (!n || n->integer != node || !after || !after->isNumber()) continue;
    const Switch& s = useAccessibility();
    if (!s.switched) return false;
    if (after->asDouble() < 0) return true;
    return std::chrono::steady_clock::now() - s.at <
           std::chrono::microseconds(static_cast<int64_t>(after->asDouble() * 1000));
  }
  return false;
}

// The application node of a pid, or -1.
int applicationNode(pid_t32 pid) {
  for (const json::Value& app : member("applications").items) {
    const json::Value* p = app.find("pid");
    const json::Value* node = app.find("_node");
    if (p && p->isInt() && p->integer == pid && node) return static_cast<int>(node->integer);
  }
  return -1;
}

AXValue decode(const json::Value& v, pid_t32 pid);

AXValue decodeObject(const json::Value& v, pid_t32 pid) {
  if (const json::Value* t = v.find("attributed")) return AXValue::ofAttributedText(t->text);
  if (const json::Value* u = v.find("url")) return AXValue::ofUrl(u->text);
  if (const json::Value* p = v.find("point"); p && p->items.size() == 2)
    return AXValue::ofPoint({p->items[0].asDouble(), p->items[1].asDouble()});
  if (const json::Value* s = v.find("size"); s && s->items.size() == 2)
    return AXValue::ofSize({s->items[0].asDouble(), s->items[1].asDouble()});
  if (const json::Value* r = v.find("ref")) {
    const State& st = state();
    for (size_t i = 0; i < st.nodes.size(); ++i)
      if (st.nodes[i].label == r->text)
        return AXValue::ofElement(elementFor(static_cast<int>(i), st.nodes[i].pid));
    return AXValue::ofElement(elementFor(-3, pid));  // a dangling reference: a stale element
  }
  return AXValue::ofText("");
}

AXValue decode(const json::Value& v, pid_t32 pid) {
  switch (v.kind) {
    case json::Kind::String:
      return AXValue::ofText(v.text);
    case json::Kind::Int:
      return AXValue::ofInteger(v.integer);
    case json::Kind::Double:
      return AXValue::ofDouble(v.number);
    case json::Kind::Bool:
      return AXValue::ofBoolean(v.boolean);
    case json::Kind::Array: {
      std::vector<AXValue> items;
      for (const json::Value& item : v.items) items.push_back(decode(item, pid));
      return AXValue::ofArray(std::move(items));
    }
    case json::Kind::Object:
      return decodeObject(v, pid);
    case json::Kind::Null:
      break;
  }
  return AXValue::ofText("");
}

json::Value encode(const AXValue& v) {
  switch (v.kind) {
    case AXValue::Kind::Text:
      return v.text;
    case AXValue::Kind::AttributedText:
      return json::Value::object({{"attributed", v.text}});
    case AXValue::Kind::Integer:
      return v.integer;
    case AXValue::Kind::Double:
      return v.number;
    case AXValue::Kind::Boolean:
      return v.boolean;
    case AXValue::Kind::Url:
      return json::Value::object({{"url", v.text}});
    case AXValue::Kind::Point:
      return json::Value::object({{"point", json::Value::array({v.point.x, v.point.y})}});
    case AXValue::Kind::Size:
      return json::Value::object({{"size", json::Value::array({v.size.width, v.size.height})}});
    case AXValue::Kind::Element: {
      const SimElement* e = asSim(v.element);
      std::string label = e && e->node >= 0 ? state().nodes[e->node].label : "";
      return json::Value::object({{"ref", label}});
    }
    case AXValue::Kind::Array: {
      json::Value out = json::Value::array();
      for (const AXValue& item : v.array) out.push(encode(item));
      return out;
    }
  }
  return nullptr;
}

std::string labelOf(const SimElement* e) {
  if (!e) return "";
  if (e->node >= 0) return state().nodes[e->node].label;
  if (e->node == -2) return "system-wide";
  return std::to_string(e->pid) + ":none";
}

// A Linux toolkit's answers, read as the Linux desktop reads them: "extents" [x, y, w, h] give
// "AXPosition" and "AXSize" unless they name no place; "actions" (toolkit name → code) give
// "AXPress" when one of them is a press, the first such.
AXError toolkitGeometry(const Node& n, const std::string& name, std::optional<AXValue>* out) {
  const json::Value* e = n.toolkit.find("extents");
  if (!e || e->items.size() != 4) return kAXErrorAttributeUnsupported;
  auto frame = placedExtents(e->items[0].integer, e->items[1].integer, e->items[2].integer,
                             e->items[3].integer);
  if (!frame) return kAXErrorNoValue;
  *out =
      name == kAXPositionAttribute ? AXValue::ofPoint(frame->origin) : AXValue::ofSize(frame->size);
  return kAXErrorSuccess;
}

const std::pair<const std::string, json::Value>* toolkitPress(const Node& n) {
  const json::Value* actions = n.toolkit.find("actions");
  if (!actions) return nullptr;
  for (const auto& action : actions->members)
    if (meansPress(action.first)) return &action;
  return nullptr;
}

// The error of an element that cannot answer at all, or success.
AXError unreachable(const SimElement* e) {
  if (!e) return kAXErrorIllegalArgument;
  if (e->node == -1) return kAXErrorCannotComplete;
  if (e->node == -3) return kAXErrorInvalidUIElement;
  return kAXErrorSuccess;
}

AXError copyAttribute(const AXUIElementRef& ref, const std::string& name,
                      std::optional<AXValue>* out) noexcept {
  // "attributeDelayMs": an application that answers slowly; every read takes that long.
  if (const json::Value* delay = state().fixture.find("attributeDelayMs");
      delay && delay->isNumber())
    std::this_thread::sleep_for(
        std::chrono::microseconds(static_cast<int64_t>(delay->asDouble() * 1000)));
  const SimElement* e = asSim(ref);
  if (AXError u = unreachable(e)) return u;
  if (e->node == -2) return kAXErrorAttributeUnsupported;
  const Node& n = state().nodes[e->node];
  if (const json::Value* err = n.errors.find(name); err && err->isInt())
    return static_cast<AXError>(err->integer);
  if (const json::Value* v = n.attributes.find(name)) {
    if (v->isNull()) return kAXErrorNoValue;
    *out = decode(*v, n.pid);
    return kAXErrorSuccess;
  }
  if ((name == kAXChildrenAttribute || name == kAXWindowsAttribute) && treeStillOff(e->node)) {
    *out = AXValue::ofArray({});
    return kAXErrorSuccess;
  }
  if (name == kAXPositionAttribute || name == kAXSizeAttribute)
    if (AXError error = toolkitGeometry(n, name, out); error != kAXErrorAttributeUnsupported)
      return error;
  if (name == kAXChildrenAttribute && n.hasChildren) {
    std::vector<AXValue> kids;
    for (int c : n.children)
      kids.push_back(AXValue::ofElement(elementFor(c, state().nodes[c].pid)));
    *out = AXValue::ofArray(std::move(kids));
    return kAXErrorSuccess;
  }
  if (name == kAXParentAttribute && n.parent >= 0) {
    *out = AXValue::ofElement(elementFor(n.parent, n.pid));
    return kAXErrorSuccess;
  }
  return kAXErrorAttributeUnsupported;
}

AXError setAttribute(const AXUIElementRef& ref, const std::string& name,
                     const AXValue& value) noexcept {
  const SimElement* e = asSim(ref);
  AXError result = unreachable(e);
  if (result == kAXErrorSuccess && e->node == -2) result = kAXErrorAttributeUnsupported;
  if (result == kAXErrorSuccess) {
    Node& n = state().nodes[e->node];
    const json::Value* mode = n.writes.find(name);
    if (!mode) {
      result = kAXErrorAttributeUnsupported;
    } else if (mode->isInt()) {
      result = static_cast<AXError>(mode->integer);
    } else if (mode->isString() && mode->text == "apply") {
      // The selection covers the whole text: replacing it replaces the value.
      n.attributes.set(name == kAXSelectedTextAttribute ? kAXValueAttribute : name, encode(value));
    } else if (const json::Value* stored = mode->find("stores")) {
      // Answers success but stores what the control makes of the text (normalised, rewritten).
      n.attributes.set(name == kAXSelectedTextAttribute ? kAXValueAttribute : name, *stored);
    }
  }
  logEvent(json::Value::object({{"event", "set"},
                                {"element", labelOf(e)},
                                {"attribute", name},
                                {"value", encode(value)},
                                {"result", static_cast<int>(result)}}));
  return result;
}

AXError performAction(const AXUIElementRef& ref, const std::string& action) noexcept {
  const SimElement* e = asSim(ref);
  AXError result = unreachable(e);
  std::string toolkitAction;
  if (result == kAXErrorSuccess) {
    const json::Value* code = e->node >= 0 ? state().nodes[e->node].actions.find(action) : nullptr;
    if (!code && e->node >= 0 && action == kAXPressAction)
      if (const auto* press = toolkitPress(state().nodes[e->node])) {
        toolkitAction = press->first;
        code = &press->second;
      }
    result =
        code && code->isInt() ? static_cast<AXError>(code->integer) : kAXErrorActionUnsupported;
  }
  json::Value event = json::Value::object({{"event", "action"},
                                           {"element", labelOf(e)},
                                           {"action", action},
                                           {"result", static_cast<int>(result)}});
  if (!toolkitAction.empty()) event.set("toolkitAction", toolkitAction);
  logEvent(event);
  return result;
}

AXError copyActionNames(const AXUIElementRef& ref, std::vector<std::string>* names) noexcept {
  const SimElement* e = asSim(ref);
  if (AXError u = unreachable(e)) return u;
  if (e->node < 0) return kAXErrorSuccess;
  const Node& n = state().nodes[e->node];
  for (const auto& [name, code] : n.actions.members) names->push_back(name);
  if (!n.actions.find(kAXPressAction) && toolkitPress(n)) names->push_back(kAXPressAction);
  return kAXErrorSuccess;
}

// Hit tests come from the fixture's "hitTests": the first entry whose rectangle [x, y, w, h]
// contains the point answers with its element (by id) or its error.
AXError elementAtPosition(const AXUIElementRef& ref, float x, float y,
                          AXUIElementRef* hit) noexcept {
  const SimElement* e = asSim(ref);
  if (AXError u = unreachable(e)) return u;
  for (const json::Value& test : member("hitTests").items) {
    const json::Value* rect = test.find("rect");
    if (!rect || rect->items.size() != 4) continue;
    double rx = rect->items[0].asDouble(), ry = rect->items[1].asDouble();
    double rw = rect->items[2].asDouble(), rh = rect->items[3].asDouble();
    if (x < rx || y < ry || x >= rx + rw || y >= ry + rh) continue;
    if (const json::Value* err = test.find("error"); err && err->isInt())
      return static_cast<AXError>(err->integer);
    const json::Value* id = test.find("element");
    if (!id || !id->isString()) return kAXErrorNoValue;
    AXValue v = decodeObject(json::Value::object({{"ref", id->text}}), 0);
    *hit = v.element;
    return kAXErrorSuccess;
  }
  return kAXErrorNoValue;
}

AXError getPid(const AXUIElementRef& ref, pid_t32* pid) noexcept {
  const SimElement* e = asSim(ref);
  if (!e || e->node == -2 || e->node == -3) return kAXErrorIllegalArgument;
  *pid = e->node >= 0 ? state().nodes[e->node].pid : e->pid;
  return kAXErrorSuccess;
}

}  // namespace

void fillAccessibility(Backend* b) {
  b->isProcessTrusted = [](bool prompt) noexcept {
    const json::Value& p = member("permissions");
    const json::Value* v = p.find(prompt ? "accessibilityAfterPrompt" : "accessibility");
    if (prompt && !v) v = p.find("accessibility");
    if (prompt)
      logEvent(json::Value::object({{"event", "prompt"}, {"permission", "accessibility"}}));
    return v && v->isBool() && v->boolean;
  };
  b->createApplication = [](pid_t32 pid) noexcept {
    useAccessibility();
    return elementFor(applicationNode(pid), pid);
  };
  b->createSystemWide = []() noexcept {
    useAccessibility();
    return elementFor(-2, 0);
  };
  b->switchedAccessibilityOn = []() noexcept { return useAccessibility().switched; };
  b->copyAttributeValue = copyAttribute;
  b->setAttributeValue = setAttribute;
  b->performAction = performAction;
  b->copyActionNames = copyActionNames;
  b->copyElementAtPosition = elementAtPosition;
  b->getPid = getPid;
  b->setMessagingTimeout = [](const AXUIElementRef&, float) noexcept { return kAXErrorSuccess; };
  b->elementsEqual = [](const AXUIElementRef& a, const AXUIElementRef& c) noexcept {
    const SimElement* x = asSim(a);
    const SimElement* y = asSim(c);
    if (!x || !y) return false;
    if (x->node == -1 || y->node == -1) return x->node == y->node && x->pid == y->pid;
    return x->node == y->node && x->node != -3;
  };
}

}  // namespace platform::sim
