// Pixel conversion of one 1280x720 frame, BGR24 to YUYV and YUYV to RGB24
// (BT.601, studio range), side by side with libswscale doing the same
// conversion on the same frame. The scaler's reverse conversion runs twice:
// with its default table path, and with the exact path the tests compare
// against (nearest chroma, full chroma interpolation, accurate rounding).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "media/format/library_init_term.h"
#include "media/video/color_space.h"
#include "media/video/color_space_converter.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720, kPixels = kWidth * kHeight;

std::vector<std::uint8_t> RandomBytes(std::size_t size, int low, int high) {
  std::mt19937 random(5);
  std::uniform_int_distribution<int> value(low, high);
  std::vector<std::uint8_t> bytes(size);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(value(random));
  return bytes;
}

void BM_OursBgrToYuyv(benchmark::State& state) {
  const media::impl::LibraryInitTerm library;
  const std::vector<std::uint8_t> bgr = RandomBytes(kPixels * 3, 0, 255);
  std::vector<std::uint8_t> yuyv(kPixels * 2);
  for (auto _ : state) {
    media::csc601->BGR2YUYV(yuyv.data(), bgr.data(), kPixels, 3);
    benchmark::DoNotOptimize(yuyv.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_OursBgrToYuyv)->Unit(benchmark::kMicrosecond);

void BM_OursYuyvToRgb(benchmark::State& state) {
  const media::impl::LibraryInitTerm library;
  const std::vector<std::uint8_t> yuyv = RandomBytes(kPixels * 2, 16, 235);
  std::vector<std::uint8_t> rgb(kPixels * 3);
  for (auto _ : state) {
    media::csc601->YUYV2RGB(rgb.data(), yuyv.data(), kPixels, 3);
    benchmark::DoNotOptimize(rgb.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_OursYuyvToRgb)->Unit(benchmark::kMicrosecond);

// One scaler context of the given formats and flags, BT.601 with the Y'CbCr
// side in studio range.
void RunScaler(benchmark::State& state, AVPixelFormat from, int fromBytes, AVPixelFormat to,
               int toBytes, int flags, int low, int high) {
  SwsContext* context =
      sws_getContext(kWidth, kHeight, from, kWidth, kHeight, to, flags, nullptr, nullptr, nullptr);
  if (!context) {
    state.SkipWithError("no scaler context");
    return;
  }
  const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
  const bool fromYuv = from == AV_PIX_FMT_YUYV422;
  sws_setColorspaceDetails(context, bt601, fromYuv ? 0 : 1, bt601, fromYuv ? 1 : 0, 0, 1 << 16,
                           1 << 16);
  const std::vector<std::uint8_t> in = RandomBytes(std::size_t{kPixels} * fromBytes, low, high);
  std::vector<std::uint8_t> out(std::size_t{kPixels} * toBytes);
  const std::uint8_t* src[4] = {in.data(), nullptr, nullptr, nullptr};
  std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {kWidth * fromBytes, 0, 0, 0};
  const int dstStride[4] = {kWidth * toBytes, 0, 0, 0};
  for (auto _ : state) {
    sws_scale(context, src, srcStride, 0, kHeight, dst, dstStride);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  sws_freeContext(context);
}

void BM_SwscaleBgrToYuyv(benchmark::State& state) {
  RunScaler(state, AV_PIX_FMT_BGR24, 3, AV_PIX_FMT_YUYV422, 2, SWS_BICUBIC, 0, 255);
}
BENCHMARK(BM_SwscaleBgrToYuyv)->Unit(benchmark::kMicrosecond);

void BM_SwscaleYuyvToRgb(benchmark::State& state) {
  RunScaler(state, AV_PIX_FMT_YUYV422, 2, AV_PIX_FMT_RGB24, 3, SWS_BICUBIC, 16, 235);
}
BENCHMARK(BM_SwscaleYuyvToRgb)->Unit(benchmark::kMicrosecond);

void BM_SwscaleYuyvToRgbExact(benchmark::State& state) {
  RunScaler(state, AV_PIX_FMT_YUYV422, 2, AV_PIX_FMT_RGB24, 3,
            SWS_POINT | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, 16, 235);
}
BENCHMARK(BM_SwscaleYuyvToRgbExact)->Unit(benchmark::kMicrosecond);

}  // namespace
