/*
 * Plays the board in memory behind the Platform calls, with further methods that inject faults and
 * read back what happened. Open hands out a numbered descriptor, and later calls look it up and
 * act on its kind. Load and Store recognise register addresses and pass them to the simulated
 * devices; other memory they access directly. The first open UIO descriptor starts a thread that
 * ticks both DMA devices once per block, and closing the last one stops it. The state in Internals
 * is guarded by mutex_, and blocksMoved_ wakes those waiting for a block or an interrupt.
 */
#include "board/sim/sim_board.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <numbers>
#include <set>
#include <string_view>
#include <utility>

namespace board::sim {

namespace {

constexpr std::size_t kDescriptorSlots = 64;
constexpr int kFirstDescriptor = 1000;
// Both logs are reserved to these sizes at construction and drop further entries once full, so
// recording never reallocates.
constexpr std::size_t kI2cLogCapacity = 4096;
constexpr std::size_t kLineLogCapacity = 4096;
// Bounds the stack buffers in Transfer; a longer transfer, read or write, is refused.
constexpr std::size_t kLargestRead = 256;
// The I2C_SLAVE request of the Linux i2c-dev interface, which selects the chip address for later
// reads and writes.
constexpr unsigned long kI2cSlaveRequest = 0x0703;
constexpr unsigned kFramesPerBlock = 48;

constexpr std::uint32_t kGpioPhysical = 0x41200000;
constexpr std::uint32_t kCounterPhysical = 0x41210000;
constexpr std::uint32_t kOutputOffset = 0x0;
constexpr std::uint32_t kInputOffset = 0x8;
constexpr std::uint32_t kCounterOffset = 0x0;
// Indexed like Internals::uio: receive first, transmit second.
constexpr std::uint32_t kRegisterBlockAddress[2] = {0x40400000, 0x40410000};
// The transmit engine's current-descriptor register (MM2S), its ring position.
constexpr std::uint32_t kTransmitPositionRegister = 0x08;

constexpr char kBus0Path[] = "/dev/i2c-0";
constexpr char kBus1Path[] = "/dev/i2c-1";
constexpr char kMemoryPath[] = "/dev/mem";
constexpr char const* kUioPaths[2] = {"/dev/uio0", "/dev/uio1"};
constexpr char kUioSysfs[] = "/sys/class/uio/";
constexpr char kFirmwarePath[] = "/proc/device-tree/qn_24/firmware_version";
constexpr char kIioPath[] = "/sys/bus/iio/devices/iio:device0/";

// The values are kept as text because they become file contents. Raw times scale gives millivolts,
// as in IIO: 1365 * 0.732421875 is about 1000 mV for 0_vccint.
struct SupplyDefault {
  char const* name;
  char const* raw;
  char const* scale;
};
constexpr SupplyDefault kSupplyDefaults[] = {
    {"0_vccint", "1365", "0.732421875"},  {"1_vccaux", "2457", "0.732421875"},
    {"2_vccbram", "1365", "0.732421875"}, {"3_vccpint", "1365", "0.732421875"},
    {"4_vccpaux", "2457", "0.732421875"}, {"5_vccoddr", "1843", "0.732421875"},
    {"6_vrefp", "1706", "0.732421875"},   {"7_vrefn", "0", "0.732421875"},
};

// Card type passed to MakeEepromImage when the settings bring no image of their own. Analog and
// microphone cards fall to 0.
int EepromType(Card card) {
  switch (card) {
    case Card::Digital:
      return 1;
    case Card::DoubleWidth:
      return 2;
    case Card::DoubleWidthEx:
      return 3;
    case Card::Dect:
      return 4;
    default:
      return 0;
  }
}

// Reads the clock that EngineThreadBody also sleeps on, so its deadlines and its sleeps agree. The
// seconds are widened before the multiplication, which would overflow a 32-bit time_t.
std::int64_t SystemMonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Formats as a sysfs map attribute reads, newline included: 0x1000 becomes "0x00001000". The text
// takes 12 bytes with its terminator, within the 16 reserved.
std::string Hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08x\n", static_cast<unsigned>(value));
  return text;
}

// A page of trapped registers: only its address matters, but it is real
// memory so that a stray plain access cannot fault.
struct RegisterPage {
  RegisterPage() : bytes(static_cast<std::uint8_t*>(std::aligned_alloc(4096, 4096))) {
    std::memset(bytes, 0, 4096);
  }
  ~RegisterPage() { std::free(bytes); }
  // The page is freed in the destructor, so a copy would free it twice.
  RegisterPage(RegisterPage const&) = delete;
  RegisterPage& operator=(RegisterPage const&) = delete;

  std::uintptr_t Address() const { return reinterpret_cast<std::uintptr_t>(bytes); }
  std::uint8_t* bytes;
};

}  // namespace

// The frame number alone sets the phase, so the source keeps no state: at 1000 Hz, frame 12 lies a
// quarter period in and gives the peak. The factor is below the largest int32, so amplitudes from
// -1 to 1 fit the result; larger ones may not.
RxSource SineSource(double hertz, double amplitude) {
  return [hertz, amplitude](std::uint64_t frame) {
    double const phase = 2.0 * std::numbers::pi * hertz * static_cast<double>(frame) / 48000.0;
    return static_cast<std::int32_t>(std::lround(amplitude * 2147483392.0 * std::sin(phase)));
  };
}

RxSource ConstantSource(std::int32_t value) {
  return [value](std::uint64_t) { return value; };
}

// The board's changeable state, kept out of the header. Its methods take no lock: after
// construction, SimBoard calls them with mutex_ held.
class SimBoard::Internals {
 public:
  struct Descriptor {
    enum class Kind { Free, Bus, Memory, Uio, File };
    Kind kind = Kind::Free;
    char const* path = nullptr;  // the device's path (devices only)
    int bus = 0;
    // Stays -1 until Ioctl selects a chip; a transfer before that fails with ENXIO.
    int address = -1;
    // Recorded for /dev/mem only, where Map checks it before granting a writable mapping.
    bool writable = false;
    int uio = 0;
    // A copy taken at Open, so a later SetFile or RemoveFile does not change what an open
    // descriptor reads.
    std::string content;
    std::size_t position = 0;
  };
  struct Mapping {
    void* address;
    std::size_t length;
  };
  struct Chip {
    int bus;
    unsigned address;
    int gateSlot;  // the slot whose expander bit 0 makes it visible, or -1
    SimI2cDevice* device;
  };

  explicit Internals(Settings const& settings);

  // Ownership goes to `owned`, while the chip list and the caller keep raw pointers. These stay
  // valid because chips are not removed during the board's life.
  template <class Device, class... Arguments>
  Device* AddChip(int bus, unsigned address, int gateSlot, Arguments&&... arguments) {
    auto device = std::make_unique<Device>(std::forward<Arguments>(arguments)...);
    Device* const raw = device.get();
    chips.push_back(Chip{bus, address, gateSlot, raw});
    owned.push_back(std::move(device));
    return raw;
  }
  void AddSlotChips(int slot, SlotSettings const& settings);
  void AddFiles(Settings const& settings);

  int Allocate(Descriptor::Kind kind);
  Descriptor* Find(int fd);
  ssize_t Transfer(Descriptor& descriptor, I2cTransfer::Kind kind, std::uint8_t const* out,
                   std::uint8_t* in, std::size_t size);
  bool ConsumeOpenFailure(std::string_view path);
  bool ConsumeMapFailure(std::string const& key);
  bool ReadFile(std::string const& path, std::string& content) const;
  void AddLine(LineEvent::Kind kind, std::uint64_t value);

  std::string fileRoot;
  std::vector<std::unique_ptr<SimI2cDevice>> owned;
  std::vector<Chip> chips;
  // Every slot has an expander, even an empty one, so Transfer can follow a gateSlot without a
  // null check. The EEPROM and microphone arrays below hold null where a slot lacks the part.
  std::array<SimExpander*, 4> expanders{};
  std::array<SimEeprom*, 4> eeproms{};
  std::array<SimMicController*, 4> mics{};
  // Null unless the settings include the clock board.
  SimTrimDac* trimDac = nullptr;
  SimSampleClock clock;
  std::uint32_t outputs = 0;
  std::uint32_t inputs = 0;
  RegisterPage gpioPage;
  RegisterPage counterPage;
  std::array<std::unique_ptr<SimDmaDevice>, 2> uio;  // [0] receive, [1] transmit
  SimAudioPath audio;
  std::array<Descriptor, kDescriptorSlots> descriptors;
  // Counts open descriptors over both UIO devices; the engine thread is started on the step from 0
  // to 1 and stopped on the step back to 0.
  int uioOpens = 0;
  std::vector<Mapping> mappings;
  std::map<std::string, std::string> files;
  // The transparent comparison lets ConsumeOpenFailure search with a string_view without building
  // a string.
  std::map<std::string, int, std::less<>> openFailures;
  struct MapFailure {
    int after = 0;
    int times = 0;
  };
  // Keyed by path, "@" and the decimal offset, or "@*" for any offset.
  std::map<std::string, MapFailure> mapFailures;
  int unmapFailures = 0;
  std::vector<I2cTransfer> i2cLog;
  // Numbers the transfers from 0. Failed ones count too, and clearing the log does not reset it.
  std::uint64_t transfers = 0;
  std::set<std::uint64_t> failingTransfers;
  std::function<bool(I2cTransfer const&, std::uint64_t)> transferFault;
  std::vector<LineEvent> lineLog;
  std::uint64_t totalSleepNs = 0;
  unsigned movesBeforeTxRead = 0;
  std::vector<std::string> commands;
  std::function<int(std::string const&)> commandHook;
};

SimBoard::Internals::Internals(Settings const& settings)
    : fileRoot(settings.fileRoot),
      clock(settings.clock ? settings.clock : std::function<std::int64_t()>(SystemMonotonicNs),
            settings.clockOffsetPpm, settings.trimPpmPerCode),
      inputs(InputWord(settings)) {
  AddChip<SimRegisterChip>(0, 0x48, -1);
  if (settings.clockBoard) {
    AddChip<SimRegisterChip>(0, 0x60, -1);
    // The DAC's callback runs inside an I2C transfer, hence with mutex_ already held, so it sets
    // the clock directly and must not lock.
    trimDac = AddChip<SimTrimDac>(1, 0x60, -1, [this](unsigned code) { clock.SetTrimCode(code); });
  }
  for (int slot = 0; slot < 4; ++slot) AddSlotChips(slot, settings.slots[slot]);
  uio[0] = std::make_unique<SimDmaDevice>(1, kRegisterBlockAddress[0],
                                          settings.receiveMemoryAddress, settings.dmaMemoryBytes);
  uio[1] = std::make_unique<SimDmaDevice>(0, kRegisterBlockAddress[1],
                                          settings.transmitMemoryAddress, settings.dmaMemoryBytes);
  // Must come after both DMA devices are made, since the map files report their addresses and
  // sizes.
  AddFiles(settings);
  i2cLog.reserve(kI2cLogCapacity);
  lineLog.reserve(kLineLogCapacity);
}

void SimBoard::Internals::AddSlotChips(int slot, SlotSettings const& settings) {
  unsigned const index = static_cast<unsigned>(slot);
  // The addresses of a slot's own chips are offset by the slot number: expanders run down from
  // 0x3B for slot 0 to 0x38 for slot 3, and EEPROMs from 0x53 to 0x50.
  expanders[slot] = AddChip<SimExpander>(1, 0x3B - index, -1);
  if (settings.card == Card::Empty) return;
  std::string name = settings.name;
  // Microphone cards get type 0 from EepromType, like the analog ones, so the name is what sets
  // their generated image apart.
  if (settings.card == Card::Microphone && name.empty()) name = "QN24A-MIC";
  std::vector<std::uint8_t> const image =
      settings.eeprom.empty() ? MakeEepromImage(EepromType(settings.card), name) : settings.eeprom;
  eeproms[slot] = AddChip<SimEeprom>(1, 0x53 - index, -1, image);
  switch (settings.card) {
    case Card::AnalogCs42448:
      AddChip<SimRegisterChip>(1, 0x4B - index, -1)->Set(0x01, 0x01);
      break;
    case Card::AnalogPcm3168:
      AddChip<SimRegisterChip>(1, 0x47 - index, -1)->Set(0x40, 0xC0);
      break;
    case Card::Digital:
      // Digital cards in different slots share these two addresses. Passing the slot as the gate
      // makes a card's pair answer only while bit 0 of that slot's expander port is set.
      AddChip<SimRegisterChip>(1, 0x72, slot, 0x7F);
      AddChip<SimRegisterChip>(1, 0x73, slot, 0x7F);
      break;
    case Card::Microphone:
      mics[slot] = AddChip<SimMicController>(1, 0x64 + index, -1, settings.micAnswers);
      break;
    default:
      break;
  }
}

void SimBoard::Internals::AddFiles(Settings const& settings) {
  // Device-tree string properties end in a zero byte, which reads of the file return along with
  // the text.
  files[kFirmwarePath] = settings.firmwareVersion + std::string(1, '\0');
  std::string const iio = kIioPath;
  // IIO reads a temperature as (raw + offset) * scale in millidegrees: (2634 - 2219) * 123.04 is
  // about 51062, or 51 degrees Celsius.
  files[iio + "in_temp0_raw"] = "2634\n";
  files[iio + "in_temp0_offset"] = "-2219\n";
  files[iio + "in_temp0_scale"] = "123.040771484\n";
  for (SupplyDefault const& supply : kSupplyDefaults) {
    files[iio + "in_voltage" + supply.name + "_raw"] = std::string(supply.raw) + "\n";
    files[iio + "in_voltage" + supply.name + "_scale"] = std::string(supply.scale) + "\n";
  }
  for (int device = 0; device < 2; ++device) {
    std::string const maps = std::string(kUioSysfs) + "uio" + std::to_string(device) + "/maps/";
    files[maps + "map0/size"] = Hex32(SimDmaDevice::kRegisterBytes);
    files[maps + "map0/addr"] = Hex32(uio[device]->RegisterAddress());
    files[maps + "map1/size"] = Hex32(uio[device]->MemoryBytes());
    files[maps + "map1/addr"] = Hex32(uio[device]->MemoryAddress());
  }
}

// Takes the lowest free slot and resets it, so nothing carries over from an earlier use. Numbers
// run from 1000 to 1063; with all 64 slots taken it fails with EMFILE.
int SimBoard::Internals::Allocate(Descriptor::Kind kind) {
  for (std::size_t index = 0; index < descriptors.size(); ++index) {
    if (descriptors[index].kind != Descriptor::Kind::Free) continue;
    descriptors[index] = Descriptor{};
    descriptors[index].kind = kind;
    return kFirstDescriptor + static_cast<int>(index);
  }
  errno = EMFILE;
  return -1;
}

// Turns a descriptor number back into its slot. Numbers out of range and closed slots set EBADF,
// so callers return their failure value without setting errno themselves.
SimBoard::Internals::Descriptor* SimBoard::Internals::Find(int fd) {
  std::size_t const index = static_cast<std::size_t>(fd - kFirstDescriptor);
  if (fd < kFirstDescriptor || index >= descriptors.size() ||
      descriptors[index].kind == Descriptor::Kind::Free) {
    errno = EBADF;
    return nullptr;
  }
  return &descriptors[index];
}

// Uses up one injected failure for this exact path. An exhausted entry stays in the map at zero
// and has no further effect.
bool SimBoard::Internals::ConsumeOpenFailure(std::string_view path) {
  auto const found = openFailures.find(path);
  if (found == openFailures.end() || found->second <= 0) return false;
  --found->second;
  return true;
}

// Lets `after` matching maps pass before failing `times` of them. With after 2 and times 1, the
// first two calls return false, the third returns true and the fourth false again.
bool SimBoard::Internals::ConsumeMapFailure(std::string const& key) {
  auto const found = mapFailures.find(key);
  if (found == mapFailures.end() || found->second.times <= 0) return false;
  if (found->second.after > 0) {
    --found->second.after;
    return false;
  }
  --found->second.times;
  return true;
}

// Several chips answering the same address drive the bus together: every
// one takes a write, a read gives what all of them let through.
ssize_t SimBoard::Internals::Transfer(Descriptor& descriptor, I2cTransfer::Kind kind,
                                      std::uint8_t const* out, std::uint8_t* in, std::size_t size) {
  I2cTransfer record;
  record.bus = static_cast<std::uint8_t>(descriptor.bus);
  record.address = static_cast<std::uint8_t>(descriptor.address < 0 ? 0 : descriptor.address);
  record.kind = kind;
  // Only the record is cut to kMaxBytes; the chips still receive or supply the full size.
  record.length = static_cast<std::uint8_t>(std::min(size, I2cTransfer::kMaxBytes));
  if (kind == I2cTransfer::Kind::Write) std::copy_n(out, record.length, record.bytes.begin());
  std::uint64_t const number = transfers++;
  bool const failed =
      failingTransfers.erase(number) > 0 || (transferFault && transferFault(record, number));
  bool answered = false;
  // An injected failure, an unset address or an oversized transfer clears this before the loop, so
  // no chip sees the transfer.
  bool acknowledged = !failed && descriptor.address >= 0 && size <= kLargestRead;
  std::uint8_t merged[kLargestRead];
  // An idle I2C bus reads as ones and any chip can pull a bit low, so answers are combined with
  // AND: 0xF0 and 0x3C together read as 0x30.
  std::fill_n(merged, sizeof(merged), 0xFF);
  for (Chip const& chip : chips) {
    if (!acknowledged) break;
    if (chip.bus != descriptor.bus || chip.address != static_cast<unsigned>(descriptor.address))
      continue;
    // The gate is read at each transfer, so a write to the expander shows or hides the chips from
    // the next transfer on.
    if (chip.gateSlot >= 0 && !(expanders[chip.gateSlot]->Port() & 1)) continue;
    answered = true;
    if (kind == I2cTransfer::Kind::Write) {
      // A refusal ends the loop at the next chip and fails the whole transfer, but chips served
      // earlier keep the bytes they took.
      acknowledged = chip.device->Write(out, size);
      continue;
    }
    std::uint8_t got[kLargestRead];
    acknowledged = chip.device->Read(got, size);
    for (std::size_t i = 0; i < size; ++i) merged[i] &= got[i];
  }
  // Without a matching, ungated chip nothing has answered, and the transfer fails although nobody
  // refused it. The caller's read buffer is filled only on success.
  record.ok = answered && acknowledged;
  if (record.ok && kind == I2cTransfer::Kind::Read) {
    std::copy_n(merged, size, in);
    std::copy_n(merged, record.length, record.bytes.begin());
  }
  if (i2cLog.size() < i2cLog.capacity()) i2cLog.push_back(record);
  if (record.ok) return static_cast<ssize_t>(size);
  // EIO marks an injected failure; ENXIO covers no address set, excess size, no answer and a
  // refusal.
  errno = failed ? EIO : ENXIO;
  return -1;
}

bool SimBoard::Internals::ReadFile(std::string const& path, std::string& content) const {
  // The UIO map files come from memory even when a file root is set, because they must describe
  // the simulated DMA devices that Map hands out. Every other path is then looked up under the
  // root alone, and a file set through SetFile is not seen there.
  bool const builtIn = fileRoot.empty() || path.rfind(kUioSysfs, 0) == 0;
  if (builtIn) {
    auto const found = files.find(path);
    if (found == files.end()) return false;
    content = found->second;
    return true;
  }
  std::FILE* const file = std::fopen((fileRoot + path).c_str(), "rb");
  if (!file) return false;
  content.clear();
  char buffer[512];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) content.append(buffer, got);
  std::fclose(file);
  return true;
}

void SimBoard::Internals::AddLine(LineEvent::Kind kind, std::uint64_t value) {
  if (lineLog.size() < lineLog.capacity()) lineLog.push_back(LineEvent{kind, value});
}

// Internals is built from settings_, as the parameter has been moved from. The page addresses and
// device pointers are copied out so that Load, Store and the buffer hand-over can classify an
// address without taking the lock.
SimBoard::SimBoard(Settings settings)
    : settings_(std::move(settings)),
      internals_(std::make_unique<Internals>(settings_)),
      gpioPage_(internals_->gpioPage.Address()),
      counterPage_(internals_->counterPage.Address()),
      dmaDevices_{internals_->uio[0].get(), internals_->uio[1].get()} {}

// The thread uses the internals and the mutex, and destroying a joinable std::thread ends the
// program, so it is joined before the members go.
SimBoard::~SimBoard() { StopEngineThread(); }

// Checks the injected failures first, then the device paths; any other path is treated as a
// read-only file. The engine thread is started only after the lock is released.
int SimBoard::Open(char const* path, int flags) {
  bool startEngine = false;
  int fd = -1;
  {
    os::MutexLock lock(mutex_);
    Internals& board = *internals_;
    if (board.ConsumeOpenFailure(path)) {
      errno = ENOENT;
      return -1;
    }
    using Kind = Internals::Descriptor::Kind;
    bool const writable = (flags & O_ACCMODE) != O_RDONLY;
    if (std::strcmp(path, kBus0Path) == 0 || std::strcmp(path, kBus1Path) == 0) {
      fd = board.Allocate(Kind::Bus);
      if (fd >= 0) {
        Internals::Descriptor& descriptor = *board.Find(fd);
        // Keeps the static constant, not the caller's pointer, which may not outlive the call.
        // Character 9 of "/dev/i2c-0" is the bus digit.
        descriptor.path = path[9] == '0' ? kBus0Path : kBus1Path;
        descriptor.bus = path[9] == '0' ? 0 : 1;
      }
    } else if (std::strcmp(path, kMemoryPath) == 0) {
      fd = board.Allocate(Kind::Memory);
      if (fd >= 0) {
        board.Find(fd)->path = kMemoryPath;
        board.Find(fd)->writable = writable;
      }
    } else if (std::strcmp(path, kUioPaths[0]) == 0 || std::strcmp(path, kUioPaths[1]) == 0) {
      fd = board.Allocate(Kind::Uio);
      if (fd >= 0) {
        int const index = path[8] == '0' ? 0 : 1;
        board.Find(fd)->path = kUioPaths[index];
        board.Find(fd)->uio = index;
        startEngine = board.uioOpens++ == 0;
      }
    } else {
      std::string content;
      // Asking for write access fails with EROFS before the lookup, so even a file that does not
      // exist gives that error.
      if (writable || !board.ReadFile(path, content)) {
        errno = writable ? EROFS : ENOENT;
        return -1;
      }
      fd = board.Allocate(Kind::File);
      if (fd >= 0) board.Find(fd)->content = std::move(content);
    }
  }
  if (startEngine) StartEngineThread();
  return fd;
}

int SimBoard::Close(int fd) {
  bool stopEngine = false;
  {
    os::MutexLock lock(mutex_);
    Internals::Descriptor* const descriptor = internals_->Find(fd);
    if (!descriptor) return -1;
    if (descriptor->kind == Internals::Descriptor::Kind::Uio)
      stopEngine = --internals_->uioOpens == 0;
    *descriptor = Internals::Descriptor{};
  }
  // Must run with the lock released: the engine thread takes mutex_ for every block, so joining it
  // while holding the mutex would deadlock.
  if (stopEngine) StopEngineThread();
  return 0;
}

int SimBoard::Ioctl(int fd, unsigned long request, unsigned long argument) {
  os::MutexLock lock(mutex_);
  Internals::Descriptor* const descriptor = internals_->Find(fd);
  if (!descriptor) return -1;
  if (descriptor->kind != Internals::Descriptor::Kind::Bus || request != kI2cSlaveRequest) {
    errno = ENOTTY;
    return -1;
  }
  // I2C addresses have seven bits, so 0x7F is the highest accepted; the previous address stays
  // selected on failure.
  if (argument > 0x7F) {
    errno = EINVAL;
    return -1;
  }
  descriptor->address = static_cast<int>(argument);
  return 0;
}

ssize_t SimBoard::Read(int fd, void* buffer, std::size_t size) {
  os::MutexLock lock(mutex_);
  Internals::Descriptor* const descriptor = internals_->Find(fd);
  if (!descriptor) return -1;
  using Kind = Internals::Descriptor::Kind;
  switch (descriptor->kind) {
    case Kind::Bus:
      return internals_->Transfer(*descriptor, I2cTransfer::Kind::Read, nullptr,
                                  static_cast<std::uint8_t*>(buffer), size);
    case Kind::File: {
      // The position never passes the end, so this cannot wrap; at the end of the content the read
      // returns 0.
      std::size_t const left = descriptor->content.size() - descriptor->position;
      std::size_t const got = std::min(left, size);
      std::memcpy(buffer, descriptor->content.data() + descriptor->position, got);
      descriptor->position += got;
      return static_cast<ssize_t>(got);
    }
    case Kind::Uio: {
      // A UIO read delivers a 32-bit interrupt count, so a smaller buffer is refused with EINVAL.
      // Read itself does not wait for an interrupt; PollInput does.
      if (size < sizeof(std::uint32_t)) break;
      std::uint32_t const count = internals_->uio[descriptor->uio]->TakeInterrupt();
      std::memcpy(buffer, &count, sizeof(count));
      return sizeof(count);
    }
    default:
      break;
  }
  errno = EINVAL;
  return -1;
}

ssize_t SimBoard::Write(int fd, void const* data, std::size_t size) {
  os::MutexLock lock(mutex_);
  Internals::Descriptor* const descriptor = internals_->Find(fd);
  if (!descriptor) return -1;
  using Kind = Internals::Descriptor::Kind;
  if (descriptor->kind == Kind::Bus)
    return internals_->Transfer(*descriptor, I2cTransfer::Kind::Write,
                                static_cast<std::uint8_t const*>(data), nullptr, size);
  // A UIO device accepts exactly one 32-bit word, and a nonzero one arms its interrupt. Any other
  // size ends in EINVAL.
  if (descriptor->kind == Kind::Uio && size == sizeof(std::uint32_t)) {
    std::uint32_t value = 0;
    std::memcpy(&value, data, sizeof(value));
    if (value) internals_->uio[descriptor->uio]->Arm();
    return sizeof(value);
  }
  errno = EINVAL;
  return -1;
}

int SimBoard::Fsync(int fd) {
  os::MutexLock lock(mutex_);
  return internals_->Find(fd) ? 0 : -1;
}

int SimBoard::PollInput(int fd, int timeoutMs) {
  os::MutexLock lock(mutex_);
  Internals::Descriptor* const descriptor = internals_->Find(fd);
  if (!descriptor) return -1;
  if (descriptor->kind != Internals::Descriptor::Kind::Uio) return 1;
  // The device lives as long as the board, so this reference stays good during the wait below even
  // if the descriptor is closed meanwhile.
  SimDmaDevice& device = *internals_->uio[descriptor->uio];
  if (device.InterruptPending()) return 1;
  // With real sleeps off, a missing interrupt counts as a timeout at once, so the call never
  // blocks.
  if (!settings_.realSleeps || timeoutMs == 0) return 0;
  auto const timeout = timeoutMs < 0 ? std::chrono::milliseconds(std::chrono::hours(24))
                                     : std::chrono::milliseconds(timeoutMs);
  // Waiting gives up the mutex, which lets the engine thread tick the devices and then notify. A
  // negative timeout, endless in poll(), is bounded at 24 hours here and then returns 0.
  return lock.WaitFor(blocksMoved_, timeout, [&] { return device.InterruptPending(); }) ? 1 : 0;
}

void* SimBoard::Map(std::size_t length, int protection, int flags, int fd, off_t offset) {
  os::MutexLock lock(mutex_);
  Internals& board = *internals_;
  Internals::Descriptor* const descriptor = board.Find(fd);
  if (!descriptor) return MAP_FAILED;
  using Kind = Internals::Descriptor::Kind;
  bool const device = descriptor->kind == Kind::Memory || descriptor->kind == Kind::Uio;
  // Only device memory can be mapped, and only shared. A plain file gives ENODEV, other misuse
  // EINVAL.
  if (!device || !(flags & MAP_SHARED) || length == 0) {
    errno = descriptor->kind == Kind::File ? ENODEV : EINVAL;
    return MAP_FAILED;
  }
  // The wildcard entry is tried first. When it causes the failure, the entry for the exact offset
  // is left untouched.
  if (board.ConsumeMapFailure(std::string(descriptor->path) + "@*") ||
      board.ConsumeMapFailure(std::string(descriptor->path) + "@" + std::to_string(offset))) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  if ((protection & PROT_WRITE) && descriptor->kind == Kind::Memory && !descriptor->writable) {
    errno = EACCES;
    return MAP_FAILED;
  }
  std::uint8_t* block = nullptr;
  std::size_t blockBytes = 0;
  if (descriptor->kind == Kind::Memory) {
    blockBytes = kPageSize;
    if (offset == kGpioPhysical) block = board.gpioPage.bytes;
    if (offset == kCounterPhysical) block = board.counterPage.bytes;
  } else {
    SimDmaDevice& dma = *board.uio[descriptor->uio];
    // UIO selects a map by its number times the page size: offset 0 is map0, the registers, and
    // one page is map1, the DMA memory.
    if (offset == 0) {
      block = dma.Registers();
      blockBytes = SimDmaDevice::kRegisterBytes;
    } else if (offset == kPageSize) {
      block = dma.Memory();
      blockBytes = dma.MemoryBytes();
    }
  }
  if (!block || length > blockBytes) {
    errno = EINVAL;
    return MAP_FAILED;
  }
  // The address belongs to the simulation, so mapping the same block twice returns the same
  // pointer with two entries here.
  board.mappings.push_back(Internals::Mapping{block, length});
  return block;
}

int SimBoard::Unmap(void* address, std::size_t length) {
  os::MutexLock lock(mutex_);
  Internals& board = *internals_;
  // An injected failure leaves the mapping in the list, so Mappings() still counts it.
  if (board.unmapFailures > 0) {
    --board.unmapFailures;
    errno = EINVAL;
    return -1;
  }
  for (auto mapping = board.mappings.begin(); mapping != board.mappings.end(); ++mapping) {
    // Both address and length must match an earlier Map; part of a mapping cannot be released. One
    // entry goes per call, and the memory itself is not freed.
    if (mapping->address != address || mapping->length != length) continue;
    board.mappings.erase(mapping);
    return 0;
  }
  errno = EINVAL;
  return -1;
}

std::uint32_t SimBoard::Load(std::uint32_t const volatile* address) {
  auto const at = reinterpret_cast<std::uintptr_t>(address);
  bool const trapped = (at >= gpioPage_ && at < gpioPage_ + kPageSize) ||
                       (at >= counterPage_ && at < counterPage_ + kPageSize) ||
                       dmaDevices_[0]->HoldsRegister(address) ||
                       dmaDevices_[1]->HoldsRegister(address);
  // DMA memory outside the register blocks is read directly, without the lock.
  if (!trapped) return *address;
  os::MutexLock lock(mutex_);
  Internals& board = *internals_;
  if (at >= gpioPage_ && at < gpioPage_ + kPageSize) {
    if (at - gpioPage_ == kOutputOffset) return board.outputs;
    if (at - gpioPage_ == kInputOffset) return board.inputs;
    return 0;
  }
  if (at >= counterPage_ && at < counterPage_ + kPageSize)
    return at - counterPage_ == kCounterOffset ? board.clock.Count() : 0;
  for (SimDmaDevice* dma : dmaDevices_) {
    if (!dma->HoldsRegister(address)) continue;
    auto const offset =
        static_cast<std::uint32_t>(at - reinterpret_cast<std::uintptr_t>(dma->Registers()));
    // Plays an engine that moves on just before the program reads its position: after
    // MoveBeforeNextTxRead(3), this read ticks both devices three times and then returns the new
    // position. The loop leaves the count at 0, so later reads are unaffected.
    if (dma == dmaDevices_[1] && offset == kTransmitPositionRegister)
      for (; board.movesBeforeTxRead > 0; --board.movesBeforeTxRead) {
        board.uio[1]->Tick(board.audio);
        board.uio[0]->Tick(board.audio);
      }
    return dma->Load(offset);
  }
  return 0;
}

void SimBoard::Store(std::uint32_t volatile* address, std::uint32_t value) {
  auto const at = reinterpret_cast<std::uintptr_t>(address);
  bool const gpio = at >= gpioPage_ && at < gpioPage_ + kPageSize;
  bool const counter = at >= counterPage_ && at < counterPage_ + kPageSize;
  SimDmaDevice* dma = nullptr;
  for (SimDmaDevice* device : dmaDevices_)
    if (device->HoldsRegister(address)) dma = device;
  if (!gpio && !counter && !dma) {
    *address = value;
    return;
  }
  {
    os::MutexLock lock(mutex_);
    Internals& board = *internals_;
    // Only the output register keeps a written value; stores to other offsets of this page or to
    // the counter page are dropped. Each store is logged, even one that repeats the current value.
    if (gpio && at - gpioPage_ == kOutputOffset) {
      board.outputs = value;
      board.AddLine(LineEvent::Kind::Outputs, value);
    }
    if (dma)
      dma->Store(
          static_cast<std::uint32_t>(at - reinterpret_cast<std::uintptr_t>(dma->Registers())),
          value, board.audio);
  }
  // A register write can change what PollInput or WaitForRxBlocks is waiting for, so they check
  // again, now that the lock is free.
  if (dma) blocksMoved_.notify_all();
}

// The devices are fixed for the board's life and their memory is published
// once made, so the hand-over finds its buffer without the lock.
bool SimBoard::TakeBuffer(void const* buffer) {
  for (SimDmaDevice* dma : dmaDevices_)
    if (dma->InMemory(buffer)) return dma->TakeBuffer(buffer);
  // Memory outside both devices has no simulated engine on it, so any pointer but null is granted,
  // as in the base class.
  return buffer != nullptr;
}

void SimBoard::ReturnBuffer(void const* buffer) {
  for (SimDmaDevice* dma : dmaDevices_)
    if (dma->InMemory(buffer)) dma->ReturnBuffer(buffer);
}

int SimBoard::System(char const* command) {
  std::function<int(std::string const&)> hook;
  {
    os::MutexLock lock(mutex_);
    internals_->commands.emplace_back(command ? command : "");
    hook = internals_->commandHook;
  }
  // The hook is copied under the lock and called after its release, so it may call the board's own
  // methods. Without a hook the command reports status 0, and nothing is passed to a shell.
  return hook ? hook(command ? command : "") : 0;
}

void SimBoard::Sleep(std::uint64_t nanoseconds) {
  {
    os::MutexLock lock(mutex_);
    internals_->AddLine(LineEvent::Kind::Sleep, nanoseconds);
    // Requested time is logged and added up even when real sleeps are off, so a program's waits
    // can be checked without spending them.
    internals_->totalSleepNs += nanoseconds;
  }
  if (!settings_.realSleeps) return;
  timespec left{static_cast<time_t>(nanoseconds / 1000000000u),
                static_cast<long>(nanoseconds % 1000000000u)};
  // A signal interrupts the relative sleep and leaves the remaining time in `left`, so the next
  // round sleeps only the rest.
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
  }
}

std::vector<I2cTransfer> SimBoard::I2cLog() const {
  os::MutexLock lock(mutex_);
  return internals_->i2cLog;
}

void SimBoard::ClearI2cLog() {
  os::MutexLock lock(mutex_);
  // Clearing keeps the vector's capacity, which is also the limit Transfer tests before it
  // records.
  internals_->i2cLog.clear();
}

std::uint64_t SimBoard::I2cTransferCount() const {
  os::MutexLock lock(mutex_);
  return internals_->transfers;
}

// Numbers count from 0 over the board's life, so FailI2cTransfer(I2cTransferCount()) fails the
// next transfer. Each number works once, and one already passed has no effect.
void SimBoard::FailI2cTransfer(std::uint64_t number) {
  os::MutexLock lock(mutex_);
  internals_->failingTransfers.insert(number);
}

void SimBoard::SetI2cFault(std::function<bool(I2cTransfer const&, std::uint64_t)> fault) {
  os::MutexLock lock(mutex_);
  internals_->transferFault = std::move(fault);
}

// Looks past the expander gate and returns the first register chip added at this address. Where
// digital cards share an address, that is the one in the lowest slot. Without a match the result
// is 0.
std::uint8_t SimBoard::ChipRegister(int bus, unsigned address, unsigned reg, unsigned page) const {
  os::MutexLock lock(mutex_);
  for (Internals::Chip const& chip : internals_->chips) {
    if (chip.bus != bus || chip.address != address) continue;
    if (auto const* registers = dynamic_cast<SimRegisterChip const*>(chip.device))
      return registers->Get(reg, page);
  }
  return 0;
}

std::uint8_t SimBoard::ExpanderPort(int slot) const {
  os::MutexLock lock(mutex_);
  // The mask keeps the index within the four slots, so slot 4 reads as slot 0.
  return internals_->expanders[static_cast<std::size_t>(slot) & 3]->Port();
}

std::vector<std::uint8_t> SimBoard::Eeprom(int slot) const {
  os::MutexLock lock(mutex_);
  SimEeprom const* const eeprom = internals_->eeproms[static_cast<std::size_t>(slot) & 3];
  return eeprom ? eeprom->Image() : std::vector<std::uint8_t>{};
}

SimMicController::Channel SimBoard::MicChannel(int slot, int channel) const {
  os::MutexLock lock(mutex_);
  SimMicController const* const mic = internals_->mics[static_cast<std::size_t>(slot) & 3];
  return mic ? mic->GetChannel(channel) : SimMicController::Channel{};
}

unsigned SimBoard::TrimCode() const {
  os::MutexLock lock(mutex_);
  return internals_->trimDac ? internals_->trimDac->Code() : 0;
}

std::uint32_t SimBoard::Outputs() const {
  os::MutexLock lock(mutex_);
  return internals_->outputs;
}

std::uint32_t SimBoard::Inputs() const {
  os::MutexLock lock(mutex_);
  return internals_->inputs;
}

void SimBoard::SetInputs(std::uint32_t word) {
  os::MutexLock lock(mutex_);
  internals_->inputs = word;
}

void SimBoard::SetInput(unsigned bit, bool value) {
  // Shifting a 32-bit value by 32 or more is undefined, so such bits are ignored.
  if (bit >= 32) return;
  os::MutexLock lock(mutex_);
  std::uint32_t const mask = std::uint32_t{1} << bit;
  internals_->inputs = value ? internals_->inputs | mask : internals_->inputs & ~mask;
}

std::vector<LineEvent> SimBoard::LineLog() const {
  os::MutexLock lock(mutex_);
  return internals_->lineLog;
}

void SimBoard::ClearLineLog() {
  os::MutexLock lock(mutex_);
  internals_->lineLog.clear();
}

std::uint64_t SimBoard::TotalSleepNs() const {
  os::MutexLock lock(mutex_);
  return internals_->totalSleepNs;
}

int SimBoard::OpenDescriptors() const {
  os::MutexLock lock(mutex_);
  int count = 0;
  for (Internals::Descriptor const& descriptor : internals_->descriptors)
    if (descriptor.kind != Internals::Descriptor::Kind::Free) ++count;
  return count;
}

// Counts the Map calls not yet matched by an Unmap.
int SimBoard::Mappings() const {
  os::MutexLock lock(mutex_);
  return static_cast<int>(internals_->mappings.size());
}

// Replaces what remained of an earlier request for this path; 0 switches the failures off.
void SimBoard::FailOpen(std::string const& path, int times) {
  os::MutexLock lock(mutex_);
  internals_->openFailures[path] = times;
}

void SimBoard::FailMap(std::string const& path, off_t offset, int times, int after) {
  os::MutexLock lock(mutex_);
  // A negative offset stands for any offset. Otherwise the key must match what Map builds, which
  // is decimal: 0x41200000 of /dev/mem becomes "/dev/mem@1092616192".
  internals_->mapFailures[path + "@" + (offset < 0 ? std::string("*") : std::to_string(offset))] =
      Internals::MapFailure{after, times};
}

void SimBoard::FailUnmap(int times) {
  os::MutexLock lock(mutex_);
  internals_->unmapFailures = times;
}

void SimBoard::SetFile(std::string const& path, std::string content) {
  os::MutexLock lock(mutex_);
  internals_->files[path] = std::move(content);
}

void SimBoard::RemoveFile(std::string const& path) {
  os::MutexLock lock(mutex_);
  internals_->files.erase(path);
}

std::uint32_t SimBoard::SampleCount() {
  os::MutexLock lock(mutex_);
  return internals_->clock.Count();
}

void SimBoard::SetClockOffsetPpm(double ppm) {
  os::MutexLock lock(mutex_);
  internals_->clock.SetOffsetPpm(ppm);
}

double SimBoard::ClockErrorPpm() const {
  os::MutexLock lock(mutex_);
  return internals_->clock.ErrorPpm();
}

void SimBoard::SetRxSource(unsigned slot, RxSource source) {
  os::MutexLock lock(mutex_);
  internals_->audio.SetSource(slot, std::move(source));
}

void SimBoard::SetLoopback(bool on) {
  os::MutexLock lock(mutex_);
  internals_->audio.SetLoopback(on);
}

void SimBoard::SetDmaFaults(DmaFaults const& faults) {
  os::MutexLock lock(mutex_);
  // The faults are split between the audio path and the two devices, and all are set under one
  // lock so that no block moves with only part of them.
  internals_->audio.SetFaults(faults.channelShift, faults.lostMarker);
  for (auto& device : internals_->uio) device->SetFaults(faults);
}

bool SimBoard::StartTxCapture(std::string const& path) {
  os::MutexLock lock(mutex_);
  return internals_->audio.StartCapture(path);
}

void SimBoard::StopTxCapture() {
  os::MutexLock lock(mutex_);
  internals_->audio.StopCapture();
}

std::vector<std::int32_t> SimBoard::LastTxBlock() const {
  os::MutexLock lock(mutex_);
  return internals_->audio.LastTransmitted();
}

std::uint64_t SimBoard::RxBlocks() const {
  os::MutexLock lock(mutex_);
  return internals_->audio.ReceivedBlocks();
}

std::uint64_t SimBoard::TxBlocks() const {
  os::MutexLock lock(mutex_);
  return internals_->audio.TransmittedBlocks();
}

void SimBoard::MoveBeforeNextTxRead(unsigned blocks) {
  os::MutexLock lock(mutex_);
  internals_->movesBeforeTxRead = blocks;
}

std::uint64_t SimBoard::RxOverruns() const {
  os::MutexLock lock(mutex_);
  return internals_->audio.ReceiveOverruns();
}

std::uint64_t SimBoard::TxUnderruns() const {
  os::MutexLock lock(mutex_);
  return internals_->audio.TransmitUnderruns();
}

// Compares with the running total, so a caller that wants n more blocks passes RxBlocks() + n.
// Returns false if the timeout ends first.
bool SimBoard::WaitForRxBlocks(std::uint64_t count, std::chrono::milliseconds timeout) {
  os::MutexLock lock(mutex_);
  return lock.WaitFor(blocksMoved_, timeout, [&] {
    mutex_.AssertHeld();
    return internals_->audio.ReceivedBlocks() >= count;
  });
}

bool SimBoard::EngineThreadRunning() const { return engineRunning_.load(); }

std::vector<std::string> SimBoard::Commands() const {
  os::MutexLock lock(mutex_);
  return internals_->commands;
}

void SimBoard::SetCommandHook(std::function<int(std::string const&)> hook) {
  os::MutexLock lock(mutex_);
  internals_->commandHook = std::move(hook);
}

void SimBoard::StartEngineThread() {
  if (engineThread_.joinable()) return;
  // Must be cleared before the thread starts; left set from an earlier stop, it would end the new
  // thread at once.
  stopEngine_.store(false);
  engineRunning_.store(true);
  engineThread_ = std::thread([this] { EngineThreadBody(); });
}

void SimBoard::StopEngineThread() {
  if (!engineThread_.joinable()) return;
  // The thread sees the flag when its current sleep ends, so the join takes about one block time
  // at most.
  stopEngine_.store(true);
  engineThread_.join();
  engineRunning_.store(false);
}

// Each block time ends at an absolute deadline, so a late wake-up catches
// up at once and the blocks keep the sample clock's pace over any span.
void SimBoard::EngineThreadBody() {
  // The board's engines are hardware, never late: where the system allows,
  // the thread that plays them goes before every ordinary one.
  sched_param const realtime{sched_get_priority_max(SCHED_FIFO)};
  // The result is ignored because real-time scheduling may need a privilege; without it the thread
  // runs at ordinary priority.
  static_cast<void>(pthread_setschedparam(pthread_self(), SCHED_FIFO, &realtime));
  // Kept as a double so that fractions of a nanosecond add up: two periods of 999990.5 ns advance
  // it by 1999981 ns, where truncating each would lose one.
  double deadline = static_cast<double>(SystemMonotonicNs());
  while (!stopEngine_.load()) {
    {
      os::MutexLock lock(mutex_);
      // The period is asked for anew each block, so a change of trim code or clock offset takes
      // effect with the next deadline.
      deadline += internals_->clock.PeriodNs(kFramesPerBlock);
    }
    std::int64_t const whole = static_cast<std::int64_t>(deadline);
    timespec const at{static_cast<time_t>(whole / 1000000000),
                      static_cast<long>(whole % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    // Checked again after the sleep so that a stop requested meanwhile moves no further block.
    if (stopEngine_.load()) break;
    {
      os::MutexLock lock(mutex_);
      // Transmit ticks before receive, the same order as in Load. One lock covers both, so no
      // locked call sees just one of them moved.
      internals_->uio[1]->Tick(internals_->audio);
      internals_->uio[0]->Tick(internals_->audio);
    }
    blocksMoved_.notify_all();
  }
}

// The platform in place before is handed back by InstallPlatform and destroyed here. The returned
// reference is valid only until another platform is installed and this one is destroyed.
SimBoard& Install(Settings settings) {
  auto board = std::make_unique<SimBoard>(std::move(settings));
  SimBoard& installed = *board;
  InstallPlatform(std::move(board));
  return installed;
}

// Null when the current platform is not a simulated board. With none in place, the call makes the
// build's default first.
SimBoard* Installed() { return dynamic_cast<SimBoard*>(&CurrentPlatform()); }

}  // namespace board::sim
