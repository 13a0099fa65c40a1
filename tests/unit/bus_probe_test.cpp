// The check at start that the accessibility bus answers, made without GLib: against a real
// message bus, against nothing, against a socket that speaks no D-Bus, and through the addresses
// it is given.
#include "platform/linux/bus_probe.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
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
    path_ = (std::filesystem::temp_directory_path() /
             ("kestle-impostor-" + std::to_string(getpid())))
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
  testing_support::PrivateBus bus;
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  static std::string published;
  auto publish = []() noexcept -> std::optional<std::string> { return published; };
  {
    // The address given wins, and is the only one tried.
    ScopedEnv given("AT_SPI_BUS_ADDRESS", bus.address().c_str());
    EXPECT_TRUE(accessibilityBusSurelyAnswers(nullptr));
    ScopedEnv wrong("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent");
    published = bus.address();
    EXPECT_FALSE(accessibilityBusSurelyAnswers(publish));
  }
  ScopedEnv noGiven("AT_SPI_BUS_ADDRESS", nullptr);
  // A session bus where nothing owns org.a11y.Bus: the address the window system publishes.
  ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  EXPECT_FALSE(accessibilityAddressFrom(bus.address()));
  published = bus.address();
  EXPECT_TRUE(accessibilityBusSurelyAnswers(publish));
  published = "unix:path=/nonexistent";
  EXPECT_FALSE(accessibilityBusSurelyAnswers(publish));
  EXPECT_FALSE(accessibilityBusSurelyAnswers(nullptr));
}

}  // namespace
}  // namespace platform::linux_desktop
