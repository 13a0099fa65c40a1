// Writing the host's HTTP responses.
#pragma once

#include <string>

namespace host {

// The complete response: status line ("OK" for 200, "ERROR" for everything else), exactly the
// headers Content-Type, Content-Length and Connection, an empty line and the payload.
std::string jsonResponse(int status, const std::string& payload);

}  // namespace host
