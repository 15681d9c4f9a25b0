#pragma once
// The Si5351B clock generator of the optional clock board (on-board bus,
// 0x60): one fixed register set written at bring-up.
//
// Thread contract: main thread (bring-up and shutdown).

// Opens the on-board bus (kept until deinit; a second call reuses it) and
// writes the 43 start-up pairs: the last write's result.
int si5351_init();
int si5351_deinit();
