qova_add_bench(bench_studios_finish SOURCES ${CMAKE_CURRENT_LIST_DIR}/studios_finish_bench.cpp
  LIBS qova_studio_pages)
