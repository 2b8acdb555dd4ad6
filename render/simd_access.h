// Views of pixel rows as vector registers for the unaligned loads and stores of the kernels.
#pragma once

namespace trelm::render {

template <typename Vector, typename Pixel>
inline Vector* VectorAt(Pixel* p) {
  return static_cast<Vector*>(static_cast<void*>(p));
}

template <typename Vector, typename Pixel>
inline const Vector* VectorAt(const Pixel* p) {
  return static_cast<const Vector*>(static_cast<const void*>(p));
}

}  // namespace trelm::render
