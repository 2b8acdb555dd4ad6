// The "Engine Stream" reader: well-formed streams, and the malformed ones it must refuse whole.
#include <gtest/gtest.h>

#include <functional>

#include "engine/engine_data.h"
#include "tests/engine/engine_fixture.h"

namespace trelm::enginetest {
namespace {

using writer::RecordBuilder;

// Takes `data` by reference so that a test can look at what is left in it after a refusal as well
// as after a success.
HRESULT Parse(engine::EngineData& data, const std::vector<std::uint8_t>& bytes) {
  return data.Parse(bytes.data(), bytes.size());
}

// Nothing is checked here, so the refused cases can pass bad rules, sizes and verbs through the
// same helper. `commands` is one flat list in which each verb number is followed by its
// coordinates: 0 (move) and 1 (line) take one point, 2 (quadratic) two, 3 (cubic) three and 4
// (close) none.
RecordBuilder VectorRecord(std::int32_t id, std::int32_t rule, std::int32_t viewW,
                           std::int32_t viewH, std::initializer_list<std::int32_t> commands) {
  RecordBuilder payload;
  payload.I32(id).U32(0xFF00FF00).I32(rule).I32(viewW).I32(viewH);
  for (std::int32_t v : commands) payload.I32(v);
  return RecordBuilder().Record(7102, payload);
}

// `familyLength` replaces the length written ahead of the name but not the name's bytes, which
// lets a case make the two disagree: "Sans" with 3 or 5 instead of 4. Left out, the real size is
// written.
RecordBuilder TextRecord(std::int32_t id, std::int32_t flags, std::int32_t spacing,
                         std::string_view family, std::optional<std::int32_t> familyLength = {}) {
  RecordBuilder payload;
  // The 64 and -64 are the shadow offsets, the same in every record built here; the -64 is what a
  // test reads back as `shadowDy`.
  payload.I32(id).I32(flags).I32(spacing).U32(0x80000000).I32(64).I32(-64);
  payload.I32(familyLength.value_or(static_cast<std::int32_t>(family.size()))).Ansi(family);
  return RecordBuilder().Record(7103, payload);
}

// Puts one stream through the reader with every kind of record except gradients and image fills,
// then looks each result up by its id. The values differ from field to field, so two fields read
// in the wrong order would show.
TEST(EngineData, ReadsEveryRecordKind) {
  RecordBuilder records;
  records.Bytes(ShapeStyleRecord(5, 0xFF112233, 0x80445566, 128, -1, 0).bytes());
  // Five verbs with 1 + 1 + 2 + 3 + 0 points: move to (0, 0), line to (100, 0), quadratic through
  // (100, 50) to (0, 50), cubic (1, 2), (3, 4), (5, 6), then close. That gives the 5 verbs and 7
  // points expected below, and (5, 6) as the last point, `points[6]`.
  records.Bytes(
      VectorRecord(9, 1, 100, 50, {0, 0, 0, 1, 100, 0, 2, 100, 50, 0, 50, 3, 1, 2, 3, 4, 5, 6, 4})
          .bytes());
  // Flags 3 sets bit 1 and bit 2, read back as bold and italic. The next two bits hold the
  // direction: 4 is direction 1, 8 is direction 2, and neither makes the text bold. An empty
  // family name is accepted.
  records.Bytes(TextRecord(3, 3, 0, "DejaVu Serif").bytes());
  records.Bytes(TextRecord(4, 4, 0, "").bytes());  // left to right
  records.Bytes(TextRecord(5, 8, 0, "").bytes());  // right to left
  records.Bytes(EffectRecord(-2, 7, 3, 0xFF000000, 128).bytes());
  records.Record(7999, RecordBuilder().I32(1).I32(2));  // unknown: skipped
  engine::EngineData data;
  // An ASSERT, since the lookups below mean nothing once the stream is refused.
  ASSERT_EQ(Parse(data, EngineStream(records)), S_OK);

  const engine::ShapeStyle* style = data.FindShapeStyle(5);
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->fillArgb, 0xFF112233u);
  EXPECT_EQ(style->strokeArgb, 0x80445566u);
  EXPECT_EQ(style->strokeWidth, 128);
  // -1 is the lowest corner radius accepted and is kept as it stands; -2 is among the refused
  // cases.
  EXPECT_EQ(style->cornerRadius, -1);
  // Lengths count 64 to the pixel, so the stroke width of 128 above is 2 px.
  EXPECT_EQ(style->lineThickness, 64);  // 0 means 1 px
  EXPECT_EQ(data.FindShapeStyle(6), nullptr);

  const engine::VectorList* list = data.FindVectorList(9);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->rule, engine::FillRule::EvenOdd);
  EXPECT_EQ(list->viewWidth, 100);
  ASSERT_EQ(list->verbs.size(), 5u);
  EXPECT_EQ(list->verbs[2], engine::PathVerb::Quadratic);
  EXPECT_EQ(list->verbs[4], engine::PathVerb::Close);
  // Points lie in one list apart from the verbs, so a reader of the list has to step through it by
  // the number of points each verb takes.
  ASSERT_EQ(list->points.size(), 7u);
  EXPECT_EQ(list->points[6].x, 5);
  EXPECT_EQ(list->points[6].y, 6);

  const engine::TextStyle* text = data.FindTextStyle(3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->family, "DejaVu Serif");
  EXPECT_TRUE(text->bold);
  EXPECT_TRUE(text->italic);
  // The record says 0, which is read as the normal 100 percent; a spacing of 10 is refused.
  EXPECT_EQ(text->lineSpacingPercent, 100);
  EXPECT_EQ(text->shadowDy, -64);
  EXPECT_EQ(text->direction, engine::TextStyleDirection::kAuto);
  ASSERT_NE(data.FindTextStyle(4), nullptr);
  EXPECT_EQ(data.FindTextStyle(4)->direction, engine::TextStyleDirection::kLeftToRight);
  EXPECT_FALSE(data.FindTextStyle(4)->bold);
  ASSERT_NE(data.FindTextStyle(5), nullptr);
  EXPECT_EQ(data.FindTextStyle(5)->direction, engine::TextStyleDirection::kRightToLeft);

  // The effect belongs to the whole stream: its record has no id and it is read without a lookup.
  EXPECT_EQ(data.effect().shadowDx, -2);
  EXPECT_EQ(data.effect().shadowDy, 7);
  EXPECT_EQ(data.effect().blurRadius, 3);
  EXPECT_EQ(data.effect().overlayOpacity, 128u);
}

// Gradients and image fills are records of their own, tied to a shape style only by the drawId
// they carry. Gradients are told apart by drawId and part, image fills by drawId alone.
TEST(EngineData, ReadsGradientsAndImageFillsOfShapeStyles) {
  // Positions, points and alignments are 16.16 fixed point in the stream and doubles once read:
  // 65536 is 1.0 and 16384 is 0.25.
  constexpr std::int32_t kOne = 65536;
  RecordBuilder records;
  records.Bytes(ShapeStyleRecord(5, 0xFF112233, 0xFF000000, 128, -1, 0).bytes());
  // After the drawId come part 0 (fill), kind 1 (radial) and spread 2 (reflect), then x0, y0, x1,
  // y1 and the radius, then the stops in rising order of position.
  records.Bytes(GradientRecord(5, 0, 1, 2, {kOne / 2, kOne / 2, kOne / 4, kOne / 4, kOne / 2},
                               {{0, 0xFFFF0000}, {kOne / 3, 0x800000FF}, {kOne, 0x00000000}})
                    .bytes());
  // Part 1 is the outline. One stop is enough, it need not lie at 0 or 1, and a point may lie
  // outside the box, here at y1 = -1.0.
  records.Bytes(
      GradientRecord(5, 1, 0, 0, {0, 0, kOne, -kOne, 0}, {{kOne / 2, 0xFF00FF00}}).bytes());
  // Image fills: a file (UTF-8 name) and the text of a text style; a drawId without a style.
  records.Bytes(ImageFillRecord(5, 0, 0, 1, 0, kOne, "logos/Ærø.png").bytes());
  // Source 1 names a text style, 42, instead of a file, so the file name has to be empty. No
  // record here defines text style 42 or 7, and the stream is accepted all the same.
  records.Bytes(ImageFillRecord(8, 1, 42, 2, kOne / 4, kOne / 2, "").bytes());
  records.Bytes(ImageFillRecord(9, 1, 42, 0, 0, 0, "").bytes());
  records.Bytes(ImageFillRecord(3, 1, 7, 0, 0, 0, "").bytes());
  engine::EngineData data;
  ASSERT_EQ(Parse(data, EngineStream(records)), S_OK);

  const engine::Gradient* fill = data.FindGradient(5, engine::PaintPart::Fill);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->kind, engine::GradientKind::Radial);
  EXPECT_EQ(fill->spread, engine::GradientSpread::Reflect);
  // Halves and quarters of 65536 convert to doubles exactly, so plain equality holds.
  EXPECT_EQ(fill->x0, 0.5);
  EXPECT_EQ(fill->x1, 0.25);
  EXPECT_EQ(fill->radius, 0.5);
  ASSERT_EQ(fill->stopCount, 3u);
  // kOne / 3 is an integer division giving 21845, so the position is 21845 / 65536, slightly less
  // than a third; comparing with 1.0 / 3 would fail.
  EXPECT_DOUBLE_EQ(fill->stops[1].position, (kOne / 3) / 65536.0);
  EXPECT_EQ(fill->stops[1].argb, 0x800000FFu);
  EXPECT_EQ(fill->stops[2].position, 1.0);
  const engine::Gradient* outline = data.FindGradient(5, engine::PaintPart::Outline);
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(outline->kind, engine::GradientKind::Linear);
  EXPECT_EQ(outline->y1, -1.0);
  EXPECT_EQ(outline->stopCount, 1u);
  // drawId 8 has an image fill and no gradient, and the one must not turn up as the other.
  EXPECT_EQ(data.FindGradient(8, engine::PaintPart::Fill), nullptr);

  const engine::ImageFill* logo = data.FindImageFill(5);
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->source, engine::ImageSource::File);
  EXPECT_EQ(logo->fit, engine::ImageFit::Contain);
  EXPECT_EQ(logo->alignY, 1.0);
  // Written with escapes, so the expected UTF-16 units don't depend on how this source file is
  // read. Æ and ø take two bytes each in UTF-8 and one unit here.
  const std::u16string name = u"logos/\u00C6r\u00F8.png";
  EXPECT_EQ(logo->file, WideString(name.begin(), name.end()));
  const engine::ImageFill* photo = data.FindImageFill(8);
  ASSERT_NE(photo, nullptr);
  EXPECT_EQ(photo->source, engine::ImageSource::TextStyle);
  EXPECT_EQ(photo->textStyleId, 42);
  EXPECT_EQ(photo->fit, engine::ImageFit::Stretch);
  EXPECT_EQ(photo->alignX, 0.25);
  // The text styles images are named by, each once.
  EXPECT_EQ(data.ImageTextStyles(), (std::vector<std::int32_t>{7, 42}));
}

// The repeated ids are not next to each other: another id, or the other part of the same gradient,
// stands between them, so replacing a record must leave its neighbours alone.
TEST(EngineData, LaterRecordOfAnIdWinsAndTrailingBytesAreIgnored) {
  RecordBuilder records;
  records.Bytes(ShapeStyleRecord(1, 0xFF000001, 0, 0, 0, 0).bytes());
  records.Bytes(ShapeStyleRecord(2, 0xFF000002, 0, 0, 0, 0).bytes());
  records.Bytes(ShapeStyleRecord(1, 0xFF000003, 0, 0, 0, 0).bytes());
  // Gradients by drawId and part, images by drawId.
  records.Bytes(GradientRecord(1, 0, 0, 0, {0, 0, 1, 0, 0}, {{0, 0xFF0000AA}}).bytes());
  // The outline gradient of the same drawId must survive the second fill gradient that follows it.
  records.Bytes(GradientRecord(1, 1, 0, 0, {0, 0, 1, 0, 0}, {{0, 0xFF0000BB}}).bytes());
  records.Bytes(GradientRecord(1, 0, 0, 0, {0, 0, 1, 0, 0}, {{0, 0xFF0000CC}}).bytes());
  records.Bytes(ImageFillRecord(1, 0, 0, 0, 0, 0, "a.png").bytes());
  records.Bytes(ImageFillRecord(1, 0, 0, 0, 0, 0, "b.png").bytes());
  std::vector<std::uint8_t> bytes = EngineStream(records);
  // These three bytes come after the end of the container, whose own length tells the reader where
  // to stop. Bytes missing inside the container are an error instead.
  bytes.insert(bytes.end(), {1, 2, 3});
  engine::EngineData data;
  ASSERT_EQ(Parse(data, bytes), S_OK);
  EXPECT_EQ(data.FindShapeStyle(1)->fillArgb, 0xFF000003u);
  EXPECT_EQ(data.FindShapeStyle(2)->fillArgb, 0xFF000002u);
  EXPECT_EQ(data.FindGradient(1, engine::PaintPart::Fill)->stops[0].argb, 0xFF0000CCu);
  EXPECT_EQ(data.FindGradient(1, engine::PaintPart::Outline)->stops[0].argb, 0xFF0000BBu);
  const std::u16string b = u"b.png";
  EXPECT_EQ(data.FindImageFill(1)->file, WideString(b.begin(), b.end()));
}

TEST(EngineData, MalformedStreamsAreRefusedWhole) {
  struct Case {
    const char* what;
    // A function rather than finished bytes, so that each stream is built in the loop, under the
    // trace that names its case.
    std::function<std::vector<std::uint8_t>()> bytes;
  };
  // Wraps the records in an otherwise good stream, leaving the fault in the records themselves.
  // The builder is captured by value because the arguments are temporaries, gone before the loop
  // runs.
  auto with = [](RecordBuilder records) { return [records] { return EngineStream(records); }; };
  // Many cases sit one step past a limit: 65537 where 65536 is 1.0, 17 stops, a name of 4097
  // bytes. Text flags 12 set both direction bits, which makes direction 3, and 16 is the first bit
  // with no meaning. Names holding a NUL are given with their length, since a plain literal would
  // end at the NUL.
  const Case cases[] = {
      {"empty stream", [] { return std::vector<std::uint8_t>{}; }},
      {"header cut short",
       [] {
         // 0x58, 0x1B is 7000 with the low byte first, so the container tag is right and only the
         // rest of the header is lacking.
         return std::vector<std::uint8_t>{0x58, 0x1B, 0, 0, 8};
       }},
      {"wrong container tag",
       [] { return RecordBuilder().Begin(7001).Int(7001, 1).End().bytes(); }},
      {"container longer than the stream",
       [] { return RecordBuilder().Begin(7000).Int(7001, 1).End(100).bytes(); }},
      {"negative container length",
       [] { return RecordBuilder().Begin(7000).Int(7001, 1).End(-4).bytes(); }},
      {"no signature", [] { return RecordBuilder().Begin(7000).End().bytes(); }},
      {"signature not first",
       [] {
         // Both records are good in themselves; only their order is wrong.
         return RecordBuilder()
             .Begin(7000)
             .Bytes(ShapeStyleRecord(1, 1, 0, 0, 0, 0).bytes())
             .Int(7001, 1)
             .End()
             .bytes();
       }},
      {"unknown version", [] { return RecordBuilder().Begin(7000).Int(7001, 2).End().bytes(); }},
      {"signature of 8 bytes",
       [] {
         // The first number is the accepted version, 1, so it is the size of the record that has
         // to be refused.
         return RecordBuilder().Begin(7000).Ints(7001, {1, 0}).End().bytes();
       }},
      {"record running past the container",
       with(RecordBuilder().Record(7101, RecordBuilder().I32(1), 24))},
      {"shape style of 20 bytes", with(RecordBuilder().Ints(7101, {1, 0, 0, 0, 0}))},
      {"shape style of 28 bytes", with(RecordBuilder().Ints(7101, {1, 0, 0, 0, 0, 0, 0}))},
      {"negative stroke width", with(ShapeStyleRecord(1, 1, 1, -1, 0, 0))},
      {"corner radius below -1", with(ShapeStyleRecord(1, 1, 0, 0, -2, 0))},
      {"vector list header cut short", with(RecordBuilder().Ints(7102, {1, 0, 0, 1}))},
      {"fill rule 2", with(VectorRecord(1, 2, 10, 10, {0, 0, 0}))},
      {"view width 0", with(VectorRecord(1, 0, 0, 10, {0, 0, 0}))},
      {"view height beyond 2^24", with(VectorRecord(1, 0, 10, (1 << 24) + 1, {0, 0, 0}))},
      {"unknown verb", with(VectorRecord(1, 0, 10, 10, {0, 0, 0, 5}))},
      {"verb cut short", with(VectorRecord(1, 0, 10, 10, {0, 0, 0, 3, 1, 2, 3, 4}))},
      {"path starting with a line", with(VectorRecord(1, 0, 10, 10, {1, 5, 5}))},
      {"coordinate beyond 2^24", with(VectorRecord(1, 0, 10, 10, {0, (1 << 24) + 1, 0}))},
      {"text style with unknown flags", with(TextRecord(1, 16, 100, "Sans"))},
      {"text style with direction 3", with(TextRecord(1, 12, 100, "Sans"))},
      {"line spacing 10", with(TextRecord(1, 0, 10, "Sans"))},
      {"family longer than said", with(TextRecord(1, 0, 100, "Sans", 3))},
      {"family shorter than said", with(TextRecord(1, 0, 100, "Sans", 5))},
      {"negative family length", with(TextRecord(1, 0, 100, "", -1))},
      {"family holding a NUL", with(TextRecord(1, 0, 100, std::string_view("Sa\0s", 4)))},
      {"blur radius 65", with(EffectRecord(0, 0, 65, 0, 0))},
      {"overlay opacity 256", with(EffectRecord(0, 0, 0, 0, 256))},
      {"shadow offset 1025", with(EffectRecord(1025, 0, 0, 0, 0))},
      {"effect record of 16 bytes", with(RecordBuilder().Ints(7104, {0, 0, 0, 0}))},
      {"gradient without stops", with(GradientRecord(1, 0, 0, 0, {0, 0, 1, 0, 0}, {}))},
      {"gradient of 17 stops",
       with(GradientRecord(1, 0, 0, 0, {0, 0, 1, 0, 0}, std::vector<StopRecord>(17, {0, 1})))},
      {"stop count above the stops there are",
       with(RecordBuilder().Ints(7105, {1, 0, 0, 0, 0, 0, 65536, 0, 0, 2, 0, 1}))},
      {"stops out of order",
       with(GradientRecord(1, 0, 0, 0, {0, 0, 1, 0, 0}, {{40000, 1}, {30000, 2}}))},
      {"stop beyond 1", with(GradientRecord(1, 0, 0, 0, {0, 0, 1, 0, 0}, {{65537, 1}}))},
      {"negative stop", with(GradientRecord(1, 0, 0, 0, {0, 0, 1, 0, 0}, {{-1, 1}}))},
      {"gradient part 2", with(GradientRecord(1, 2, 0, 0, {0, 0, 1, 0, 0}, {{0, 1}}))},
      {"gradient kind 2", with(GradientRecord(1, 0, 2, 0, {0, 0, 1, 0, 0}, {{0, 1}}))},
      {"spread 3", with(GradientRecord(1, 0, 0, 3, {0, 0, 1, 0, 0}, {{0, 1}}))},
      {"linear gradient with a radius",
       with(GradientRecord(1, 0, 0, 0, {0, 0, 1, 0, 5}, {{0, 1}}))},
      {"negative radius", with(GradientRecord(1, 0, 1, 0, {0, 0, 0, 0, -1}, {{0, 1}}))},
      {"gradient point beyond 256 boxes",
       with(GradientRecord(1, 0, 0, 0, {256 * 65536 + 1, 0, 1, 0, 0}, {{0, 1}}))},
      {"image source 2", with(ImageFillRecord(1, 2, 0, 0, 0, 0, "a.png"))},
      {"image fit 3", with(ImageFillRecord(1, 0, 0, 3, 0, 0, "a.png"))},
      {"image alignment beyond 1", with(ImageFillRecord(1, 0, 0, 0, 65537, 0, "a.png"))},
      {"image file without a name", with(ImageFillRecord(1, 0, 0, 0, 0, 0, ""))},
      {"image file with a text style too", with(ImageFillRecord(1, 0, 3, 0, 0, 0, "a.png"))},
      {"image of a text style with a name too", with(ImageFillRecord(1, 1, 3, 0, 0, 0, "a.png"))},
      {"image name that is not UTF-8", with(ImageFillRecord(1, 0, 0, 0, 0, 0, "\xFF.png"))},
      {"image name holding a NUL",
       with(ImageFillRecord(1, 0, 0, 0, 0, 0, std::string_view("a\0b", 3)))},
      {"image name longer than 4096 bytes",
       with(ImageFillRecord(1, 0, 0, 0, 0, 0, std::string(4097, 'a')))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new object for each case, so that nothing read in one can hide or cause a failure in the
    // next.
    engine::EngineData data;
    // A good record ahead of the fault must not survive a refused stream.
    EXPECT_EQ(Parse(data, c.bytes()), E_FAIL);
    // Id 1 is the one the shape style cases use, including the good style ahead of the misplaced
    // signature.
    EXPECT_EQ(data.FindShapeStyle(1), nullptr);
    EXPECT_EQ(data.effect().blurRadius, engine::EffectParameters{}.blurRadius);
  }
}

// The refused record comes last, after two good ones of different kinds, so the reader has already
// taken in a style and an effect when it meets the fault.
TEST(EngineData, ARefusedStreamDropsWhatWasReadBeforeTheFault) {
  RecordBuilder records;
  records.Bytes(ShapeStyleRecord(7, 0xFF000001, 0, 0, 0, 0).bytes());
  records.Bytes(EffectRecord(1, 1, 1, 0, 0).bytes());
  // A shape style of 4 bytes where 24 are needed. Its stated length matches its content, so the
  // stream can be walked up to and through it, and the refusal comes from the record's size.
  records.Ints(7101, {1});
  engine::EngineData data;
  EXPECT_EQ(Parse(data, EngineStream(records)), E_FAIL);
  EXPECT_EQ(data.FindShapeStyle(7), nullptr);
  // Compared with a newly made `EffectParameters`, so the test keeps holding if the defaults
  // change, as long as the default offset isn't the 1 written above.
  EXPECT_EQ(data.effect().shadowDx, engine::EffectParameters{}.shadowDx);
}

}  // namespace
}  // namespace trelm::enginetest
