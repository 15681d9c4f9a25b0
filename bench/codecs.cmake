# The stream codecs beside bare libopus and spandsp calls.
node_bench(codecs codecs_bench.cpp LIBS node_codecs)

# The MPEG audio processors beside the mpg123 and lame programs.
node_bench(mpeg mpeg_bench.cpp LIBS node_codecs)
