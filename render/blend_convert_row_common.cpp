/*
 * Plain scalar form of the fused pass: each pixel is blended and converted on a local copy, then
 * zeroed in the source. The clear value goes unused because transparent pixels are computed like
 * the others.
 */
#include "render/blend_convert_row.h"

void BlendConvertRow_C(IntermediatePixel* source, OutputPixel* destination, std::int32_t count,
                       SourcePixel background, OutputPixel) {
  for (std::int32_t i = 0; i < count; ++i) {
    IntermediatePixel pixel = source[i];
    BlendRowUnderPacked_C(&pixel, &background, 1);
    ConvertRowToOutput_C(&pixel, destination + i, 1);
    source[i] = IntermediatePixel{0, 0, 0, 0};
  }
}
