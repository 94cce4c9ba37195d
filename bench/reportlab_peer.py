#!/usr/bin/python3
"""Draws the pages of `nrw-report print --pages FILE` with ReportLab.

The peer of our PDF renderer in the benchmark: the same positioned content
(text runs, lines, boxes), drawn page by page into one PDF.

    reportlab_peer.py PAGES.jsonl OUT.pdf
Prints: pages seconds
"""
import json
import sys
import time

from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    pages_path, out_path = sys.argv[1], sys.argv[2]
    with open(pages_path, encoding="utf-8") as f:
        pages = [json.loads(line) for line in f]
    start = time.perf_counter()
    registered = {}
    c = None
    for page in pages:
        width, height = page["width"], page["height"]
        if c is None:
            c = canvas.Canvas(out_path, pagesize=(width, height))
        for key, path in page.get("fonts", {}).items():
            if key not in registered:
                name = "nrw-" + key
                pdfmetrics.registerFont(TTFont(name, path))
                registered[key] = name
        for run in page.get("runs", []):
            c.setFont(registered[run["font"]], run["size"])
            c.drawString(run["x"], height - run["y"], run["text"])
        for line in page.get("lines", []):
            c.setLineWidth(line["width"])
            c.line(line["x1"], height - line["y1"], line["x2"], height - line["y2"])
        for box in page.get("boxes", []):
            c.setLineWidth(box["width"])
            c.rect(box["x"], height - box["y"] - box["h"], box["w"], box["h"])
        c.showPage()
    if c is not None:
        c.save()
    elapsed = time.perf_counter() - start
    print(len(pages), "%.3f" % elapsed)
    return 0


if __name__ == "__main__":
    sys.exit(main())
