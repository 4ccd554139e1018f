qova_add_bench(bench_designer_histories SOURCES ${CMAKE_CURRENT_LIST_DIR}/designer_histories_bench.cpp
  LIBS qova_app qova_ui_designer qova_imaging)
