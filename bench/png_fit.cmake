# The engine's fit of a result beside Pillow, libvips and ImageMagick on 1, 2, 4 and all cores, and the
# deflate choices of the PNG writer on its own filtered rows.
find_package(ZLIB REQUIRED)
pkg_check_modules(BENCH_ISAL REQUIRED IMPORTED_TARGET libisal)
qova_add_bench(bench_png_fit SOURCES ${CMAKE_CURRENT_LIST_DIR}/png_fit_bench.cpp
  LIBS qova_ai qova_imaging ZLIB::ZLIB PkgConfig::BENCH_ISAL)
