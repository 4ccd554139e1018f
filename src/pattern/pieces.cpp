#include "pattern/pieces.h"

#include "pattern/file_output.h"

#include <algorithm>
#include <cmath>

namespace pattern {

namespace {

struct Offset {
    int x;
    int y;
};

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
    std::string out;
    out += "<?xml version='1.0' encoding='UTF-8'?>\n";
    out += "<svg xmlns='http://www.w3.org/2000/svg' width='1400' height='900' viewBox='0 0 1400 900'>\n";
    out += "<rect width='100%' height='100%' fill='white' />\n";
    out += "<text x='40' y='42' font-size='24' fill='#111'>Pattern MVP (mm)</text>\n";
    for (const Piece& piece : pieces) {
        const Offset offset = svg_offset(piece.key);
        std::string points;
        for (const Point& p : piece.points) {
            if (!points.empty()) {
                points += ' ';
            }
            points += format_fixed(p.x + offset.x, 2) + ',' + format_fixed(p.y + offset.y, 2);
        }
        // Drawn open: the segment back to the first point is not part of the polyline.
        out += "<polyline points=\"" + points + "\" fill=\"none\" stroke=\"#111\" stroke-width=\"1.2\" />\n";
        out += "<text x='" + std::to_string(offset.x) + "' y='" + std::to_string(offset.y - 14) +
               "' font-size='18' fill='#333'>" + piece.key + "</text>\n";
    }
    out += "</svg>";
    return QByteArray::fromStdString(out);
}

QByteArray dxf_document(const Pieces& pieces, double seam_allowance_cm) {
    const double s = seam_allowance_cm * 10.0;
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

    for (const Piece& piece : pieces) {
        const double ox = dxf_x_offset(piece.key);
        std::vector<Point> points = piece.points;
        for (Point& p : points) {
            p.x += ox;
        }
        dxf.polyline("OUTLINE", points);
        if (!points.empty()) {
            dxf.polyline("SEAM", seam_line(points, s));
        }

        const size_t n = points.size();
        if (n >= 4) {
            const Point a = points[n / 3];
            const Point b = points[2 * n / 3];
            dxf.line("NOTCH", {a.x - 6.0, a.y}, {a.x + 6.0, a.y});
            dxf.line("NOTCH", {b.x, b.y - 6.0}, {b.x, b.y + 6.0});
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
