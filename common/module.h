// Shared objects that sit beside the programs and are loaded only when an answer needs them, so
// a run that needs none of them (help, a usage error) starts as fast as a plain program.
#pragma once

#include <string>

namespace common {

// Opens the shared object `fileName` from the running program's directory, from its bundle's
// Contents/Frameworks (for a program in Contents/MacOS) or from ../lib, and returns the loader's
// handle. Null when none loads, with the loader's reason in `why`.
void* openModule(const char* fileName, std::string* why);

// The address of `symbol` in the module `fileName` (a module already open is not loaded again);
// null with the reason in `why` when the module or the symbol is missing.
void* moduleSymbol(const char* fileName, const char* symbol, std::string* why);

}  // namespace common
