// velloc-helper: JSON-RPC requests on standard input, one per line; one response line each on
// standard output.
#include "VellocHelper/velloc_helper.h"

int main() { return velloc::VellocHelper::shared().run(); }
