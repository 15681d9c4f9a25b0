# Fuzz targets of the front panel.
node_fuzz(bmp_reader bmp_reader_fuzz.cpp LIBS node_panel)
