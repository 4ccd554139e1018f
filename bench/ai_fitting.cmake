# Fitting a run of four 4K results beside the requests, against fitting one.
qova_add_bench(bench_ai_fitting SOURCES ${CMAKE_CURRENT_LIST_DIR}/ai_fitting_bench.cpp LIBS qova_ai qova_imaging)
