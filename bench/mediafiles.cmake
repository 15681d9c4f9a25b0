# Reading a WAVE file at its own format beside dd and sox on the same file.
node_bench(mediafiles mediafiles_bench.cpp LIBS node_mediafiles node_allocation_counter)
