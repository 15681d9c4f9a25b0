#pragma once
// Network audio paths without a network, for tests and bench set-ups that
// need an IRtpIo: what is sent lands in one packet-long buffer of planar
// floats and the next receive returns it. LoopbackIo returns the audio as
// sent; SwapIo exchanges the channels of each pair (0 with 1, 2 with 3, ...)
// on the way in; MappedIo routes sent channel i to the channel the stream
// description's channel map names for it (absent or out-of-range entries
// are skipped, channels no entry names keep their samples).
//
//   auto io = Network::CreateLoopbackIo(L"Test");
//   io->Init(info);                 // PCM format and a packet length
//   io->SendAudio(block);
//   io->RecvAudio(block);           // the same samples
//
// Before a successful Init there is no buffer and every send and receive
// does nothing (a receive of a buffer answers false). A float receive
// writes at most the frames it was asked for.
// Thread contract: owner thread (one caller at a time); Start, Stop and
// Deinit change nothing.

#include <memory>
#include <string>
#include <vector>

#include "intercom/rtp/rtp_io.h"
#include "media/buffer/audio_buffer.h"

namespace Network {

class LoopbackIo : public IRtpIo {
 public:
  // "RtpLoopbackIo" when `name` is empty.
  explicit LoopbackIo(const std::wstring& name = {});

  bool CollectStatistics(std::wostringstream& out) override;
  ErrInfo Init(const RtpIoInfo& info) override;
  void Deinit() override {}
  ErrInfo Start() override;
  void Stop() override {}
  bool IsStarted() const override { return true; }
  const RtpIoInfo& GetInfo() const override { return info_; }
  bool RecvAudio(media::AudioBuffer& buffer) override;
  void RecvAudio(const std::vector<float*>& channels, const media::SampleCounter& frames) override;
  void RecvAudioChan(float*, const media::SampleCounter&, unsigned int) override {}
  bool SendAudio(const media::AudioBuffer& buffer) override;
  void SendAudio(const std::vector<float*>& channels, const media::SampleCounter& frames) override;
  void SendAudioChan(const float*, const media::SampleCounter&, unsigned int) override {}
  bool IsStreamOk() const override { return true; }
  void SetRtpInputEventHandler(const std::function<void(RtpInputEvent)>&) override {}

  const std::wstring& GetName() const { return name_; }

 protected:
  // Where channel i of a sent block lands; none: nowhere.
  virtual std::optional<unsigned int> TargetChannel(unsigned int channel) const;
  // True for the kinds that route channels: they take whole packets only.
  virtual bool Routes() const { return false; }

  RtpIoInfo info_;

 private:
  bool RouteBlock(const std::vector<const float*>& channels, media::SampleCounter frames);
  bool RouteBuffer(const media::AudioBuffer& buffer);
  unsigned int Channels() const;

  std::wstring name_;
  media::AudioBufferPtr loop_;  // planar float, one packet; null before Init
};

class SwapIo : public LoopbackIo {
 public:
  explicit SwapIo(const std::wstring& name = {}) : LoopbackIo(name) {}
  // An odd channel count is refused.
  ErrInfo Init(const RtpIoInfo& info) override;

 protected:
  std::optional<unsigned int> TargetChannel(unsigned int channel) const override;
  bool Routes() const override { return true; }
};

class MappedIo : public LoopbackIo {
 public:
  explicit MappedIo(const std::wstring& name = {}) : LoopbackIo(name) {}
  // The channel map must have one entry per channel.
  ErrInfo Init(const RtpIoInfo& info) override;

 protected:
  std::optional<unsigned int> TargetChannel(unsigned int channel) const override;
  bool Routes() const override { return true; }
};

std::shared_ptr<IRtpIo> CreateLoopbackIo(const std::wstring& name);
std::shared_ptr<IRtpIo> CreateSwapIo(const std::wstring& name);
std::shared_ptr<IRtpIo> CreateMappedIo(const std::wstring& name);

}  // namespace Network
