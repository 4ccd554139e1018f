#pragma once

#include "pattern/json_records.h"
#include "pattern/pattern_records.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Pictures and helpers shared by the pattern engine tests.
namespace pattern_fixtures {

// A 400 x 500 white picture with a blocky dark T-shirt: neck band rows 50..59 (columns 170..229),
// shoulders and sleeves rows 60..159 (columns 80..319), body rows 160..449 (columns 130..269).
QImage tshirt_image(QImage::Format format = QImage::Format_RGB32);

// A 200 x 100 white picture whose garment spans columns 50..150 and rows 20..80: box ratios 0.5 and 0.6.
QImage half_box_image();

// The JSON file at `path`, keys in file order.
pattern::ordered_json read_json(const QString& path);

// Saves as PNG and returns the path; fails the test through QVERIFY when saving fails.
QString save_png(const QString& dir, const QString& name, const QImage& image);

// A PNG whose header says width x height but whose data chunk holds no valid pixels.
QByteArray png_without_pixels(int width, int height);

// The picture encoded in format ("jpeg" or "png") and cut off after 60 % of its bytes, as an interrupted
// download or copy leaves it.
QByteArray cut_short(const QImage& image, const char* format);

QByteArray read_file(const QString& path);
void write_raw(const QString& path, const QByteArray& bytes);

// The body of the worked example: 88 / 70 / 94 / 38 / 165.
pattern::BodySpec example_body();

}  // namespace pattern_fixtures
