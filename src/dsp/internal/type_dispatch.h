#pragma once
// Internal to the dsp library: selection of an element type from its
// (bits, isFloat) pair. The dispatchers of every family call a generic
// lambda with a TypeTag of the selected type, so the type is tested once per
// call and never inside a sample loop.

#include "dsp/convert/sample_types.h"

namespace dsp::detail {

template <class T>
struct TypeTag {
  using type = T;
};

template <class Tag>
using TagType = typename Tag::type;

// Calls f(TypeTag<T>{}) for the type named by (bits, isFloat); returns
// `unsupported` when the pair names none.
template <class R, class F>
inline R WithSampleType(unsigned int bits, bool isFloat, R unsupported, F&& f) {
  if (isFloat) {
    if (bits == 32) return f(TypeTag<float>{});
    if (bits == 64) return f(TypeTag<double>{});
    return unsupported;
  }
  switch (bits) {
    case 8:
      return f(TypeTag<unsigned char>{});
    case 16:
      return f(TypeTag<short>{});
    case 24:
      return f(TypeTag<Sample24>{});
    case 32:
      return f(TypeTag<int>{});
    default:
      return unsupported;
  }
}

// The same for families whose destination is only float or double.
template <class R, class F>
inline R WithFloatType(unsigned int bits, bool isFloat, R unsupported, F&& f) {
  if (!isFloat) return unsupported;
  if (bits == 32) return f(TypeTag<float>{});
  if (bits == 64) return f(TypeTag<double>{});
  return unsupported;
}

inline bool IsSampleType(unsigned int bits, bool isFloat) {
  return WithSampleType(bits, isFloat, false, [](auto) { return true; });
}

}  // namespace dsp::detail
