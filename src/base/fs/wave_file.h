// RIFF WAVE files: a writer of plain integer or float PCM with a 44-byte
// header whose sizes are fixed when the file is closed, and a reader of PCM,
// float, extensible and MPEG-in-WAVE files.
//
// Thread contract: owner thread (one reader or writer object per thread at a time).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace fs {
class IFile;
}

namespace cmn {

// Something that takes bytes in order.
class IFileDestination {
 public:
  virtual ~IFileDestination() = default;
  [[nodiscard]] virtual bool Append(const void* data, std::uint32_t byteCount) = 0;
  [[nodiscard]] virtual bool Flush() = 0;
};

}  // namespace cmn

namespace RIFF {

inline constexpr std::uint16_t kFormatPcm = 1;
inline constexpr std::uint16_t kFormatFloat = 3;
inline constexpr std::uint16_t kFormatMpeg = 80;
inline constexpr std::uint16_t kFormatMpegLayer3 = 85;
inline constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// The 44-byte header the writer produces, as it lies in the file
// (little-endian).
struct SimpleWaveFileHeaderPcmNotInit {
  char riffId[4];
  std::uint32_t riffSize;
  char waveId[4];
  char fmtId[4];
  std::uint32_t fmtSize;
  std::uint16_t formatTag;
  std::uint16_t channels;
  std::uint32_t sampleRate;
  std::uint32_t byteRate;
  std::uint16_t blockAlign;
  std::uint16_t bitsPerSample;
  char dataId[4];
  std::uint32_t dataSize;

  // Sizes for `frames` sample frames; false (nothing changed) when they do
  // not fit the 32-bit size fields.
  bool SetNumDataBytes(std::uint64_t frames);
};
static_assert(sizeof(SimpleWaveFileHeaderPcmNotInit) == 44);

struct SimpleWaveFileHeaderPcm : SimpleWaveFileHeaderPcmNotInit {
  SimpleWaveFileHeaderPcm(std::uint32_t fileSize, std::uint32_t channels, std::uint32_t sampleRate,
                          std::uint32_t bytesPerSample, std::uint32_t formatTag);
};

// The reader's description of a file: its first 60 bytes and where the
// samples are.
class AudioFileInfo {
 public:
  static constexpr std::uint32_t kHeaderImageSize = 60;

  AudioFileInfo();

  // Reads and checks the header of an open file; false when it is refused
  // (the data size then stays 0).
  bool Setup(fs::IFile& file);

  // 1 PCM (integer or float), 2 MPEG layer 1 or 2, 3 MPEG layer 3, 0 other.
  unsigned GetAudioType() const;
  bool isFixedPcm() const;
  bool isFloatPcm() const;
  unsigned GetFormatTag() const;
  unsigned GetNumChannels() const;
  unsigned GetBitsPerSample() const;
  unsigned GetSampleRate() const;
  unsigned GetFmtSize() const;
  // channels × whole bytes per sample (the file's block align is not used).
  unsigned GetSampleUnitAlignBytes() const;
  std::uint64_t GetAudioSizeInSamples() const;
  std::uint64_t GetDataOffset() const { return data_offset_; }
  std::uint64_t GetDataSize() const { return data_size_; }
  const std::uint8_t* GetHeaderImage() const { return header_; }
  // Why the last Setup refused the file, or null when it was accepted.
  const char* GetRefusal() const { return refusal_; }

 private:
  friend class WaveFileReader;
  bool Refuse(const char* why);
  std::uint32_t U32(unsigned offset) const;
  std::uint16_t U16(unsigned offset) const;
  // Extensible sub-format number (1 PCM, 3 float), or 0 when the GUID is not
  // one of the two known ones.
  std::uint32_t SubFormat() const;
  bool WalkChunks(fs::IFile& file, std::uint64_t fileSize, std::uint32_t fmtSize);

  std::uint8_t header_[kHeaderImageSize];
  std::uint64_t data_offset_ = 0;
  std::uint64_t data_size_ = 0;
  const char* refusal_ = nullptr;
};

class IWaveFileReader {
 public:
  virtual ~IWaveFileReader() = default;
  virtual const AudioFileInfo& GetAudioFileInfo() const = 0;
  virtual unsigned GetNumChannels() const = 0;
  virtual unsigned GetSampleRate() const = 0;
  virtual unsigned GetBitsPerSample() const = 0;
  virtual bool FloatSamples() const = 0;
  virtual std::uint64_t GetSourceSizeInBytes() const = 0;
  virtual std::uint64_t GetSourceSizeInSamples() const = 0;
  // Whole frames read into `buffer`, at most frameCount.
  virtual std::uint32_t GetSamples(std::uint64_t frameOffset, void* buffer,
                                   std::uint32_t frameCount) = 0;
  // Bytes of the data chunk read into `buffer`, cut at the data's end.
  virtual std::uint32_t GetData(std::uint64_t byteOffset, void* buffer,
                                std::uint32_t byteCount) = 0;
};

class WaveFileReader : public IWaveFileReader {
 public:
  explicit WaveFileReader(const wchar_t* path);
  ~WaveFileReader() override;

  bool IsFileOpened() const { return file_ != nullptr; }

  const AudioFileInfo& GetAudioFileInfo() const override { return info_; }
  unsigned GetNumChannels() const override { return info_.GetNumChannels(); }
  unsigned GetSampleRate() const override { return info_.GetSampleRate(); }
  unsigned GetBitsPerSample() const override { return info_.GetBitsPerSample(); }
  bool FloatSamples() const override { return info_.isFloatPcm(); }
  std::uint64_t GetSourceSizeInBytes() const override { return info_.GetDataSize(); }
  std::uint64_t GetSourceSizeInSamples() const override { return info_.GetAudioSizeInSamples(); }
  std::uint32_t GetSamples(std::uint64_t frameOffset, void* buffer,
                           std::uint32_t frameCount) override;
  std::uint32_t GetData(std::uint64_t byteOffset, void* buffer, std::uint32_t byteCount) override;

 private:
  std::unique_ptr<fs::IFile> file_;
  AudioFileInfo info_;
};

// Null when the file cannot be opened. A file whose header is refused still
// gives a reader, with no samples; GetAudioFileInfo().GetRefusal() says why.
std::unique_ptr<IWaveFileReader> CreateWaveFileReader(const wchar_t* path);

class IWaveFileWriter {
 public:
  virtual ~IWaveFileWriter() = default;
  // Creates (or empties) the file and writes a provisional header for
  // `frames` frames. A writer that already has a file completes and closes it
  // first.
  [[nodiscard]] virtual bool Setup(const std::string& path, std::uint32_t sampleRate,
                                   std::uint32_t channels, std::uint32_t bitsPerSample,
                                   bool isFloat, std::uint32_t frames) = 0;
  // Refuses, writing nothing, a block that would take the file past the
  // 32-bit sizes of its header.
  [[nodiscard]] virtual bool WriteSamples(const void* data, std::uint32_t frames) = 0;
  // Brings the header up to date and forces the file to the storage medium.
  [[nodiscard]] virtual bool Flush() = 0;
  virtual unsigned GetNumChannels() const = 0;
  virtual unsigned GetSampleRate() const = 0;
  virtual unsigned GetBitsPerSample() const = 0;
  virtual bool FloatSamples() const = 0;
};

class WaveFileWriterPcm : public IWaveFileWriter {
 public:
  WaveFileWriterPcm();
  ~WaveFileWriterPcm() override;

  [[nodiscard]] bool Setup(const std::string& path, std::uint32_t sampleRate,
                           std::uint32_t channels, std::uint32_t bitsPerSample, bool isFloat,
                           std::uint32_t frames) override;
  [[nodiscard]] bool WriteSamples(const void* data, std::uint32_t frames) override;
  [[nodiscard]] bool Flush() override;
  unsigned GetNumChannels() const override { return header_.channels; }
  unsigned GetSampleRate() const override { return header_.sampleRate; }
  unsigned GetBitsPerSample() const override { return header_.bitsPerSample; }
  bool FloatSamples() const override { return header_.formatTag == kFormatFloat; }

 private:
  bool RewriteHeader();
  void CloseFile();

  std::unique_ptr<fs::IFile> file_;
  std::uint64_t frames_ = 0;
  SimpleWaveFileHeaderPcmNotInit header_{};
};

std::shared_ptr<IWaveFileWriter> CreateWaveFileWriter();

class IWaveFileWriter2 : public cmn::IFileDestination {
 public:
  [[nodiscard]] virtual bool SetAudioFormat(std::uint32_t sampleRate, std::uint32_t channels,
                                            std::uint32_t bitsPerSample, bool isFloat) = 0;
  [[nodiscard]] virtual bool AppendSamples(const void* data, std::uint32_t frames) = 0;
};

// Writes to one path once its format is set; the file is completed when the
// writer is destroyed.
class WaveFileWriter2 : public IWaveFileWriter2 {
 public:
  explicit WaveFileWriter2(const std::string& path);
  explicit WaveFileWriter2(const std::wstring& path);

  [[nodiscard]] bool SetAudioFormat(std::uint32_t sampleRate, std::uint32_t channels,
                                    std::uint32_t bitsPerSample, bool isFloat) override;
  // Whole frames only; a partial last frame is dropped.
  [[nodiscard]] bool Append(const void* data, std::uint32_t byteCount) override;
  [[nodiscard]] bool AppendSamples(const void* data, std::uint32_t frames) override;
  [[nodiscard]] bool Flush() override;

 private:
  std::string path_;
  std::shared_ptr<IWaveFileWriter> writer_;
  std::uint32_t sample_rate_ = 0;
  std::uint32_t channels_ = 0;
  std::uint32_t bits_per_sample_ = 0;
  bool is_float_ = false;
};

std::unique_ptr<IWaveFileWriter2> CreateWaveFileWriter2(const std::string& path);
std::unique_ptr<IWaveFileWriter2> CreateWaveFileWriter2(const std::wstring& path);

}  // namespace RIFF
