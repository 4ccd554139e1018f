qova_add_bench(bench_realtime SOURCES ${CMAKE_CURRENT_LIST_DIR}/realtime_bench.cpp LIBS qova_app)
