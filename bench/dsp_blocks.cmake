# The dsp signal blocks beside libsoxr, speexdsp and libsamplerate.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
node_bench(dsp_blocks dsp_blocks_bench.cpp
  LIBS node_dsp node_allocation_counter PkgConfig::SPEEXDSP PkgConfig::SAMPLERATE)
