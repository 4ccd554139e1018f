# Engine image steps against a bare decode + resize + encode of the same picture with the same libraries.
qova_add_bench(bench_ai_imaging SOURCES ${CMAKE_CURRENT_LIST_DIR}/ai_imaging_bench.cpp LIBS qova_ai qova_imaging)
