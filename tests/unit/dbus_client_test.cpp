// The D-Bus client against a private message bus: calls pipelined to an application that answers
// them in its own order, an application that answers nothing, a bus that goes away, and
// addresses where no bus answers.
#include "platform/linux/dbus_client.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_bus.h"

namespace platform::linux_desktop {
namespace {

using namespace std::chrono_literals;
using testing_support::PrivateBus;

// An application on the bus, in a thread of its own. It collects the method calls it gets until
// `batch` have come, then hands them all at once to `respond`, which answers them in any order,
// with errors, or not at all; and so on with the next batch.
class Application {
 public:
  using Respond = std::function<void(const std::vector<sd_bus_message*>& calls)>;

  Application(const std::string& address, size_t batch, Respond respond)
      : batch_(batch), respond_(std::move(respond)), thread_([this, address] { run(address); }) {
    name_ = named_.get_future().get();
  }
  ~Application() {
    stop_ = true;
    thread_.join();
  }
  const std::string& name() const { return name_; }
  // Whether every call came with auto-start off.
  bool neverAutoStarted() {
    std::lock_guard lock(mutex_);
    return !autoStarted_;
  }

 private:
  static int collect(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* app = static_cast<Application*>(userdata);
    uint8_t type = 0;
    if (sd_bus_message_get_type(message, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL) return 0;
    {
      std::lock_guard lock(app->mutex_);
      app->autoStarted_ |= sd_bus_message_get_auto_start(message) != 0;
    }
    app->collected_.push_back(sd_bus_message_ref(message));
    if (app->collected_.size() < app->batch_) return 1;
    app->respond_(app->collected_);
    app->handled_.insert(app->handled_.end(), app->collected_.begin(), app->collected_.end());
    app->collected_.clear();
    return 1;
  }

  void run(const std::string& address) {
    sd_bus* bus = nullptr;
    const char* unique = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, address.c_str()) < 0 ||
        sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_add_filter(bus, nullptr, collect, this) < 0 ||
        sd_bus_start(bus) < 0 || sd_bus_get_unique_name(bus, &unique) < 0) {
      named_.set_value("");
      sd_bus_unref(bus);
      return;
    }
    named_.set_value(unique);
    while (!stop_) {
      const int r = sd_bus_process(bus, nullptr);
      if (r < 0) break;
      if (r == 0) sd_bus_wait(bus, 10'000);
    }
    for (auto* calls : {&collected_, &handled_})
      for (sd_bus_message* call : *calls) sd_bus_message_unref(call);
    sd_bus_flush_close_unref(bus);
  }

  size_t batch_;
  Respond respond_;
  std::vector<sd_bus_message*> collected_, handled_;
  std::mutex mutex_;
  bool autoStarted_ = false;
  std::promise<std::string> named_;
  std::string name_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::shared_ptr<PendingCall> send(BusConnection& bus, const Application& app, const char* member,
                                  CallArguments args = {}) {
  OwnedMessage call =
      newCall(bus, app.name().c_str(), "/org/example", "org.example.Test", member, args);
  return sendCall(bus, call.get());
}

TEST(DBusClient, AnswersReachTheirOwnCallsInWhateverOrderTheyCome) {
  PrivateBus daemon;
  ASSERT_FALSE(daemon.address().empty()) << "dbus-daemon did not start";
  constexpr int kCalls = 200;
  // Every call is answered only once all are in, last first; each echoes its arguments, but every
  // tenth is refused.
  Application app(daemon.address(), kCalls, [](const std::vector<sd_bus_message*>& calls) {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      int32_t index = 0;
      ASSERT_GE(sd_bus_message_read_basic(*it, 'i', &index), 0);
      ASSERT_GE(sd_bus_message_rewind(*it, true), 0);
      if (index % 10 == 0) {
        sd_bus_reply_method_errorf(*it, "org.example.Error.Refused", "no %d", index);
        continue;
      }
      sd_bus_message* reply = nullptr;
      ASSERT_GE(sd_bus_message_new_method_return(*it, &reply), 0);
      ASSERT_GE(sd_bus_message_copy(reply, *it, true), 0);
      ASSERT_GE(sd_bus_send(nullptr, reply, nullptr), 0);
      sd_bus_message_unref(reply);
    }
  });
  ASSERT_FALSE(app.name().empty());
  BusConnection bus = openBus(daemon.address(), 5000);
  ASSERT_TRUE(bus.bus);

  std::vector<std::string> texts;
  for (int k = 0; k < kCalls; ++k) texts.push_back("grüße ✓ " + std::to_string(k));
  std::vector<std::shared_ptr<PendingCall>> calls;
  for (int k = 0; k < kCalls; ++k)
    calls.push_back(send(bus, app, "Echo",
                         {k, static_cast<uint32_t>(k) * 3u, texts[k], k % 3 == 0, k * 0.5,
                          boxed(texts[k]), boxed(k % 2 == 0)}));
  // Waited for in the order sent, though they come back the other way round.
  for (int k = 0; k < kCalls; ++k) {
    ASSERT_TRUE(awaitCall(bus, *calls[k], 5000)) << k;
    ASSERT_FALSE(calls[k]->lost) << k;
    sd_bus_message* reply = calls[k]->reply.get();
    ASSERT_TRUE(reply) << k;
    if (k % 10 == 0) {
      EXPECT_STREQ(errorNameOf(reply), "org.example.Error.Refused");
      EXPECT_EQ(std::string(sd_bus_message_get_error(reply)->message), "no " + std::to_string(k));
      continue;
    }
    EXPECT_EQ(errorNameOf(reply), nullptr);
    int32_t index = -1;
    uint32_t word = 0;
    const char *text = nullptr, *boxedText = nullptr;
    int flag = -1, boxedFlag = -1;
    double half = -1;
    ASSERT_TRUE(sd_bus_message_has_signature(reply, "iusbdvv")) << k;
    ASSERT_GE(sd_bus_message_read(reply, "iusbdvv", &index, &word, &text, &flag, &half, "s",
                                  &boxedText, "b", &boxedFlag),
              0);
    EXPECT_EQ(index, k);
    EXPECT_EQ(word, static_cast<uint32_t>(k) * 3u);
    EXPECT_EQ(text, texts[k]);
    EXPECT_EQ(flag, k % 3 == 0);
    EXPECT_EQ(half, k * 0.5);
    EXPECT_EQ(boxedText, texts[k]);
    EXPECT_EQ(boxedFlag, k % 2 == 0);
  }
  EXPECT_TRUE(app.neverAutoStarted());
}

TEST(DBusClient, ACallLeftUnansweredTimesOutWhileOthersAreAnswered) {
  PrivateBus daemon;
  ASSERT_FALSE(daemon.address().empty()) << "dbus-daemon did not start";
  // The application answers every call but "Hang".
  Application app(daemon.address(), 1, [](const std::vector<sd_bus_message*>& calls) {
    sd_bus_message* call = calls.back();
    if (!sd_bus_message_is_method_call(call, nullptr, "Hang"))
      sd_bus_reply_method_return(call, "s", sd_bus_message_get_member(call));
  });
  Application quiet(daemon.address(), 1, [](const std::vector<sd_bus_message*>&) {});
  BusConnection bus = openBus(daemon.address(), 5000);
  ASSERT_TRUE(bus.bus);

  const auto start = DBusClock::now();
  auto hang = send(bus, app, "Hang");
  EXPECT_FALSE(awaitCall(bus, *hang, 100));
  EXPECT_GE(DBusClock::now() - start, 100ms);
  EXPECT_FALSE(hang->done);
  // A caller's own limit that has passed already gives up at once.
  EXPECT_FALSE(awaitCall(bus, *hang, 5000, DBusClock::now()));

  auto ping = send(bus, app, "Ping");
  ASSERT_TRUE(awaitCall(bus, *ping, 5000));
  ASSERT_TRUE(ping->reply);
  const char* member = nullptr;
  ASSERT_GE(sd_bus_message_read(ping->reply.get(), "s", &member), 0);
  EXPECT_STREQ(member, "Ping");

  OwnedMessage silent =
      newCall(bus, quiet.name().c_str(), "/org/example", "org.example.Test", "Anything");
  Answer answer = callAndWait(bus, silent.get(), 100);
  EXPECT_TRUE(answer.timedOut);
  EXPECT_FALSE(answer.message);
}

TEST(DBusClient, ABusThatClosesLosesEveryWaitingCallAndEveryLaterOne) {
  auto daemon = std::make_unique<PrivateBus>();
  ASSERT_FALSE(daemon->address().empty()) << "dbus-daemon did not start";
  auto app = std::make_unique<Application>(daemon->address(), 2,
                                           [](const std::vector<sd_bus_message*>&) {});
  BusConnection bus = openBus(daemon->address(), 5000);
  ASSERT_TRUE(bus.bus);
  auto first = send(bus, *app, "First");
  auto second = send(bus, *app, "Second");
  daemon.reset();
  ASSERT_TRUE(awaitCall(bus, *first, 5000));
  EXPECT_TRUE(first->lost);
  EXPECT_FALSE(first->reply);
  ASSERT_TRUE(awaitCall(bus, *second, 5000));
  EXPECT_TRUE(second->lost);
  auto later = send(bus, *app, "Later");
  EXPECT_TRUE(later->done && later->lost);
  EXPECT_TRUE(awaitCall(bus, *later, 5000));
  EXPECT_FALSE(callAndWait(bus, nullptr, 5000).message);
  app.reset();
}

// A listening Unix socket that greets every connection with `greeting` (nothing at all: it only
// listens).
class Impostor {
 public:
  explicit Impostor(std::string greeting) : greeting_(std::move(greeting)) {
    path_ = (std::filesystem::temp_directory_path() /
             ("kestle-impostor-" + std::to_string(getpid()) + "-" + std::to_string(++count_)))
                .string();
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un at{};
    at.sun_family = AF_UNIX;
    std::strncpy(at.sun_path, path_.c_str(), sizeof at.sun_path - 1);
    unlink(path_.c_str());
    if (bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(fd_, 4) != 0) return;
    if (greeting_.empty()) return;
    thread_ = std::thread([this] {
      int peer;
      while ((peer = accept(fd_, nullptr, nullptr)) >= 0) {
        (void)!write(peer, greeting_.data(), greeting_.size());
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
  static inline int count_ = 0;
  std::string greeting_;
  int fd_ = -1;
  std::string path_;
  std::thread thread_;
};

TEST(DBusClient, OpensOnlyABusThatAnswersInTime) {
  PrivateBus daemon;
  ASSERT_FALSE(daemon.address().empty()) << "dbus-daemon did not start";
  BusConnection bus = openBus(daemon.address(), 5000);
  ASSERT_TRUE(bus.bus);
  const char* unique = nullptr;
  EXPECT_GE(sd_bus_get_unique_name(bus.bus.get(), &unique), 0);
  // The first entry of an address that takes the connection is used.
  EXPECT_TRUE(openBus("unix:path=/nonexistent;" + daemon.address(), 5000).bus);

  Impostor garbage("OK 0123\r\nnot a message at all, not even close\r\n");
  Impostor silent("");
  for (const std::string& address :
       {std::string("unix:path=/nonexistent"), std::string("unix:path=%2"), std::string(""),
        std::string("tcp:host=localhost,port=1"), garbage.address()})
    EXPECT_FALSE(openBus(address, 5000).bus) << address;
  const auto start = DBusClock::now();
  EXPECT_FALSE(openBus(silent.address(), 200).bus);
  const auto took = DBusClock::now() - start;
  EXPECT_GE(took, 200ms);
  EXPECT_LT(took, 3s);
}

TEST(DBusClient, ACallOnABegunConnectionGoesOutBehindTheGreeting) {
  PrivateBus daemon;
  ASSERT_FALSE(daemon.address().empty()) << "dbus-daemon did not start";
  BusConnection bus = startBus(daemon.address());
  ASSERT_TRUE(bus.bus);
  OwnedMessage call = newCall(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "NameHasOwner", {"org.freedesktop.DBus"});
  Answer answer = callAndWait(bus, call.get(), 5000);
  ASSERT_TRUE(answer.message);
  EXPECT_EQ(errorNameOf(answer.message.get()), nullptr);
  int owned = 0;
  EXPECT_GE(sd_bus_message_read_basic(answer.message.get(), 'b', &owned), 0);
  EXPECT_TRUE(owned);
  EXPECT_TRUE(awaitReady(bus, 5000));

  // Nothing listening: no connection. A far end that is no bus: the first call fails.
  EXPECT_FALSE(startBus("unix:path=/nonexistent").bus);
  Impostor garbage("OK 0123\r\nnot a message at all, not even close\r\n");
  BusConnection wrong = startBus(garbage.address());
  ASSERT_TRUE(wrong.bus);
  OwnedMessage lost = newCall(wrong, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetId", {});
  Answer failed = callAndWait(wrong, lost.get(), 5000);
  EXPECT_FALSE(failed.message && !errorNameOf(failed.message.get()));
  EXPECT_FALSE(awaitReady(wrong, 200));
}

}  // namespace
}  // namespace platform::linux_desktop
