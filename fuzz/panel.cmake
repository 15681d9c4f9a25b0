# Fuzz targets of the front panel.
node_fuzz(bmp_reader bmp_reader_fuzz.cpp LIBS node_panel)
node_fuzz(panel_parser panel_parser_fuzz.cpp LIBS node_panel)
node_fuzz(panel_forwarder_framing panel_forwarder_framing_fuzz.cpp LIBS node_panel)
