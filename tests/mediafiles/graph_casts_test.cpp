/*
 * Pins down which interfaces the objects of a media graph answer to, and what a cast does to
 * ownership. InterfaceOf gives a plain pointer, null where the object does not answer, and Cast
 * works on shared pointers. AnswersOf gathers answers into a bit mask to compare with an expected
 * one, and AnswersNoOtherCast demands null from a further set of interfaces, so an extra answer
 * fails as well as a lost one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "graph_test_support.h"
#include "mediafiles/processors/audio_channel_mixer.h"
#include "mediafiles/processors/audio_stream_resampler.h"
#include "mediafiles/processors/prerollers.h"
#include "mediafiles/processors/simple_media_processors.h"

namespace media {
namespace {

// Which casts each object answers, as a bit per interface.
enum Answers : unsigned {
  // A new bit needs its own line in AnswersOf, or a mask that expects it can never be met. No case
  // below expects kPositionable, kPositionableSource or kFile, so those are checked as absent.
  kSource = 1 << 0,
  kConnPoint = 1 << 1,
  kPositionable = 1 << 2,
  kPositionableSource = 1 << 3,
  kFile = 1 << 4,
  kProcessor = 1 << 5,
  kResampler = 1 << 6,
  kMixer = 1 << 7,
  kVideoPreroller = 1 << 8,
};

unsigned AnswersOf(IMediaIfaceBase& object) {
  unsigned answers = 0;
  // Pointers to unrelated interfaces all convert to void*, so one lambda serves them; whether the
  // pointer is null is what counts, not its address.
  const auto note = [&](void* answer, unsigned bit) {
    if (answer != nullptr) answers |= bit;
  };
  note(InterfaceOf<IMediaSource>(object), kSource);
  note(InterfaceOf<IMediaConnPoint>(object), kConnPoint);
  note(InterfaceOf<IPositionable>(object), kPositionable);
  note(InterfaceOf<IPositionableMediaSource>(object), kPositionableSource);
  note(InterfaceOf<IMediaFile>(object), kFile);
  note(InterfaceOf<IMediaProcessor>(object), kProcessor);
  note(InterfaceOf<IAudioStreamResampler>(object), kResampler);
  note(InterfaceOf<IAudioStreamChannelMixer>(object), kMixer);
  note(InterfaceOf<IVideoPrerollProcessor>(object), kVideoPreroller);
  return answers;
}

// The casts that none of the objects tested here answers.
bool AnswersNoOtherCast(IMediaIfaceBase& object) {
  // An interface that a tested object comes to answer has to move from here to AnswersOf. The
  // audio preroller is expected not to answer IAudioPrerollProcessor, although the video one
  // answers its own interface.
  const void* answers[] = {
      InterfaceOf<ISyncClock>(object),
      InterfaceOf<IMediaDemultiplexer>(object),
      InterfaceOf<IPositionableMediaProcessor>(object),
      InterfaceOf<IAudioStreamDecoder>(object),
      InterfaceOf<IVideoStreamDecoder>(object),
      InterfaceOf<IAudioStreamEncoder>(object),
      InterfaceOf<IVideoStreamEncoder>(object),
      InterfaceOf<IAudioPrerollProcessor>(object),
      InterfaceOf<IMediaStreamGenerator>(object),
      InterfaceOf<IMediaStreamRecorder>(object),
      InterfaceOf<IAudioDeviceRecorder>(object),
      InterfaceOf<IInternetAudioDeviceRecorder>(object),
      InterfaceOf<IVideoDeviceRecorder>(object),
      InterfaceOf<IMediaStreamRenderer>(object),
      InterfaceOf<IAudioDeviceRender>(object),
      InterfaceOf<IInternetAudioDeviceRender>(object),
      InterfaceOf<IVideoDeviceRender>(object),
      InterfaceOf<IGainAdjuster>(object),
      InterfaceOf<IChannelConverter>(object),
      InterfaceOf<IMediaStreamStatistics>(object),
      InterfaceOf<IAudioSplitter>(object),
      InterfaceOf<IAudioPeakAndSilenceAnalyzer>(object),
      InterfaceOf<IAudioStreamLogger>(object),
  };
  // The result does not tell which interface answered; the caller's trace names the object only.
  for (const void* answer : answers)
    if (answer != nullptr) return false;
  return true;
}

class GraphCasts : public graph_test::GraphTest {};

TEST_F(GraphCasts, EachObjectAnswersItsOwnInterfacesOnly) {
  // The value is 1 + 2 + 32 = 35, so a mixer must give 35 + 128 = 163, the kind of number a failed
  // comparison prints.
  constexpr unsigned kAnyProcessor = kSource | kConnPoint | kProcessor;
  struct Case {
    const char* name;
    // Each object is made in its own turn of the loop and released at the end of it. The declared
    // return type converts the differing pointers of the factories to IMediaSourcePtr.
    std::function<IMediaSourcePtr()> make;
    unsigned answers;
  };
  const Case cases[] = {
      {"plain source", [] { return std::make_shared<graph_test::ScriptedSource>(); }, kSource},
      {"transparent", [] { return CreateTransparentMediaProcessor(); }, kAnyProcessor},
      {"copy-convert", [] { return CreateCopyConvertMediaProcessor(); }, kAnyProcessor},
      {"audio preroller", [] { return CreateAudioPcmPrerollProcessor(); }, kAnyProcessor},
      {"video preroller", [] { return CreateVideoPrerollProcessor(); },
       kAnyProcessor | kVideoPreroller},
      {"mixer", [] { return CreateAudioStreamChannelMixer(ChannelMixerType::Default); },
       kAnyProcessor | kMixer},
      {"resampler", [] { return CreateAudioStreamResampler(); }, kAnyProcessor | kResampler},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IMediaSourcePtr object = c.make();
    EXPECT_EQ(AnswersOf(*object), c.answers);
    EXPECT_TRUE(AnswersNoOtherCast(*object));
    // Asked through its connection point, the object answers the same way.
    if (IMediaConnPoint* point = InterfaceOf<IMediaConnPoint>(*object)) {
      // The way back must lead to the same address. The plain source skips this step, and the mask
      // check above already fails if any other object loses its connection point.
      EXPECT_EQ(InterfaceOf<IMediaSource>(*point), object.get());
    }
  }
}

TEST_F(GraphCasts, CastSharesOwnershipWithItsArgument) {
  const IMediaSourcePtr processor = CreateTransparentMediaProcessor();
  const IMediaSourcePtr plain = std::make_shared<graph_test::ScriptedSource>();
  // The counts below mean something only if nothing else, such as the factory, holds the processor
  // too.
  EXPECT_EQ(processor.use_count(), 1);
  {
    const std::shared_ptr<IMediaProcessor> cast = Cast<IMediaProcessor>(processor);
    ASSERT_TRUE(cast);
    // The cast pointer is an owner in its own right: the count goes from 1 to 2, then back to 1
    // when the scope ends.
    EXPECT_EQ(processor.use_count(), 2);
    EXPECT_EQ(InterfaceOf<IMediaSource>(*cast), processor.get());
  }
  EXPECT_EQ(processor.use_count(), 1);
  // A cast that is not answered gives an empty pointer and keeps no hold on its argument; an empty
  // argument gives an empty result.
  EXPECT_FALSE(Cast<IMediaProcessor>(plain));
  EXPECT_EQ(plain.use_count(), 1);
  EXPECT_FALSE(Cast<IMediaProcessor>(IMediaSourcePtr()));
}

}  // namespace
}  // namespace media
