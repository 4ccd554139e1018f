# The administrator console's tables over a seeded store (console_seed.sh, console_tables.sh).
qova_add_bench(bench_console_tables SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_tables_bench.cpp
  LIBS qova_ui_console qova_store Qt5::Test)
# A listing reply read into the cards table's cells, through maps and field by field.
qova_add_bench(bench_console_replies SOURCES ${CMAKE_CURRENT_LIST_DIR}/console_replies_bench.cpp
  LIBS qova_ui_console qova_core)
