/*
 * Checks how a factory offers an opened file to its probes in turn, and who holds the file
 * afterwards. The first test goes through OpenMediaFile and varies the name, the second builds
 * factories from probes of its own. Both count the open descriptors under the temporary directory
 * to see that the file is closed.
 */
#include <gtest/gtest.h>

#include "file_test_support.h"
#include "mediafiles/files/media_file_factory.h"
#include "mediafiles/files/riff_wave_audio_file.h"

namespace media {
namespace {

using file_test::Wide;

class MediaFileFactoryTest : public graph_test::GraphTest {
 protected:
  std::string Valid(const std::string& name) {
    return dir_.Write(name, file_test::PlainWave(1, 1, 8000, 16, 64, 64));
  }
  test_support::TempDir dir_;
};

TEST_F(MediaFileFactoryTest, TheWaveProbeTakesTheWavExtensionInAnyCase) {
  const struct {
    const char* name;
    bool opens;
  } cases[] = {
      {"a.wav", true},   {"b.WAV", true}, {"c.Wav", true},  {".wav", true},
      {"d.wave", false}, {"wav", false},  {"e.ogg", false}, {"f.mp3", false},
  };
  // The content is the same valid WAVE data each time, so the name alone decides; a bare ".wav"
  // counts as an extension, "wav" without the dot does not.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(static_cast<bool>(OpenMediaFile(Wide(Valid(c.name)))), c.opens);
  }
  EXPECT_FALSE(OpenMediaFile(Wide(dir_ / "missing.wav")));
  EXPECT_FALSE(OpenMediaFile(Wide(dir_.path())));
  EXPECT_EQ(file_test::OpenFilesUnder(dir_.path()), std::vector<std::string>{});
}

// Every probe gets the file intact, whatever the probes before it did with
// it; a file no probe takes is closed once, by the factory.
TEST_F(MediaFileFactoryTest, ProbesSeeTheFileInOrderAndTheReaderReadsExactly) {
  const std::string path = Valid("probed.wav");
  std::vector<std::string> seen;
  const auto looking = [&](std::unique_ptr<fs::IFile>& file, const std::wstring&,
                           std::uint64_t size, const ProbeFileReader& reader) -> IMediaFilePtr {
    char riff[4] = {};
    EXPECT_TRUE(file);
    EXPECT_EQ(size, 108u);
    EXPECT_TRUE(reader(0, riff, 4));
    seen.emplace_back(riff, 4);
    char tail[2];
    EXPECT_TRUE(reader(size - 2, tail, 2));
    EXPECT_FALSE(reader(size - 1, tail, 2));  // one byte past the end
    // The largest offset plus 2 wraps round to 1, so a range check that adds before it compares
    // would let this read through.
    EXPECT_FALSE(reader(~std::uint64_t{0}, tail, 2));
    return {};
  };
  const MediaFileFactory refusing({looking, looking});
  EXPECT_FALSE(refusing.BuildInterface(Wide(path)));
  EXPECT_EQ(seen, (std::vector<std::string>{"RIFF", "RIFF"}));
  EXPECT_EQ(file_test::OpenFilesUnder(dir_.path()), std::vector<std::string>{});

  // The first probe declines and leaves the pointer alone, so the second can still take the file.
  const MediaFileFactory taking({looking, &RiffWaveAudioFile::CheckFileAndCreateFileObject});
  IMediaFilePtr file = taking.BuildInterface(Wide(path));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetFileByteSize(), 108u);
  EXPECT_EQ(file->GetFilePath(), Wide(path));
  // The one descriptor now belongs to the returned object and closes with it.
  EXPECT_EQ(file_test::OpenFilesUnder(dir_.path()).size(), 1u);
  file.reset();
  EXPECT_EQ(file_test::OpenFilesUnder(dir_.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace media
