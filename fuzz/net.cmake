# Fuzz targets of the network layer.
node_fuzz(json_msg_stream_parser json_msg_stream_parser_fuzz.cpp LIBS node_net node_test_support)
node_fuzz(json_stream_demux json_stream_demux_fuzz.cpp LIBS node_net node_test_support)
