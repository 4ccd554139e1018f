qova_add_bench(bench_app_startup SOURCES app_startup_bench.cpp LIBS qova_app)
