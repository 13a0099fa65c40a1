// The subcommands' run operations. Each reads its options through the readers of JSON.h and ends
// the process through `emit` or `emitError`.
#pragma once

namespace kestle {

using RunOperation = void (*)();

struct Subcommand {
  const char* name;
  RunOperation run;
};

}  // namespace kestle
