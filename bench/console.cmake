# The administrator console's tables over a seeded store (console_seed.sh, console_tables.sh).
qova_add_bench(bench_console_tables SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_tables_bench.cpp
  LIBS qova_ui_console qova_store Qt5::Test)
