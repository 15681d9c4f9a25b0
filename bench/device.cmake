# The server JSON client (socket, parser, factory, duplicate filter, event
# core) beside the bare JSON connection.
node_bench(json_client json_client_bench.cpp LIBS node_device)
