#pragma once
// The positioning of a file of one audio stream whose reader (a codec
// part, a stream parser) repositions by sample count: positions are taken
// at the stream's own rate, clamped to its length and handed to the
// reader, alignment keeps whole samples, and the effective position is the
// reader's own.
//
// Thread contract: owner thread.

#include "mediafiles/files/media_file.h"

namespace media {

class SingleAudioStreamFile : public MediaFile {
 public:
  // Where the reader stands, in seconds or as a position; false without a
  // reader or a rate.
  bool _GetEffectiveFileMediaPosition(double& seconds) const;
  bool _GetEffectiveFileMediaPosition(AudioPosition& position) const;
  bool _GetEffectiveFileMediaPosition(VideoPosition& position) const;
  // Positions at the stream's own rate; its rate must be the stream's.
  bool _ImplSetMediaPosition(const AudioPosition& position);

 protected:
  using MediaFile::_SetMediaPosition;
  using MediaFile::MediaFile;

  // No metadata of its own, and no video.
  void _SetupMetadata() override { _SetupMetadataViaTempLavxFileObject(); }
  bool _SetupVideoStreamingStart(unsigned) override { return true; }
  VideoBufferPtr _TryReadFileVideoData(unsigned) override { return {}; }

  bool _SetMediaPosition(const AudioPosition& position) override;
  bool _SetMediaPositionInternal(double seconds) override;
  double _AlignMediaPosition(double seconds) override;
  AudioPosition _AlignMediaPosition(const AudioPosition& position) override;
  VideoPosition _AlignMediaPosition(const VideoPosition& position) override;

  // --- Hooks of the format classes. ---------------------------------------
  // The stream's number among the audio streams.
  virtual unsigned _AudioStreamIndex() const = 0;
  // The stream's rate; 0 without a reader.
  virtual unsigned _GetOriginalAudioSampleFrequency() const = 0;
  // Moves the reader to sample `s` of the stream (within its length).
  virtual bool _SetReaderSamplePos(SampleCounter s) = 0;
  // Where the reader stands; asked only while the rate is known.
  virtual SampleCounter _GetReaderSamplePos() const = 0;

 private:
  // Moves the reader to q (clamped to the stream's length) and the
  // channel's positions to q itself.
  bool PositionAt(const AudioPosition& q);
};

}  // namespace media
