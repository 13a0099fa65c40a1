// When a read goes to the bus and when the session answers it from what it holds: a made-up
// application on a private bus counts every call it is asked, while the session's clock is moved
// ahead instead of waited for.
#include "platform/atspi/atspi_session.h"

#include <atspi/atspi-constants.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/atspi/atspi_apps.h"
#include "platform/atspi/atspi_element.h"
#include "platform/atspi/atspi_prefetch.h"
#include "platform/atspi/atspi_read.h"
#include "platform/atspi/atspi_window_system.h"
#include "platform/atspi/atspi_windows.h"
#include "tests/support/private_bus.h"

namespace platform::linux_desktop {
namespace {

using namespace std::chrono_literals;
using testing_support::PrivateBus;

// An application on the bus with three objects under its root: buttons /o/1 and /o/3, which its
// tree snapshot lists, and /o/2, which the snapshot leaves out (its children list is therefore
// asked live); /w answers as a window. It also stands in for the registry, which lists it alone. It
// counts the calls it gets (the registry's as "Registry." and the method), and answers none of
// those it was told to ignore.
class FakeApplication {
 public:
  explicit FakeApplication(const std::string& address)
      : thread_([this, address] { run(address); }) {
    name_ = named_.get_future().get();
  }
  ~FakeApplication() {
    stop_ = true;
    thread_.join();
  }
  const std::string& name() const { return name_; }
  int calls(const std::string& member) {
    std::lock_guard lock(mutex_);
    return counts_[member];
  }
  void ignore(const std::string& member) {
    std::lock_guard lock(mutex_);
    ignored_.insert(member);
  }

 private:
  static int handle(sd_bus_message* call, void* userdata, sd_bus_error*) {
    auto* app = static_cast<FakeApplication*>(userdata);
    uint8_t type = 0;
    if (sd_bus_message_get_type(call, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL) return 0;
    std::string member = sd_bus_message_get_member(call);
    const char* destination = sd_bus_message_get_destination(call);
    const bool registry = destination && std::string(destination) == kRegistryName;
    {
      std::lock_guard lock(app->mutex_);
      ++app->counts_[registry ? "Registry." + member : member];
      if (app->ignored_.count(member)) return 1;
    }
    const std::string path = sd_bus_message_get_path(call);
    if (registry && member == "GetChildren")
      return sd_bus_reply_method_return(call, "a(so)", 1, app->name_.c_str(), kRootPath);
    if (member == "Get") {
      const char* interface = nullptr;
      const char* property = nullptr;
      sd_bus_message_read(call, "ss", &interface, &property);
      if (std::string(property) == "Parent")
        return sd_bus_reply_method_return(call, "v", "(so)", app->name_.c_str(), kRootPath);
    }
    if (member == "GetItems") return answerItems(call, app->name_);
    if (member == "GetRole")
      return sd_bus_reply_method_return(call, "u",
                                        path == kRootPath ? ATSPI_ROLE_APPLICATION
                                        : path == "/w"    ? ATSPI_ROLE_FRAME
                                                          : ATSPI_ROLE_PUSH_BUTTON);
    if (member == "GetState")
      return sd_bus_reply_method_return(call, "au", 2, 1u << ATSPI_STATE_ENABLED, 0u);
    if (member == "GetExtents") return sd_bus_reply_method_return(call, "(iiii)", 10, 20, 30, 40);
    if (member == "GetRelationSet") return sd_bus_reply_method_return(call, "a(ua(so))", 0);
    if (member == "GetInterfaces")
      return sd_bus_reply_method_return(call, "as", 2, kAccessibleInterface, kComponentInterface);
    if (member == "GetChildren") {
      const char* n = app->name_.c_str();
      return path == kRootPath
                 ? sd_bus_reply_method_return(call, "a(so)", 3, n, "/o/1", n, "/o/2", n, "/o/3")
                 : sd_bus_reply_method_return(call, "a(so)", 0);
    }
    return sd_bus_reply_method_errorf(call, "org.freedesktop.DBus.Error.UnknownMethod", "no %s",
                                      member.c_str());
  }

  static int answerItems(sd_bus_message* call, const std::string& name) {
    sd_bus_message* reply = nullptr;
    sd_bus_message_new_method_return(call, &reply);
    sd_bus_message_open_container(reply, 'a', "((so)(so)(so)iiassusau)");
    struct Item {
      const char* path;
      const char* parent;
      int index, children;
      uint32_t role;
      const char* title;
    } items[] = {{kRootPath, kNullPath, -1, 3, ATSPI_ROLE_APPLICATION, "app"},
                 {"/o/1", kRootPath, 0, 0, ATSPI_ROLE_PUSH_BUTTON, "OK"},
                 {"/o/3", kRootPath, 2, 0, ATSPI_ROLE_PUSH_BUTTON, "Cancel"}};
    for (const Item& item : items) {
      const bool button = item.role == ATSPI_ROLE_PUSH_BUTTON;
      sd_bus_message_append(reply, "((so)(so)(so)iiassusau)", name.c_str(), item.path, name.c_str(),
                            kRootPath, name.c_str(), item.parent, item.index, item.children, 2,
                            kAccessibleInterface,
                            button ? kComponentInterface : "org.a11y.atspi.Application", item.title,
                            item.role, "", 2, 1u << ATSPI_STATE_ENABLED, 0u);
    }
    sd_bus_message_close_container(reply);
    int r = sd_bus_send(nullptr, reply, nullptr);
    sd_bus_message_unref(reply);
    return r < 0 ? r : 1;
  }

  void run(const std::string& address) {
    sd_bus* bus = nullptr;
    const char* unique = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_add_filter(bus, nullptr, handle, this) < 0 ||
        sd_bus_start(bus) < 0 || sd_bus_get_unique_name(bus, &unique) < 0 ||
        sd_bus_request_name(bus, kRegistryName, 0) < 0) {
      named_.set_value("");
      sd_bus_unref(bus);
      return;
    }
    named_.set_value(unique);
    while (!stop_) {
      int r = sd_bus_process(bus, nullptr);
      if (r < 0) break;
      if (r == 0) sd_bus_wait(bus, 10'000);
    }
    sd_bus_close_unref(bus);
  }

  std::promise<std::string> named_;
  std::string name_;
  std::mutex mutex_;
  std::map<std::string, int> counts_;
  std::set<std::string> ignored_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class AccessibilitySession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bus_ = new PrivateBus; }
  static void TearDownTestSuite() {
    resetSession();
    delete bus_;
  }
  void SetUp() override {
    ASSERT_FALSE(bus_->address().empty()) << "dbus-daemon did not start";
    app_ = std::make_unique<FakeApplication>(bus_->address());
    ASSERT_FALSE(app_->name().empty());
    startSession();
  }
  void TearDown() override {
    resetSession();
    app_.reset();
  }
  static void startSession() {
    resetSession();
    session().busAddress = bus_->address();
    // Time stands still but for what a test lets pass.
    session().clock.heldAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(accessibilityBusAnswers());
  }

  AXUIElementRef object(const char* path) { return makeElement(app_->name(), path); }
  static std::optional<AXValue> read(const AXUIElementRef& element, const char* attribute,
                                     AXError expected = kAXErrorSuccess) {
    std::optional<AXValue> value;
    EXPECT_EQ(copyAttributeValue(element, attribute, &value), expected) << attribute;
    return value;
  }
  static void passes(std::chrono::milliseconds time) { session().clock.skew += time; }

  static PrivateBus* bus_;
  std::unique_ptr<FakeApplication> app_;
};

PrivateBus* AccessibilitySession::bus_ = nullptr;

TEST_F(AccessibilitySession,
       TheTreeSnapshotAnswersOnceAWalkWasAnnouncedUntilItIsAQuarterSecondOld) {
  // Before any walk: the element is asked alone.
  EXPECT_EQ(read(object("/o/1"), kAXRoleAttribute)->text, "AXButton");
  EXPECT_EQ(app_->calls("GetItems"), 0);
  EXPECT_EQ(app_->calls("GetRole"), 1);
  expectWalk(app_->name());
  auto ok = object("/o/1");
  EXPECT_EQ(read(ok, kAXRoleAttribute)->text, "AXButton");
  EXPECT_EQ(read(ok, kAXTitleAttribute)->text, "OK");
  EXPECT_EQ(app_->calls("GetItems"), 1);
  EXPECT_EQ(app_->calls("GetRole"), 1);
  EXPECT_EQ(app_->calls("Get"), 0);
  passes(200ms);
  read(object("/o/1"), kAXTitleAttribute);
  EXPECT_EQ(app_->calls("GetItems"), 1);
  passes(100ms);
  read(object("/o/1"), kAXTitleAttribute);
  EXPECT_EQ(app_->calls("GetItems"), 2);
}

TEST_F(AccessibilitySession, StatesAndExtentsServeOneVisitAndAreAskedAgainATenthOfASecondLater) {
  auto unlisted = object("/o/2");
  EXPECT_TRUE(read(unlisted, kAXEnabledAttribute)->boolean);
  EXPECT_FALSE(read(unlisted, kAXFocusedAttribute)->boolean);
  EXPECT_EQ(read(unlisted, kAXPositionAttribute)->point.x, 10);
  EXPECT_EQ(read(unlisted, kAXSizeAttribute)->size.height, 40);
  EXPECT_EQ(app_->calls("GetState"), 1);
  EXPECT_EQ(app_->calls("GetExtents"), 1);
  passes(150ms);
  read(unlisted, kAXEnabledAttribute);
  read(unlisted, kAXPositionAttribute);
  EXPECT_EQ(app_->calls("GetState"), 2);
  EXPECT_EQ(app_->calls("GetExtents"), 2);
  // A role never changes: asked once for the handle's whole life.
  read(unlisted, kAXRoleAttribute);
  passes(10s);
  read(unlisted, kAXRoleAttribute);
  EXPECT_EQ(app_->calls("GetRole"), 1);
}

TEST_F(AccessibilitySession, AnApplicationThatLetACallTimeOutIsAskedNothingMoreUntilReset) {
  app_->ignore("GetExtents");
  setDefaultTimeoutMs(200);
  read(object("/o/2"), kAXPositionAttribute, kAXErrorCannotComplete);
  EXPECT_TRUE(isUnresponsive(app_->name()));
  // The position read may ask the role first (a window answers its X window's area); after the
  // time-out nothing more is asked.
  const int rolesAsked = app_->calls("GetRole");
  read(object("/o/2"), kAXRoleAttribute, kAXErrorCannotComplete);
  EXPECT_EQ(app_->calls("GetRole"), rolesAsked);

  startSession();
  EXPECT_FALSE(isUnresponsive(app_->name()));
  EXPECT_EQ(defaultTimeoutMs(), kDefaultTimeoutMs);
  EXPECT_EQ(read(object("/o/2"), kAXRoleAttribute)->text, "AXButton");
  EXPECT_EQ(app_->calls("GetRole"), rolesAsked + 1);
}

TEST_F(AccessibilitySession, AnswersAskedAheadAreTakenOnceAndOnlyWhileFresh) {
  // Position and size of the three buttons go out at once (last of the one the snapshot leaves
  // out, once its role and interfaces are in): once its answer is taken, all were answered, and
  // the reads of the others take theirs.
  prefetchTree(object(kRootPath), {kAXPositionAttribute}, 10, 100);
  EXPECT_EQ(read(object("/o/2"), kAXPositionAttribute)->point.y, 20);
  EXPECT_EQ(app_->calls("GetExtents"), 3);
  EXPECT_EQ(read(object("/o/3"), kAXPositionAttribute)->point.y, 20);
  EXPECT_EQ(read(object("/o/1"), kAXPositionAttribute)->point.y, 20);
  EXPECT_EQ(app_->calls("GetExtents"), 3);
  // Taken once: the next read asks.
  read(object("/o/1"), kAXPositionAttribute);
  EXPECT_EQ(app_->calls("GetExtents"), 4);

  // Only while fresh: an answer older than its lifetime is dropped and the read asks again.
  prefetchTree(object(kRootPath), {kAXPositionAttribute}, 10, 100);
  read(object("/o/2"), kAXPositionAttribute);
  EXPECT_EQ(app_->calls("GetExtents"), 7);
  passes(3s);
  read(object("/o/1"), kAXPositionAttribute);
  EXPECT_EQ(app_->calls("GetExtents"), 8);
}

TEST_F(AccessibilitySession, LabelsAreAskedAheadOnlyOfElementsThatNameThemselvesNothing) {
  // /o/2 is unknown to the snapshot, so its name is not known when the walk is announced; the
  // snapshot names /o/1 and /o/3.
  prefetchTree(object(kRootPath), {kAXTitleUIElementAttribute}, 10, 100);
  for (int i = 0; i < 200 && app_->calls("GetRelationSet") == 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(app_->calls("GetRelationSet"), 1);  // /o/2's, asked ahead
  read(object("/o/2"), kAXTitleUIElementAttribute, kAXErrorNoValue);
  EXPECT_EQ(app_->calls("GetRelationSet"), 1);
  read(object("/o/1"), kAXTitleUIElementAttribute, kAXErrorNoValue);
  EXPECT_EQ(app_->calls("GetRelationSet"), 2);
}

TEST_F(AccessibilitySession, ChildrensFramesAskedAheadAnswerTheLooksThatFollow) {
  const std::vector<AXUIElementRef> children{object("/o/1"), object("/o/2"), object("/o/3")};
  prefetchFrames(children);
  for (const AXUIElementRef& child : children) {
    EXPECT_EQ(read(child, kAXRoleAttribute)->text, "AXButton");
    EXPECT_EQ(read(child, kAXPositionAttribute)->point.x, 10);
  }
  EXPECT_EQ(app_->calls("GetRole"), 3);
  EXPECT_EQ(app_->calls("GetExtents"), 3);
}

TEST_F(AccessibilitySession, TheWindowShowingATopLevelIsFoundOnceARead) {
  static int found;
  found = 0;
  WindowSystem system;
  system.windowOf = [](const AccessibleWindow& window) noexcept -> std::optional<WindowMatch> {
    ++found;
    return WindowMatch{window.frame ? 42u : 0u, true};
  };
  setWindowSystem(system);
  WindowMatch match;
  const AXUIElementRef handle = object("/w");
  const AtspiElement& window = *asAtspi(handle);
  EXPECT_EQ(matchNativeWindow(window, &match), kAXErrorSuccess);
  EXPECT_EQ(match.window, 42u);
  EXPECT_EQ(matchNativeWindow(window, &match), kAXErrorSuccess);
  EXPECT_EQ(found, 1);
  passes(150ms);
  EXPECT_EQ(matchNativeWindow(window, &match), kAXErrorSuccess);
  EXPECT_EQ(found, 2);
  // What is no window is not looked for.
  const AXUIElementRef button = object("/o/1");
  EXPECT_EQ(matchNativeWindow(*asAtspi(button), &match), kAXErrorAttributeUnsupported);
  EXPECT_EQ(found, 2);
  setWindowSystem(WindowSystem{});
}

TEST_F(AccessibilitySession, TheApplicationOfAProcessIsFoundOnceACommand) {
  // The made-up application runs in this process.
  const auto pid = static_cast<pid_t32>(getpid());
  auto app = createApplication(pid);
  ASSERT_EQ(asAtspi(app)->kind, AtspiElement::Kind::Object);
  EXPECT_EQ(asAtspi(app)->bus, app_->name());
  EXPECT_EQ(asAtspi(createApplication(pid))->kind, AtspiElement::Kind::Object);
  EXPECT_EQ(asAtspi(createApplication(pid + 1))->kind, AtspiElement::Kind::NoApplication);
  pid_t32 found = 0;
  EXPECT_EQ(getPid(object("/o/1"), &found), kAXErrorSuccess);
  EXPECT_EQ(found, pid);
  EXPECT_EQ(app_->calls("Registry.GetChildren"), 2);  // one for each process asked
  passes(300ms);
  EXPECT_EQ(asAtspi(createApplication(pid))->bus, app_->name());
  EXPECT_EQ(app_->calls("Registry.GetChildren"), 3);
}

TEST_F(AccessibilitySession, ParentsAndApplicationsComeFromTheSnapshotWhereItNamesThem) {
  expectWalk(app_->name());
  auto parent = read(object("/o/1"), kAXParentAttribute);
  ASSERT_TRUE(parent && parent->element);
  EXPECT_TRUE(elementsEqual(parent->element, object(kRootPath)));
  // Equal handles share their hash, which a walk's repeat check looks them up by.
  EXPECT_EQ(parent->element->identityHash(), object(kRootPath)->identityHash());
  EXPECT_NE(parent->element->identityHash(), object("/o/1")->identityHash());
  EXPECT_EQ(app_->calls("Get"), 0);
  // The process behind an element: its application as the snapshot held lists it.
  pid_t32 pid = 0;
  EXPECT_EQ(getPid(object("/o/1"), &pid), kAXErrorSuccess);
  EXPECT_EQ(pid, static_cast<pid_t32>(getpid()));
  EXPECT_EQ(app_->calls("GetApplication"), 0);
  // Left out of the snapshot: asked.
  parent = read(object("/o/2"), kAXParentAttribute);
  ASSERT_TRUE(parent && parent->element);
  EXPECT_TRUE(elementsEqual(parent->element, object(kRootPath)));
  EXPECT_EQ(app_->calls("Get"), 1);
  // Nothing above the application.
  read(object(kRootPath), kAXParentAttribute, kAXErrorNoValue);
}

}  // namespace
}  // namespace platform::linux_desktop
