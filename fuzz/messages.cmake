# Fuzz targets of the server message catalogue.
node_fuzz(json_msg_catalogue json_msg_catalogue_fuzz.cpp LIBS node_messages node_test_support)
