#pragma once
// The payload readers of a RIFF WAVE file. A part registers the file's one
// audio stream with the file, reads the buffers the file asks for at the
// stream's origin format and keeps the read position: the PCM part reads
// blocks of whole sample frames straight from the data chunk, the MPEG part
// hands out one compressed frame per buffer through the stream parser.
//
// The length of a PCM stream is what the data chunk claims as far as the
// file holds it: a header that claims more than the file has never makes a
// read past its end, and a read that comes back short keeps only the whole
// frames it got. Files of more than 64 channels are refused.
//
// Thread contract: owner thread (the file's).

#include <cstdint>
#include <memory>

#include "media/buffer/audio_buffer.h"
#include "media/format/audio_codec_type.h"
#include "mediafiles/files/mpeg1_audio_stream_parser.h"

namespace media {

class RiffWaveAudioFile;

class RiffWaveCodecSpecificPart {
 public:
  explicit RiffWaveCodecSpecificPart(RiffWaveAudioFile& file) : file_(file) {}
  virtual ~RiffWaveCodecSpecificPart() = default;
  RiffWaveCodecSpecificPart(const RiffWaveCodecSpecificPart&) = delete;
  RiffWaveCodecSpecificPart& operator=(const RiffWaveCodecSpecificPart&) = delete;

  // Registers the stream; false when the payload cannot be read.
  virtual bool Setup() = 0;
  // Reading starts from the stream's beginning.
  virtual bool SetupStreaming() = 0;
  virtual bool SetAudioPosition(SampleCounter position) = 0;
  // The next buffer at the origin format, stamped with its position; empty
  // at the end of the stream or on a failed read.
  virtual AudioBufferPtr GetFileOriginalBuffer() = 0;
  // Seconds to read ahead of a wanted position.
  virtual double GetPrerollValue() const = 0;
  virtual SampleCounter GetAudioPosition() const = 0;
  // The granularity of positions, in frames.
  virtual unsigned GetAudioPositionQuant() const = 0;

  unsigned StreamIndex() const { return streamIndex_; }

 protected:
  RiffWaveAudioFile& file_;
  unsigned streamIndex_ = 0;
};

class RiffWavePcmSpecificPart final : public RiffWaveCodecSpecificPart {
 public:
  using RiffWaveCodecSpecificPart::RiffWaveCodecSpecificPart;

  bool Setup() override;
  bool SetupStreaming() override;
  bool SetAudioPosition(SampleCounter position) override;
  AudioBufferPtr GetFileOriginalBuffer() override;
  double GetPrerollValue() const override { return 0.0; }
  SampleCounter GetAudioPosition() const override;
  unsigned GetAudioPositionQuant() const override { return 1; }

 private:
  PcmFormatInfo sample_{};
  unsigned rate_ = 0;
  unsigned channels_ = 0;
  SampleCounter readPosition_ = 0;
  unsigned frameSize_ = 0;
  // The bytes of the data chunk that the file holds.
  std::uint64_t dataBytes_ = 0;
  std::uint64_t totalFrames_ = 0;
};

class RiffWaveMpeg1SpecificPart final : public RiffWaveCodecSpecificPart {
 public:
  explicit RiffWaveMpeg1SpecificPart(RiffWaveAudioFile& file);
  ~RiffWaveMpeg1SpecificPart() override;

  bool Setup() override;
  bool SetupStreaming() override;
  bool SetAudioPosition(SampleCounter position) override;
  AudioBufferPtr GetFileOriginalBuffer() override;
  double GetPrerollValue() const override;
  SampleCounter GetAudioPosition() const override;
  unsigned GetAudioPositionQuant() const override;

 private:
  // Open file, stream registered, parser present.
  bool Ready() const;

  unsigned rate_ = 0;
  unsigned channels_ = 0;
  AudioCodecType codecType_ = AudioCodecType::Undefined;
  std::shared_ptr<IMpeg1AudioStreamParser> parser_;
};

}  // namespace media
