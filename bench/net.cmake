# The network layer against raw sockets: bulk loopback throughput and the
# round trip of small messages through an echo.
node_bench(net net_bench.cpp LIBS node_net)
# TLS connections against a raw OpenSSL pair on the same contexts and
# against its handshake client.
node_bench(net_tls net_tls_bench.cpp LIBS node_net node_test_support OpenSSL::SSL OpenSSL::Crypto)
# The UDP socket against raw sendto and recvfrom loops: synchronous send
# rate, receive rate and the time one Send takes on the calling thread.
node_bench(net_udp udp_bench.cpp LIBS node_net)
# JSON messaging beside a raw socket reader and raw frame writers and readers.
node_bench(json_msg json_msg_bench.cpp LIBS node_net)
# The memory a dense JSON text costs through the connection's stream parser
# beside nlohmann/json's tree of the same text.
find_package(nlohmann_json REQUIRED)
node_bench(json_cost json_cost_bench.cpp LIBS node_net nlohmann_json::nlohmann_json)
