#include "mediafiles/files/media_file_factory.h"

#include "base/fs/file_system.h"
#include "media/format/library_modules.h"
#include "mediafiles/files/mpeg_audio_file.h"
#include "mediafiles/files/riff_wave_audio_file.h"

namespace media {
namespace {

fs::FsPointer fsys;

void InitFactory() {
  delete _MediaFileFactory.exchange(new MediaFileFactory(), std::memory_order_acq_rel);
}

void TermFactory() { delete _MediaFileFactory.exchange(nullptr, std::memory_order_acq_rel); }

// This unit is linked with every program that opens media files: it hands
// the library start-up the factory's module.
[[maybe_unused]] const bool factoryInstalled =
    (impl::InstallElementModelModule(impl::ElementModelModule::MediaFileFactory,
                                     {InitFactory, TermFactory}),
     true);

// Reads exactly `length` bytes at `offset`, within the size measured when
// the file was opened.
ProbeFileReader ExactReader(fs::IFile* file, std::uint64_t fileSize) {
  return [file, fileSize](std::uint64_t offset, void* buffer, unsigned length) {
    if (offset > fileSize || length > fileSize - offset || file == nullptr) return false;
    if (!file->SetPointer(static_cast<std::int64_t>(offset), fs::kFileBegin)) return false;
    std::uint32_t read = 0;
    return file->Read(buffer, length, read) && read == length;
  };
}

}  // namespace

std::atomic<MediaFileFactory*> _MediaFileFactory{nullptr};

MediaFileFactory::MediaFileFactory()
    : MediaFileFactory({&RiffWaveAudioFile::CheckFileAndCreateFileObject,
                        &MpegV1AudioFile::CheckFileAndCreateFileObject}) {}

MediaFileFactory::MediaFileFactory(std::vector<MediaFileProbe> probes)
    : probes_(std::move(probes)) {}

MediaFileFactory::~MediaFileFactory() = default;

IMediaFilePtr MediaFileFactory::BuildInterface(const std::wstring& path) const {
  std::unique_ptr<fs::IFile> file = fsys->OpenFile(path.c_str(), fs::kOpenRead, 0);
  if (!file) return {};
  std::uint64_t size = 0;
  if (file->GetSize(size) && size != 0) {
    for (const MediaFileProbe& probe : probes_) {
      IMediaFilePtr opened = probe(file, path, size, ExactReader(file.get(), size));
      if (opened) return opened;
      if (!file) return {};  // a probe that took the file without an object
    }
  }
  fs::Destroy(file);
  return {};
}

IMediaFilePtr OpenMediaFile(const std::wstring& path) {
  const impl::LibraryInitTerm user;
  const MediaFileFactory* factory = _MediaFileFactory.load(std::memory_order_acquire);
  return factory ? factory->BuildInterface(path) : nullptr;
}

}  // namespace media
