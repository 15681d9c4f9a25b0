# The server JSON client (socket, parser, factory, duplicate filter, event
# core) beside the bare JSON connection.
node_bench(json_client json_client_bench.cpp LIBS node_device)
# The server-message controller with its JSON client and event core: a
# "connect" from the socket to the store beside CPython reading the same
# text, a burst of small messages, and the queue-thread time of the reports
# (the per-minute metrics with a stream's families, hence node_rtp).
pkg_check_modules(PYTHON_EMBED_SERVER REQUIRED IMPORTED_TARGET python3-embed)
node_bench(server server_bench.cpp LIBS node_device node_rtp PkgConfig::PYTHON_EMBED_SERVER)
