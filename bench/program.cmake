# The program's start and stop, measured from outside by running it.
node_bench(program program_bench.cpp LIBS node_base node_test_support)
add_dependencies(bench_program node_main)
target_include_directories(bench_program PRIVATE ${PROJECT_SOURCE_DIR}/tests/app)
target_compile_definitions(bench_program PRIVATE NODE_MAIN_PATH="$<TARGET_FILE:node_main>")

# The program logging in to a listener of the benchmark, its stop, and its
# queue thread's CPU time, beside the least program that logs in.
node_bench(program_server program_server_bench.cpp LIBS node_base node_test_support)
add_dependencies(bench_program_server node_main)
target_include_directories(bench_program_server PRIVATE ${PROJECT_SOURCE_DIR}/tests/app)
add_executable(login_client_baseline login_client_baseline.c)
target_link_libraries(login_client_baseline PRIVATE node_options)
add_dependencies(bench_program_server login_client_baseline)
target_compile_definitions(bench_program_server PRIVATE NODE_MAIN_PATH="$<TARGET_FILE:node_main>"
  LOGIN_CLIENT_PATH="$<TARGET_FILE:login_client_baseline>" NODE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
