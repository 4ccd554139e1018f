#pragma once

#include "pattern/pattern_records.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

// The three flat pieces of a T-shirt and their SVG (viewing) and DXF (cutting) drawings, in millimetres.
namespace pattern {

// x grows from the centre line outwards, y downwards from the shoulder line.
struct Point {
    double x = 0.0;
    double y = 0.0;
};

struct Piece {
    std::string key;  // front_body, back_body or sleeve
    std::vector<Point> points;
};

// Always front_body, back_body, sleeve; bodies have nine points, the sleeve seven (last = first).
using Pieces = std::vector<Piece>;

Pieces build_tshirt_panels(const PatternParams& params, double seam_allowance_cm = 1.0);

// The drawings as the bytes the export functions write. Pieces stand side by side with clear space
// between them, and the SVG sheet grows to hold them all. A coordinate that is not finite throws
// InvalidMeasureError.
QByteArray svg_document(const Pieces& pieces);
QByteArray dxf_document(const Pieces& pieces, double seam_allowance_cm = 1.0);

// Throw InvalidMeasureError as above, or FileWriteError when the file cannot be written.
void export_svg(const Pieces& pieces, const QString& out_path);
void export_dxf(const Pieces& pieces, const QString& out_path, double seam_allowance_cm = 1.0);

}  // namespace pattern
