// kestle-mac's command-line readers on any argument list (the input split at NUL bytes): the
// option finders and the number-list, integer and path readers the subcommands use.
#include <cstdint>
#include <string>
#include <vector>

#include "kestle-mac/JSON.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> list;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      list.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  list.push_back(current);

  for (const char* name : {"--output", "--region", "--display", "--pid", "--path", "--text"}) {
    auto value = kestle::argValue(name, std::string("-") + name[2], list);
    kestle::argBool(name, true, list);
    kestle::parseInts(value);
    kestle::parseDoubles(value);
  }
  for (const std::string& argument : list) {
    kestle::parseInt64(argument);
    kestle::parseInt32(argument);
    kestle::parseInts(argument);
    kestle::parseDoubles(argument);
  }
  return 0;
}
