#include "http_response.h"

namespace host {

std::string jsonResponse(int status, const std::string& payload) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " ERROR");
  out += "\r\nContent-Type: application/json\r\nContent-Length: ";
  out += std::to_string(payload.size());
  out += "\r\nConnection: close\r\n\r\n";
  out += payload;
  return out;
}

}  // namespace host
