#pragma once
// The processors of the pull graph that add operations of their own to
// IMediaProcessor: codecs (made by the codec factories by codec type), the
// resampler, the channel mixer, the prerollers and the preloader. Each
// answers the cast to its own interface, except the audio PCM preroller,
// which is kept by the typed pointer its factory returns.
//
// Thread contract: as the implementing object.

#include <memory>

#include "media/buffer/sample_counter.h"
#include "media/format/audio_format.h"
#include "media/graph/media_processor.h"

namespace media {

// Turns coded audio buffers into PCM buffers; it learns the coded format
// from the buffers it pulls.
class IAudioStreamDecoder : public IMediaProcessor {
 public:
  operator IAudioStreamDecoder*() override { return this; }
  virtual bool SetupAudioDecoder(std::shared_ptr<const AudioFormat> format) = 0;
};

// Turns PCM buffers into coded buffers of a target format.
class IAudioStreamEncoder : public IMediaProcessor {
 public:
  operator IAudioStreamEncoder*() override { return this; }
  virtual bool SetupAudioEncoder(std::shared_ptr<const AudioFormat> target) = 0;
  virtual std::shared_ptr<const AudioFormat> QueryEncoderAudioFormat() = 0;
};

class IAudioStreamResampler : public IMediaProcessor {
 public:
  operator IAudioStreamResampler*() override { return this; }
  virtual bool SetupResampling(unsigned channels, unsigned inRate, unsigned outRate) = 0;
};

class IAudioStreamChannelMixer : public IMediaProcessor {
 public:
  operator IAudioStreamChannelMixer*() override { return this; }
  virtual bool SetupChannelMixing(unsigned inChannels, unsigned outChannels, unsigned rate) = 0;
};

// Starts a PCM stream exactly at a frame: earlier frames are dropped.
class IAudioPcmPrerollProcessor : public IMediaProcessor {
 public:
  virtual void ResetPreroll(SampleCounter target) = 0;
};

// Starts a video stream at a frame number: earlier frames are dropped.
class IVideoPrerollProcessor : public IMediaProcessor {
 public:
  operator IVideoPrerollProcessor*() override { return this; }
  virtual void ResetPreroll(FrameCounter target) = 0;
};

class IBufferPreloader : public IMediaProcessor {};

}  // namespace media
