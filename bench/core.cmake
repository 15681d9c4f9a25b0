find_package(Boost REQUIRED COMPONENTS system)
node_bench(core core_bench.cpp LIBS node_core Boost::system)
node_bench(storage storage_bench.cpp LIBS node_core)
node_bench(storage_disk storage_disk_bench.cpp LIBS node_core node_test_support)
