# The whole pattern pipeline (six sizes) against one bare decode of the same 2000 x 2000 PNG.
qova_add_bench(bench_pattern SOURCES ${CMAKE_CURRENT_LIST_DIR}/pattern_pipeline_bench.cpp LIBS qova_pattern)
