# Reading a WAVE file at its own format beside dd and sox on the same file.
node_bench(mediafiles mediafiles_bench.cpp LIBS node_mediafiles node_allocation_counter)
# Opening MPEG audio files of constant and varying bit rate beside ffprobe.
node_bench(mpeg_file mpeg_file_bench.cpp LIBS node_mediafiles)
# The buffer preloader's consumer beside a plain pull.
node_bench(preloader preloader_bench.cpp LIBS node_mediafiles)
# The 44.1 to 48 kHz stereo resampling chain beside libswresample's soxr engine.
node_bench(resample_chain resample_chain_bench.cpp LIBS node_mediafiles PkgConfig::SWRESAMPLE)
