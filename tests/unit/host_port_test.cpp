#include "host_port.h"

#include <gtest/gtest.h>

namespace {

TEST(HostPort, FollowsTheValueOfTheVariable) {
  struct Case {
    std::optional<std::string> value;
    std::uint16_t port;
  };
  const Case cases[] = {
      {std::nullopt, 3848},
      {"", 3848},
      {"8080", 8080},
      {"+8080", 8080},
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"00080", 80},
      {"65535", 65535},
      {"65536", 3848},
      {"99999999999", 3848},
      {"-1", 3848},
      {"+", 3848},
      {"-", 3848},
      {"abc", 3848},
      {" 8080", 3848},
      {"8080 ", 3848},
      {"80a", 3848},
      {"++80", 3848},
      {"8.0", 3848},
      {"0x50", 3848},
      {"\t80", 3848},
      {"+-1", 3848},
      {"１２", 3848},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host::hostPort(c.value), c.port) << "value: " << c.value.value_or("<unset>");
  }
}

}  // namespace
