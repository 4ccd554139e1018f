# GUI time of one mouse move of a mask stroke on a 4K picture, against the same on a small picture.
qova_add_bench(bench_mask_painter SOURCES ${CMAKE_CURRENT_LIST_DIR}/mask_painter_bench.cpp
  LIBS qova_ui_widgets qova_imaging Qt5::Test)
