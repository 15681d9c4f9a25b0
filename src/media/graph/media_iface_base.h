#pragma once
// The root of the pull graph's interfaces. Every node of the graph (file
// objects, decoders, encoders, resamplers, mixers, prerollers, preloaders)
// is reached only through these abstract interfaces, and one object is
// asked for another of its interfaces by the 32 cast operators below: a
// null answer means the object does not implement it. No other run-time
// type test is used on graph objects.
//
// The interfaces that only appear here as cast targets have no operations
// in this system: they stay declared, and every cast to them answers null.
//
// Thread contract: as the implementing object (a graph is pulled by one
// thread at a time).

namespace media {

class IMediaSource;
class IMediaConnPoint;
class ISyncClock;
class IMediaDemultiplexer;
class IPositionable;
class IPositionableMediaSource;
class IMediaFile;
class IMediaProcessor;
class IPositionableMediaProcessor;
class IAudioStreamDecoder;
class IVideoStreamDecoder;
class IAudioStreamEncoder;
class IVideoStreamEncoder;
class IAudioPrerollProcessor;
class IVideoPrerollProcessor;
class IMediaStreamGenerator;
class IMediaStreamRecorder;
class IAudioDeviceRecorder;
class IInternetAudioDeviceRecorder;
class IVideoDeviceRecorder;
class IMediaStreamRenderer;
class IAudioDeviceRender;
class IInternetAudioDeviceRender;
class IVideoDeviceRender;
class IAudioStreamResampler;
class IAudioStreamChannelMixer;
class IGainAdjuster;
class IChannelConverter;
class IMediaStreamStatistics;
class IAudioSplitter;
class IAudioPeakAndSilenceAnalyzer;
class IAudioStreamLogger;

// A virtual base of every graph interface, so that an object implementing
// several of them holds one part of this class and answers each cast the
// same way whichever interface the caller holds.
class IMediaIfaceBase {
 public:
  virtual ~IMediaIfaceBase();

  virtual operator IMediaSource*() { return nullptr; }
  virtual operator IMediaConnPoint*() { return nullptr; }
  virtual operator ISyncClock*() { return nullptr; }
  virtual operator IMediaDemultiplexer*() { return nullptr; }
  virtual operator IPositionable*() { return nullptr; }
  virtual operator IPositionableMediaSource*() { return nullptr; }
  virtual operator IMediaFile*() { return nullptr; }
  virtual operator IMediaProcessor*() { return nullptr; }
  virtual operator IPositionableMediaProcessor*() { return nullptr; }
  virtual operator IAudioStreamDecoder*() { return nullptr; }
  virtual operator IVideoStreamDecoder*() { return nullptr; }
  virtual operator IAudioStreamEncoder*() { return nullptr; }
  virtual operator IVideoStreamEncoder*() { return nullptr; }
  virtual operator IAudioPrerollProcessor*() { return nullptr; }
  virtual operator IVideoPrerollProcessor*() { return nullptr; }
  virtual operator IMediaStreamGenerator*() { return nullptr; }
  virtual operator IMediaStreamRecorder*() { return nullptr; }
  virtual operator IAudioDeviceRecorder*() { return nullptr; }
  virtual operator IInternetAudioDeviceRecorder*() { return nullptr; }
  virtual operator IVideoDeviceRecorder*() { return nullptr; }
  virtual operator IMediaStreamRenderer*() { return nullptr; }
  virtual operator IAudioDeviceRender*() { return nullptr; }
  virtual operator IInternetAudioDeviceRender*() { return nullptr; }
  virtual operator IVideoDeviceRender*() { return nullptr; }
  virtual operator IAudioStreamResampler*() { return nullptr; }
  virtual operator IAudioStreamChannelMixer*() { return nullptr; }
  virtual operator IGainAdjuster*() { return nullptr; }
  virtual operator IChannelConverter*() { return nullptr; }
  virtual operator IMediaStreamStatistics*() { return nullptr; }
  virtual operator IAudioSplitter*() { return nullptr; }
  virtual operator IAudioPeakAndSilenceAnalyzer*() { return nullptr; }
  virtual operator IAudioStreamLogger*() { return nullptr; }

 protected:
  IMediaIfaceBase() = default;
  IMediaIfaceBase(const IMediaIfaceBase&) = default;
  IMediaIfaceBase& operator=(const IMediaIfaceBase&) = default;
};

// The object behind `object` viewed as T, or null when it is not one.
template <class T>
T* InterfaceOf(IMediaIfaceBase& object) {
  return object.operator T*();
}

}  // namespace media
