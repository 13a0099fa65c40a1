// Whether accessibility is on for the session, and switching it on, against a made-up org.a11y.Bus
// on a private bus (the property the bus launcher exports), and where nothing answers.
#include "platform/linux/accessibility_status.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "tests/support/private_bus.h"

namespace platform::linux_desktop {
namespace {

// org.a11y.Bus with its org.a11y.Status: IsEnabled, readable and writable, in a thread of its own.
class StatusService {
 public:
  explicit StatusService(const std::string& address) : thread_([this, address] { run(address); }) {
    ready_.get_future().wait();
  }
  ~StatusService() {
    stop_ = true;
    thread_.join();
  }
  bool enabled() const { return enabled_; }

 private:
  static int get(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                 void* userdata, sd_bus_error*) {
    return sd_bus_message_append(reply, "b",
                                 static_cast<StatusService*>(userdata)->enabled_ ? 1 : 0);
  }
  static int set(sd_bus*, const char*, const char*, const char*, sd_bus_message* value,
                 void* userdata, sd_bus_error*) {
    int on = 0;
    if (int r = sd_bus_message_read(value, "b", &on); r < 0) return r;
    static_cast<StatusService*>(userdata)->enabled_ = on != 0;
    return 0;
  }

  void run(const std::string& address) {
    static const sd_bus_vtable vtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_WRITABLE_PROPERTY("IsEnabled", "b", get, set, 0, 0),
        SD_BUS_VTABLE_END,
    };
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, address.c_str()) >= 0 &&
        sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0 &&
        sd_bus_add_object_vtable(bus, nullptr, "/org/a11y/bus", "org.a11y.Status", vtable, this) >=
            0)
      sd_bus_request_name(bus, "org.a11y.Bus", 0);
    ready_.set_value();
    while (!stop_ && bus) {
      if (sd_bus_process(bus, nullptr) > 0) continue;
      sd_bus_wait(bus, 20000);
    }
    sd_bus_flush_close_unref(bus);
  }

  std::atomic<bool> enabled_{false};
  std::atomic<bool> stop_{false};
  std::promise<void> ready_;
  std::thread thread_;
};

TEST(AccessibilityStatus, ReadAndSwitchedOnWhereTheSessionAnswers) {
  testing_support::PrivateBus privateBus;
  ASSERT_FALSE(privateBus.address().empty());
  {
    // Nobody exports the status: nothing to read, nothing switched.
    BusConnection session = openBus(privateBus.address(), 2000);
    ASSERT_TRUE(session.bus);
    EXPECT_EQ(accessibilityEnabled(session, 500), std::nullopt);
    EXPECT_FALSE(switchAccessibilityOn(session, 500));
  }
  StatusService service(privateBus.address());
  BusConnection session = openBus(privateBus.address(), 2000);
  ASSERT_TRUE(session.bus);
  EXPECT_EQ(accessibilityEnabled(session, 2000), std::optional<bool>(false));
  EXPECT_TRUE(switchAccessibilityOn(session, 2000));
  EXPECT_TRUE(service.enabled());
  EXPECT_EQ(accessibilityEnabled(session, 2000), std::optional<bool>(true));
}

}  // namespace
}  // namespace platform::linux_desktop
