// The capture filters measured from outside: a sweep made by sox goes into
// a board channel of the simulated path (48 kHz DMA blocks through the
// input gain and the filtering 48 -> 16 kHz resampler to what the
// transceiver is handed), and the stored filter bank's sections are written
// out, so scripts/audio-truth.sh can compare the measured response with the
// sections' own. It runs only when NODE_AUDIO_FILTER_TRUTH names a folder
// holding "sweep.f32" (48 kHz mono float); it writes "captured.f32" (16 kHz)
// and "sections.txt" (b0 b1 b2 a1 a2 per line) there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/dma/dma_frame.h"
#include "audio_fixture.h"
#include "dsp/filter/biquad.h"

namespace audio_test {
namespace {

class AudioFilterTruthTest : public AudioTest {};

TEST_F(AudioFilterTruthTest, ASweepThroughTheCapturePath) {
  char const* folder = std::getenv("NODE_AUDIO_FILTER_TRUTH");
  if (folder == nullptr) GTEST_SKIP() << "NODE_AUDIO_FILTER_TRUTH names no folder";
  std::string const dir(folder);
  std::ifstream in(dir + "/sweep.f32", std::ios::binary);
  ASSERT_TRUE(in.good());
  std::vector<char> const bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<float> sweep(bytes.size() / sizeof(float));
  std::memcpy(sweep.data(), bytes.data(), sweep.size() * sizeof(float));

  constexpr unsigned kChannel = 5;
  auto io = std::make_shared<FakeRtpIo>(kChannel, sweep.size() / 3 + 48);
  io_ = io.get();
  manager_ =
      std::make_unique<AudioManager>(*brain_, DeviceType::QN24, [io](auto const&) { return io; });
  ASSERT_TRUE(io->Start().IsOk());
  std::vector<std::int32_t> received(48 * 32, 0);
  for (std::size_t at = 0; at + 48 <= sweep.size(); at += 48) {
    // The block through the frame writer's own layout, so the channel's
    // word is the one the board would fill.
    std::vector<std::vector<float>> planar(17, std::vector<float>(48, 0.0f));
    for (unsigned f = 0; f < 48; ++f) planar[kChannel][f] = sweep[at + f];
    std::vector<float*> pointers;
    for (auto& p : planar) pointers.push_back(p.data());
    VelClient::dma::OutputSettings settings;
    settings.marker = VelClient::dma::kOutputMarker;
    VelClient::dma::WriteBlock(VelClient::dma::FrameLayout::ForChannels(17), received.data(), 48,
                               pointers.data(), settings);
    manager_->PerformMixerCycle(received.data(), nullptr);
  }
  std::vector<float> const captured = io->Kept();
  std::ofstream out(dir + "/captured.f32", std::ios::binary);
  out.write(reinterpret_cast<char const*>(captured.data()),
            static_cast<std::streamsize>(captured.size() * sizeof(float)));

  auto const filters = brain_->GetDirectStorage()->GetValue<VelClient::AudioFiltersDataValue>(
      VelClient::AudioFiltersDataStorageKey);
  ASSERT_TRUE(filters);
  std::ofstream sections(dir + "/sections.txt");
  for (auto const& f : filters->DmaFilters) {
    dsp::BiquadFilterf section(static_cast<dsp::BiquadFilterf::Type>(f.Type),
                               static_cast<float>(f.Rate / 48000.0), f.Amplif, f.Quality,
                               f.ShelfGain);
    float a1 = 0, a2 = 0, b0 = 0, b1 = 0, b2 = 0;
    section.GetFilterCoefficients(a1, a2, b0, b1, b2);
    sections << b0 << ' ' << b1 << ' ' << b2 << ' ' << a1 << ' ' << a2 << '\n';
  }
  std::printf("filter truth: %zu samples in, %zu captured, %zu sections\n", sweep.size(),
              captured.size(), filters->DmaFilters.size());
}

}  // namespace
}  // namespace audio_test
