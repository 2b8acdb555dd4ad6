#include "engine/image/jpeg_reader.h"

#if defined(TRELM_IMAGE_CODECS)
// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>

#include <jpeglib.h>
#endif

#include <bit>
#include <climits>
#include <csetjmp>
#include <new>

namespace trelm::engine {
#if defined(TRELM_IMAGE_CODECS)
namespace {

// JCS_EXT_BGRA puts the bytes B, G, R, 0xFF in memory: 0xFFRRGGBB in a little-endian word.
static_assert(std::endian::native == std::endian::little);

// libjpeg reports errors through these callbacks; every one of them, warnings included, leaves
// the decode by a jump back to Decode.
struct Failure {
  jpeg_error_mgr manager;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
};

[[noreturn]] void Fail(j_common_ptr info) {
  std::longjmp(reinterpret_cast<Failure*>(info->err)->jump, 1);
}

void Message(j_common_ptr info, int level) {
  // Level -1 is a warning: corrupt or truncated data that libjpeg would paper over.
  if (level < 0) Fail(info);
}

void Progress(j_common_ptr info) {
  const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
  if (decompress->input_scan_number > kMaxJpegScans) Fail(info);
}

// The CMYK of a JPEG file as 0xFFRRGGBB. Adobe's writers store the inks inverted (the common
// case, marked by their APP14 marker); others store them as they are.
std::uint32_t RgbOfCmyk(const JSAMPLE* p, bool inverted) {
  std::uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
  if (!inverted) {
    c = 255 - c;
    m = 255 - m;
    y = 255 - y;
    k = 255 - k;
  }
  // c, m, y, k now give 255 for no ink.
  return 0xFF000000u | (c * k / 255) << 16 | (m * k / 255) << 8 | (y * k / 255);
}

enum class Outcome { Decoded, Damaged, TooLarge, OutOfMemory };

// Everything that a jump can cross lives in `info` or outside this frame; no object here has a
// destructor, so the jump from libjpeg's callbacks leaves nothing behind.
Outcome Decode(jpeg_decompress_struct& info, Failure& failure, const std::uint8_t* bytes,
               std::size_t size, const DecodeLimits& limits, DecodedImage& out) {
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = Fail;
  failure.manager.emit_message = Message;
  failure.progress.progress_monitor = Progress;
  if (setjmp(failure.jump)) return Outcome::Damaged;
  jpeg_create_decompress(&info);
  info.progress = &failure.progress;
  info.mem->max_memory_to_use =
      static_cast<long>(limits.maxBytes > LONG_MAX ? LONG_MAX : limits.maxBytes);
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (!FitsLimits(info.image_width, info.image_height, limits)) return Outcome::TooLarge;
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
  jpeg_start_decompress(&info);
  if (info.output_width != info.image_width || info.output_height != info.image_height) {
    return Outcome::Damaged;
  }
  const std::size_t width = info.output_width;
  try {
    out.argb.resize(width * info.output_height);
  } catch (const std::bad_alloc&) {
    return Outcome::OutOfMemory;
  }
  // CMYK rows go through a row of libjpeg's own, freed with the decoder.
  JSAMPARRAY inks =
      cmyk ? (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                       static_cast<JDIMENSION>(width * 4), 1)
           : nullptr;
  while (info.output_scanline < info.output_height) {
    std::uint32_t* row = out.argb.data() + width * info.output_scanline;
    JSAMPROW target = cmyk ? inks[0] : reinterpret_cast<JSAMPROW>(row);
    if (jpeg_read_scanlines(&info, &target, 1) != 1) return Outcome::Damaged;
    if (cmyk) {
      for (std::size_t x = 0; x < width; ++x) {
        row[x] = RgbOfCmyk(inks[0] + 4 * x, info.saw_Adobe_marker != FALSE);
      }
    }
  }
  jpeg_finish_decompress(&info);
  out.width = static_cast<std::int32_t>(info.output_width);
  out.height = static_cast<std::int32_t>(info.output_height);
  return Outcome::Decoded;
}

}  // namespace
#endif

bool LooksLikeJpeg(const std::uint8_t* bytes, std::size_t size) {
  return bytes && size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

HRESULT ReadJpeg(const std::uint8_t* bytes, std::size_t size, const DecodeLimits& limits,
                 DecodedImage& out) {
  out = DecodedImage{};
  if (!LooksLikeJpeg(bytes, size)) return E_FAIL;
#if !defined(TRELM_IMAGE_CODECS)
  (void)limits;
  return E_FAIL;
#else
  jpeg_decompress_struct info{};
  Failure failure{};
  const Outcome outcome = Decode(info, failure, bytes, size, limits, out);
  jpeg_destroy_decompress(&info);
  if (outcome == Outcome::Decoded) return S_OK;
  out = DecodedImage{};
  switch (outcome) {
    case Outcome::TooLarge:
      return kImageTooLarge;
    case Outcome::OutOfMemory:
      return E_OUTOFMEMORY;
    default:
      return E_FAIL;
  }
#endif
}

}  // namespace trelm::engine
