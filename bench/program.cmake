# The program's start and stop, measured from outside by running it.
node_bench(program program_bench.cpp LIBS node_base node_test_support)
add_dependencies(bench_program node_main)
target_include_directories(bench_program PRIVATE ${PROJECT_SOURCE_DIR}/tests/app)
target_compile_definitions(bench_program PRIVATE NODE_MAIN_PATH="$<TARGET_FILE:node_main>")
