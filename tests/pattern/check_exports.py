"""Loads every pattern drawing of a folder the way cutting and viewing programs do.

Usage: check_exports.py FOLDER. Prints one line per problem and exits 1 when there is any.
"""
import glob
import os
import sys
import xml.etree.ElementTree as ET

import ezdxf
from ezdxf import bbox

LAYERS = {"OUTLINE", "SEAM", "NOTCH", "GRAIN", "ANNOT"}
PIECE = [("LWPOLYLINE", "OUTLINE"), ("LWPOLYLINE", "SEAM"), ("LINE", "NOTCH"), ("LINE", "NOTCH"),
         ("LINE", "GRAIN"), ("TEXT", "GRAIN"), ("TEXT", "ANNOT")]
SVG = "{http://www.w3.org/2000/svg}"
GAP_MM = 20.0


def check_dxf(path):
    doc = ezdxf.readfile(path)
    problems = []
    if doc.dxfversion != "AC1015":
        problems.append("version %s" % doc.dxfversion)
    if doc.header.get("$INSUNITS") != 4:
        problems.append("units %r" % doc.header.get("$INSUNITS"))
    entities = list(doc.modelspace())
    kinds = [(e.dxftype(), e.dxf.layer) for e in entities]
    if kinds != PIECE * 3:
        problems.append("entities %r" % kinds)
    if {layer for _, layer in kinds} != LAYERS:
        problems.append("layers %r" % sorted({layer for _, layer in kinds}))
    for e in entities:
        if e.dxftype() == "LWPOLYLINE" and not e.closed:
            problems.append("open polyline on %s" % e.dxf.layer)
    auditor = doc.audit()
    for error in auditor.errors:
        problems.append("audit: %s" % (error,))
    # Cutting software takes pieces whose extents touch for one; texts count with their drawn size.
    if len(entities) == len(PIECE) * 3:
        boxes = [bbox.extents(entities[i * len(PIECE):(i + 1) * len(PIECE)]) for i in range(3)]
        for left, right in zip(boxes, boxes[1:]):
            if right.extmin.x < left.extmax.x + GAP_MM - 1e-6:
                problems.append("pieces %.3f mm apart" % (right.extmin.x - left.extmax.x))
    labels = [e.dxf.text for e in entities if e.dxftype() == "TEXT" and e.dxf.layer == "ANNOT"]
    if labels != ["front_body", "back_body", "sleeve"]:
        problems.append("labels %r" % labels)
    return problems


def check_svg(path):
    root = ET.parse(path).getroot()
    problems = []
    if root.tag != SVG + "svg":
        problems.append("root %s" % root.tag)
    if len(root.findall(SVG + "polyline")) != 3 or len(root.findall(SVG + "text")) != 4:
        problems.append("expected 3 polylines and 4 texts")
    return problems


def main():
    folder = sys.argv[1]
    files = sorted(glob.glob(os.path.join(folder, "*.dxf")) + glob.glob(os.path.join(folder, "*.svg")))
    failed = not files
    for path in files:
        try:
            problems = check_dxf(path) if path.endswith(".dxf") else check_svg(path)
        except Exception as error:  # a reader refusing the file is the failure we look for
            problems = ["%s: %s" % (type(error).__name__, error)]
        for problem in problems:
            print("%s: %s" % (os.path.basename(path), problem))
            failed = True
    print("checked %d files" % len(files))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
