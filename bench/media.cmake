node_bench(media media_bench.cpp LIBS node_media)
