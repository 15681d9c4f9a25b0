# The panel's drawing and packing beside the floor of packing; the font
# sheets are copied beside the program.
node_bench(panel panel_bench.cpp LIBS node_panel)
node_panel_resources(bench_panel)
