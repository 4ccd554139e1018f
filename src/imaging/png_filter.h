#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

// The PNG writer's row filters: per row libpng's adaptive choice (the filter whose output has the least
// sum of absolute signed bytes, the first on a tie) and that filter applied, with AVX2 where the machine
// has it and SSE2 otherwise; every kind gives the same bytes.
namespace imaging::png {

// Bytes per pixel in the file for a picture's format: 1 (grey), 3 (RGB) or 4 (RGBA); 0 for the rest.
int file_bytes_per_pixel(QImage::Format format);

// Filters runs of a picture's rows, one thread's at a time. The row above a run is read from the
// picture, so any run filters exactly as it does within the whole.
class RowFilter {
  public:
    // Starts on a picture of a format file_bytes_per_pixel takes; it must outlive the runs. False if out
    // of memory.
    bool start(const QImage& image);
    // Rows y0..y1 into out, each its filter byte and then width * bpp bytes. A run that starts where the
    // last one ended reuses the row it ended on.
    void filter(int y0, int y1, uint8_t* out);

  private:
    const uint8_t* row(int y, uint8_t* scratch) const;

    const QImage* image_ = nullptr;
    int len_ = 0;
    int bpp_ = 0;
    int next_ = -1;  // the row after the last run, whose row above is `above_`
    const uint8_t* above_ = nullptr;
    int which_ = 0;                 // which scratch row the next converted row goes to
    std::vector<uint8_t> scratch_;  // two converted rows and a row of zeros
};

// The kinds of loops, for the tests to hold each against the others.
enum class Kernel { Bytes, Sse2, Avx2 };
// Whether this machine runs the kind.
bool has_kernel(Kernel kernel);
// One row as RowFilter filters it, with the given kind of loop (one this machine runs): its filter byte
// and then len bytes into out. `prev` is the row above in the file's bytes (zeros for the first row).
void filter_row(Kernel kernel, int bpp, const uint8_t* cur, const uint8_t* prev, int len, uint8_t* out);
// The first step of filter_row with the given kind of loop: the weights of None, Sub, Up, Average and
// Paeth into sums[0..4] and Paeth's len bytes into paeth.
void weigh_row(Kernel kernel, int bpp, const uint8_t* cur, const uint8_t* prev, int len, uint8_t* paeth,
               uint32_t* sums);

}  // namespace imaging::png
