/*
 * Converts a buffer of intermediate pixels into output pixels and turns it upside down on the way.
 * ConvertToOutput chooses one row converter for the whole call and runs it row by row. The chosen
 * vector converters are wrappers that give the kernel whole steps directly and finish the row
 * through stack buffers.
 */
#include "render/convert_output.h"

#include <cstddef>
#include <cstring>

#include "render/cpu_id.h"

namespace {

// Any wrapper, as for the row blends: bulk, then the tail through a zeroed stack copy.
template <ConvertRowFunction Kernel, int Step>
inline void ConvertRowAny(const IntermediatePixel* source, OutputPixel* destination,
                          std::int32_t count) {
  static_assert((Step & (Step - 1)) == 0, "the step is a power of two");
  if (count <= 0) return;
  // For a step of 4, a count of 10 gives a bulk of 8 and a rest of 2; a count below the step gives
  // a bulk of 0 and uses only the stack path.
  const std::int32_t bulk = count & ~(Step - 1);
  if (bulk > 0) Kernel(source, destination, bulk);
  const std::int32_t rest = count - bulk;
  if (rest == 0) return;
  IntermediatePixel tailSource[Step] = {};
  OutputPixel tailDestination[Step] = {};
  std::memcpy(tailSource, source + bulk, rest * sizeof(IntermediatePixel));
  // The kernel reads and writes a full step, which could run past the end of the row if it worked
  // on the caller's buffers here.
  Kernel(tailSource, tailDestination, Step);
  std::memcpy(destination + bulk, tailDestination, rest * sizeof(OutputPixel));
}

}  // namespace

#if defined(HAS_CONVERTROWTOOUTPUT_SSE2)
void ConvertRowToOutput_Any_SSE2(const IntermediatePixel* source, OutputPixel* destination,
                                 std::int32_t count) {
  ConvertRowAny<ConvertRowToOutput_SSE2, 4>(source, destination, count);
}
#endif
#if defined(HAS_CONVERTROWTOOUTPUT_AVX2)
void ConvertRowToOutput_Any_AVX2(const IntermediatePixel* source, OutputPixel* destination,
                                 std::int32_t count) {
  ConvertRowAny<ConvertRowToOutput_AVX2, 8>(source, destination, count);
}
#endif

ConvertRowFunction ChooseConvertRow() {
  using namespace trelm::render;
#if defined(HAS_CONVERTROWTOOUTPUT_AVX2)
  // The wider variant is tested first, because a processor with AVX2 also has SSE2 and would
  // otherwise get the narrower one.
  if (TestCpuFlag(kCpuHasAVX2)) return ConvertRowToOutput_Any_AVX2;
#endif
#if defined(HAS_CONVERTROWTOOUTPUT_SSE2)
  if (TestCpuFlag(kCpuHasSSE2)) return ConvertRowToOutput_Any_SSE2;
#endif
  return ConvertRowToOutput_C;
}

HRESULT ConvertToOutput(RECT r, const BYTE* intermediate, BYTE* output) {
  // This test precedes the size test, so a null buffer fails even for an empty rectangle.
  if (!intermediate || !output) return E_POINTER;
  const std::int32_t w = r.right - r.left;
  const std::int32_t h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return S_OK;
  const ConvertRowFunction convert = ChooseConvertRow();
  const auto* source =
      static_cast<const IntermediatePixel*>(static_cast<const void*>(intermediate));
  auto* destination = static_cast<OutputPixel*>(static_cast<void*>(output));
  // Counted in pixels, not bytes: rows follow each other without padding in both buffers.
  const std::size_t stride = static_cast<std::size_t>(w);
  for (std::int32_t row = 0; row < h; ++row) {
    // With a height of 3, rows 0, 1 and 2 go to output rows 2, 1 and 0.
    convert(source + stride * row, destination + stride * (h - 1 - row), w);
  }
  return S_OK;
}
