// Six-channel 16-bit and float files made by sox and ffmpeg go through the
// buffer's scatter, gather and select, and must come out byte for byte as
// ffmpeg's own channel routing (pan and channelmap, pure mappings) gives
// them. ffmpeg works on the float file in planar form
// (aformat=sample_fmts=fltp).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "buffer_test_support.h"
#include "media/buffer/audio_buffer.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"
#include "transfer_model.h"

namespace {

using media::AudioBuffer;
using media::AudioBufferPtr;
using media::SampleCounter;
using transfer_test::CodecType;
using transfer_test::kF32;
using transfer_test::kS16;
using transfer_test::Type;

constexpr unsigned kChannels = 6;
constexpr SampleCounter kFrames = 2400;  // 50 ms at 48 kHz
// ffmpeg's channelmap of the gather: output channel j is input kOrder[j].
constexpr unsigned kOrder[kChannels] = {3, 0, 5, 1, 4, 2};
// The selection: channels 1, 3 and 5.
constexpr unsigned kMask = 0b101010;

using FileBytes = std::string;

// Cuts a range of frames out of a single channel's bytes. It does not suit interleaved data, where
// a frame holds a sample of each channel.
FileBytes Slice(const FileBytes& plane, const Type& t, SampleCounter from, SampleCounter frames) {
  return plane.substr(std::size_t(from) * t.size, std::size_t(frames) * t.size);
}

// The files of one sample type: the six-channel input and ffmpeg's outputs.
struct Files {
  Type type{};
  FileBytes input;                // interleaved, as made by sox or ffmpeg
  std::vector<FileBytes> planes;  // ffmpeg: pan=mono|c0=cK
  std::vector<FileBytes> floats;  // the 16-bit planes as ffmpeg's float
  FileBytes reordered;            // ffmpeg: channelmap=map=3|0|5|1|4|2
  FileBytes selected;             // ffmpeg: channelmap=map=1|3|5
};

// The files are made once for the suite and read into memory, and the tests only read them.
// Anything a test changed in s16_ or f32_ would carry over to the tests after it.
class TransferFilesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Comes first because the paths below and the outputs of Route lie in this directory.
    dir_ = new test_support::TempDir();
    s16_ = new Files();
    f32_ = new Files();
    const std::string s16 = *dir_ / "s16.raw";
    const std::string f32 = *dir_ / "f32.raw";
    // Six signals, one a channel, without dither.
    made_ = test_support::RunCommand("sox -D -R -n -r 48000 -c 6 -b 16 -e signed-integer -t raw '" +
                                     s16 +
                                     "' synth 0.05 sine 300 sine 500 square 700 triangle 900 "
                                     "whitenoise sine 1300 2>&1")
                    .status == 0 &&
            test_support::RunCommand(
                "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i "
                "'aevalsrc=sin(2*PI*300*t)|0.5*sin(2*PI*500*t)|0.9*sin(2*PI*700*t+1)|"
                "0.25*cos(2*PI*900*t)|0.7*sin(2*PI*1100*t)*sin(2*PI*3*t)|0.1*t:s=48000:d=0.05' "
                "-f f32le '" +
                f32 + "' 2>&1")
                    .status == 0 &&
            Route(kS16, s16, *s16_) && Route(kF32, f32, *f32_);
  }
  static void TearDownTestSuite() {
    delete s16_;
    delete f32_;
    delete dir_;
  }

  // Runs ffmpeg's routing of one input into every reference output.
  static bool Route(const Type& t, const std::string& input, Files& files) {
    // Also tells Load and the tests which sample format the bytes have.
    files.type = t;
    const std::string raw = t.isFloat ? "f32le" : "s16le";
    const std::string planar = t.isFloat ? "aformat=sample_fmts=fltp," : "";
    // One output for each channel, one for the reordering and one for the selection, so 8 for
    // float. 16-bit files add a float version of each channel, which makes 14. The number must
    // match the calls of out below, since each branch of the split needs a consumer.
    const unsigned outputs = kChannels * (t.isFloat ? 1 : 2) + 2;
    // The input is split because a filter output can feed only one other filter.
    std::string graph = "[0:a]asplit=" + std::to_string(outputs);
    for (unsigned i = 0; i < outputs; ++i) graph += "[s" + std::to_string(i) + "]";
    std::string maps;
    // Adds output i in two places: its filter chain from [si] to [oi] in the graph, and the option
    // that writes [oi] to a file. Both strings must be complete before the command is put
    // together. The filters contain | characters, so the graph has to stay inside single quotes in
    // the shell.
    auto out = [&](unsigned i, const std::string& filter, const std::string& format,
                   const std::string& name) {
      graph += ";[s" + std::to_string(i) + "]" + planar + filter + "[o" + std::to_string(i) + "]";
      maps += " -map '[o" + std::to_string(i) + "]' -f " + format + " '" + *dir_ / name + "'";
    };
    // Outputs 0 to 5 are the channels, 6 the reordering, 7 the selection, and for 16 bits 8 to 13
    // the channels as float.
    for (unsigned c = 0; c < kChannels; ++c) {
      const std::string pan = "pan=mono|c0=c" + std::to_string(c);
      out(c, pan, raw, t.name + std::string("_ch") + std::to_string(c));
      if (!t.isFloat)
        out(kChannels + 2 + c, pan, "f32le", t.name + std::string("_fl") + std::to_string(c));
    }
    // The layout has to have as many channels as the map has entries: six for 5.1, three for 3.0
    // below.
    out(kChannels, "channelmap=map=3|0|5|1|4|2:channel_layout=5.1", raw,
        t.name + std::string("_order"));
    out(kChannels + 1, "channelmap=map=1|3|5:channel_layout=3.0", raw,
        t.name + std::string("_sel"));
    // Raw files have no header, so format, rate and channel count are given before the input. The
    // error stream joins the output so that a failure can show ffmpeg's message.
    const auto run = test_support::RunCommand(
        "ffmpeg -nostdin -hide_banner -loglevel error -y -f " + raw + " -ar 48000 -ac 6 -i '" +
        input + "' -filter_complex '" + graph + "'" + maps + " 2>&1");
    if (run.status != 0) {
      ADD_FAILURE() << run.out;
      return false;
    }
    files.input = test_support::ReadAll(input);
    // Pushed in channel order, so that planes[c] is input channel c; the tests index by it.
    for (unsigned c = 0; c < kChannels; ++c) {
      files.planes.push_back(
          test_support::ReadAll(*dir_ / (t.name + std::string("_ch") + std::to_string(c))));
      if (!t.isFloat)
        files.floats.push_back(
            test_support::ReadAll(*dir_ / (t.name + std::string("_fl") + std::to_string(c))));
    }
    files.reordered = test_support::ReadAll(*dir_ / (t.name + std::string("_order")));
    files.selected = test_support::ReadAll(*dir_ / (t.name + std::string("_sel")));
    return true;
  }

  // A buffer of the type and layout holding the file's frames: the input
  // itself, or ffmpeg's planes one after the other.
  static AudioBufferPtr Load(const Files& files, bool planar) {
    const Type& t = files.type;
    FileBytes block;
    // The planar block comes from ffmpeg's channels, not from the buffer's own conversion, so
    // loading does not rely on the code under test to separate them.
    if (planar)
      for (const FileBytes& plane : files.planes) block += plane;
    else
      block = files.input;
    AudioBufferPtr buffer =
        AudioBuffer::Allocate(media_test::Format(CodecType(t, planar), kChannels));
    // A short copy is reported here, but the buffer is still returned and the comparisons that
    // follow run on it.
    EXPECT_EQ(buffer->CopyAudioFromMemoryToBuffer(block.data(), t.bits, t.isFloat, kFrames,
                                                  kChannels, planar),
              kFrames);
    return buffer;
  }

  // Copies the bytes with their length, so zero bytes within the samples do not end the string.
  static FileBytes Data(const AudioBuffer& buffer) {
    return FileBytes(reinterpret_cast<const char*>(buffer.GetMemoryPtr()), buffer.GetDataSize());
  }

  // A fatal failure in SetUp skips the test body, which would otherwise index empty vectors of
  // planes.
  void SetUp() override { ASSERT_TRUE(made_) << "sox or ffmpeg could not make the files"; }

  static inline test_support::TempDir* dir_ = nullptr;
  static inline Files* s16_ = nullptr;
  static inline Files* f32_ = nullptr;
  static inline bool made_ = false;
  // Built anew for each test, before library_ and destroyed after it, so the library user lives
  // entirely within this environment.
  ScopedTestEnvironment env_;
  media_test::LibraryUser library_;
};

TEST_F(TransferFilesTest, ScatterGivesFfmpegsChannels) {
  for (const Files* files : {s16_, f32_}) {
    const Type& t = files->type;
    // 0.05 s at 48 kHz is 2400 frames. A tool that wrote more or fewer would make the windows and
    // sizes below wrong, so the test stops here.
    ASSERT_EQ(files->input.size(), std::size_t(kFrames) * kChannels * t.size);
    for (const bool planar : {false, true}) {
      SCOPED_TRACE(std::string(t.name) + (planar ? " planar" : " interleaved"));
      AudioBufferPtr buffer = Load(*files, planar);
      // Filled with a pattern, so that a sample the buffer fails to write shows up as a
      // difference.
      std::vector<FileBytes> arrays(kChannels, FileBytes(std::size_t(kFrames) * t.size, '\x55'));
      std::vector<void*> pointers;
      // The pointers are used again for the window below. Refilling the strings at the same size
      // keeps their storage; resizing them would leave the pointers dangling.
      for (FileBytes& a : arrays) pointers.push_back(a.data());
      EXPECT_EQ(buffer->ScatterAudioFromBuffer(pointers.data(), t.bits, t.isFloat, 0, kFrames, 0),
                kFrames);
      for (unsigned c = 0; c < kChannels; ++c) EXPECT_EQ(arrays[c], files->planes[c]) << c;

      // A window from frame 1000 into the arrays from 300.
      for (FileBytes& a : arrays) a.assign(a.size(), '\x55');
      // The last three arguments are the first frame in the arrays, the number of frames and the
      // first frame in the buffer. Frames 300 to 999 of each array must equal frames 1000 to 1699
      // of the channel.
      EXPECT_EQ(buffer->ScatterAudioFromBuffer(pointers.data(), t.bits, t.isFloat, 300, 700, 1000),
                700);
      for (unsigned c = 0; c < kChannels; ++c)
        EXPECT_EQ(Slice(arrays[c], t, 300, 700), Slice(files->planes[c], t, 1000, 700)) << c;

      // Only the 16-bit files have float references; for the float file the vector is empty.
      if (t.isFloat) continue;
      // The 16-bit samples scattered as floats, as ffmpeg converts them.
      std::vector<FileBytes> floats(kChannels, FileBytes(std::size_t(kFrames) * 4, '\x55'));
      std::vector<void*> floatPointers;
      for (FileBytes& a : floats) floatPointers.push_back(a.data());
      // The target format differs from the buffer's, so this call converts as well as separates.
      // The result must match ffmpeg's scaling bit for bit.
      EXPECT_EQ(buffer->ScatterAudioFromBuffer(floatPointers.data(), 32, true, 0, kFrames, 0),
                kFrames);
      for (unsigned c = 0; c < kChannels; ++c) EXPECT_EQ(floats[c], files->floats[c]) << c;
    }
  }
}

TEST_F(TransferFilesTest, GatherInTwoWindowsGivesFfmpegsChannelMap) {
  for (const Files* files : {s16_, f32_}) {
    const Type& t = files->type;
    std::vector<const void*> arrays;
    FileBytes reorderedPlanes;
    // Entry j of the arrays is input channel kOrder[j], so the buffer's channel j receives what
    // ffmpeg's map puts there. The expected planar bytes are joined in the same order.
    for (const unsigned c : kOrder) {
      arrays.push_back(files->planes[c].data());
      reorderedPlanes += files->planes[c];
    }
    for (const bool planar : {false, true}) {
      SCOPED_TRACE(std::string(t.name) + (planar ? " planar" : " interleaved"));
      AudioBufferPtr buffer =
          AudioBuffer::Allocate(media_test::Format(CodecType(t, planar), kChannels));
      // The second window grows the data: planar blocks move to the new
      // stride before it is written.
      EXPECT_EQ(buffer->GatherAudioToBuffer(0, arrays.data(), t.bits, t.isFloat, 0, 1000), 1000);
      EXPECT_EQ(
          buffer->GatherAudioToBuffer(1000, arrays.data(), t.bits, t.isFloat, 1000, kFrames - 1000),
          kFrames - 1000);
      EXPECT_EQ(Data(*buffer).size(), files->reordered.size());
      // Compared as a plain truth value, so a failure does not print tens of thousands of bytes.
      EXPECT_TRUE(Data(*buffer) == (planar ? reorderedPlanes : files->reordered));
    }
  }
}

TEST_F(TransferFilesTest, SelectGivesFfmpegsSelection) {
  for (const Files* files : {s16_, f32_}) {
    const Type& t = files->type;
    // The bits of kMask taken from the lowest up give the order 1, 3, 5, which is also the order
    // of ffmpeg's map.
    const FileBytes selectedPlanes = files->planes[1] + files->planes[3] + files->planes[5];
    for (const bool planar : {false, true}) {
      SCOPED_TRACE(std::string(t.name) + (planar ? " planar" : " interleaved"));
      AudioBufferPtr buffer = Load(*files, planar);
      FileBytes interleaved(files->selected.size(), '\x55');
      // The 3 is the number of channels in the target and matches the three bits set in kMask. The
      // last argument chooses the layout of a single target block: false interleaves the channels,
      // true puts them one after the other.
      EXPECT_EQ(buffer->SelectAudioChannelsFromBuffer(interleaved.data(), t.bits, t.isFloat, 3,
                                                      kMask, false),
                kFrames);
      EXPECT_TRUE(interleaved == files->selected);
      FileBytes block(selectedPlanes.size(), '\x55');
      EXPECT_EQ(
          buffer->SelectAudioChannelsFromBuffer(block.data(), t.bits, t.isFloat, 3, kMask, true),
          kFrames);
      EXPECT_TRUE(block == selectedPlanes);
      // The third form writes each selected channel to an array of its own. It takes a list of
      // pointers and no layout flag, and needs one pointer for each bit of the mask.
      std::vector<FileBytes> arrays(3, FileBytes(std::size_t(kFrames) * t.size, '\x55'));
      void* pointers[] = {arrays[0].data(), arrays[1].data(), arrays[2].data()};
      EXPECT_EQ(buffer->SelectAudioChannelsFromBuffer(pointers, t.bits, t.isFloat, 3, kMask),
                kFrames);
      EXPECT_TRUE(arrays[0] == files->planes[1] && arrays[1] == files->planes[3] &&
                  arrays[2] == files->planes[5]);
    }
  }
}

}  // namespace
