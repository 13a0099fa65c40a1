// The accessibility service: elements of other applications, their attributes and actions, and
// the trust test. Failures are the published AXError codes on every backend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using pid_t32 = int32_t;

enum AXError : int32_t {
  kAXErrorSuccess = 0,
  kAXErrorFailure = -25200,
  kAXErrorIllegalArgument = -25201,
  kAXErrorInvalidUIElement = -25202,
  kAXErrorInvalidUIElementObserver = -25203,
  kAXErrorCannotComplete = -25204,
  kAXErrorAttributeUnsupported = -25205,
  kAXErrorActionUnsupported = -25206,
  kAXErrorNotificationUnsupported = -25207,
  kAXErrorNotImplemented = -25208,
  kAXErrorNotificationAlreadyRegistered = -25209,
  kAXErrorNotificationNotRegistered = -25210,
  kAXErrorAPIDisabled = -25211,
  kAXErrorNoValue = -25212,
  kAXErrorParameterizedAttributeUnsupported = -25213,
  kAXErrorNotEnoughPrecision = -25214,
};

// The constant's name, such as "kAXErrorInvalidUIElement"; "AXError(n)" for unknown codes.
std::string axErrorName(int32_t error);

// An element handle. The backend owns what it points to; copies share one reference-counted
// handle, released when the last copy goes. Compare with `AXUIElementEqual`, never by pointer.
struct ElementData {
  virtual ~ElementData() = default;
  // A number that equal handles share (see `AXUIElementHash`); 0 where the backend keeps none.
  virtual size_t identityHash() const noexcept { return 0; }
};
using AXUIElementRef = std::shared_ptr<ElementData>;

// Packed geometry kinds, as `AXValueGetValue` takes them.
enum AXValueType : int { kAXValueCGPointType = 1, kAXValueCGSizeType = 2 };

struct CGPoint {
  double x = 0, y = 0;
};
struct CGSize {
  double width = 0, height = 0;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};

// An attribute value as the service gives it; callers test `kind` before use.
struct AXValue {
  enum class Kind {
    Text,
    AttributedText,
    Integer,
    Double,
    Boolean,
    Url,
    Element,
    Array,
    Point,
    Size
  };
  Kind kind = Kind::Text;
  std::string text;  // Text, AttributedText (its plain characters), Url
  int64_t integer = 0;
  double number = 0;
  bool boolean = false;
  AXUIElementRef element;
  std::vector<AXValue> array;
  CGPoint point;
  CGSize size;

  static AXValue ofText(std::string s);
  static AXValue ofAttributedText(std::string s);
  static AXValue ofInteger(int64_t i);
  static AXValue ofDouble(double d);
  static AXValue ofBoolean(bool b);
  static AXValue ofUrl(std::string s);
  static AXValue ofElement(AXUIElementRef e);
  static AXValue ofArray(std::vector<AXValue> items);
  static AXValue ofPoint(CGPoint p);
  static AXValue ofSize(CGSize s);

  bool isNumber() const {
    return kind == Kind::Integer || kind == Kind::Double || kind == Kind::Boolean;
  }
};

// Unpacks a point or size value; false when the value holds another kind.
bool AXValueGetValue(const AXValue& value, AXValueType type, CGPoint* point, CGSize* size);

// Attribute names.
inline constexpr const char* kAXRoleAttribute = "AXRole";
inline constexpr const char* kAXTitleAttribute = "AXTitle";
inline constexpr const char* kAXValueAttribute = "AXValue";
inline constexpr const char* kAXDescriptionAttribute = "AXDescription";
inline constexpr const char* kAXHelpAttribute = "AXHelp";
inline constexpr const char* kAXPositionAttribute = "AXPosition";
inline constexpr const char* kAXSizeAttribute = "AXSize";
inline constexpr const char* kAXFocusedAttribute = "AXFocused";
inline constexpr const char* kAXEnabledAttribute = "AXEnabled";
inline constexpr const char* kAXChildrenAttribute = "AXChildren";
inline constexpr const char* kAXParentAttribute = "AXParent";
inline constexpr const char* kAXWindowsAttribute = "AXWindows";
inline constexpr const char* kAXFocusedWindowAttribute = "AXFocusedWindow";
inline constexpr const char* kAXMainWindowAttribute = "AXMainWindow";
inline constexpr const char* kAXMainAttribute = "AXMain";
inline constexpr const char* kAXMinimizedAttribute = "AXMinimized";
inline constexpr const char* kAXFullScreenAttribute = "AXFullScreen";
inline constexpr const char* kAXSelectedTextAttribute = "AXSelectedText";
inline constexpr const char* kAXTitleUIElementAttribute = "AXTitleUIElement";
inline constexpr const char* kAXURLAttribute = "AXURL";
inline constexpr const char* kAXManualAccessibilityAttribute = "AXManualAccessibility";
inline constexpr const char* kAXEnhancedUserInterfaceAttribute = "AXEnhancedUserInterface";

// Actions.
inline constexpr const char* kAXPressAction = "AXPress";
inline constexpr const char* kAXRaiseAction = "AXRaise";

// Roles.
inline constexpr const char* kAXApplicationRole = "AXApplication";
inline constexpr const char* kAXWindowRole = "AXWindow";
inline constexpr const char* kAXSheetRole = "AXSheet";
inline constexpr const char* kAXButtonRole = "AXButton";
inline constexpr const char* kAXCheckBoxRole = "AXCheckBox";
inline constexpr const char* kAXRadioButtonRole = "AXRadioButton";
inline constexpr const char* kAXPopUpButtonRole = "AXPopUpButton";
inline constexpr const char* kAXComboBoxRole = "AXComboBox";
inline constexpr const char* kAXMenuItemRole = "AXMenuItem";
inline constexpr const char* kAXLinkRole = "AXLink";
inline constexpr const char* kAXTextFieldRole = "AXTextField";
inline constexpr const char* kAXTextAreaRole = "AXTextArea";
inline constexpr const char* kAXStaticTextRole = "AXStaticText";
inline constexpr const char* kAXImageRole = "AXImage";
inline constexpr const char* kAXGroupRole = "AXGroup";
inline constexpr const char* kAXWebAreaRole = "AXWebArea";
inline constexpr const char* kAXUnknownRole = "AXUnknown";

// The trust test; false means the Accessibility permission is missing.
bool AXIsProcessTrusted();
// With `prompt` the system may ask the user (on Linux: switches accessibility on for the session).
bool AXIsProcessTrustedWithOptions(bool prompt);

AXUIElementRef AXUIElementCreateApplication(pid_t32 pid);
AXUIElementRef AXUIElementCreateSystemWide();

// The value of an attribute; none together with a non-zero error when it cannot be read.
AXError AXUIElementCopyAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                                      std::optional<AXValue>* value);
AXError AXUIElementSetAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                                     const AXValue& value);
AXError AXUIElementPerformAction(const AXUIElementRef& element, const std::string& action);
AXError AXUIElementCopyActionNames(const AXUIElementRef& element, std::vector<std::string>* names);
// The deepest element at a global point (top-left origin, y down).
AXError AXUIElementCopyElementAtPosition(const AXUIElementRef& element, float x, float y,
                                         AXUIElementRef* hit);
AXError AXUIElementGetPid(const AXUIElementRef& element, pid_t32* pid);
// Bounds every later call on that element.
AXError AXUIElementSetMessagingTimeout(const AXUIElementRef& element, float seconds);
// Whether two handles denote the same element.
bool AXUIElementEqual(const AXUIElementRef& a, const AXUIElementRef& b);
// A number that handles AXUIElementEqual calls equal share, so a set of handles can be searched
// without comparing with each; handles that differ mostly differ in it, but may not.
size_t AXUIElementHash(const AXUIElementRef& element);
// Says that `attributes` of `root` and of its descendants, in pre-order, up to `maxElements`
// elements fewer than `maxDepth` levels down, are about to be read (with no attributes: that the
// tree is about to be walked). A backend that can ask for many at once starts asking now; every
// read answers the same with or without it.
void AXUIElementPrefetchTree(const AXUIElementRef& root, const std::vector<std::string>& attributes,
                             int64_t maxDepth, int64_t maxElements);

}  // namespace platform
