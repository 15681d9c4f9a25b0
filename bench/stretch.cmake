# The stretch buffers beside a memcpy ring and Boost's lock-free SPSC queue
# (header-only, libboost-dev).
find_package(Boost REQUIRED)
node_bench(stretch stretch_bench.cpp LIBS node_stretch node_allocation_counter Boost::headers)
