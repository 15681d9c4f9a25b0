#include "base/fs/wave_file.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "base/fs/file_system.h"
#include "base/text/text.h"

static_assert(std::endian::native == std::endian::little,
              "the WAVE header is written and read as it lies in memory");

namespace RIFF {
namespace {

fs::FsPointer fsys;

constexpr std::uint64_t kMaxRiffSize = std::numeric_limits<std::uint32_t>::max();
// Bytes of the header counted in the RIFF size besides the data.
constexpr std::uint32_t kHeaderAfterRiffSize = 36;
constexpr std::uint32_t kHeaderSize = 44;

// The 12 bytes after the sub-format number in the extensible format GUIDs.
constexpr std::uint8_t kSubFormatTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                             0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

bool SameId(const std::uint8_t* at, const char* id) { return std::memcmp(at, id, 4) == 0; }

// Reads until `size` bytes arrived or the file ends.
bool ReadFully(fs::IFile& file, std::uint64_t offset, void* buffer, std::uint32_t size,
               std::uint32_t& got) {
  got = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (got < size) {
    std::uint32_t n = 0;
    if (!file.ReadAt(offset + got, out + got, size - got, n, false)) return false;
    if (n == 0) break;
    got += n;
  }
  return true;
}

}  // namespace

// --- header ---------------------------------------------------------------

bool SimpleWaveFileHeaderPcmNotInit::SetNumDataBytes(std::uint64_t frames) {
  const std::uint64_t data = frames * blockAlign;
  if (blockAlign != 0 && frames > (kMaxRiffSize - kHeaderAfterRiffSize) / blockAlign) return false;
  dataSize = static_cast<std::uint32_t>(data);
  riffSize = dataSize + kHeaderAfterRiffSize;
  return true;
}

SimpleWaveFileHeaderPcm::SimpleWaveFileHeaderPcm(std::uint32_t fileSize, std::uint32_t channelCount,
                                                 std::uint32_t rate, std::uint32_t bytesPerSample,
                                                 std::uint32_t tag)
    : SimpleWaveFileHeaderPcmNotInit{} {
  std::memcpy(riffId, "RIFF", 4);
  std::memcpy(waveId, "WAVE", 4);
  std::memcpy(fmtId, "fmt ", 4);
  std::memcpy(dataId, "data", 4);
  riffSize = fileSize - 8;
  fmtSize = 16;
  formatTag = static_cast<std::uint16_t>(tag);
  channels = static_cast<std::uint16_t>(channelCount);
  sampleRate = rate;
  blockAlign = static_cast<std::uint16_t>(channelCount * bytesPerSample);
  byteRate = rate * blockAlign;
  bitsPerSample = static_cast<std::uint16_t>(bytesPerSample * 8);
  dataSize = fileSize - kHeaderSize;
}

// --- file description -----------------------------------------------------

AudioFileInfo::AudioFileInfo() { std::memset(header_, 0, sizeof(header_)); }

std::uint32_t AudioFileInfo::U32(unsigned offset) const {
  std::uint32_t v;
  std::memcpy(&v, header_ + offset, 4);
  return v;
}

std::uint16_t AudioFileInfo::U16(unsigned offset) const {
  std::uint16_t v;
  std::memcpy(&v, header_ + offset, 2);
  return v;
}

unsigned AudioFileInfo::GetFormatTag() const { return U16(20); }
unsigned AudioFileInfo::GetNumChannels() const { return U16(22); }
unsigned AudioFileInfo::GetSampleRate() const { return U32(24); }
unsigned AudioFileInfo::GetBitsPerSample() const { return U16(34); }
unsigned AudioFileInfo::GetFmtSize() const { return U32(16); }

std::uint32_t AudioFileInfo::SubFormat() const {
  const std::uint32_t number = U32(44);
  if ((number & ~2u) != 1 || std::memcmp(header_ + 48, kSubFormatTail, 12) != 0) return 0;
  return number;
}

unsigned AudioFileInfo::GetAudioType() const {
  switch (GetFormatTag()) {
    case kFormatPcm:
    case kFormatFloat:
      return 1;
    case kFormatMpeg:
      return U16(38) == 4 ? 3 : 2;
    case kFormatMpegLayer3:
      return 3;
    case kFormatExtensible:
      return SubFormat() != 0 ? 1 : 0;
    default:
      return 0;
  }
}

bool AudioFileInfo::isFixedPcm() const {
  return GetFormatTag() == kFormatPcm || (GetFormatTag() == kFormatExtensible && SubFormat() == 1);
}

bool AudioFileInfo::isFloatPcm() const {
  return GetFormatTag() == kFormatFloat ||
         (GetFormatTag() == kFormatExtensible && SubFormat() == 3);
}

unsigned AudioFileInfo::GetSampleUnitAlignBytes() const {
  return GetNumChannels() * ((GetBitsPerSample() + 7) / 8);
}

std::uint64_t AudioFileInfo::GetAudioSizeInSamples() const {
  if (!isFixedPcm() && !isFloatPcm()) return 0;
  const unsigned unit = GetSampleUnitAlignBytes();
  return unit == 0 ? 0 : data_size_ / unit;
}

bool AudioFileInfo::Refuse(const char* why) {
  refusal_ = why;
  data_offset_ = 0;
  data_size_ = 0;
  return false;
}

bool AudioFileInfo::Setup(fs::IFile& file) {
  data_offset_ = 0;
  data_size_ = 0;
  refusal_ = nullptr;
  std::memset(header_, 0, sizeof(header_));
  std::uint64_t file_size = 0;
  if (!file.GetSize(file_size)) return Refuse("the file size cannot be read");
  if (file_size == 0) return Refuse("the file is empty");
  std::uint32_t n = 0;
  if (!ReadFully(file, 0, header_, kHeaderImageSize, n)) return Refuse("the header cannot be read");
  if (n < 12 || !SameId(header_, "RIFF") || !SameId(header_ + 8, "WAVE")) {
    return Refuse("not a RIFF WAVE file");
  }
  std::uint64_t riff = U32(4);
  if ((riff & 1) != 0 && (file_size & 1) == 0) ++riff;  // the pad byte
  // The file may run up to 16 bytes past its RIFF chunk, never stop short of it.
  if (riff > file_size - 8 || file_size - 8 > riff + 16 || n < 20) {
    return Refuse("the RIFF size does not match the file size (a cut or unfinished file)");
  }
  if (n < 36 || !SameId(header_ + 12, "fmt "))
    return Refuse("no format chunk after the RIFF header");

  const std::uint32_t fmt = GetFmtSize();
  bool format_ok = false;
  switch (GetFormatTag()) {
    case kFormatPcm:
    case kFormatFloat:
      format_ok = fmt == 16 || (fmt == 18 && U16(36) == 0);
      break;
    case kFormatMpeg:
    case kFormatExtensible:
      format_ok = fmt == 40 && n == kHeaderImageSize;
      break;
    case kFormatMpegLayer3:
      format_ok = fmt == 30 && n >= 50;
      break;
    default:
      return Refuse("a coding that is not read here");
  }
  if (!format_ok) return Refuse("a format chunk of the wrong size for its coding");
  return WalkChunks(file, file_size, fmt);
}

bool AudioFileInfo::WalkChunks(fs::IFile& file, std::uint64_t fileSize, std::uint32_t fmtSize) {
  // Offsets are 64-bit and every step moves at least 8 bytes forward, and the
  // walk ends at the end of the file: no chunk size can make it loop.
  std::uint64_t at = 20 + std::uint64_t{fmtSize};
  for (;;) {
    at += at & 1;
    if (at + 8 > fileSize) return Refuse("no data chunk before the end of the file");
    std::uint8_t chunk[8];
    std::uint32_t got = 0;
    if (!ReadFully(file, at, chunk, 8, got) || got != 8)
      return Refuse("a chunk header cannot be read");
    std::uint32_t size;
    std::memcpy(&size, chunk + 4, 4);
    if (SameId(chunk, "data")) {
      data_offset_ = at + 8;
      data_size_ = size;
      return true;
    }
    at += 8 + std::uint64_t{size};
  }
}

// --- reader -----------------------------------------------------------------

WaveFileReader::WaveFileReader(const wchar_t* path)
    : file_(fsys->OpenFile(path, fs::kOpenRead, 0)) {
  if (file_) {
    info_.Setup(*file_);
  } else {
    info_.Refuse("the file cannot be opened");
  }
}

WaveFileReader::~WaveFileReader() = default;

std::uint32_t WaveFileReader::GetData(std::uint64_t byteOffset, void* buffer,
                                      std::uint32_t byteCount) {
  const std::uint64_t size = info_.GetDataSize();
  if (!file_ || size == 0 || byteOffset >= size) return 0;
  const auto want =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(byteCount, size - byteOffset));
  std::uint32_t got = 0;
  if (!ReadFully(*file_, info_.GetDataOffset() + byteOffset, buffer, want, got)) return 0;
  return got;
}

std::uint32_t WaveFileReader::GetSamples(std::uint64_t frameOffset, void* buffer,
                                         std::uint32_t frameCount) {
  const unsigned unit = info_.GetSampleUnitAlignBytes();
  if (unit == 0) return 0;
  // Whole frames that fit a 32-bit byte count; more is never asked for at once.
  const std::uint32_t frames = std::min<std::uint32_t>(frameCount, UINT32_MAX / unit);
  // An offset whose byte offset does not fit 64 bits lies beyond any data.
  if (frameOffset > UINT64_MAX / unit) return 0;
  return GetData(frameOffset * unit, buffer, frames * unit) / unit;
}

std::unique_ptr<IWaveFileReader> CreateWaveFileReader(const wchar_t* path) {
  auto reader = std::make_unique<WaveFileReader>(path);
  if (!reader->IsFileOpened()) return nullptr;
  return reader;
}

// --- writers --------------------------------------------------------------

WaveFileWriterPcm::WaveFileWriterPcm() = default;

WaveFileWriterPcm::~WaveFileWriterPcm() { CloseFile(); }

// Completes the file as well as it can. Nothing here is logged and the
// destructor has no caller to tell: a file whose header cannot be rewritten
// keeps its provisional sizes. A caller that must know calls Flush first,
// which reports both the header and the data.
void WaveFileWriterPcm::CloseFile() {
  if (!file_) return;
  static_cast<void>(RewriteHeader());
  static_cast<void>(file_->Flush());
  static_cast<void>(file_->Close());
  file_.reset();
}

bool WaveFileWriterPcm::Setup(const std::string& path, std::uint32_t sampleRate,
                              std::uint32_t channels, std::uint32_t bitsPerSample, bool isFloat,
                              std::uint32_t frames) {
  // A second set-up completes the first file rather than leaving it open
  // with a provisional header.
  CloseFile();
  frames_ = 0;
  const std::uint32_t bytes = (bitsPerSample + 7) / 8;
  if (channels == 0 || bytes == 0 || std::uint64_t{channels} * bytes > 0xFFFF) return false;
  file_ = fsys->OpenFile(path.c_str(), fs::kOpenWrite | fs::kOpenTruncate, 0);
  if (!file_) return false;
  header_ = SimpleWaveFileHeaderPcm(kHeaderSize, channels, sampleRate, bytes,
                                    isFloat ? kFormatFloat : kFormatPcm);
  frames_ = frames;
  if (!RewriteHeader()) {
    file_.reset();
    frames_ = 0;
    return false;
  }
  frames_ = 0;
  return file_->SetPointer(0, fs::kFileEnd);
}

bool WaveFileWriterPcm::RewriteHeader() {
  if (header_.dataSize != 0 && header_.dataSize == frames_ * header_.blockAlign) return true;
  if (!header_.SetNumDataBytes(frames_)) return false;
  std::uint32_t written = 0;
  return file_->WriteAt(0, &header_, kHeaderSize, written, true) && written == kHeaderSize;
}

bool WaveFileWriterPcm::WriteSamples(const void* data, std::uint32_t frames) {
  if (!file_) return false;
  const std::uint64_t limit = (kMaxRiffSize - kHeaderAfterRiffSize) / header_.blockAlign;
  if (frames > limit - frames_) return false;
  const auto bytes = static_cast<std::uint32_t>(std::uint64_t{frames} * header_.blockAlign);
  std::uint32_t written = 0;
  if (!file_->Write(data, bytes, written)) {
    // Cut a partly written block so that the file still ends where its
    // header will say it does.
    // Cut a partly written block so that the file still ends where its
    // header will say it does; the write is reported failed either way.
    if (written != 0 &&
        file_->SetPointer(static_cast<std::int64_t>(kHeaderSize + frames_ * header_.blockAlign),
                          fs::kFileBegin)) {
      static_cast<void>(file_->SetEnd());
    }
    return false;
  }
  frames_ += frames;
  return true;
}

bool WaveFileWriterPcm::Flush() {
  if (!file_) return false;
  const bool header = RewriteHeader();
  return file_->Flush() && header;
}

std::shared_ptr<IWaveFileWriter> CreateWaveFileWriter() {
  return std::make_shared<WaveFileWriterPcm>();
}

WaveFileWriter2::WaveFileWriter2(const std::string& path)
    : path_(path), writer_(CreateWaveFileWriter()) {}

WaveFileWriter2::WaveFileWriter2(const std::wstring& path)
    : WaveFileWriter2(text::UTF16_UTF8(path)) {}

bool WaveFileWriter2::SetAudioFormat(std::uint32_t sampleRate, std::uint32_t channels,
                                     std::uint32_t bitsPerSample, bool isFloat) {
  if (!writer_->Setup(path_, sampleRate, channels, bitsPerSample, isFloat, 0)) return false;
  sample_rate_ = sampleRate;
  channels_ = channels;
  bits_per_sample_ = bitsPerSample;
  is_float_ = isFloat;
  return true;
}

bool WaveFileWriter2::Append(const void* data, std::uint32_t byteCount) {
  if (channels_ == 0 || bits_per_sample_ == 0) return false;
  // Bytes per sample counted as the header counts them, so that 20-bit
  // samples are taken as the 3 bytes they occupy.
  const std::uint32_t frame_bytes = channels_ * ((bits_per_sample_ + 7) / 8);
  return AppendSamples(data, byteCount / frame_bytes);
}

bool WaveFileWriter2::AppendSamples(const void* data, std::uint32_t frames) {
  return writer_->WriteSamples(data, frames);
}

// The inner writer's result: a header or data that did not reach the file is
// a failure the caller must see.
bool WaveFileWriter2::Flush() { return writer_ && writer_->Flush(); }

std::unique_ptr<IWaveFileWriter2> CreateWaveFileWriter2(const std::string& path) {
  return std::make_unique<WaveFileWriter2>(path);
}

std::unique_ptr<IWaveFileWriter2> CreateWaveFileWriter2(const std::wstring& path) {
  return std::make_unique<WaveFileWriter2>(path);
}

}  // namespace RIFF
