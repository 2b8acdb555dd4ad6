// The "engine" key of a region description: what it writes is what the reference engine reads
// (every value in its field, lengths from pixels to 1/64 pixel), and unpacking gives the same
// JSON back, while a stream the form cannot write stays bytes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine/engine_data.h"
#include "tools/writer/engine_json.h"
#include "tools/writer/record_builder.h"

namespace {

using nlohmann::json;
using trelm::writer::PackEngine;
using trelm::writer::RecordBuilder;
using trelm::writer::UnpackEngine;

const json kForm = json::parse(R"({
  "shapeStyles": [
    {"drawId": 7, "fill": "0xFF112233", "stroke": "0x80445566", "strokeWidth": 1.5,
     "cornerRadius": 12, "lineThickness": 3},
    {"drawId": 2, "fill": "0xE00E1A33"}
  ],
  "vectorLists": [
    {"vectorId": 4, "fill": "0xFFFFFFFF", "rule": "evenodd", "viewBox": [100, 50],
     "path": [["M", 0, 0], ["L", 100, 0], ["Q", 50, 25, 100, 50], ["C", 80, 50, 20, 50, 0, 50], ["Z"]]}
  ],
  "textStyles": [
    {"styleId": 3, "family": "DejaVu Serif", "bold": true, "italic": true, "lineSpacing": 120,
     "shadow": "0x80000000", "shadowDx": 2, "shadowDy": -0.5},
    {"styleId": 4, "direction": "rtl"},
    {"styleId": 5, "direction": "ltr", "bold": true},
    {"styleId": 6, "direction": "auto"}
  ],
  "effect": {"shadowDx": -3, "shadowDy": 9, "blurRadius": 12, "shadowColor": "0x99000000",
             "overlayOpacity": 128}
})");

TEST(EngineJson, WritesWhatTheEngineReads) {
  const std::vector<std::uint8_t> bytes = PackEngine(kForm, "engine");
  trelm::engine::EngineData data;
  ASSERT_EQ(data.Parse(bytes.data(), bytes.size()), S_OK);

  const auto* shape = data.FindShapeStyle(7);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->fillArgb, 0xFF112233u);
  EXPECT_EQ(shape->strokeArgb, 0x80445566u);
  EXPECT_EQ(shape->strokeWidth, 96);  // 1.5 px
  EXPECT_EQ(shape->cornerRadius, 12 * 64);
  EXPECT_EQ(shape->lineThickness, 3 * 64);
  const auto* defaults = data.FindShapeStyle(2);
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->cornerRadius, -1);  // "auto" when not given
  EXPECT_EQ(defaults->strokeArgb, 0u);

  const auto* list = data.FindVectorList(4);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->rule, trelm::engine::FillRule::EvenOdd);
  EXPECT_EQ(list->viewWidth, 100);
  EXPECT_EQ(list->viewHeight, 50);
  using V = trelm::engine::PathVerb;
  EXPECT_EQ(list->verbs, (std::vector<V>{V::Move, V::Line, V::Quadratic, V::Cubic, V::Close}));
  ASSERT_EQ(list->points.size(), 7u);
  EXPECT_EQ(list->points[2].x, 50);
  EXPECT_EQ(list->points[2].y, 25);
  EXPECT_EQ(list->points[6].x, 0);

  const auto* text = data.FindTextStyle(3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->family, "DejaVu Serif");
  EXPECT_TRUE(text->bold);
  EXPECT_TRUE(text->italic);
  EXPECT_EQ(text->lineSpacingPercent, 120);
  EXPECT_EQ(text->shadowArgb, 0x80000000u);
  EXPECT_EQ(text->shadowDx, 128);
  EXPECT_EQ(text->shadowDy, -32);
  EXPECT_EQ(text->direction, trelm::engine::TextStyleDirection::kAuto);
  using D = trelm::engine::TextStyleDirection;
  for (const auto& [id, direction] :
       {std::pair{4, D::kRightToLeft}, std::pair{5, D::kLeftToRight}, std::pair{6, D::kAuto}}) {
    ASSERT_NE(data.FindTextStyle(id), nullptr) << id;
    EXPECT_EQ(data.FindTextStyle(id)->direction, direction) << id;
  }

  EXPECT_EQ(data.effect().shadowDx, -3);
  EXPECT_EQ(data.effect().shadowDy, 9);
  EXPECT_EQ(data.effect().blurRadius, 12);
  EXPECT_EQ(data.effect().shadowArgb, 0x99000000u);
  EXPECT_EQ(data.effect().overlayOpacity, 128u);
}

TEST(EngineJson, UnpacksToTheSameDescription) {
  const auto back = UnpackEngine(PackEngine(kForm, "engine"));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(PackEngine(*back, "engine"), PackEngine(kForm, "engine"));
  EXPECT_EQ((*back)["shapeStyles"][0]["strokeWidth"], 1.5);
  EXPECT_EQ((*back)["textStyles"][0]["shadowDy"], -0.5);
  EXPECT_EQ((*back)["vectorLists"][0]["rule"], "evenodd");
  EXPECT_EQ((*back)["textStyles"][1]["direction"], "rtl");
  EXPECT_EQ((*back)["textStyles"][2]["direction"], "ltr");
  EXPECT_FALSE((*back)["textStyles"][3].contains("direction"));  // auto is the default
  EXPECT_FALSE((*back)["shapeStyles"][1].contains("cornerRadius"));
}

TEST(EngineJson, StreamsTheFormCannotWriteStayBytes) {
  const auto style = [] {
    RecordBuilder p;
    p.I32(1).U32(0xFF000000).U32(0).I32(0).I32(-1).I32(0);
    return p;
  };
  const auto effect = RecordBuilder().I32(1).I32(1).I32(1).U32(0).I32(255);
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"effect before the shape styles",
       RecordBuilder()
           .Record(7000, RecordBuilder().Int(7001, 1).Record(7104, effect).Record(7101, style()))
           .bytes()},
      {"unknown record",
       RecordBuilder().Record(7000, RecordBuilder().Int(7001, 1).Int(7999, 0)).bytes()},
      {"no signature", RecordBuilder().Record(7000, RecordBuilder().Record(7101, style())).bytes()},
      {"shape style of 20 bytes",
       RecordBuilder()
           .Record(7000, RecordBuilder().Int(7001, 1).Record(7101, style().Truncate(4)))
           .bytes()},
      {"family name that is not UTF-8",
       RecordBuilder()
           .Record(7000,
                   RecordBuilder().Int(7001, 1).Record(
                       7103, RecordBuilder().I32(1).I32(0).I32(0).I32(0).I32(0).I32(0).I32(1).Ansi(
                                 "\xFF")))
           .bytes()},
      {"bytes after the container",
       RecordBuilder().Record(7000, RecordBuilder().Int(7001, 1)).I32(0).bytes()},
      {"verb cut short",
       RecordBuilder()
           .Record(7000,
                   RecordBuilder().Int(7001, 1).Record(
                       7102, RecordBuilder().I32(1).I32(0).I32(0).I32(1).I32(1).I32(0).I32(5)))
           .bytes()},
  };
  for (const auto& [name, bytes] : cases) EXPECT_FALSE(UnpackEngine(bytes).has_value()) << name;
  // The smallest stream has its natural form, the empty object.
  const auto smallest =
      UnpackEngine(RecordBuilder().Record(7000, RecordBuilder().Int(7001, 1)).bytes());
  ASSERT_TRUE(smallest.has_value());
  EXPECT_EQ(*smallest, json::object());
}

}  // namespace
