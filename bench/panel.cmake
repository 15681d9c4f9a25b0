# The panel's drawing and packing beside the floor of packing; the font
# sheets are copied beside the program.
node_bench(panel panel_bench.cpp LIBS node_panel)
node_panel_resources(bench_panel)
# The panel link's send queue against the serial line, with the panel
# simulator (python3) on a pseudo-terminal.
node_bench(panel_link panel_link_bench.cpp LIBS node_panel)
node_panel_resources(bench_panel_link)
target_compile_definitions(bench_panel_link PRIVATE NODE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
