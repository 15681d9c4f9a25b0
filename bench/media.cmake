node_bench(media media_bench.cpp LIBS node_media node_allocation_counter)
