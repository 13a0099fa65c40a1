// The helper's wire records: parameter kinds as read, and the exact bytes of response lines.
#include <gtest/gtest.h>

#include <cmath>

#include "VellocHelper/base64.h"
#include "VellocHelper/params.h"
#include "VellocHelper/ui_element.h"
#include "VellocHelper/wire.h"
#include "common/json_reader.h"
#include "common/json_writer.h"

using namespace velloc;

namespace {

std::optional<AnyCodable> readText(const std::string& text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  return readAnyCodable(*parsed);
}

}  // namespace

TEST(AnyCodable, WholeNumbersAreIntegersEverythingElseKeepsItsKind) {
  struct Case {
    const char* text;
    json::Kind kind;
  };
  const Case cases[] = {
      {"null", json::Kind::Null},
      {"true", json::Kind::Bool},
      {"3", json::Kind::Int},
      {"3.0", json::Kind::Int},
      {"-0.0", json::Kind::Int},
      {"1e2", json::Kind::Int},
      {"3.5", json::Kind::Double},
      {"1e300", json::Kind::Double},
      {"9223372036854775807", json::Kind::Int},
      {"-9223372036854775808", json::Kind::Int},
      {"9223372036854775808", json::Kind::Double},
      // Just below the smallest integer: a double, never clamped to the smallest integer.
      {"-9223372036854775809", json::Kind::Double},
      {"-9223372036854775808.5", json::Kind::Double},
      // Whole numbers with a fraction or an exponent, exactly up to both ends.
      {"-9223372036854775808.0", json::Kind::Int},
      {"9223372036854775807.0", json::Kind::Int},
      {"9223372036854775808.0", json::Kind::Double},
      {"1.0000000000000000001", json::Kind::Double},
      {"\"3\"", json::Kind::String},
      {"[1,\"a\"]", json::Kind::Array},
      {"{}", json::Kind::Object},
  };
  for (const Case& c : cases) {
    auto v = readText(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->kind, c.kind) << c.text;
  }
  EXPECT_EQ(readText("7.0")->integer, 7);
  EXPECT_EQ(readText("9223372036854775807.0")->integer, INT64_MAX);
  EXPECT_EQ(readText("-9.223372036854775808e18")->integer, INT64_MIN);
  auto mixed = readText("[1,\"a\",2.0,{\"k\":[4.0]}]");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(json::write(*mixed), "[1,\"a\",2,{\"k\":[4]}]");
}

TEST(AnyCodable, ANumberThatIsNeitherSpoilsTheWholeValue) {
  json::Value holder = json::Value::object({{"a", json::Value::array({1, std::nan("")})}});
  EXPECT_FALSE(readAnyCodable(holder));
  EXPECT_FALSE(readAnyCodable(json::Value(INFINITY)));
}

TEST(WriteResponse, ExactBytes) {
  struct Case {
    JsonRpcResponse response;
    const char* bytes;
  };
  const Case cases[] = {
      {successResponse(4, json::Value::object({{"success", true}, {"x", 10.0}, {"y", 20.5}})),
       R"({"id":4,"result":{"success":true,"x":10,"y":20.5}})"},
      {errorResponse(9, kMethodNotFound, "Method not found: foo"),
       R"({"error":{"code":-32601,"message":"Method not found: foo"},"id":9})"},
      {successResponse(1, json::Value::object({{"processPath", "/Applications/A.app"}})),
       R"({"id":1,"result":{"processPath":"\/Applications\/A.app"}})"},
      {successResponse(2, json::Value::object({{"t", "é\n\"\\\x01"}, {"n", json::Value::array()}})),
       "{\"id\":2,\"result\":{\"n\":[],\"t\":\"é\\n\\\"\\\\\\u0001\"}}"},
      {successResponse(-3, json::Value::object({{"big", 1e21}, {"small", 0.1}, {"neg", -1.5}})),
       R"({"id":-3,"result":{"big":1e+21,"neg":-1.5,"small":0.1}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(writeResponse(c.response), c.bytes);
}

TEST(WriteResponse, NonFiniteNumbersMakeTheWholeResponseUnwritable) {
  for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)})
    EXPECT_FALSE(writeResponse(successResponse(1, json::Value::object({{"x", bad}}))));
}

namespace {

// A tree of three elements: an application whose one window holds a text field.
ElementTree smallTree() {
  ElementTree tree;
  UIElement app;
  app.role = keepText(tree, "AXApplication");
  app.hasChildren = true;
  app.childCount = 2;
  tree.elements.push_back(app);
  UIElement field;
  field.role = keepText(tree, "AXTextField");
  field.title = keepText(tree, "Name");
  field.value = keepText(tree, "a/b");
  field.description = keepText(tree, "d\"q");
  field.position = platform::CGPoint{10, 20.5};
  field.hasPosition = true;
  field.size = platform::CGSize{100, 30};
  field.hasSize = true;
  field.enabled = false;
  field.focused = true;
  tree.elements.push_back(field);
  UIElement cut;  // every child cut off by a bound
  cut.hasChildren = true;
  cut.title = keepText(tree, "");
  tree.elements.push_back(cut);
  return tree;
}

JsonRpcResponse withTree(ElementTree tree, AnyCodable result) {
  JsonRpcResponse response = successResponse(5, std::move(result));
  response.tree = std::move(tree);
  return response;
}

}  // namespace

TEST(WriteResponse, TheTreeIsWrittenFromItsCompactFormInItsSortedPlace) {
  auto line = writeResponse(withTree(
      smallTree(),
      json::Value::object({{"pid", 42}, {"elementCount", 3}, {"truncated", true}, {"zz", "/"}})));
  EXPECT_EQ(
      line,
      R"({"id":5,"result":{"elementCount":3,"pid":42,"tree":{"children":[)"
      R"({"description":"d\"q","enabled":false,"focused":true,"position":{"x":10,"y":20.5},)"
      R"("role":"AXTextField","size":{"height":30,"width":100},"title":"Name","value":"a\/b"},)"
      R"({"children":[],"enabled":true,"focused":false,"title":""}],"enabled":true,)"
      R"("focused":false,"role":"AXApplication"},"truncated":true,"zz":"\/"}})");

  // A bare element has only its two states.
  ElementTree bare;
  bare.elements.emplace_back();
  EXPECT_EQ(writeResponse(withTree(std::move(bare), json::Value::object())),
            R"({"id":5,"result":{"tree":{"enabled":true,"focused":false}}})");
}

TEST(WriteResponse, ALargeTreeGoesOutInPiecesAndAnUnwritableOneNotAtAll) {
  ElementTree tree;
  UIElement root;
  root.hasChildren = true;
  root.childCount = 20000;
  tree.elements.push_back(root);
  for (int i = 0; i < 20000; ++i) {
    UIElement leaf;
    leaf.title = keepText(tree, "element " + std::to_string(i));
    tree.elements.push_back(leaf);
  }
  JsonRpcResponse response = withTree(tree, json::Value::object({{"pid", 1}}));
  std::vector<size_t> pieces;
  std::string joined;
  EXPECT_TRUE(writeResponseLine(response, [&](std::string_view piece) {
    pieces.push_back(piece.size());
    joined += piece;
    return true;
  }));
  EXPECT_GT(pieces.size(), 5u);
  for (size_t size : pieces) EXPECT_LT(size, 64u * 1024 + 200);
  EXPECT_EQ(joined, *writeResponse(response) + "\n");

  // A refused piece ends the handing over.
  int calls = 0;
  EXPECT_FALSE(writeResponseLine(response, [&](std::string_view) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1);

  // One position that is not a number makes the whole response unwritable: nothing goes out.
  tree.elements[19999].hasPosition = true;
  tree.elements[19999].position = platform::CGPoint{std::nan(""), 0};
  calls = 0;
  EXPECT_FALSE(
      writeResponseLine(withTree(std::move(tree), json::Value::object()), [&](std::string_view) {
        ++calls;
        return true;
      }));
  EXPECT_EQ(calls, 0);
}

TEST(AsDouble, NumbersAndWholeNumericTexts) {
  struct Case {
    AnyCodable value;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {AnyCodable(2.5), 2.5},
      {AnyCodable(7), 7.0},
      {AnyCodable("100"), 100.0},
      {AnyCodable("-1.5e2"), -150.0},
      {AnyCodable("0x10"), 16.0},
      {AnyCodable("+3."), 3.0},
      {AnyCodable(" 100"), std::nullopt},
      {AnyCodable("\t1"), std::nullopt},
      {AnyCodable("100px"), std::nullopt},
      {AnyCodable("1 "), std::nullopt},
      {AnyCodable(""), std::nullopt},
      {AnyCodable(std::string("1\0"
                              "2",
                              3)),
       std::nullopt},
      {AnyCodable(std::string("\0"
                              "1",
                              2)),
       std::nullopt},
      {AnyCodable("inf"), std::nullopt},
      {AnyCodable("nan"), std::nullopt},
      {AnyCodable("1e400"), std::nullopt},
      {AnyCodable(true), std::nullopt},
      {AnyCodable(), std::nullopt},
      {json::Value::array({1}), std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(asDouble(&c.value), c.expected) << json::write(c.value).value_or("?");
  EXPECT_EQ(asDouble(nullptr), std::nullopt);
}

TEST(Base64, StandardAlphabetWithPadding) {
  EXPECT_EQ(base64Encode(""), "");
  EXPECT_EQ(base64Encode("f"), "Zg==");
  EXPECT_EQ(base64Encode("fo"), "Zm8=");
  EXPECT_EQ(base64Encode("foo"), "Zm9v");
  EXPECT_EQ(base64Encode(std::string("\xfb\xff\xbf", 3)), "+/+/");
}
