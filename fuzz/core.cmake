# Fuzz targets of the event core.
node_fuzz(netlink_tracker netlink_tracker_fuzz.cpp LIBS node_core)
