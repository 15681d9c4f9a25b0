// Mutated MPEG audio streams (bits flipped, bytes overwritten with sync
// bytes, stretches cut, doubled or inserted, tails cut) through detection,
// skipping and decoding into every output type and capacity, and through
// the pull-graph decoder: nothing is read or written outside its buffers
// (the sanitizers watch) and every answer stays within its bounds.

#include <gtest/gtest.h>

#include <random>

#include "codecs/factory/audio_stream_codecs.h"
#include "codecs/mpeg/mpeg_decoder.h"
#include "media/format/library_init_term.h"
#include "mpeg_test_support.h"

namespace mpeg_mutation_test {

using namespace mpeg_test;

// Works on its own copy, so the samples stay intact for later rounds. It makes one to eight edits,
// each on the result of the one before, and may return an empty stream.
MpegBytes Mutate(MpegBytes bytes, std::mt19937& random) {
  const int edits = 1 + static_cast<int>(random() % 8);
  // The empty check protects the remainder by the size below: a cut can remove the last byte, and
  // the remaining edits are then dropped.
  for (int e = 0; e < edits && !bytes.empty(); ++e) {
    const std::size_t at = random() % bytes.size();
    // Between 1 and 400 bytes, and never past the end, so at + span is a valid end for the cut and
    // the copy.
    const std::size_t span = std::min<std::size_t>(bytes.size() - at, 1 + random() % 400);
    switch (random() % 6) {
      case 0:
        bytes[at] ^= static_cast<unsigned char>(1u << (random() % 8));
        break;
      case 1:
        bytes[at] = 0xFF;
        // Setting the top three bits after 0xFF completes the eleven bits of a frame sync. The
        // lower five stay random, so the false header claims varying versions and layers. On the
        // last byte there is no room for the second half.
        if (at + 1 < bytes.size()) bytes[at + 1] = static_cast<unsigned char>(0xE0 | random());
        break;
      case 2:
        bytes.erase(bytes.begin() + static_cast<long>(at),
                    bytes.begin() + static_cast<long>(at + span));
        break;
      case 3: {
        // Copied out first, because a vector must not be given iterators into itself as the source
        // of an insert.
        const MpegBytes copy(bytes.begin() + static_cast<long>(at),
                             bytes.begin() + static_cast<long>(at + span));
        bytes.insert(bytes.begin() + static_cast<long>(random() % bytes.size()), copy.begin(),
                     copy.end());
        break;
      }
      case 4: {
        MpegBytes noise(span);
        for (auto& b : noise) b = static_cast<unsigned char>(random());
        bytes.insert(bytes.begin() + static_cast<long>(at), noise.begin(), noise.end());
        break;
      }
      default:
        // Cuts the tail from the chosen byte on; at 0 nothing is left.
        bytes.resize(at);
        break;
    }
  }
  return bytes;
}

// Feeds the stream piece by piece, then calls without data until the decoder has no more to give.
// It returns void because the ASSERT macros need that; a failure leaves only this function, and
// the test goes on to its next steps.
template <class T>
void DecodeInPieces(MPEG::Decoder& decoder, const MpegBytes& bytes, unsigned piece,
                    unsigned capacity, bool two) {
  const unsigned samples = capacity * (two ? 2 : 1);
  // Eight elements beyond the allowed samples hold 99 as a guard. Capacity counts per channel for
  // Decode2, so the guard starts at twice the capacity there.
  std::vector<T> out(samples + 8, T(99));
  std::size_t at = 0;
  for (int calls = 0; calls < 20000; ++calls) {
    const std::size_t n = at < bytes.size() ? std::min<std::size_t>(piece, bytes.size() - at) : 0;
    unsigned produced = 0;
    unsigned clipped = 0;
    const void* data = n > 0 ? bytes.data() + at : nullptr;
    unsigned code;
    if constexpr (std::is_floating_point_v<T>) {
      code = two ? decoder.Decode2(data, static_cast<unsigned>(n), out.data(), capacity, produced)
                 : decoder.Decode(data, static_cast<unsigned>(n), out.data(), capacity, produced);
    } else {
      code = two ? decoder.Decode2(data, static_cast<unsigned>(n), out.data(), capacity, produced,
                                   clipped)
                 : decoder.Decode(data, static_cast<unsigned>(n), out.data(), capacity, produced,
                                  clipped);
    }
    // Moves on whatever the code was: a piece is offered once, and the decoder has to keep what it
    // cannot use yet.
    at += n;
    ASSERT_LE(produced, capacity);
    for (unsigned i = samples; i < out.size(); ++i) ASSERT_EQ(out[i], T(99));
    // While bytes remain, kNeedMore or a failure only means that the next piece follows. The loop
    // ends when such a code comes after the last byte was handed over.
    if (code != MPEG::kDone && at >= bytes.size()) return;
  }
  // The call limit turns an endless stream of kDone into a failure. It has to stay high: with
  // capacity 1 a single stereo layer III frame takes 2304 calls.
  FAIL() << "the decoder never ran dry";
}

TEST(MpegMutationTest, MutatedStreamsStayWithinTheirBuffers) {
  // Declared first and so destroyed last, after the decoders and processors made in the rounds.
  media::impl::LibraryInitTerm library;
  // Layers II and III, mono and stereo, with sample rates from MPEG 1, 2 and 2.5, and one stream
  // of variable bit rate.
  const std::vector<MpegBytes> samples = {
      EncodeTone(3, 44100, 2, 128, 1152 * 6), EncodeTone(3, 22050, 1, 48, 576 * 8),
      EncodeTone(2, 48000, 2, 192, 1152 * 5), EncodeTone(2, 24000, 1, 64, 1152 * 5),
      EncodeTone(3, 8000, 1, 16, 576 * 8, MPEG::kEncVariableBitRate)};
  for (const MpegBytes& sample : samples) ASSERT_GT(sample.size(), 500u);
  // Each choice in the test comes from this one generator, so a failing round can be repeated by
  // its number. An added or removed draw changes the rounds after it.
  std::mt19937 random(20261213);
  // Capacities smaller than a frame, equal to one, and larger than one; 1000 makes the cuts fall
  // at changing places within frames.
  const unsigned capacities[] = {1, 5, 576, 1000, 2304, 4608};
  const unsigned pieces[] = {1, 13, 200, 1000, 100000};
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    const MpegBytes bytes = Mutate(samples[random() % samples.size()], random);
    auto decoder = MPEG::Decoder::Create(nullptr);
    unsigned offset = 0;
    // A count from 0 to 4 frames. A frame reported as found has to start inside the stream, which
    // also rules out a find in an empty one.
    if (decoder->DetectFrame(bytes.data(), static_cast<unsigned>(bytes.size()), offset,
                             random() % 5) == MPEG::kDone) {
      ASSERT_LT(offset, bytes.size());
    }
    if (decoder->SkipFrame(bytes.data(), static_cast<unsigned>(bytes.size())) == MPEG::kDone) {
      while (decoder->SkipFrame(nullptr, 0) == MPEG::kDone) {
        // A frame counts as skipped only when it lies wholly within the bytes given, so its end
        // cannot pass the stream's size.
        ASSERT_LE(decoder->GetInfo()->framePosition + decoder->GetInfo()->frameSize,
                  static_cast<std::int64_t>(bytes.size()));
      }
    }
    // Skipping has used the stream up, and decoding begins again at its first byte. Both kinds of
    // reset are tried, with the description kept or cleared.
    decoder->ResetDecoder(random() % 2 == 0);
    const unsigned capacity = capacities[random() % std::size(capacities)];
    const unsigned piece = pieces[random() % std::size(pieces)];
    const bool two = random() % 2 == 0;
    switch (random() % 4) {
      case 0:
        DecodeInPieces<short>(*decoder, bytes, piece, capacity, two);
        break;
      case 1:
        DecodeInPieces<int>(*decoder, bytes, piece, capacity, two);
        break;
      case 2:
        DecodeInPieces<float>(*decoder, bytes, piece, capacity, two);
        break;
      default:
        DecodeInPieces<double>(*decoder, bytes, piece, capacity, two);
        break;
    }
    // Only rounds 0, 4, 8 and so on, 75 of the 300, go through the pull graph as well.
    if (round % 4 != 0) continue;
    // The pull-graph decoder over the same bytes, declared mono or stereo.
    auto source = std::make_shared<ScriptedSource>();
    const MediaStreamID stream(L"mutated");
    // Chosen without regard to the stream's real channel count, so the declared format and the
    // decoded frames may disagree.
    const unsigned channels = 1 + random() % 2;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const auto end = bytes.begin() + static_cast<long>(std::min(bytes.size(), at + piece));
      source->Add(Coded(AudioCodecType::MP3, 44100, channels,
                        MpegBytes(bytes.begin() + static_cast<long>(at), end), 0),
                  stream);
    }
    const auto processor = media::CreateAudioStreamDecoder(AudioCodecType::MP3);
    processor->ConnectMediaSource(source);
    processor->SuggestAudioFormat(
        random() % 2 ? AudioCodecType::PCM24Fixed : AudioCodecType::PCM16Fixed, stream);
    processor->SuggestAudioBufferSampleSize(capacity, stream);
    // Buffers must hold exactly the suggested number of samples; a shorter last one would fail
    // here too.
    for (MediaBuffer out = processor->GetMediaData(); out.audio; out = processor->GetMediaData())
      ASSERT_EQ(out.audio->GetNumPcmSamples(), static_cast<SampleCounter>(capacity));
  }
}

}  // namespace mpeg_mutation_test
