# The audio engine's cycle, DMA frame conversion and gain ramp beside plain
# copies and multiplies, and the DMA thread's wake-up beside cyclictest.
node_bench(audio audio_bench.cpp LIBS node_audio node_rtp node_allocation_counter)

# The network side rebuilt while the engine runs: storage write to the new
# stream's first packet, and what it costs the DMA thread.
node_bench(audio_reconfigure audio_reconfigure_bench.cpp LIBS node_audio node_rtp node_test_support)
