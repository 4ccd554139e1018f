# Peak memory of one relay-sized call against peers that answer without end or declare 2 GB, beside a
# normal answer of the same size; and round trips of calls over a kept connection.
qova_add_bench(bench_http_bounds SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_bounds_bench.cpp LIBS qova_core qova_test_support)
qova_add_bench(bench_http_round_trips SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_round_trips_bench.cpp LIBS qova_core qova_test_support)
