qova_add_bench(bench_studios_finish SOURCES ${CMAKE_CURRENT_LIST_DIR}/studios_finish_bench.cpp
  LIBS qova_studio_pages qova_ui_studios qova_store opencv_core)
