qova_add_bench(bench_store SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_bench.cpp LIBS qova_store qova_core SQLite::SQLite3)
