# The network layer against raw sockets: bulk loopback throughput and the
# round trip of small messages through an echo.
node_bench(net net_bench.cpp LIBS node_net)
