# Fuzz targets of the device application core.
node_fuzz(device_records device_records_fuzz.cpp LIBS node_device node_test_support)
