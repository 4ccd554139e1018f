#pragma once

#include "pattern/image_analysis.h"
#include "pattern/inference.h"
#include "pattern/pattern_records.h"
#include "pattern/pieces.h"

#include <QString>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

// The one entry of the pattern engine: picture and body in, pattern files and reports out.
namespace pattern {

struct PipelineResult {
    QString json;    // the summary's path
    QString outdir;  // the output folder as passed
};

// Size label to its graded measures, in the order the sizes were first graded.
using SizeParams = std::vector<std::pair<QString, PatternParams>>;

// Column name and text, in column order.
using SizeRow = std::vector<std::pair<std::string, std::string>>;

// One row per graded size of SIZE_ORDER, in that order; none when M is not among them.
std::vector<SizeRow> build_size_diff_table(const SizeParams& size_params);

// Writes the reviewer CSV (UTF-8, CR LF, 44 columns); returns false and writes nothing without size rows.
bool export_reviewer_csv(const SizeParams& size_params, const QString& out_path);

// Blocks until every file is written. Throws InvalidMeasureError (checked before anything is written),
// ImageReadError, UnsupportedSizeError or FileWriteError; files written before a failure stay, and no
// summary is written then. Empty sizes means {"M"}.
PipelineResult run_pipeline(const QString& image_path, const BodySpec& body, const QString& outdir,
                            double fabric_weight_gsm = 180.0, double seam_allowance_cm = 1.0,
                            const QStringList& sizes = {}, double fit_strength = 0.45);

}  // namespace pattern
