#pragma once
// The two DMA rings of the board's audio: the transmit ring on "/dev/uio1"
// and the receive ring on "/dev/uio0", each a cyclic chain of equal buffers
// of (frames x 128) bytes (32 channels of 32 bits per frame) with their
// 64-byte descriptors, all in the buffer memory of the direction's device:
// with N buffers of L bytes, descriptor i at offset 64 i and buffer i at
// 64 N + i L. Once started, the engines follow the links for ever and the
// CPU writes only sample data.
//
// The CPU works in one buffer of each ring at a time: a buffer query hands
// the buffer to the CPU and takes back the one it had; a position query, or
// the rings' end, takes it back too (board::Platform::TakeBuffer says why).
//
// Thread contract: dma_init_x and dma_deinit from one thread while nothing
// queries the rings (the audio manager's start and stop, with its DMA
// service thread not running); the position and buffer queries from one
// thread at a time in between (the DMA service thread while it runs); the
// counts and sizes from any thread.

#include <cstdint>

// Builds and starts both rings (an existing pair is torn down first): 0;
// -1 when the transmit ring cannot be built or started, -2 the receive ring
// (device missing, memory without bus address, ring larger than the
// buffer memory, no buffer or no frame). Nothing stays open on failure.
int dma_init_x(int transmitBuffers, int receiveBuffers, int framesPerBuffer);
// The fixed variant: two buffers each way of 48 frames.
int dma_init();
// Stops both engines and closes both devices: 0; -1 when the transmit
// device, -2 when the receive device could not be cleaned up.
int dma_deinit();
// The buffer each engine is on; a value not below the ring's buffer count
// while the engine is off the ring or no ring is built.
std::uint32_t dma_get_curr_rx_buf_num();
std::uint32_t dma_get_curr_tx_buf_num();
// Address of a buffer (no range check), now the CPU's; null while the
// engine is moving it.
void* dma_get_rx_buf(int index);
void* dma_get_tx_buf(int index);
// Buffers in each ring built, 0 while none is.
int dma_get_rx_buf_count();
int dma_get_tx_buf_count();
int dma_get_num_channels();
// Frames and bytes per buffer of the last rings built (0 before the first).
int dma_get_buffer_samples();
int dma_get_buffer_length();
