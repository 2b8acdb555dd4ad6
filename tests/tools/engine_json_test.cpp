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

// Packs JSON descriptions with PackEngine and checks the bytes from two sides: EngineData must
// parse them into the right fields, and UnpackEngine must turn them into JSON that packs to the
// same bytes. Two further tests cover failure: mistakes in a description must throw with the place
// named, and hand-built streams that the JSON has no way to express must unpack to nothing. The
// engine's lookups find entries of the shared descriptions by id while the unpacked JSON is read
// by array position, so reordering an entry or changing its id affects several tests.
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
  // The Find calls below return pointers into what was parsed, so a failed parse has to end the
  // test here.
  ASSERT_EQ(data.Parse(bytes.data(), bytes.size()), S_OK);

  const auto* shape = data.FindShapeStyle(7);
  ASSERT_NE(shape, nullptr);
  EXPECT_EQ(shape->fillArgb, 0xFF112233u);
  EXPECT_EQ(shape->strokeArgb, 0x80445566u);
  EXPECT_EQ(shape->strokeWidth, 96);  // 1.5 px
  // Shape lengths are whole numbers of 1/64 pixel: 1.5 becomes 96 and 12 becomes 768.
  EXPECT_EQ(shape->cornerRadius, 12 * 64);
  EXPECT_EQ(shape->lineThickness, 3 * 64);
  const auto* defaults = data.FindShapeStyle(2);
  ASSERT_NE(defaults, nullptr);
  EXPECT_EQ(defaults->cornerRadius, -1);  // "auto" when not given
  // A stroke that is not given is colour 0, whose alpha is 0 as well.
  EXPECT_EQ(defaults->strokeArgb, 0u);

  const auto* list = data.FindVectorList(4);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->rule, trelm::engine::FillRule::EvenOdd);
  // The view box keeps its own units and is not multiplied by 64.
  EXPECT_EQ(list->viewWidth, 100);
  EXPECT_EQ(list->viewHeight, 50);
  using V = trelm::engine::PathVerb;
  EXPECT_EQ(list->verbs, (std::vector<V>{V::Move, V::Line, V::Quadratic, V::Cubic, V::Close}));
  // Points of all verbs stand in one list: one each for M and L, two for Q, three for C and none
  // for Z, seven in all. Index 2 is therefore the control point of Q, and index 6 the end point of
  // C.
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
  // Text shadow offsets are in 1/64 pixel too and keep their sign: 2 gives 128 and -0.5 gives -32.
  EXPECT_EQ(text->shadowDy, -32);
  // Style 3 has no direction key and must read the same as style 6, which says "auto".
  EXPECT_EQ(text->direction, trelm::engine::TextStyleDirection::kAuto);
  using D = trelm::engine::TextStyleDirection;
  for (const auto& [id, direction] :
       {std::pair{4, D::kRightToLeft}, std::pair{5, D::kLeftToRight}, std::pair{6, D::kAuto}}) {
    ASSERT_NE(data.FindTextStyle(id), nullptr) << id;
    EXPECT_EQ(data.FindTextStyle(id)->direction, direction) << id;
  }

  // The effect's lengths are not scaled: -3 stays -3, while a text shadow offset of 2 is read as
  // 128.
  EXPECT_EQ(data.effect().shadowDx, -3);
  EXPECT_EQ(data.effect().shadowDy, 9);
  EXPECT_EQ(data.effect().blurRadius, 12);
  EXPECT_EQ(data.effect().shadowArgb, 0x99000000u);
  EXPECT_EQ(data.effect().overlayOpacity, 128u);
}

TEST(EngineJson, UnpacksToTheSameDescription) {
  const auto back = UnpackEngine(PackEngine(kForm, "engine"));
  ASSERT_TRUE(back.has_value());
  // The bytes are compared and not the JSON, because one stream can be described in several ways:
  // kForm spells out the direction "auto", which the unpacked form leaves out.
  EXPECT_EQ(PackEngine(*back, "engine"), PackEngine(kForm, "engine"));
  // 96 units must come back as 1.5 pixels, not as the stored number.
  EXPECT_EQ((*back)["shapeStyles"][0]["strokeWidth"], 1.5);
  EXPECT_EQ((*back)["textStyles"][0]["shadowDy"], -0.5);
  EXPECT_EQ((*back)["vectorLists"][0]["rule"], "evenodd");
  EXPECT_EQ((*back)["textStyles"][1]["direction"], "rtl");
  EXPECT_EQ((*back)["textStyles"][2]["direction"], "ltr");
  EXPECT_FALSE((*back)["textStyles"][3].contains("direction"));  // auto is the default
  // The stored -1 means automatic and is no length, so the key is left out. Writing it as a length
  // would give a different value when packed again.
  EXPECT_FALSE((*back)["shapeStyles"][1].contains("cornerRadius"));
}

// Shape styles with gradients and images, every key given in one and defaulted in another.
const json kPaints = json::parse(R"({
  "shapeStyles": [
    {"drawId": 1, "fill": "0xFF102030",
     "fillGradient": {"type": "linear", "from": [0, 0.25], "to": [1, 0.75], "spread": "reflect",
                      "stops": [[0, "0xFF0E1A33"], [0.3, "0x800000FF"], [1, "0x000E1A33"]]},
     "outlineGradient": {"type": "radial", "centre": [0.5, 0.5], "focus": [0.3, 0.2],
                         "radius": 0.75, "spread": "repeat", "stops": [[0.5, "0xFFFFFFFF"]]},
     "image": {"file": "logos/Ærø.png", "fit": "contain", "align": [1, 0]}},
    {"drawId": 2, "fill": "0xFF808080", "image": {"textStyle": 9}},
    {"drawId": 3, "fillGradient": {"type": "radial", "stops": [[0, "0xFFFFFFFF"], [1, "0xFF000000"]]}},
    {"drawId": 4, "fillGradient": {"stops": [[0, "0xFF00FF00"]]}}
  ]
})");

// Style 1 gives its paint keys in full, and styles 2 to 4 leave some out to show the defaults. The
// same bytes are then unpacked and packed again.
TEST(EngineJson, WritesGradientsAndImagesAsTheEngineReadsThem) {
  const std::vector<std::uint8_t> bytes = PackEngine(kPaints, "engine");
  trelm::engine::EngineData data;
  ASSERT_EQ(data.Parse(bytes.data(), bytes.size()), S_OK);
  using trelm::engine::PaintPart;
  const auto* fill = data.FindGradient(1, PaintPart::Fill);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->kind, trelm::engine::GradientKind::Linear);
  EXPECT_EQ(fill->spread, trelm::engine::GradientSpread::Reflect);
  // 0.25 is 16384/65536 and is held exactly, so equality is right here.
  EXPECT_EQ(fill->y0, 0.25);
  EXPECT_EQ(fill->x1, 1.0);
  ASSERT_EQ(fill->stopCount, 3u);
  // 0.3 * 65536 is 19660.8, not a whole number, so the position may be off by up to one step of
  // 1/65536.
  EXPECT_NEAR(fill->stops[1].position, 0.3, 1.0 / 65536);
  EXPECT_EQ(fill->stops[2].argb, 0x000E1A33u);
  const auto* outline = data.FindGradient(1, PaintPart::Outline);
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(outline->kind, trelm::engine::GradientKind::Radial);
  // In a radial gradient the second point is the focus, here [0.3, 0.2], while x0 and y0 hold the
  // centre. In a linear one the two points are "from" and "to".
  EXPECT_NEAR(outline->x1, 0.3, 1.0 / 65536);
  EXPECT_NEAR(outline->y1, 0.2, 1.0 / 65536);
  EXPECT_EQ(outline->radius, 0.75);
  const auto* logo = data.FindImageFill(1);
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->source, trelm::engine::ImageSource::File);
  // Six units for "logos/", three for the name and four for ".png". The same text is 15 bytes in
  // UTF-8, since Æ and ø take two bytes each, so a byte count would show here.
  EXPECT_EQ(logo->file.size(), 13u);  // UTF-16 units of "logos/Ærø.png"
  EXPECT_EQ(logo->fit, trelm::engine::ImageFit::Contain);
  EXPECT_EQ(logo->alignX, 1.0);
  EXPECT_EQ(logo->alignY, 0.0);
  const auto* photo = data.FindImageFill(2);
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->source, trelm::engine::ImageSource::TextStyle);
  EXPECT_EQ(photo->textStyleId, 9);
  // Without "fit" and "align" an image covers its box and is centred.
  EXPECT_EQ(photo->fit, trelm::engine::ImageFit::Cover);
  EXPECT_EQ(photo->alignX, 0.5);
  // Defaults: a radial gradient is the circle filling the box, focus at its centre; a linear
  // one runs from left to right.
  const auto* circle = data.FindGradient(3, PaintPart::Fill);
  ASSERT_NE(circle, nullptr);
  EXPECT_EQ(circle->x0, 0.5);
  EXPECT_EQ(circle->x1, 0.5);
  EXPECT_EQ(circle->radius, 0.5);
  // Style 4 names no type either, so this also shows that linear is the default type.
  const auto* across = data.FindGradient(4, PaintPart::Fill);
  ASSERT_NE(across, nullptr);
  EXPECT_EQ(across->x0, 0.0);
  EXPECT_EQ(across->x1, 1.0);
  EXPECT_EQ(across->y1, 0.0);

  const auto back = UnpackEngine(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(PackEngine(*back, "engine"), bytes);
  EXPECT_EQ((*back)["shapeStyles"][0]["image"]["file"], "logos/Ærø.png");
  EXPECT_EQ((*back)["shapeStyles"][0]["fillGradient"]["spread"], "reflect");
  // Comparing the whole object shows that the default fit and alignment are not written out.
  EXPECT_EQ((*back)["shapeStyles"][1]["image"], json::parse(R"({"textStyle": 9})"));
}

TEST(EngineJson, GradientAndImageMistakesAreNamedWhereTheyStand) {
  // Keys are checked against the gradient's type: "radius" is refused in a linear one and "to" in
  // a radial one. A gradient needs its stops and an image needs a source, and when such a key is
  // absent the place named is the object that lacks it.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"drawId": 1, "fillGradient": {"type": "linear", "radius": 1, "stops": [[0, 1]]}})",
       "engine.shapeStyles[0].fillGradient.radius"},
      {R"({"drawId": 1, "fillGradient": {"type": "radial", "to": [1, 1], "stops": [[0, 1]]}})",
       "engine.shapeStyles[0].fillGradient.to"},
      {R"({"drawId": 1, "outlineGradient": {"type": "conic", "stops": [[0, 1]]}})",
       "engine.shapeStyles[0].outlineGradient.type"},
      {R"({"drawId": 1, "fillGradient": {"stops": [[0]]}})",
       "engine.shapeStyles[0].fillGradient.stops[0]"},
      {R"({"drawId": 1, "fillGradient": {}})", "engine.shapeStyles[0].fillGradient"},
      {R"({"drawId": 1, "fillGradient": {"from": [0], "stops": []}})",
       "engine.shapeStyles[0].fillGradient.from"},
      {R"({"drawId": 1, "image": {"fit": "cover"}})", "engine.shapeStyles[0].image"},
      {R"({"drawId": 1, "image": {"file": "a.png", "fit": "fill"}})",
       "engine.shapeStyles[0].image.fit"},
      {R"({"drawId": 1, "image": {"file": "a.png", "align": "centre"}})",
       "engine.shapeStyles[0].image.align"},
  };
  for (const auto& [style, place] : cases) {
    // Each style is the only one in its description, which is why the places all start with
    // shapeStyles[0].
    json form = {{"shapeStyles", json::array({json::parse(style)})}};
    try {
      PackEngine(form, "engine");
      // Reached only when PackEngine did not throw.
      ADD_FAILURE() << style << " was written";
    } catch (const std::invalid_argument& e) {
      // rfind from position 0 tests for a prefix. The colon closes the place, so a message about
      // fillGradient.stops does not pass for the case that expects fillGradient itself.
      EXPECT_EQ(std::string(e.what()).rfind(std::string(place) + ":", 0), 0u) << e.what();
    }
  }
}

// UnpackEngine must return nothing as soon as packing its JSON could not give the same bytes back,
// since the order of records or the stray bytes would be lost without notice.
TEST(EngineJson, StreamsTheFormCannotWriteStayBytes) {
  // Six values of four bytes make 24, so Truncate(4) leaves the 20 bytes of the short case. The
  // first value is the drawId, 1, which the gradients and images below have to match.
  const auto style = [] {
    RecordBuilder p;
    p.I32(1).U32(0xFF000000).U32(0).I32(0).I32(-1).I32(0);
    return p;
  };
  // Used in the case about order: the JSON has no way to say that the effect came before the
  // styles.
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
  // Gradients and images that do not follow their shape style in the form's order.
  const auto gradient = [](std::int32_t drawId, std::int32_t part) {
    RecordBuilder p;
    p.I32(drawId).I32(part).I32(0).I32(0).I32(0).I32(0).I32(65536).I32(0).I32(0).I32(1);
    p.I32(0).U32(0xFF000000);
    return p;
  };
  // The last number is the length of the name that follows, one byte for "a".
  const auto image = [](std::int32_t drawId) {
    return RecordBuilder().I32(drawId).I32(0).I32(0).I32(0).I32(0).I32(0).I32(1).Ansi("a");
  };
  // Bytes puts the records straight after the 7001 record, inside the same container and without a
  // header of their own. Each case below thus differs only in its records.
  const auto stream = [](RecordBuilder records) {
    return RecordBuilder()
        .Record(7000, RecordBuilder().Int(7001, 1).Bytes(records.bytes()))
        .bytes();
  };
  // In the JSON a gradient or image is a key of its style, so its record must follow that style
  // with the same drawId, gradients before the image, and each part once.
  const std::pair<const char*, std::vector<std::uint8_t>> paints[] = {
      {"gradient before any shape style", stream(RecordBuilder().Record(7105, gradient(1, 0)))},
      {"gradient of another drawId",
       stream(RecordBuilder().Record(7101, style()).Record(7105, gradient(2, 0)))},
      {"two fill gradients", stream(RecordBuilder()
                                        .Record(7101, style())
                                        .Record(7105, gradient(1, 0))
                                        .Record(7105, gradient(1, 0)))},
      {"gradient part 2",
       stream(RecordBuilder().Record(7101, style()).Record(7105, gradient(1, 2)))},
      {"image before the gradient", stream(RecordBuilder()
                                               .Record(7101, style())
                                               .Record(7106, image(1))
                                               .Record(7105, gradient(1, 0)))},
      {"image name that is not UTF-8",
       stream(
           RecordBuilder()
               .Record(7101, style())
               .Record(7106, RecordBuilder().I32(1).I32(0).I32(0).I32(0).I32(0).I32(0).I32(1).Ansi(
                                 "\xFF")))},
  };
  for (const auto& [name, bytes] : paints) EXPECT_FALSE(UnpackEngine(bytes).has_value()) << name;
  // The smallest stream has its natural form, the empty object.
  const auto smallest =
      UnpackEngine(RecordBuilder().Record(7000, RecordBuilder().Int(7001, 1)).bytes());
  ASSERT_TRUE(smallest.has_value());
  // An empty object and not empty arrays: a list without records gets no key.
  EXPECT_EQ(*smallest, json::object());
}

}  // namespace
