# The audio engine's cycle, DMA frame conversion and gain ramp beside plain
# copies and multiplies, and the DMA thread's wake-up beside cyclictest.
node_bench(audio audio_bench.cpp LIBS node_audio node_allocation_counter)
