#pragma once

#include "loopback_peer.h"

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

// What one relay request carried, part by part, in a form tables can compare:
//   an image part   -> "image/jpeg 1200x30 q76" (mime type, decoded size, the JPEG's quality setting);
//   a text part     -> "text:" + its text, except the last part, which is the prompt -> "prompt".
QStringList part_shapes(const LoopbackPeer::Request& request);
// The text of the last part (the prompt), split into lines.
QStringList prompt_lines(const LoopbackPeer::Request& request);
QString prompt_of(const LoopbackPeer::Request& request);

// The quality 1..100 whose standard quantisation tables the JPEG carries; -1 when none or several.
int jpeg_quality_of(const QByteArray& jpeg);

// Empty when `expected` occur as whole lines of `lines` in this order; else what is missing.
QString missing_in_order(const QStringList& lines, const QStringList& expected);
// Empty when no line starts with any of the prefixes; else the first offending line.
QString present_prefix(const QStringList& lines, const QStringList& prefixes);

// A 2400 x 60 picture saved as PNG: every maximum side shrinks it, and it stays cheap to encode. At
// side m it is sent as m x (m / 40), which jpeg_shape() writes in part_shapes() form.
QString wide_picture(const QString& name, QColor color = QColor(120, 90, 60));
QString jpeg_shape(int side, int quality);

// Saves the picture as PNG (lossless, so the checks see exactly these pixels) and returns the path.
QString save_png(const QImage& image, const QString& path);
