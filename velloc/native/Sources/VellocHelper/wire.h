// The records that cross the helper's standard input and output: the request read from one line,
// the response written as one line, its error object, the dynamically typed parameter and result
// value, and the response writer.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "VellocHelper/ui_element.h"
#include "common/json_value.h"

namespace velloc {

// A parameter or result value: null, boolean, integer, double, string, array or object. Whole
// numbers that fit a signed 64-bit integer are always integers (7 and 7.0 alike).
using AnyCodable = json::Value;

// The method parameters: an object, or none when the request had none (absent or null).
using Params = std::optional<AnyCodable>;

struct JsonRpcRequest {
  int64_t id = 0;
  std::string method;
  Params params;
};

struct JsonRpcError {
  int64_t code = 0;
  std::string message;
};

// Exactly one of `result` and `error` is set.
struct JsonRpcResponse {
  int64_t id = 0;
  std::optional<AnyCodable> result;
  std::optional<JsonRpcError> error;
  // The traversal's accessibility tree, written as the member "tree" of `result` straight from
  // its compact form: it can be large, and is never built as a value.
  std::optional<ElementTree> tree;
};

inline constexpr int64_t kMethodNotFound = -32601;
inline constexpr int64_t kInvalidParams = -32602;
inline constexpr int64_t kOperationFailed = -32000;
inline constexpr int64_t kScreenRecordingDenied = -32001;

// Reads a JSON value as a parameter value, trying null, boolean, integer (any integral number
// that fits 64 bits), double, string, array and object in that order. None ("Cannot decode
// value") for a number that is neither; the failure spreads to the whole value.
std::optional<AnyCodable> readAnyCodable(const json::Value& value);

// The request on one line (without its terminator): a JSON object with an integral `id`, a
// string `method` and optionally `params` (an object, or null). None when any of it is unusable;
// other members are ignored.
std::optional<JsonRpcRequest> readRequest(std::string_view line);

JsonRpcResponse successResponse(int64_t id, AnyCodable result);
JsonRpcResponse errorResponse(int64_t id, int64_t code, std::string message);

// The response as one compact line (keys sorted, "/" escaped, no line feed); none when the
// result holds a number that cannot be written (NaN or infinity).
std::optional<std::string> writeResponse(const JsonRpcResponse& response);

// The same line followed by a line feed, handed to `put` in pieces of about 64 KiB as it is made,
// so that a large answer never lies whole in memory. Whether the response can be written is
// settled first: when it cannot, nothing is handed over and the answer is false. Also false once
// `put` refuses a piece (nothing more is handed over then).
bool writeResponseLine(const JsonRpcResponse& response,
                       const std::function<bool(std::string_view)>& put);

}  // namespace velloc
