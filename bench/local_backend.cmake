qova_add_bench(bench_local_backend SOURCES ${CMAKE_CURRENT_LIST_DIR}/local_backend_bench.cpp LIBS Qt5::Core qova_asio_beast)
