// Plain records of the seam, shared by the programs and the backends.
#include "platform/ax.h"
#include "platform/quartz.h"

namespace platform {

std::string axErrorName(int32_t error) {
  switch (error) {
    case kAXErrorSuccess:
      return "kAXErrorSuccess";
    case kAXErrorFailure:
      return "kAXErrorFailure";
    case kAXErrorIllegalArgument:
      return "kAXErrorIllegalArgument";
    case kAXErrorInvalidUIElement:
      return "kAXErrorInvalidUIElement";
    case kAXErrorInvalidUIElementObserver:
      return "kAXErrorInvalidUIElementObserver";
    case kAXErrorCannotComplete:
      return "kAXErrorCannotComplete";
    case kAXErrorAttributeUnsupported:
      return "kAXErrorAttributeUnsupported";
    case kAXErrorActionUnsupported:
      return "kAXErrorActionUnsupported";
    case kAXErrorNotificationUnsupported:
      return "kAXErrorNotificationUnsupported";
    case kAXErrorNotImplemented:
      return "kAXErrorNotImplemented";
    case kAXErrorNotificationAlreadyRegistered:
      return "kAXErrorNotificationAlreadyRegistered";
    case kAXErrorNotificationNotRegistered:
      return "kAXErrorNotificationNotRegistered";
    case kAXErrorAPIDisabled:
      return "kAXErrorAPIDisabled";
    case kAXErrorNoValue:
      return "kAXErrorNoValue";
    case kAXErrorParameterizedAttributeUnsupported:
      return "kAXErrorParameterizedAttributeUnsupported";
    case kAXErrorNotEnoughPrecision:
      return "kAXErrorNotEnoughPrecision";
  }
  return "AXError(" + std::to_string(error) + ")";
}

AXValue AXValue::ofText(std::string s) {
  AXValue v;
  v.kind = Kind::Text;
  v.text = std::move(s);
  return v;
}
AXValue AXValue::ofAttributedText(std::string s) {
  AXValue v;
  v.kind = Kind::AttributedText;
  v.text = std::move(s);
  return v;
}
AXValue AXValue::ofInteger(int64_t i) {
  AXValue v;
  v.kind = Kind::Integer;
  v.integer = i;
  return v;
}
AXValue AXValue::ofDouble(double d) {
  AXValue v;
  v.kind = Kind::Double;
  v.number = d;
  return v;
}
AXValue AXValue::ofBoolean(bool b) {
  AXValue v;
  v.kind = Kind::Boolean;
  v.boolean = b;
  return v;
}
AXValue AXValue::ofUrl(std::string s) {
  AXValue v;
  v.kind = Kind::Url;
  v.text = std::move(s);
  return v;
}
AXValue AXValue::ofElement(AXUIElementRef e) {
  AXValue v;
  v.kind = Kind::Element;
  v.element = std::move(e);
  return v;
}
AXValue AXValue::ofArray(std::vector<AXValue> items) {
  AXValue v;
  v.kind = Kind::Array;
  v.array = std::move(items);
  return v;
}
AXValue AXValue::ofPoint(CGPoint p) {
  AXValue v;
  v.kind = Kind::Point;
  v.point = p;
  return v;
}
AXValue AXValue::ofSize(CGSize s) {
  AXValue v;
  v.kind = Kind::Size;
  v.size = s;
  return v;
}

bool AXValueGetValue(const AXValue& value, AXValueType type, CGPoint* point, CGSize* size) {
  if (type == kAXValueCGPointType && value.kind == AXValue::Kind::Point) {
    if (point) *point = value.point;
    return true;
  }
  if (type == kAXValueCGSizeType && value.kind == AXValue::Kind::Size) {
    if (size) *size = value.size;
    return true;
  }
  return false;
}

CGRect CGRectInfinite() {
  constexpr double big = 8.98846567431158e307;
  return CGRect{{-big / 2, -big / 2}, {big, big}};
}
bool CGRectIsInfinite(const CGRect& r) { return r.size.width >= 8.98846567431158e307; }

}  // namespace platform
