#include "pattern/pieces.h"

#include "pattern/file_output.h"

#include <algorithm>
#include <cmath>

namespace pattern {

namespace {

struct Offset {
    double x;
    double y;
};

// Where each piece sits at the least; a wider piece pushes the ones after it to the right.
Offset svg_offset(const std::string& key) {
    if (key == "back_body") {
        return {480, 120};
    }
    if (key == "sleeve") {
        return {860, 140};
    }
    return {120, 120};
}

double dxf_x_offset(const std::string& key) {
    if (key == "back_body") {
        return 320.0;
    }
    if (key == "sleeve") {
        return 700.0;
    }
    return 0.0;
}

// Cutting software reads touching outlines as one, so pieces keep this much clear space between them.
constexpr double PIECE_GAP_MM = 20.0;
// The SVG sheet keeps the front body's distance from its top left corner on its other two sides.
constexpr double SHEET_MARGIN = 120.0;
constexpr double MIN_SHEET_WIDTH = 1400.0;
constexpr double MIN_SHEET_HEIGHT = 900.0;

struct Span {
    double min = 0.0;
    double max = 0.0;
};

Span x_span(const std::vector<Point>& points) {
    Span span;
    if (points.empty()) {
        return span;
    }
    span.min = span.max = points.front().x;
    for (const Point& p : points) {
        span.min = std::min(span.min, p.x);
        span.max = std::max(span.max, p.x);
    }
    return span;
}

// The x offset of each piece: its usual one, or further right so that everything it draws starts at
// least PIECE_GAP_MM right of the previous piece's widest point. spans are the drawn x ranges at offset 0.
std::vector<double> place_pieces(const Pieces& pieces, const std::vector<Span>& spans,
                                 double (*usual_offset)(const std::string&)) {
    std::vector<double> offsets;
    for (size_t i = 0; i < pieces.size(); ++i) {
        double x = usual_offset(pieces[i].key);
        if (i > 0) {
            // Whole millimetres keep the offsets and the labels' positions round.
            x = std::max(x, std::ceil(offsets[i - 1] + spans[i - 1].max + PIECE_GAP_MM - spans[i].min));
        }
        offsets.push_back(x);
    }
    return offsets;
}

// A coordinate that overflowed (an absurd measure) would be written as "inf" and read as garbage.
void check_finite(const Pieces& pieces) {
    for (const Piece& piece : pieces) {
        for (const Point& p : piece.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
                throw InvalidMeasureError("版片坐标超出范围，无法绘图: " + piece.key);
            }
        }
    }
}

std::vector<Point> body_outline(double half_shoulder, double half_chest, double armhole, double half_waist,
                                double waist_y, double half_hip, double hip_y, double length,
                                double neck_depth, double half_neck) {
    return {{0.0, 0.0},        {half_shoulder, 0.0}, {half_chest, armhole}, {half_waist, waist_y},
            {half_hip, hip_y}, {half_hip, length},   {0.0, length},         {0.0, neck_depth},
            {half_neck, 0.0}};
}

// Group-code and value lines of an ASCII DXF; joined by line feeds at the end.
class DxfWriter {
  public:
    void pair(const char* code, const std::string& value) {
        lines_.emplace_back(code);
        lines_.push_back(value);
    }
    void number(const char* code, double value) { pair(code, format_fixed(value, 3)); }
    // DXF's y axis points up, so every y is written negated.
    void point(const char* x_code, const char* y_code, double x, double y) {
        number(x_code, x);
        number(y_code, -y);
    }
    void entity(const char* type, const char* layer, const char* subclass) {
        pair("0", type);
        pair("100", "AcDbEntity");
        pair("8", layer);
        pair("100", subclass);
    }
    void polyline(const char* layer, const std::vector<Point>& points) {
        entity("LWPOLYLINE", layer, "AcDbPolyline");
        pair("90", std::to_string(points.size()));
        pair("70", "1");
        for (const Point& p : points) {
            point("10", "20", p.x, p.y);
        }
    }
    void line(const char* layer, Point a, Point b) {
        entity("LINE", layer, "AcDbLine");
        point("10", "20", a.x, a.y);
        point("11", "21", b.x, b.y);
    }
    void text(const char* layer, Point at, const std::string& text) {
        entity("TEXT", layer, "AcDbText");
        point("10", "20", at.x, at.y);
        pair("40", "8.0");
        pair("1", text);
        pair("100", "AcDbText");
    }
    QByteArray document() const {
        QByteArray out;
        for (size_t i = 0; i < lines_.size(); ++i) {
            if (i > 0) {
                out += '\n';
            }
            out += QByteArray::fromStdString(lines_[i]);
        }
        return out;
    }

  private:
    std::vector<std::string> lines_;
};

// Each point moved s mm away from the plain mean of the points, along the line from that mean.
std::vector<Point> seam_line(const std::vector<Point>& points, double s) {
    double cx = 0.0;
    double cy = 0.0;
    for (const Point& p : points) {
        cx += p.x;
        cy += p.y;
    }
    cx /= static_cast<double>(points.size());
    cy /= static_cast<double>(points.size());
    std::vector<Point> seam;
    seam.reserve(points.size());
    for (const Point& p : points) {
        const double dx = p.x - cx;
        const double dy = p.y - cy;
        const double distance = std::hypot(dx, dy);
        if (distance < 1e-6) {
            seam.push_back(p);
        } else {
            seam.push_back({p.x + dx / distance * s, p.y + dy / distance * s});
        }
    }
    return seam;
}

struct Segment {
    Point a;
    Point b;
};

// Through point n / 3 across and through point 2n / 3 along (the body's waist and centre-hem points, the
// sleeve's second cap point and hem point); none for fewer than four points.
std::vector<Segment> notches(const std::vector<Point>& points) {
    const size_t n = points.size();
    if (n < 4) {
        return {};
    }
    const Point a = points[n / 3];
    const Point b = points[2 * n / 3];
    return {{{a.x - 6.0, a.y}, {a.x + 6.0, a.y}}, {{b.x, b.y - 6.0}, {b.x, b.y + 6.0}}};
}

// The x range of everything the DXF draws for a piece at offset 0: outline, seam line and notches.
Span dxf_span(const std::vector<Point>& points, double s) {
    std::vector<Point> drawn = points;
    if (!points.empty()) {
        const std::vector<Point> seam = seam_line(points, s);
        drawn.insert(drawn.end(), seam.begin(), seam.end());
    }
    for (const Segment& notch : notches(points)) {
        drawn.push_back(notch.a);
        drawn.push_back(notch.b);
    }
    return x_span(drawn);
}

}  // namespace

Pieces build_tshirt_panels(const PatternParams& params, double seam_allowance_cm) {
    const double s = seam_allowance_cm * 10.0;
    const double half_chest = params.chest_width_cm * 10.0 / 2.0 + s;
    const double half_waist = params.waist_width_cm * 10.0 / 2.0 + s;
    const double half_hip = params.hip_width_cm * 10.0 / 2.0 + s;
    const double half_shoulder = params.shoulder_width_cm * 10.0 / 2.0;
    const double length = params.garment_length_cm * 10.0 + s;
    const double armhole = params.armhole_depth_cm * 10.0;
    const double half_neck = params.neck_width_cm * 10.0 / 2.0;
    const double front_depth = params.neck_depth_front_cm * 10.0;
    const double back_depth = params.neck_depth_back_cm * 10.0;
    const double waist_y = 0.58 * length;
    const double hip_y = 0.78 * length;
    const double sleeve_length = params.sleeve_length_cm * 10.0 + s;
    const double cap_height = 0.62 * armhole;
    const double cap_width = 0.92 * half_chest;

    Pieces pieces;
    pieces.push_back({"front_body", body_outline(half_shoulder, half_chest, armhole, half_waist, waist_y,
                                                 half_hip, hip_y, length, front_depth, half_neck)});
    pieces.push_back({"back_body", body_outline(half_shoulder, half_chest, armhole, half_waist, waist_y,
                                                half_hip, hip_y, length, back_depth, half_neck)});
    pieces.push_back({"sleeve",
                      {{0.0, cap_height},
                       {0.25 * cap_width, 0.0},
                       {0.75 * cap_width, 0.0},
                       {cap_width, cap_height},
                       {0.72 * cap_width, sleeve_length},
                       {0.28 * cap_width, sleeve_length},
                       {0.0, cap_height}}});
    return pieces;
}

QByteArray svg_document(const Pieces& pieces) {
    check_finite(pieces);
    std::vector<Span> spans;
    for (const Piece& piece : pieces) {
        spans.push_back(x_span(piece.points));
    }
    const std::vector<double> x_offsets =
        place_pieces(pieces, spans, [](const std::string& key) { return svg_offset(key).x; });

    // The sheet holds every piece plus the margin; coordinates are never scaled.
    double right = 0.0;
    double bottom = 0.0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        for (const Point& p : pieces[i].points) {
            right = std::max(right, p.x + x_offsets[i]);
            bottom = std::max(bottom, p.y + svg_offset(pieces[i].key).y);
        }
    }
    // Written through format_fixed: a huge but finite drawing must not overflow an integer.
    const std::string width = format_fixed(std::max(MIN_SHEET_WIDTH, std::ceil(right + SHEET_MARGIN)), 0);
    const std::string height = format_fixed(std::max(MIN_SHEET_HEIGHT, std::ceil(bottom + SHEET_MARGIN)), 0);

    std::string out;
    out += "<?xml version='1.0' encoding='UTF-8'?>\n";
    out += "<svg xmlns='http://www.w3.org/2000/svg' width='" + width + "' height='" + height +
           "' viewBox='0 0 " + width + ' ' + height + "'>\n";
    out += "<rect width='100%' height='100%' fill='white' />\n";
    out += "<text x='40' y='42' font-size='24' fill='#111'>Pattern MVP (mm)</text>\n";
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        const Offset offset{x_offsets[i], svg_offset(piece.key).y};
        std::string points;
        for (const Point& p : piece.points) {
            if (!points.empty()) {
                points += ' ';
            }
            points += format_fixed(p.x + offset.x, 2) + ',' + format_fixed(p.y + offset.y, 2);
        }
        // Drawn open: the segment back to the first point is not part of the polyline.
        out += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"#111\" stroke-width=\"1.2\" />\n";
        out += "<text x='" + format_fixed(offset.x, 0) + "' y='" + format_fixed(offset.y - 14.0, 0) +
               "' font-size='18' fill='#333'>" + piece.key + "</text>\n";
    }
    out += "</svg>";
    return QByteArray::fromStdString(out);
}

QByteArray dxf_document(const Pieces& pieces, double seam_allowance_cm) {
    check_finite(pieces);
    const double s = seam_allowance_cm * 10.0;
    if (!std::isfinite(s)) {
        throw InvalidMeasureError("缝份超出范围，无法绘图");
    }
    std::vector<Span> spans;
    for (const Piece& piece : pieces) {
        spans.push_back(dxf_span(piece.points, s));
    }
    const std::vector<double> x_offsets = place_pieces(pieces, spans, &dxf_x_offset);

    DxfWriter dxf;
    // Strict readers need the version and the units; layers exist by name only.
    dxf.pair("0", "SECTION");
    dxf.pair("2", "HEADER");
    dxf.pair("9", "$ACADVER");
    dxf.pair("1", "AC1015");
    dxf.pair("9", "$INSUNITS");
    dxf.pair("70", "4");
    dxf.pair("0", "ENDSEC");
    dxf.pair("0", "SECTION");
    dxf.pair("2", "TABLES");
    dxf.pair("0", "ENDSEC");
    dxf.pair("0", "SECTION");
    dxf.pair("2", "ENTITIES");

    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& piece = pieces[i];
        const double ox = x_offsets[i];
        std::vector<Point> points = piece.points;
        for (Point& p : points) {
            p.x += ox;
        }
        dxf.polyline("OUTLINE", points);
        if (!points.empty()) {
            dxf.polyline("SEAM", seam_line(points, s));
        }
        for (const Segment& notch : notches(points)) {
            dxf.line("NOTCH", notch.a, notch.b);
        }

        if (!points.empty()) {
            const auto [min_x, max_x] = std::minmax_element(
                points.begin(), points.end(), [](const Point& l, const Point& r) { return l.x < r.x; });
            const auto [min_y, max_y] = std::minmax_element(
                points.begin(), points.end(), [](const Point& l, const Point& r) { return l.y < r.y; });
            const double mid_x = (min_x->x + max_x->x) / 2.0;
            dxf.line("GRAIN", {mid_x, min_y->y + 20.0}, {mid_x, max_y->y - 20.0});
            dxf.text("GRAIN", {mid_x + 6.0, min_y->y + 32.0}, "GRAIN");
        }
        dxf.text("ANNOT", {ox + 5.0, -12.0}, piece.key);
    }

    dxf.pair("0", "ENDSEC");
    dxf.pair("0", "EOF");
    return dxf.document();
}

void export_svg(const Pieces& pieces, const QString& out_path) {
    write_file(out_path, svg_document(pieces));
}

void export_dxf(const Pieces& pieces, const QString& out_path, double seam_allowance_cm) {
    write_file(out_path, dxf_document(pieces, seam_allowance_cm));
}

}  // namespace pattern
