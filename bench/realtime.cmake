qova_add_bench(bench_realtime SOURCES ${CMAKE_CURRENT_LIST_DIR}/realtime_bench.cpp LIBS qova_app qova_ui_login qova_studio_realtime_design
  qova_ui_designer qova_realtime)
