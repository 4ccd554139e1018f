# The administrator's listings plain and gzip-compressed, from an in-process back end.
qova_add_bench(bench_admin_listings SOURCES ${CMAKE_CURRENT_LIST_DIR}/admin_listings_bench.cpp
  LIBS qova_local_backend_lib qova_core PkgConfig::HTTPLIB)
target_include_directories(bench_admin_listings PRIVATE ${PROJECT_SOURCE_DIR}/tests/local_backend)
