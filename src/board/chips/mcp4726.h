#pragma once
// The MCP4726 DAC (extension bus, 0x60) that trims the sample oscillator:
// 12-bit codes by fast write, mid-scale 2048 at start.
//
// Thread contract: any thread (the clock servo writes from the DMA service
// thread); every write holds I2C_1_mutex.

int mcp4726_init();
// Writes code v (12 bits): the write's result.
int mcp4726_set(unsigned v);
int mcp4726_deinit();
