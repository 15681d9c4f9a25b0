# The stream codecs beside bare libopus and spandsp calls.
node_bench(codecs codecs_bench.cpp LIBS node_codecs)
