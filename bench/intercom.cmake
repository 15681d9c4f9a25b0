node_bench(intercom intercom_bench.cpp LIBS node_intercom)
