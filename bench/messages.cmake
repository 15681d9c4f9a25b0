# The message catalogue against the JSON layer alone and against CPython's
# json module, embedded in the same program (Debian's python3-dev).
pkg_check_modules(PYTHON_EMBED REQUIRED IMPORTED_TARGET python3-embed)
node_bench(messages messages_bench.cpp LIBS node_messages PkgConfig::PYTHON_EMBED)
