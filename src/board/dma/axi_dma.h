#pragma once
// One AXI DMA engine pair exposed as a UIO device: map 0 is the register
// block, map 1 the buffer memory, their sizes and the memory's bus address
// in /sys/class/uio/<name>/maps. Direction 0 is transmit (memory to stream,
// MM2S, registers from 0x00), 1 receive (stream to memory, S2MM, from 0x30).
// The ring layer (dma_engine.h) builds cyclic scatter-gather rings on two
// such devices; the simple-transfer calls are not used by the running
// program.
//
// Diagnostics go to the debug log. An engine that does not come out of
// reset, a failed interrupt re-arm of a simple transfer and a failed
// interrupt wait end the process: a board whose logic does not answer
// cannot run audio at all.
//
// Thread contract: a device is opened, started, stopped and closed by one
// thread (the audio manager's start and stop); its register reads are safe
// from any thread: every register access holds the mutex of its direction.

#include <cstdint>

#include "base/thread/annotated_mutex.h"

extern os::Mutex mm2s_cfg_mutex;
extern os::Mutex s2mm_cfg_mutex;

struct dma_device {
  std::uint32_t volatile* regs;  // register block, null while not mapped
  std::uint32_t regsSize;
  std::uint8_t* mem;  // buffer memory, null while not mapped
  std::uint32_t memSize;
  std::uint32_t memPhys;  // bus address of the buffer memory
  std::int32_t mode;      // 0 transmit only, 1 receive only, 2 both
  int fd;
};

inline constexpr int kDmaTransmit = 0;
inline constexpr int kDmaReceive = 1;

// Opens and maps a UIO device and resets its engines; null when a step
// fails, when the buffer memory has no bus address, or when no engine
// answers.
dma_device* gannet_device_init(char const* path);
// Unmaps, closes and frees: 0, or the failing unmap's result (the device is
// then left as it is). Null is allowed.
int gannet_device_cleanup(dma_device* device);
std::uint8_t* gannet_get_memory(dma_device const* device);
std::uint32_t get_phys_memory(dma_device const* device);
std::uint32_t get_memory_size(dma_device const* device);

// Starts the engine of `direction` on the ring whose first descriptor lies
// at `firstDescriptor`: 0, or -1 when the engine does not leave its halted
// state within the bound.
int start_cyclic_dma(int direction, dma_device* device, std::uint32_t firstDescriptor);
void stop_cyclic_dma(int direction, dma_device* device);
std::uint32_t get_sg_control_reg(int direction, dma_device* device);
std::uint32_t get_sg_status_reg(int direction, dma_device* device);
std::uint32_t get_sg_currdescr_reg(int direction, dma_device* device);

// A simple transfer of `length` bytes at `offset` of the buffer memory:
// 0; -1 bad length, -2 bad offset, -3 no such engine, -4 past the memory.
int gannet_do_dma(dma_device* device, int direction, std::uint32_t offset, std::uint32_t length);
// Bytes moved, 0 on timeout, -5 internal, -6 slave, -7 decode error.
int gannet_dma_interrupt_wait(dma_device* device, int direction, int timeoutMs);
int gannet_dma_reset(dma_device* device, int direction);
// 1 when an interrupt came and it was re-armed, else 0.
int wait_dma_irq(dma_device* device, int timeoutMs);
// 1 when the interrupt was re-armed, else 0.
int enable_dma_irq(dma_device* device);
// Logs the texts of the set bits of a status word.
void print_status(std::uint32_t status);
