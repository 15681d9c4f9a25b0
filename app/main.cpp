// The device program: reads its options, announces itself, and drives the
// device's brain through its life until SIGTERM or SIGINT.

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/brain/brain.h"
#include "app/platform/device_platform.h"
#include "base/core/environment.h"
#include "base/core/termination_signals.h"
#include "base/fs/paths.h"
#include "base/process/log_sniffers.h"
#include "base/process/signals.h"
#include "base/text/text.h"
#include "core/brain/stop_deadline.h"
#include "device/records/device_values.h"
#include "intercom/board/product_name.h"
#include "intercom/device/device_type.h"

namespace {

// The exit status of a stop that did not end within its bound.
constexpr int kUnstoppedExitCode = 2;

constexpr char kUsage[] =
    "Usage: node_main [OPTIONS]...\n"
    "Allowed options:\n"
    "    -h, --help\n"
    "        print this message and exit\n"
    "    --verbose\n"
    "        print diagnostic messages to console\n"
    "    -d\n"
    "        run in the background (daemonize)\n"
    "    -r\n"
    "        reboot on dma shift\n"
    "    --version\n"
    "        print version info and exit\n";

// Every console text goes out narrow, in UTF-8: a stream that has carried
// narrow text may refuse wide text, and the order of the texts must hold.
// A line goes in one piece: the debug log's echo writes from its own thread.
void PrintLine(std::wstring const& text) { WriteConsoleLine(text::UTF16_UTF8(text)); }

void PrintVersion() {
  Velmora::Core::DeviceVersion version;
  VelClient::Brain::ReadVersionInfo(version);
  std::cout << text::UTF16_UTF8(L"BuildVersion: " + version.BuildVersion + L"\nBuildDate:" +
                                version.BuildDate + L"\nHardwareFirmware:" + version.HwFirmware +
                                L"\nFrontPanelFirmware:" + version.FpFirmware + L"\n")
            << std::flush;
}

std::string ExecutableFolder() {
  return text::UTF16_UTF8(fs::GetFileParentPathW(fs::GetRunningModuleNameW(true, false, 0)));
}

// The value types the brain registers are withdrawn once it is gone.
struct ValueTypesWithdrawal {
  ~ValueTypesWithdrawal() { VelClient::UnregisterDeviceValueTypes(); }
};

// Echoes the debug log to the console while installed ("--verbose").
class ConsoleEcho {
 public:
  ConsoleEcho(IDebugLog& log, bool on) : log_(log), on_(on) {
    if (on_) log_.SetSniffer(&sniffer_);
  }
  ~ConsoleEcho() { Remove(); }
  ConsoleEcho(ConsoleEcho const&) = delete;
  ConsoleEcho& operator=(ConsoleEcho const&) = delete;

  void Remove() {
    if (on_) log_.SetSniffer(nullptr);
    on_ = false;
  }

 private:
  IDebugLog& log_;
  bool on_;
  LogToConsoleSniffer sniffer_;
};

// A failed step writes its label, then (as it is released) its own record;
// the reason also goes to standard error, one line for the failure and one
// for each detail under it, so that whoever started the device sees why it
// did not start without looking into the log.
bool Succeeded(ErrInfo err, IDebugLog& log, wchar_t const* label) {
  if (err) return true;
  log.LogRecord(label);
  std::vector<std::wstring> lines;
  err.GetErrorsStrList(lines);
  std::wstring text = label;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i == 0 ? L"" : L"\n    ") + lines[i];
  std::cerr << text::UTF16_UTF8(text) << std::endl;
  return false;
}

// A storage folder the device cannot write does not end the start, but
// whoever started the device learns at once that nothing it stores will
// be kept (its identity neither: every start makes a new unit id).
void TellStorageWriteFailure(VelClient::Brain const& brain) {
  std::wstring const& failure = brain.StorageWriteFailure();
  if (failure.empty()) return;
  std::cerr << text::UTF16_UTF8(L"Brain init warning: " + failure +
                                L"; the device runs, but keeps nothing it stores")
            << std::endl;
}

// The stop has not ended within its bound: the record says what was still
// stopping, written at once (the log's writer may be among what hangs),
// and the process ends without waiting for anything more.
[[noreturn]] void EndUnstoppedProcess(IDebugLog& log, std::wstring const& what) {
  std::string const record = text::UTF16_UTF8(
      L"Stop did not end within " + std::to_wstring(Core::StopDeadline::kProgramBound.count()) +
      L" ms: " + what + L"; exiting without it");
  log.LogRecordDirect(record.c_str());
  std::cerr << record << std::endl;
  std::_Exit(kUnstoppedExitCode);
}

// From the brain's construction to the end: 0 after a stop by signal, 1
// when the brain could not be initialised or started. Either way the brain
// stops and goes down what it had set up before the environment ends.
int RunDevice(VelClient::BrainInfo const& info, IDebugLog& log, ConsoleEcho& echo) {
  VelClient::Brain brain(info);
  bool const initialised = Succeeded(brain.Init(), log, L"Brain init error: ");
  if (initialised) TellStorageWriteFailure(brain);
  bool const ran = initialised && Succeeded(brain.Start(), log, L"Brain start error: ");
  if (ran) {
    PrintLine(VelmoraCommon::ProductNameWStr() + L" device " +
              Velmora::Core::DeviceTypeToStr(brain.GetGatewayDevType()) + L" started.");
    WaitForSigterm();
    log.LogRecord(L"Stopping " + VelmoraCommon::ProductNameWStr() + L" client...");
  }
  {
    // Whatever a thread of the device is doing, the stop ends in time.
    Core::StopDeadline const deadline(
        Core::StopDeadline::kProgramBound, [&brain] { return brain.DescribeStop(); },
        [&log](std::wstring const& what) { EndUnstoppedProcess(log, what); });
    brain.Stop();
    brain.Deinit();
  }
  echo.Remove();
  Environment::Finalize();
  if (!ran) return 1;
  std::cout << "Bye" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any thread exists, so that every thread inherits the block and a
  // SIGTERM or SIGINT always waits for WaitForSigterm.
  os::BlockTerminationSignals();
  for (std::string const& problem : VelClient::SetUpPlatform(ExecutableFolder()))
    std::cerr << "Simulated platform: " << problem << std::endl;

  VelClient::BrainInfo info;
  bool verbose = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view const option = argv[i];
    if (option == "-h" || option == "--help") {
      std::cout << kUsage << std::flush;
      return 0;
    }
    if (option == "--verbose") {
      verbose = true;
    } else if (option == "-d") {
      int const detached = InitLinuxDemon();
      if (detached < 0) return -1;
      if (detached == 0) return 0;
    } else if (option == "-r") {
      info.rebootOnDmaShift = true;
    } else if (option == "--version") {
      PrintVersion();
      return 0;
    }
  }

  std::cout << "Starting " << VelmoraCommon::ProductNameStr() << " device..." << std::endl;
  std::shared_ptr<IDebugLog> const log = ProcessDebugLog();
  if (!log) {
    std::cout << "Fatal error -- cannot create debug log" << std::endl;
    return 1;
  }
  // The echo is on before the first record: the log's writer may take that
  // record at once, and "--verbose" shows every record.
  ConsoleEcho echo(*log, verbose);
  log->LogRecord(L"Starting " + VelmoraCommon::ProductNameWStr() + L" client...");
  ValueTypesWithdrawal const withdrawal;
  return RunDevice(info, *log, echo);
}
