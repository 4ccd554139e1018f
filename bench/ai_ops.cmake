# The print and line-art quality checks against a bare decode of the same result file.
qova_add_bench(bench_ai_ops SOURCES ${CMAKE_CURRENT_LIST_DIR}/ai_ops_quality_bench.cpp LIBS qova_ai qova_imaging)
