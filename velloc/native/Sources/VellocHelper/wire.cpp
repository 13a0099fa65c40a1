#include "VellocHelper/wire.h"

#include <cmath>
#include <vector>

#include "common/json_reader.h"
#include "common/json_writer.h"

namespace velloc {
namespace {

// The integer a number denotes when it is whole and fits a signed 64-bit integer.
std::optional<int64_t> integralValue(const json::Value& v) {
  if (v.isInt()) return v.integer;
  if (!v.isDouble()) return std::nullopt;
  // Read from text, the number as written decides, exactly up to both ends of the range
  // (-9223372036854775808.0 and 9223372036854775807.0 are integers; 1.0000000000000000001 is not,
  // though its double is whole).
  if (v.whole == json::Value::Whole::kYes) return v.integer;
  if (v.whole == json::Value::Whole::kNo) return std::nullopt;
  if (!std::isfinite(v.number) || std::trunc(v.number) != v.number) return std::nullopt;
  // A number that did not read as an integer but as a double of ±2^63 stands for any text close
  // to it: 9223372036854775808 and -9223372036854775809 alike. Neither is taken for an integer,
  // so a number just past either end of the range is refused, never clamped to it. (The smallest
  // integer itself reads as an integer in its plain form.) Every double strictly between fits.
  if (v.number <= -9223372036854775808.0 || v.number >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(v.number);
}

}  // namespace

std::optional<AnyCodable> readAnyCodable(const json::Value& value) {
  switch (value.kind) {
    case json::Kind::Null:
    case json::Kind::Bool:
    case json::Kind::String:
      return value;
    case json::Kind::Int:
    case json::Kind::Double:
      if (auto integer = integralValue(value)) return AnyCodable(static_cast<int64_t>(*integer));
      if (value.isDouble() && std::isfinite(value.number)) return AnyCodable(value.number);
      return std::nullopt;  // Cannot decode value
    case json::Kind::Array: {
      AnyCodable out = AnyCodable::array();
      out.items.reserve(value.items.size());
      for (const json::Value& item : value.items) {
        auto read = readAnyCodable(item);
        if (!read) return std::nullopt;
        out.items.push_back(std::move(*read));
      }
      return out;
    }
    case json::Kind::Object: {
      AnyCodable out = AnyCodable::object();
      for (const auto& [key, member] : value.members) {
        auto read = readAnyCodable(member);
        if (!read) return std::nullopt;
        out.members.emplace(key, std::move(*read));
      }
      return out;
    }
  }
  return std::nullopt;
}

std::optional<JsonRpcRequest> readRequest(std::string_view line) {
  auto parsed = json::parse(line);
  if (!parsed || !parsed->isObject()) return std::nullopt;
  JsonRpcRequest request;

  const json::Value* id = parsed->find("id");
  if (!id) return std::nullopt;
  auto idValue = integralValue(*id);
  if (!idValue) return std::nullopt;
  request.id = *idValue;

  const json::Value* method = parsed->find("method");
  if (!method || !method->isString()) return std::nullopt;
  request.method = method->text;

  if (const json::Value* params = parsed->find("params"); params && !params->isNull()) {
    if (!params->isObject()) return std::nullopt;
    auto read = readAnyCodable(*params);
    if (!read) return std::nullopt;
    request.params = std::move(*read);
  }
  return request;
}

JsonRpcResponse successResponse(int64_t id, AnyCodable result) {
  JsonRpcResponse response;
  response.id = id;
  response.result = std::move(result);
  return response;
}

JsonRpcResponse errorResponse(int64_t id, int64_t code, std::string message) {
  JsonRpcResponse response;
  response.id = id;
  response.error = JsonRpcError{code, std::move(message)};
  return response;
}

bool writeResponseLine(const JsonRpcResponse& response,
                       const std::function<bool(std::string_view)>& put) {
  const bool streamsTree =
      !response.error && response.tree && response.result && response.result->isObject();
  if (!streamsTree) {
    json::Value out = json::Value::object({{"id", response.id}});
    if (response.error)
      out.set("error", json::Value::object(
                           {{"code", response.error->code}, {"message", response.error->message}}));
    else
      out.set("result", response.result.value_or(AnyCodable()));
    auto text = json::write(out);
    if (!text) return false;
    text->push_back('\n');
    return put(*text);
  }

  // Whether it can be written is settled before anything is handed over: the other members of
  // the result are small and written first, and the tree is checked for numbers that cannot be.
  const ElementTree& tree = *response.tree;
  std::vector<std::string> before, after;  // the members whose keys sort before "tree", after it
  for (const auto& [key, value] : response.result->members) {
    if (key == "tree") continue;
    auto text = json::write(value);
    if (!text) return false;
    std::string member = "\"";
    json::appendEscaped(member, key);
    member += "\":" + *text;
    (key < "tree" ? before : after).push_back(std::move(member));
  }
  if (!treeIsWritable(tree)) return false;

  constexpr size_t kPiece = 64 * 1024;
  bool accepted = true;
  auto spill = [&](std::string& out) {
    if (out.size() < kPiece) return;
    accepted = accepted && put(out);
    out.clear();
  };
  std::string out = "{\"id\":" + std::to_string(response.id) + ",\"result\":{";
  for (const std::string& member : before) out += member + ',';
  out += "\"tree\":";
  if (tree.elements.empty())
    out += "null";
  else
    appendElement(tree, 0, out, spill);
  for (const std::string& member : after) out += ',' + member;
  out += "}}\n";
  return accepted && put(out);
}

std::optional<std::string> writeResponse(const JsonRpcResponse& response) {
  std::string line;
  bool written = writeResponseLine(response, [&](std::string_view piece) {
    line += piece;
    return true;
  });
  if (!written) return std::nullopt;
  line.pop_back();  // the line feed
  return line;
}

}  // namespace velloc
