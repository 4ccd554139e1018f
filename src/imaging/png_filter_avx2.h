#pragma once

#include <cstdint>

// The row filters' AVX2 loops, built apart with AVX2 enabled; only png_filter.cpp calls them, after it
// has checked that the machine has AVX2.
namespace imaging::png::avx2 {

// As png::filter_row.
void filter_row(int bpp, const uint8_t* cur, const uint8_t* prev, int len, uint8_t* out);
// As png::weigh_row.
void weigh_row(int bpp, const uint8_t* cur, const uint8_t* prev, int len, uint8_t* row, uint32_t* sums);
// A row of 4-byte pixels into the file's bytes: B, G, R, X to R, G, B; R, G, B, X to R, G, B; B, G, R, A
// to R, G, B, A. Each returns how many pixels it did; the caller does the rest.
int bgrx_to_rgb(const uint8_t* in, int width, uint8_t* out);
int rgbx_to_rgb(const uint8_t* in, int width, uint8_t* out);
int bgra_to_rgba(const uint8_t* in, int width, uint8_t* out);

}  // namespace imaging::png::avx2
