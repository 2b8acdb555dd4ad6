#include "engine/text/shaper.h"

#include "engine/text/preferred_families.h"

namespace trelm::engine {

void Shape(hb_buffer_t* buffer, std::u16string_view context, const ShapingRun& run,
           std::int32_t pixelSize, std::vector<ShapedGlyph>& glyphs) {
  if (run.end <= run.begin || !run.font.face) return;
  hb_buffer_clear_contents(buffer);
  hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(context.data()),
                      static_cast<int>(context.size()), static_cast<unsigned>(run.begin),
                      static_cast<int>(run.end - run.begin));
  hb_buffer_set_direction(buffer, run.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  const char* scriptTag = uscript_getShortName(run.script);
  hb_buffer_set_script(buffer, scriptTag ? hb_script_from_string(scriptTag, -1) : HB_SCRIPT_COMMON);
  // Never the process's locale: a text shapes the same wherever it is drawn.
  const char* language = ShapingLanguage(run.script);
  hb_buffer_set_language(buffer,
                         language ? hb_language_from_string(language, -1) : HB_LANGUAGE_INVALID);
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
    if (glyph.advance != 0) glyph.advance += widen;
    glyph.xOffset = positions[g].x_offset;
    glyph.yOffset = positions[g].y_offset;
    glyph.unsafeToBreak =
        (hb_glyph_info_get_glyph_flags(&infos[g]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK) != 0;
    glyphs.push_back(glyph);
  }
}

}  // namespace trelm::engine
