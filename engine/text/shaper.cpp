/*
 * Shapes one run in the caller's HarfBuzz buffer and copies the result into the engine's own glyph
 * records. Direction, script, language and text-end flags are all set before hb_shape, since
 * clearing the buffer drops what the previous run left. Glyphs are appended, so several runs can
 * collect in one vector.
 */
#include "engine/text/shaper.h"

#include <unicode/uchar.h>

#include <vector>

#include "engine/text/preferred_families.h"

namespace trelm::engine {
namespace {

// HarfBuzz's language of each script's runs, made once for every script at the first call (a
// static made under the language's own guard), so that renderers on several threads never make
// one at the same time.
hb_language_t LanguageOf(UScriptCode script) {
  static const std::vector<hb_language_t> languages = [] {
    // Indexed by script code, hence one more entry than the highest code; scripts without a
    // language keep the invalid one.
    std::vector<hb_language_t> made(
        static_cast<std::size_t>(u_getIntPropertyMaxValue(UCHAR_SCRIPT)) + 1, HB_LANGUAGE_INVALID);
    for (std::size_t s = 0; s < made.size(); ++s) {
      if (const char* tag = ShapingLanguage(static_cast<UScriptCode>(s))) {
        made[s] = hb_language_from_string(tag, -1);
      }
    }
    return made;
  }();
  // A negative code turns into a huge index and fails the bounds check below.
  const auto index = static_cast<std::size_t>(script);
  return index < languages.size() ? languages[index] : HB_LANGUAGE_INVALID;
}

}  // namespace

void Shape(hb_buffer_t* buffer, std::u16string_view context, const ShapingRun& run,
           std::int32_t pixelSize, std::vector<ShapedGlyph>& glyphs) {
  // An empty run or a missing face leaves both the buffer and the glyphs as they were.
  if (run.end <= run.begin || !run.font.face) return;
  hb_buffer_clear_contents(buffer);
  // The whole context goes in with the run as an item of it, so clusters count from the context's
  // start: a run beginning at 5 has clusters from 5 up.
  hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(context.data()),
                      static_cast<int>(context.size()), static_cast<unsigned>(run.begin),
                      static_cast<int>(run.end - run.begin));
  hb_buffer_set_direction(buffer, run.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  const char* scriptTag = uscript_getShortName(run.script);
  hb_buffer_set_script(buffer, scriptTag ? hb_script_from_string(scriptTag, -1) : HB_SCRIPT_COMMON);
  // Never the process's locale: a text shapes the same wherever it is drawn.
  hb_buffer_set_language(buffer, LanguageOf(run.script));
  unsigned flags = HB_BUFFER_FLAG_DEFAULT;
  if (run.begin == 0) flags |= HB_BUFFER_FLAG_BOT;
  if (run.end == context.size()) flags |= HB_BUFFER_FLAG_EOT;
  hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(flags));
  hb_shape(run.font.face->ShapingFont(pixelSize), buffer, nullptr, 0);

  unsigned count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, nullptr);
  const std::int32_t widen =
      (run.font.synthetic & kSyntheticBold) ? FontFace::EmboldenStrength(pixelSize) : 0;
  glyphs.reserve(glyphs.size() + count);
  for (unsigned g = 0; g < count; ++g) {
    ShapedGlyph glyph;
    glyph.glyph = infos[g].codepoint;
    glyph.cluster = infos[g].cluster;
    glyph.advance = positions[g].x_advance;
    // Zero-advance glyphs, such as many combining marks, stay at zero so that they do not push the
    // following text away from their base.
    if (glyph.advance != 0) glyph.advance += widen;
    glyph.xOffset = positions[g].x_offset;
    glyph.yOffset = positions[g].y_offset;
    glyph.unsafeToBreak =
        (hb_glyph_info_get_glyph_flags(&infos[g]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK) != 0;
    glyphs.push_back(glyph);
  }
}

}  // namespace trelm::engine
