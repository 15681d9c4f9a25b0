#pragma once
// The library's one entry for opening a media file: OpenMediaFile opens the
// path for reading and offers the open file to an ordered list of format
// probes; the first probe that builds an opened file object hands it out,
// and that object then owns the file. A probe that refuses leaves the file
// with the factory, intact for the next probe; when none accepts, the
// factory closes it once. No reason is reported and nothing is logged.
//
// The library keeps one factory from its start-up module to its end
// module; its probes are the RIFF WAVE file's (".wav") and then the MPEG
// audio file's (".mp3", ".mp2").
//
// Thread contract: any thread (each call opens its own file).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mediafiles/files/media_file.h"

namespace media {

// Builds an opened file object over `file` and takes it, or answers empty
// and leaves `file` as it was.
using MediaFileProbe =
    std::function<IMediaFilePtr(std::unique_ptr<fs::IFile>& file, const std::wstring& path,
                                std::uint64_t fileSize, const ProbeFileReader& reader)>;

class MediaFileFactory {
 public:
  // The library's probes, in order.
  MediaFileFactory();
  explicit MediaFileFactory(std::vector<MediaFileProbe> probes);
  virtual ~MediaFileFactory();

  // Empty when the file cannot be opened or read, is empty, or no probe
  // accepts it.
  IMediaFilePtr BuildInterface(const std::wstring& path) const;

 private:
  std::vector<MediaFileProbe> probes_;
};

// The library's factory while the library is initialised; null otherwise.
extern std::atomic<MediaFileFactory*> _MediaFileFactory;

// Opens a media file through the library's factory (initialising the
// library for the call when needed).
IMediaFilePtr OpenMediaFile(const std::wstring& path);

}  // namespace media
