/*
 * Samples the process's own CPU time, resident memory and open descriptors and formats the latest
 * figures as log lines. The constructor takes a first reading of the clocks, so the first
 * CalculateCPU already has something to subtract from. Each CPU sample then replaces that baseline
 * and feeds the running figures of the period, which RestartCounting begins anew. Memory and
 * descriptors come from the proc folder; when it can't be read, the previous figures stay and the
 * error goes to an ErrorState. Calculate covers CPU and memory, while descriptors need their own
 * ReadHandles call.
 */
#include "base/stats/hardware_computation.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "base/core/err_info.h"
#include "base/text/string_format.h"
#include "base/text/text.h"

namespace {

using UnsignedClock = std::make_unsigned_t<clock_t>;

// Differences of clock_t readings modulo its width: on a 32-bit device the
// tick count is negative during the first minutes after boot and wraps
// after months, and only the distance between two readings matters.
UnsignedClock Distance(clock_t from, clock_t to) {
  // Unsigned subtraction wraps by definition where signed overflow would be undefined. With 32
  // bits, from -5 to 3 gives 8.
  return static_cast<UnsignedClock>(static_cast<UnsignedClock>(to) -
                                    static_cast<UnsignedClock>(from));
}

// A count of pages in kilobytes, saturated to 32 bits.
std::uint32_t PagesToKilobytes(long pages, long pageSize) {
  // Widened before the multiplication so that a 32-bit long can't overflow: 300 pages of 4096
  // bytes are 1228800 bytes, or 1200 kB.
  unsigned long long const kilobytes =
      (static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize)) >> 10;
  return kilobytes > std::numeric_limits<std::uint32_t>::max()
             ? std::numeric_limits<std::uint32_t>::max()
             : static_cast<std::uint32_t>(kilobytes);
}

// The next word of `cursor` as a non-negative decimal number; false when
// there is no word or it is not a number.
bool NextNumber(char const*& cursor, long& value) {
  while (*cursor == ' ' || *cursor == '\t') ++cursor;
  // strtol alone would accept a sign and skip a line end, so the first character has to be a
  // digit.
  if (*cursor < '0' || *cursor > '9') return false;
  // strtol sets errno when the number is out of range but doesn't reset it on success, so an older
  // error would look like a failure here.
  errno = 0;
  char* end = nullptr;
  value = std::strtol(cursor, &end, 10);
  // The number must end at a blank or at the end of the line, so "12kB" is refused. By then
  // `value` is already overwritten; use it only after a true result.
  if (errno != 0 || (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\n')) return false;
  cursor = end;
  return true;
}

}  // namespace

IHardwareComputation::~IHardwareComputation() = default;

// The two error states take the clock from sources_, because the parameter has been moved from by
// then. This relies on sources_ being declared before them in the class.
HardwareComputation::HardwareComputation(HardwareSources sources)
    : sources_(std::move(sources)),
      errorState_(L"HardwareComputation: ", sources_.clock),
      handlesState_(L"HardwareComputation: handles", sources_.clock) {
  Init();
  RestartCounting();
}

void HardwareComputation::Init() {
  pidText_ = std::to_string(static_cast<int>(getpid()));
  pageSize_ = sources_.pageSize > 0 ? sources_.pageSize : sysconf(_SC_PAGESIZE);
  // Needs pidText_ from above. A folder given by the caller replaces only the place that is read;
  // the handles line still shows the real process id.
  if (sources_.procFolder.empty()) sources_.procFolder = "/proc/" + pidText_;
  struct tms cpuTimes {};
  // ReadTimes fills cpuTimes, so it has to run before the two lines below.
  lastTicks_ = ReadTimes(cpuTimes);
  lastSystemTime_ = cpuTimes.tms_stime;
  lastUserTime_ = cpuTimes.tms_utime;
}

// The return value and the fields of cpuTimes are all in clock ticks, which lets CalculateCPU
// divide one by the other without converting.
clock_t HardwareComputation::ReadTimes(struct tms& cpuTimes) const {
  return sources_.times ? sources_.times(&cpuTimes) : ::times(&cpuTimes);
}

void HardwareComputation::Calculate() {
  CalculateCPU();
  CalculateMem();
}

// The figure is process time over elapsed time: 5 system and 20 user ticks within 100 elapsed
// ticks give 25 %. Several busy threads can take it above 100 %.
void HardwareComputation::CalculateCPU() {
  struct tms cpuTimes {};
  clock_t const ticks = ReadTimes(cpuTimes);
  UnsignedClock const elapsed = Distance(lastTicks_, ticks);
  UnsignedClock const system = Distance(lastSystemTime_, cpuTimes.tms_stime);
  UnsignedClock const user = Distance(lastUserTime_, cpuTimes.tms_utime);
  // A clock that stands still, or process times that went backwards (a huge
  // distance), keep the previous figure.
  constexpr UnsignedClock kBackwards = std::numeric_limits<UnsignedClock>::max() / 2;
  // The test for zero also protects the division below.
  if (elapsed != 0 && elapsed < kBackwards && system < kBackwards && user < kBackwards)
    cpu_ = (static_cast<double>(system) + static_cast<double>(user)) /
           static_cast<double>(elapsed) * 100.0;
  // The baseline moves on even when the figure was kept, so one odd reading doesn't spoil the next
  // sample.
  lastTicks_ = ticks;
  lastSystemTime_ = cpuTimes.tms_stime;
  lastUserTime_ = cpuTimes.tms_utime;
  // A kept figure counts as a sample again.
  CalculateCpuMinMaxAverage(cpu_);
}

// The two comparisons are independent because the first sample of a period usually has to replace
// both bounds. Samples of 10 and 30 give a sum of 40 and an average of 20.
void HardwareComputation::CalculateCpuMinMaxAverage(double cpu) {
  ++cpuSamples_;
  cpuSum_ += cpu;
  if (cpu < minCpu_) minCpu_ = cpu;
  if (cpu > maxCpu_) maxCpu_ = cpu;
  avgCpu_ = cpuSum_ / cpuSamples_;
}

// The clock baseline and cpu_ stay, so the first sample of the new period still reaches back to
// the last reading. avgCpu_ keeps its old value, which the readers hide while cpuSamples_ is 0.
void HardwareComputation::RestartCounting() {
  cpuSamples_ = 0;
  cpuSum_ = 0;
  minCpu_ = std::numeric_limits<double>::max();
  maxCpu_ = std::numeric_limits<double>::min();
}

// The first three numbers of statm are total size, resident and shared pages. "5000 300 120" with
// 4096-byte pages gives 1200 kB total, 480 kB shared and 720 kB private; the size is parsed only
// to get past it.
void HardwareComputation::CalculateMem() {
  ErrInfo err(__func__, __FILE__, __LINE__);
  std::string const path = sources_.procFolder + "/statm";
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), &std::fclose);
  if (!file) {
    errorState_.SetState(err.StrError("Error reading file: " + path));
    return;
  }
  char line[256];
  long size = 0, resident = 0, shared = 0;
  char const* cursor = line;
  bool const read = std::fgets(line, sizeof(line), file.get()) != nullptr;
  // The order matters: `line` holds text only after a successful fgets, and each NextNumber goes
  // on where the one before stopped.
  if (!read || !NextNumber(cursor, size) || !NextNumber(cursor, resident)) {
    errorState_.SetState(err.StrError("Error parsing file: " + path));
    return;
  }
  totalMemory_ = PagesToKilobytes(resident, pageSize_);
  // A missing third number is no error: the total is new, while shared and private keep their
  // earlier values.
  if (NextNumber(cursor, shared)) {
    sharedMemory_ = PagesToKilobytes(shared, pageSize_);
    // The values are unsigned, so a shared figure above the total would wrap to a huge number
    // without this check.
    privateMemory_ = totalMemory_ >= sharedMemory_ ? totalMemory_ - sharedMemory_ : 0;
  }
  errorState_.SetState(err);
}

// Counts the entries of the fd folder, one per open descriptor. For the live process this includes
// the descriptor opendir itself holds during the walk.
void HardwareComputation::ReadHandles() {
  ErrInfo err(__func__, __FILE__, __LINE__);
  std::string const path = sources_.procFolder + "/fd";
  std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(path.c_str()), &closedir);
  if (!folder) {
    handlesState_.SetState(err.ApiLastError("Error reading folder: " + path));
    return;
  }
  std::uint32_t count = 0;
  while (dirent const* entry = readdir(folder.get())) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    ++count;
  }
  handles_ = count;
  handlesState_.SetState(err);
}

std::wstring HardwareComputation::GetCpuLogRecord() const {
  // Without samples the bounds still hold their starting values, which must not be printed.
  if (cpuSamples_ == 0) return L"STATISTICS: CPU: NOT READY";
  return wstring_format(L"STATISTICS: CPU: avg = %.1f %%, min = %.1f %%, max = %.1f %%", avgCpu_,
                        minCpu_, maxCpu_);
}

std::wstring HardwareComputation::GetMemoryLogRecord() const {
  return wstring_format(L"STATISTICS: Memory: total = %u kB, shared = %u kB, private = %u kB",
                        totalMemory_, sharedMemory_, privateMemory_);
}

std::wstring HardwareComputation::GetHandlesLogRecord() const {
  return L"STATISTICS: PID " + text::UTF8_UTF16(pidText_) +
         wstring_format(L" Handles: %u", handles_);
}

std::shared_ptr<IHardwareComputation> CreateHardwareComputation() {
  return std::make_shared<HardwareComputation>();
}

std::shared_ptr<IHardwareComputation> CreateHardwareComputation(HardwareSources sources) {
  return std::make_shared<HardwareComputation>(std::move(sources));
}
