node_bench(media media_bench.cpp LIBS node_media node_allocation_counter)

# Pixel conversion beside libswscale.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SWSCALE REQUIRED IMPORTED_TARGET libswscale libavutil)
node_bench(media_video media_video_bench.cpp LIBS node_media PkgConfig::SWSCALE)
node_bench(media_transfer media_transfer_bench.cpp LIBS node_media)
