// The read-ahead connection against a peer on the other end of a socket pair: calls go out back
// to back, answers reach their own calls in whatever order they come, errors and answers of the
// wrong kind are told apart, silence times out, and a broken connection loses every waiting call.
#include "platform/atspi/dbus_pipeline.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-id128.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform::linux_desktop {
namespace {

using Clock = std::chrono::steady_clock;

// The far end: a D-Bus peer (not a bus) in a thread of its own. It collects method calls until
// `batch` have come, then hands them all at once to `respond`, which answers them on the peer's
// connection, closes it, or leaves them unanswered.
class Peer {
 public:
  using Respond = std::function<void(sd_bus* bus, const std::vector<sd_bus_message*>& calls)>;

  Peer(int fd, size_t batch, Respond respond)
      : batch_(batch), respond_(std::move(respond)), thread_([this, fd] { run(fd); }) {}
  ~Peer() {
    stop_ = true;
    thread_.join();
  }

  // What the peer saw, read once the client has its answers.
  std::vector<std::string> signatures() const { return signatures_; }

 private:
  static int collect(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* peer = static_cast<Peer*>(userdata);
    uint8_t type = 0;
    if (sd_bus_message_get_type(message, &type) < 0 || type != SD_BUS_MESSAGE_METHOD_CALL) return 0;
    peer->calls_.push_back(sd_bus_message_ref(message));
    peer->signatures_.push_back(sd_bus_message_get_signature(message, 1));
    if (peer->calls_.size() == peer->batch_)
      peer->respond_(sd_bus_message_get_bus(message), peer->calls_);
    return 1;
  }

  void run(int fd) {
    sd_bus* bus = nullptr;
    sd_id128_t id;
    sd_id128_randomize(&id);
    if (sd_bus_new(&bus) < 0 || sd_bus_set_fd(bus, fd, fd) < 0 ||
        sd_bus_set_server(bus, 1, id) < 0 || sd_bus_add_filter(bus, nullptr, collect, this) < 0 ||
        sd_bus_start(bus) < 0) {
      ADD_FAILURE() << "the peer did not start";
      stop_ = true;
    }
    while (!stop_) {
      int r = sd_bus_process(bus, nullptr);
      if (r < 0) break;  // closed by respond()
      if (r == 0) sd_bus_wait(bus, 10'000);
    }
    for (sd_bus_message* call : calls_) sd_bus_message_unref(call);
    sd_bus_close_unref(bus);
  }

  size_t batch_;
  Respond respond_;
  std::vector<sd_bus_message*> calls_;
  std::vector<std::string> signatures_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A pipeline and a peer on the two ends of a socket pair.
struct Connected {
  std::shared_ptr<Pipeline> pipeline;
  std::unique_ptr<Peer> peer;
};

Connected connect(size_t batch, Peer::Respond respond) {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  Connected c;
  c.peer = std::make_unique<Peer>(fds[1], batch, std::move(respond));
  c.pipeline = openPeerPipeline(fds[0]);
  EXPECT_NE(c.pipeline, nullptr);
  return c;
}

std::string printed(GVariant* v) {
  g_autofree gchar* text = g_variant_print(v, TRUE);
  return text;
}

GVariant* parse(const char* text) {
  g_autoptr(GError) error = nullptr;
  GVariant* v = g_variant_parse(nullptr, text, nullptr, nullptr, &error);
  if (error) ADD_FAILURE() << text << ": " << error->message;
  return v;
}

// Bodies the accessibility calls send and receive, and the kinds around them.
const char* const kBodies[] = {
    "(uint32 0,)",
    "(0, -1)",
    "('org.a11y.atspi.Accessible', 'Name')",
    "(((3, -4, 500, 60000),),)",
    "('grüße ✓',)",
    "(<2.5>,)",
    "(<'text'>,)",
    "([(':1.5', objectpath '/org/a11y/atspi/accessible/1'), (':1.5', '/a/b')],)",
    "(@a(so) [],)",
    "(['org.a11y.atspi.Accessible', 'org.a11y.atspi.Component'],)",
    "([uint32 1, 0x80000000],)",
    "(byte 7, true, int16 -2, uint16 3, int64 -9, uint64 10, 1e300, signature 'a{sv}')",
    "({'a': <1>, 'b': <[byte 1, 2]>},)",
    "(<<(1, 'x')>>,)",
};

TEST(DBusPipeline, CallsGoOutBackToBackAndEachAnswerReachesItsOwnCall) {
  const size_t n = std::size(kBodies);
  // The peer answers only once every call is in, last first, each with the body it was sent.
  Connected c = connect(n, [](sd_bus*, const std::vector<sd_bus_message*>& calls) {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      sd_bus_message* reply = nullptr;
      ASSERT_GE(sd_bus_message_new_method_return(*it, &reply), 0);
      ASSERT_GE(sd_bus_message_copy(reply, *it, 1), 0);
      ASSERT_GE(sd_bus_send(nullptr, reply, nullptr), 0);
      sd_bus_message_unref(reply);
    }
  });
  std::vector<OwnedVariant> bodies;
  std::vector<std::shared_ptr<PipelinedCall>> calls;
  for (const char* text : kBodies) {
    GVariant* body = bodies.emplace_back(sinkVariant(parse(text))).get();
    calls.push_back(sendCall(*c.pipeline, ":1.7", "/org/a11y/atspi/accessible/root",
                             "org.a11y.atspi.Accessible", "Echo", body, g_variant_get_type(body)));
  }
  for (size_t k = 0; k < n; ++k) {
    ASSERT_TRUE(awaitCall(*c.pipeline, *calls[k], 5000)) << kBodies[k];
    ASSERT_FALSE(calls[k]->lost);
    ASSERT_TRUE(calls[k]->reply) << kBodies[k] << ": " << calls[k]->error->message;
    EXPECT_EQ(printed(calls[k]->reply.get()), printed(bodies[k].get())) << kBodies[k];
  }
  auto signatures = c.peer->signatures();
  ASSERT_EQ(signatures.size(), n);
  for (size_t k = 0; k < n; ++k) {
    std::string type = g_variant_get_type_string(bodies[k].get());
    EXPECT_EQ("(" + signatures[k] + ")", type);
  }
}

TEST(DBusPipeline, ErrorsAndAnswersOfTheWrongKindComeBackAsErrors) {
  Connected c = connect(3, [](sd_bus* bus, const std::vector<sd_bus_message*>& calls) {
    // Noise first: a signal answers no call.
    sd_bus_emit_signal(bus, "/org/example", "org.example.Noise", "Ping", "s", "ping");
    sd_bus_reply_method_errorf(calls[0], "org.freedesktop.DBus.Error.UnknownMethod", "no %s",
                               "such method");
    sd_bus_reply_method_return(calls[1], "s", "text where a number belongs");
    sd_bus_reply_method_return(calls[2], "u", 7u);
  });
  auto missing = sendCall(*c.pipeline, ":1.7", "/o", "org.example.I", "Missing", nullptr, nullptr);
  auto wrong = sendCall(*c.pipeline, ":1.7", "/o", "org.example.I", "Number", nullptr,
                        G_VARIANT_TYPE("(u)"));
  auto right =
      sendCall(*c.pipeline, ":1.7", "/o", "org.example.I", "Number",
               g_variant_new("(s)", "floating arguments are taken over"), G_VARIANT_TYPE("(u)"));
  for (auto* call : {&missing, &wrong, &right}) ASSERT_TRUE(awaitCall(*c.pipeline, **call, 5000));

  ASSERT_TRUE(missing->error);
  g_autofree gchar* name = g_dbus_error_get_remote_error(missing->error.get());
  EXPECT_STREQ(name, "org.freedesktop.DBus.Error.UnknownMethod");
  g_dbus_error_strip_remote_error(missing->error.get());
  EXPECT_STREQ(missing->error->message, "no such method");
  EXPECT_FALSE(missing->reply);

  ASSERT_TRUE(wrong->error);
  EXPECT_TRUE(g_error_matches(wrong->error.get(), G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT));
  EXPECT_FALSE(wrong->reply);

  ASSERT_TRUE(right->reply);
  EXPECT_EQ(printed(right->reply.get()), "(uint32 7,)");
  for (auto* call : {&missing, &wrong, &right}) EXPECT_FALSE((*call)->lost);
}

TEST(DBusPipeline, ACallTheOtherEndLeavesUnansweredTimesOut) {
  Connected c = connect(1, [](sd_bus*, const std::vector<sd_bus_message*>&) {});
  // The limit counts from when the call went out, so the clock starts before sending.
  auto start = Clock::now();
  auto call = sendCall(*c.pipeline, ":1.7", "/o", "org.example.I", "Hang", nullptr, nullptr);
  EXPECT_FALSE(awaitCall(*c.pipeline, *call, 100));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_FALSE(call->done);
  // A caller's own limit that has passed already gives up at once.
  EXPECT_FALSE(awaitCall(*c.pipeline, *call, 5000, Clock::now()));
}

TEST(DBusPipeline, ABrokenConnectionLosesEveryWaitingCallAndEveryLaterOne) {
  Connected c =
      connect(2, [](sd_bus* bus, const std::vector<sd_bus_message*>&) { sd_bus_close(bus); });
  auto first = sendCall(*c.pipeline, ":1.7", "/o", "org.example.I", "A", nullptr, nullptr);
  auto second = sendCall(*c.pipeline, ":1.7", "/o", "org.example.I", "B", nullptr, nullptr);
  ASSERT_TRUE(awaitCall(*c.pipeline, *first, 5000));
  EXPECT_TRUE(first->lost);
  EXPECT_TRUE(second->done && second->lost);
  EXPECT_FALSE(first->reply || first->error);
  auto later = sendCall(*c.pipeline, ":1.7", "/o", "org.example.I", "C", nullptr, nullptr);
  EXPECT_TRUE(later->done && later->lost);
  EXPECT_TRUE(awaitCall(*c.pipeline, *later, 5000));
}

TEST(DBusPipeline, ACallThatCannotBeWrittenIsLostAtOnce) {
  Connected c = connect(1, [](sd_bus*, const std::vector<sd_bus_message*>&) {});
  // Not an object path; and a maybe type, which D-Bus cannot carry.
  auto badPath = sendCall(*c.pipeline, ":1.7", "no/path", "org.example.I", "A", nullptr, nullptr);
  auto badBody = sendCall(*c.pipeline, ":1.7", "/o", "org.example.I", "A",
                          g_variant_new("(mi)", FALSE, 0), nullptr);
  EXPECT_TRUE(badPath->done && badPath->lost);
  EXPECT_TRUE(badBody->done && badBody->lost);
}

}  // namespace
}  // namespace platform::linux_desktop
