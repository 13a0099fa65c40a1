// The read-ahead connection's own D-Bus encoding: the method calls it writes, read back by GIO;
// answers GIO writes, read in both byte orders; and damaged answers, refused whole without ever
// reading past their end.
#include "platform/atspi/dbus_wire.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace platform::linux_desktop {
namespace {

std::string printed(GVariant* v) {
  g_autofree gchar* text = g_variant_print(v, TRUE);
  return text;
}

// Bodies the accessibility calls send and receive, plus the kinds around them.
const char* const kBodies[] = {
    "()",
    "(uint32 0,)",
    "(0, -1)",
    "('org.a11y.atspi.Accessible', 'Name')",
    "(((3, -4, 500, 60000),),)",
    "('grüße ✓',)",
    "(<2.5>,)",
    "(<'text'>,)",
    "([('∶1.5', objectpath '/org/a11y/atspi/accessible/1'), (':1.5', '/a/b')],)",
    "(@a(so) [],)",
    "(['org.a11y.atspi.Accessible', 'org.a11y.atspi.Component'],)",
    "([uint32 1, 0x80000000],)",
    "(byte 7, true, int16 -2, uint16 3, int64 -9, uint64 10, 1e300, signature 'a{sv}')",
    "({'a': <1>, 'b': <[byte 1, 2]>},)",
    "(<<(1, 'x')>>,)",
};

// GLib's complaints (a value built against its own rules) count as failures.
class DBusWire : public ::testing::Test {
 protected:
  void SetUp() override {
    handler_ = g_log_set_handler(
        "GLib", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING), complain,
        nullptr);
  }
  void TearDown() override { g_log_remove_handler("GLib", handler_); }
  static void complain(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    ADD_FAILURE() << "GLib: " << message;
  }
  guint handler_ = 0;
};

OwnedVariant parse(const char* text) {
  g_autoptr(GError) error = nullptr;
  GVariant* v = g_variant_parse(nullptr, text, nullptr, nullptr, &error);
  if (error) ADD_FAILURE() << text << ": " << error->message;
  return sinkVariant(v);
}

TEST_F(DBusWire, MethodCallsReadBackByGio) {
  for (const char* text : kBodies) {
    OwnedVariant body = parse(text);
    std::string bytes;
    ASSERT_TRUE(appendMethodCall(&bytes, 42, ":1.7", "/org/a11y/atspi/accessible/root",
                                 "org.a11y.atspi.Component", "GetExtents",
                                 g_variant_n_children(body.get()) ? body.get() : nullptr, true))
        << text;
    auto size = messageSize(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, bytes.size()) << text;
    g_autoptr(GError) error = nullptr;
    g_autoptr(GDBusMessage) message =
        g_dbus_message_new_from_blob(reinterpret_cast<guchar*>(bytes.data()), bytes.size(),
                                     G_DBUS_CAPABILITY_FLAGS_NONE, &error);
    ASSERT_NE(message, nullptr) << text << ": " << (error ? error->message : "");
    EXPECT_EQ(g_dbus_message_get_serial(message), 42u);
    EXPECT_STREQ(g_dbus_message_get_destination(message), ":1.7");
    EXPECT_STREQ(g_dbus_message_get_path(message), "/org/a11y/atspi/accessible/root");
    EXPECT_STREQ(g_dbus_message_get_interface(message), "org.a11y.atspi.Component");
    EXPECT_STREQ(g_dbus_message_get_member(message), "GetExtents");
    EXPECT_TRUE(g_dbus_message_get_flags(message) & G_DBUS_MESSAGE_FLAGS_NO_AUTO_START);
    GVariant* read = g_dbus_message_get_body(message);
    if (g_variant_n_children(body.get()) == 0)
      EXPECT_TRUE(read == nullptr || g_variant_n_children(read) == 0);
    else
      EXPECT_EQ(printed(read), printed(body.get())) << text;
  }
}

std::vector<unsigned char> reply(GVariant* body, GDBusMessageByteOrder order, bool error) {
  g_autoptr(GDBusMessage) call = g_dbus_message_new_method_call(":1.7", "/o", "i.f", "M");
  g_dbus_message_set_serial(call, 9);
  g_autoptr(GDBusMessage) answer =
      error ? g_dbus_message_new_method_error_literal(
                  call, "org.freedesktop.DBus.Error.UnknownMethod", "no such")
            : g_dbus_message_new_method_reply(call);
  if (!error && g_variant_n_children(body)) g_dbus_message_set_body(answer, body);
  g_dbus_message_set_sender(answer, ":1.3");
  g_dbus_message_set_byte_order(answer, order);
  g_dbus_message_set_serial(answer, 77);
  gsize size = 0;
  g_autofree guchar* blob =
      g_dbus_message_to_blob(answer, &size, G_DBUS_CAPABILITY_FLAGS_NONE, nullptr);
  return std::vector<unsigned char>(blob, blob + size);
}

TEST_F(DBusWire, AnswersWrittenByGioReadInBothByteOrders) {
  for (auto order : {G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN})
    for (const char* text : kBodies) {
      OwnedVariant body = parse(text);
      auto bytes = reply(body.get(), order, false);
      IncomingMessage message;
      ASSERT_TRUE(readMessage(bytes.data(), bytes.size(), &message)) << text;
      EXPECT_EQ(message.type, 2);
      EXPECT_EQ(message.replySerial, 9u);
      EXPECT_EQ(printed(message.body.get()), printed(body.get())) << text;
    }
  auto bytes = reply(nullptr, G_DBUS_MESSAGE_BYTE_ORDER_BIG_ENDIAN, true);
  IncomingMessage message;
  ASSERT_TRUE(readMessage(bytes.data(), bytes.size(), &message));
  EXPECT_EQ(message.type, 3);
  EXPECT_EQ(message.replySerial, 9u);
  EXPECT_EQ(message.errorName, "org.freedesktop.DBus.Error.UnknownMethod");
  EXPECT_EQ(printed(message.body.get()), "('no such',)");
}

TEST_F(DBusWire, DamagedAnswersAreRefusedWholeNeverReadPastTheirEnd) {
  OwnedVariant body = parse("([('x', objectpath '/a'), ('y', '/b')], 'text', <uint32 5>)");
  const auto good = reply(body.get(), G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, false);
  // Every cut short is refused; a flipped byte is either refused or read as a whole message.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<unsigned char> part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    IncomingMessage message;
    EXPECT_FALSE(readMessage(part.data(), part.size(), &message)) << cut;
  }
  for (size_t at = 0; at < good.size(); ++at)
    for (unsigned char bits : {0x01, 0x80, 0xff}) {
      std::vector<unsigned char> bad = good;
      bad[at] ^= bits;
      IncomingMessage message;
      if (readMessage(bad.data(), bad.size(), &message)) {
        EXPECT_NE(message.body, nullptr);
      }
    }
  // A string that is not UTF-8 and an object path that is not one.
  for (const char* from : {"text", "/b"}) {
    std::vector<unsigned char> bad = good;
    std::string needle(from);
    auto it = std::search(bad.begin(), bad.end(), needle.begin(), needle.end());
    ASSERT_NE(it, bad.end());
    *(it + 1) = needle[0] == '/' ? '/' : 0xC3;  // "t\xC3xt" or "//"
    IncomingMessage message;
    EXPECT_FALSE(readMessage(bad.data(), bad.size(), &message)) << from;
  }
}

TEST_F(DBusWire, AnArrayOfEmptyStructuresIsRefusedInsteadOfReadForever) {
  // D-Bus has no empty structure, but a variant's signature can still name one: its "(ayys)"
  // becomes "(a()s)".
  OwnedVariant body = parse("(<([byte 1, 2], byte 3, 'and some text after it')>,)");
  auto bytes = reply(body.get(), G_DBUS_MESSAGE_BYTE_ORDER_LITTLE_ENDIAN, false);
  const std::string from = "ayy";
  auto it = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  ASSERT_NE(it, bytes.end());
  std::copy_n("a()", 3, it);
  IncomingMessage message;
  EXPECT_FALSE(readMessage(bytes.data(), bytes.size(), &message));
}

}  // namespace
}  // namespace platform::linux_desktop
