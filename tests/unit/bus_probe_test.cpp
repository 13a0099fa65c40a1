// The check at start that the accessibility bus answers, made without GLib: against a real
// message bus, against nothing, against a socket that speaks no D-Bus, and through the addresses
// it is given.
#include "platform/linux/bus_probe.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <future>
#include <thread>

#include "tests/support/private_bus.h"

namespace platform::linux_desktop {
namespace {

// Sets an environment variable for one scope, putting back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A listening Unix socket that greets every connection with bytes no bus would send.
class Impostor {
 public:
  Impostor() {
    path_ =
        (std::filesystem::temp_directory_path() / ("kestle-impostor-" + std::to_string(getpid())))
            .string();
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::strncpy(at.sun_path, path_.c_str(), sizeof at.sun_path - 1);
    unlink(path_.c_str());
    if (bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd_, 4) != 0) return;
    thread_ = std::thread([this] {
      int peer;
      while ((peer = accept(fd_, nullptr, nullptr)) >= 0) {
        const char reply[] = "OK 0123\r\nnot a message at all, not even close\r\n";
        (void)!write(peer, reply, sizeof reply - 1);
        close(peer);
      }
    });
  }
  ~Impostor() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable()) thread_.join();
    unlink(path_.c_str());
  }
  std::string address() const { return "unix:path=" + path_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::thread thread_;
};

// The session's accessibility launcher, as far as the check asks it: it owns org.a11y.Bus on the
// bus at `address` and gives `accessibilityAddress` when asked for the accessibility bus.
class FakeLauncher {
 public:
  FakeLauncher(const std::string& address, std::string accessibilityAddress)
      : given_(std::move(accessibilityAddress)), thread_([this, address] { run(address); }) {
    ready_.get_future().wait();
  }
  ~FakeLauncher() {
    stop_ = true;
    thread_.join();
  }

 private:
  static int handle(sd_bus_message* call, void* userdata, sd_bus_error*) {
    if (!sd_bus_message_is_method_call(call, "org.a11y.Bus", "GetAddress")) return 0;
    return sd_bus_reply_method_return(call, "s",
                                      static_cast<FakeLauncher*>(userdata)->given_.c_str());
  }
  void run(const std::string& address) {
    sd_bus* bus = nullptr;
    const bool up = sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, address.c_str()) >= 0 &&
                    sd_bus_set_bus_client(bus, 1) >= 0 &&
                    sd_bus_add_filter(bus, nullptr, handle, this) >= 0 && sd_bus_start(bus) >= 0 &&
                    sd_bus_request_name(bus, "org.a11y.Bus", 0) >= 0;
    ready_.set_value();
    while (up && !stop_) {
      const int r = sd_bus_process(bus, nullptr);
      if (r < 0) break;
      if (r == 0) sd_bus_wait(bus, 10'000);
    }
    sd_bus_close_unref(bus);
  }

  std::string given_;
  std::promise<void> ready_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(BusProbe, ABusAnswersAndNothingElseDoes) {
  testing_support::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  Impostor impostor;
  EXPECT_TRUE(busAnswers(bus.address()));
  // The first entry that takes the connection is used; others are skipped.
  EXPECT_TRUE(busAnswers("tcp:host=localhost,port=1;unix:path=/nonexistent;" + bus.address()));
  EXPECT_FALSE(busAnswers("unix:path=/nonexistent"));
  EXPECT_FALSE(busAnswers("tcp:host=localhost,port=1"));
  EXPECT_FALSE(busAnswers("unix:path=%2"));
  EXPECT_FALSE(busAnswers(""));
  EXPECT_FALSE(busAnswers(impostor.address()));
}

TEST(BusProbe, FindsTheBusAsTheAccessibilityModuleDoes) {
  testing_support::PrivateBus bus, other;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  ASSERT_FALSE(other.address().empty()) << "dbus-daemon did not start";
  static std::string published;
  auto publish = []() noexcept -> std::optional<std::string> { return published; };
  {
    // The address given wins, and is the only one tried.
    ScopedEnv given("AT_SPI_BUS_ADDRESS", bus.address().c_str());
    EXPECT_EQ(answeringAccessibilityBus(nullptr), bus.address());
    ScopedEnv wrong("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent");
    published = bus.address();
    EXPECT_FALSE(answeringAccessibilityBus(publish));
  }
  ScopedEnv noGiven("AT_SPI_BUS_ADDRESS", nullptr);
  {
    // Then the address the session's launcher gives, and only that one.
    FakeLauncher launcher(other.address(), bus.address());
    ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", other.address().c_str());
    EXPECT_EQ(accessibilityAddressFrom(other.address()), bus.address());
    EXPECT_EQ(answeringAccessibilityBus(nullptr), bus.address());
    FakeLauncher wrong(bus.address(), "unix:path=/nonexistent");
    ScopedEnv wrongSession("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    EXPECT_FALSE(answeringAccessibilityBus(publish));
  }
  // Without a session bus, the address the window system publishes.
  ScopedEnv noSession("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
  published = bus.address();
  EXPECT_EQ(answeringAccessibilityBus(publish), bus.address());
  published = "unix:path=/nonexistent";
  EXPECT_FALSE(answeringAccessibilityBus(publish));
  EXPECT_FALSE(answeringAccessibilityBus(nullptr));
}

}  // namespace
}  // namespace platform::linux_desktop
