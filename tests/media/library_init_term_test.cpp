/*
 * Tests that the library's tables are set up by its first user and taken down by its last.
 * Formats, codec parameters and LibraryInitTerm objects count as users, and name lookups show
 * whether the tables exist. The fixture records each module step in a shared, locked trace, to
 * which installed hooks add their own entries, and the tests compare its order and counts. Each
 * test must end with no user left, because the next one can only observe a first initialisation
 * from that state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "media/format/audio_format.h"
#include "media/format/library_init_term.h"
#include "media/format/library_modules.h"
#include "media/format/mpeg1_parameters.h"
#include "media_test_support.h"

namespace media {
namespace {

using impl::ElementModelModule;
using impl::LibraryInitTerm;

// Every module step and hook call, in order, while a test records.
std::mutex traceMutex;
std::vector<std::string> trace;

void Record(std::string entry) {
  std::lock_guard<std::mutex> lock(traceMutex);
  trace.push_back(std::move(entry));
}

// Returns a copy, so callers can search it without holding the lock while other threads may still
// be recording.
std::vector<std::string> Trace() {
  std::lock_guard<std::mutex> lock(traceMutex);
  return trace;
}

// Records the module steps for a test and leaves the element-model steps
// without functions afterwards.
class LibraryStartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    // With a user still alive, the test's own users would not trigger any initialisation and its
    // trace would stay empty, so the test stops here.
    ASSERT_FALSE(LibraryInitTerm::IsLibraryInitialised()) << "a user outlived an earlier test";
    trace.clear();
    impl::SetModuleTrace([](std::string_view name, bool init) {
      Record((init ? "init " : "term ") + std::string(name));
    });
  }
  void TearDown() override {
    impl::SetModuleTrace(nullptr);
    for (unsigned step = 10; step <= 15; ++step)
      impl::InstallElementModelModule(static_cast<ElementModelModule>(step), {});
  }

  // Compares whole entries, so "factory up" does not count "factory2 up".
  static long Count(const std::vector<std::string>& entries, const std::string& entry) {
    return std::count(entries.begin(), entries.end(), entry);
  }
};

// One function per step number, so that the step is known without captured state.
template <unsigned kStep>
void RecordInit() {
  Record("hook+" + std::to_string(kStep));
}
template <unsigned kStep>
void RecordTerm() {
  Record("hook-" + std::to_string(kStep));
}
template <unsigned... kSteps>
void InstallRecorders() {
  (impl::InstallElementModelModule(static_cast<ElementModelModule>(kSteps),
                                   {RecordInit<kSteps>, RecordTerm<kSteps>}),
   ...);
}

// The order is the order of initialisation. The module at index i is step i + 1, so index 9,
// gain_type, is step 10, the first that accepts hooks, and index 14, buffer_preloader, is step 15.
const std::vector<std::string> kModules = {
    "media_format",     "audio_format",        "audio_format_mpeg1", "color_space",
    "video_codec_type", "raster_image_layout", "video_format",       "audio_buffer",
    "video_buffer",     "gain_type",           "media_metadata",     "media_elem",
    "media_elem_block", "media_file_factory",  "buffer_preloader"};

TEST_F(LibraryStartUp, NamesExistFromTheFirstUserToTheLast) {
  // Without a user, lookups give a fallback instead of failing, and the fallback depends on the
  // table: "Undefined" for codec and media types, "Stereo" for the MPEG mode.
  EXPECT_EQ(AudioCodecTypeToName(AudioCodecType::G726), L"Undefined");
  EXPECT_EQ(AudioCodecNameToType(L"OPUS"), AudioCodecType::Undefined);
  EXPECT_EQ(MediaTypeToName(MediaType::Video), L"Undefined");
  EXPECT_EQ(Mpeg1AudioModeToName(Mpeg1AudioMode::JointStereo), L"Stereo");
  {
    AudioFormat format;
    EXPECT_TRUE(LibraryInitTerm::IsLibraryInitialised());
    EXPECT_EQ(AudioCodecTypeToName(AudioCodecType::G726), L"G726");
    // 31 lies past the named codec types. It gives an empty name while the tables exist and
    // "Undefined" once they are gone, which tells the two states apart.
    EXPECT_EQ(AudioCodecTypeToName(static_cast<AudioCodecType>(31)), L"");
    EXPECT_EQ(Mpeg1AudioModeToName(Mpeg1AudioMode::JointStereo), L"JointStereo");
    {
      const AudioFormat copy = format;  // a second user
    }
    EXPECT_EQ(AudioCodecTypeToName(AudioCodecType::G726), L"G726");
    {
      // Parameters outside any format are users as well.
      std::shared_ptr<CodecParameters> pars =
          AudioFormat::CreateCodecParameters(AudioCodecType::MP2);
      // The assignment replaces the format's content while it stays a user, so the tables must
      // outlast both the old content and the local pointer.
      format = AudioFormat(AudioCodecType::MP2, 48000, 2, pars);
    }
    EXPECT_EQ(AudioCodecTypeToName(AudioCodecType::G726), L"G726");
  }
  EXPECT_FALSE(LibraryInitTerm::IsLibraryInitialised());
  EXPECT_EQ(AudioCodecTypeToName(AudioCodecType::G726), L"Undefined");
  EXPECT_EQ(AudioCodecTypeToName(static_cast<AudioCodecType>(31)), L"Undefined");
  EXPECT_EQ(AudioCodecNameToType(L"G726"), AudioCodecType::Undefined);
  EXPECT_EQ(Mpeg1AudioModeToName(Mpeg1AudioMode::JointStereo), L"Stereo");
  EXPECT_EQ(Count(Trace(), "init media_format"), 1);
  EXPECT_EQ(Count(Trace(), "term media_format"), 1);
}

TEST_F(LibraryStartUp, TerminatorsRunInTheReverseOrderOfTheInitialisers) {
  // The element-model steps run what is installed for them.
  InstallRecorders<10, 11, 12, 13, 14, 15>();
  {
    // Four registrations overlap here, two by objects and one by the explicit pair inside them,
    // yet only the first arrival and the last departure may leave entries.
    LibraryInitTerm first;
    LibraryInitTerm second;
    LibraryInitTerm::LibraryInit();
    LibraryInitTerm::LibraryTerm();
  }
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < kModules.size(); ++i) {
    expected.push_back("init " + kModules[i]);
    // A step is traced before its hook runs, so "init gain_type" is followed by "hook+10". The
    // same holds on the way down, where "term gain_type" precedes "hook-10".
    if (i >= 9) expected.push_back("hook+" + std::to_string(i + 1));
  }
  // Counts from 14 down to 0; testing before decrementing keeps the unsigned index from wrapping
  // inside the loop.
  for (std::size_t i = kModules.size(); i-- > 0;) {
    expected.push_back("term " + kModules[i]);
    if (i >= 9) expected.push_back("hook-" + std::to_string(i + 1));
  }
  EXPECT_EQ(Trace(), expected);
}

TEST_F(LibraryStartUp, AnElementModelStepInstalledLateStillRunsAndIsTerminated) {
  {
    LibraryInitTerm user;
    impl::InstallElementModelModule(ElementModelModule::MediaFileFactory,
                                    {[] { Record("factory up"); }, [] { Record("factory down"); }});
    // The step's turn had already passed when the hook was installed, so the installation itself
    // has to run it.
    EXPECT_EQ(Trace().back(), "factory up");
    // A replacement takes the old step down before it comes up.
    impl::InstallElementModelModule(
        ElementModelModule::MediaFileFactory,
        {[] { Record("factory2 up"); }, [] { Record("factory2 down"); }});
  }
  const std::vector<std::string> entries = Trace();
  // Termination leaves 16 entries, 15 modules and one hook. These are the first four of them,
  // where the replacement's terminator follows its own module.
  const std::vector<std::string> tail(entries.end() - 16, entries.end() - 12);
  EXPECT_EQ(Count(entries, "factory down"), 1);
  EXPECT_EQ(Count(entries, "factory2 up"), 1);
  EXPECT_EQ(tail, (std::vector<std::string>{"term buffer_preloader", "term media_file_factory",
                                            "factory2 down", "term media_elem_block"}));
}

TEST_F(LibraryStartUp, AFailingInitialiserReachesTheUserWhoIsNotCounted) {
  static std::atomic<int> failures{1};
  impl::InstallElementModelModule(ElementModelModule::MediaElem, {[] {
                                    // The counter starts at 1, so the first call sees 1 and
                                    // throws, and the next sees 0 and succeeds.
                                    if (failures.fetch_sub(1) > 0)
                                      throw std::runtime_error("no tables");
                                  }});
  EXPECT_THROW(LibraryInitTerm::LibraryInit(), std::runtime_error);
  EXPECT_FALSE(LibraryInitTerm::IsLibraryInitialised());
  {
    AudioFormat format;  // the next user initialises anew
    EXPECT_EQ(AudioCodecTypeToName(AudioCodecType::OPUS), L"OPUS");
  }
  EXPECT_FALSE(LibraryInitTerm::IsLibraryInitialised());
  // Both attempts start with media_format, but only the successful one is followed by its
  // termination.
  EXPECT_EQ(Count(Trace(), "init media_format"), 2);
  EXPECT_EQ(Count(Trace(), "term media_format"), 1);
}

TEST_F(LibraryStartUp, FirstUsersOnTwoThreadsInitialiseOnce) {
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> ready{0};
    std::atomic<int> sawNames{0};
    // The first wait lets both threads reach the constructor at about the same time. The second,
    // up to 4, keeps each user alive until the other exists; otherwise one could leave early and
    // the other would initialise again, upsetting the count of 20.
    auto user = [&] {
      ready.fetch_add(1);
      while (ready.load() < 2) std::this_thread::yield();
      AudioFormat format(AudioCodecType::OPUS, 48000, 2, nullptr);
      if (AudioCodecTypeToName(format.GetCodecType()) == L"OPUS" &&
          AudioCodecNameToType(L"G726") == AudioCodecType::G726)
        sawNames.fetch_add(1);
      // Both users live at once before either leaves.
      ready.fetch_add(1);
      while (ready.load() < 4) std::this_thread::yield();
    };
    std::thread a(user), b(user);
    a.join();
    b.join();
    EXPECT_EQ(sawNames.load(), 2);
  }
  const std::vector<std::string> entries = Trace();
  EXPECT_EQ(Count(entries, "init media_format"), 20);
  EXPECT_EQ(Count(entries, "term media_format"), 20);
  EXPECT_FALSE(LibraryInitTerm::IsLibraryInitialised());
}

TEST_F(LibraryStartUp, AUserArrivingDuringTheLastTerminationWaitsForWholeTables) {
  static std::atomic<bool> terminating{false};
  static std::atomic<bool> released{false};
  // The flags are static so that the hook can use them without capturing, and are therefore reset
  // here for repeated runs.
  terminating = false;
  released = false;
  // The first terminator holds the termination open until the other thread
  // has started registering.
  impl::InstallElementModelModule(ElementModelModule::BufferPreloader,
                                  {nullptr, [] {
                                     terminating = true;
                                     while (!released) std::this_thread::yield();
                                     // Gives the arriving thread time to reach its constructor.
                                     // This makes the overlap likely rather than certain, and the
                                     // checks hold in both cases.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                   }});
  // Held by a raw pointer so that another thread can destroy the last user while this one waits
  // for the termination to begin.
  auto* first = new AudioFormat();
  std::thread last([&] { delete first; });
  while (!terminating) std::this_thread::yield();
  std::wstring seen;
  std::unique_ptr<AudioFormat> arrived;
  std::thread arriving([&] {
    // Must come before the constructor: the constructor waits for the termination, which in turn
    // waits for this flag, so the other order would deadlock.
    released = true;
    arrived = std::make_unique<AudioFormat>();
    seen = AudioCodecTypeToName(AudioCodecType::CompressedPCM) + MediaTypeToName(MediaType::Audio) +
           Mpeg1AudioLayerToName(Mpeg1AudioLayer::MP3);
  });
  last.join();
  arriving.join();
  EXPECT_EQ(seen, L"CompressedPCMAudioMP3");
  // The new user's tables outlive the old user's termination.
  EXPECT_EQ(AudioCodecTypeToName(AudioCodecType::OPUS), L"OPUS");
  // Ends the second user's life before the trace is read. The hook runs again but does not block,
  // as the release flag is still set.
  arrived.reset();
  // The termination finished before the new initialisation started.
  const std::vector<std::string> entries = Trace();
  // This entry closes the first termination, since media_format is taken down last. One
  // initialisation on each side of it proves that the two did not overlap; an early start would
  // give two before it and none after.
  const auto lastTerm = std::find(entries.begin(), entries.end(), "term media_format");
  ASSERT_NE(lastTerm, entries.end());
  EXPECT_EQ(std::count(lastTerm, entries.end(), "init media_format"), 1);
  EXPECT_EQ(std::count(entries.begin(), lastTerm, "init media_format"), 1);
}

}  // namespace
}  // namespace media
