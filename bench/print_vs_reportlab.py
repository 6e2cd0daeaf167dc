"""Times the print document of 40 pages against ReportLab drawing the same
40 pages, side by side in one run.

Ours is BM_PrintDocument/40 of lorvane_bench: read a saved 40-page
workbook and render its print PDF in memory. ReportLab (Debian's
python3-reportlab) draws the same pages in-process: the same header and
100 problem texts a page at the same places (seven 66 pt columns, rows of
15 pt, scaled down to fit inside Normal margins on A4 and centred), in the
same face, WenQuanYi Micro Hei, embedded as a subset; the time covers the
canvas to the finished PDF bytes.

    /usr/bin/python3 bench/print_vs_reportlab.py build-ci/lorvane_bench
"""
import json
import random
import statistics
import subprocess
import sys
import time

from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"
A4 = (595.2756, 841.8898)
ROUNDS = 15


def page_texts(rng):
    """The 104 texts of a page and their cells (row, column), as a run lays them out."""
    cells = [((0, 0), "班级"), ((0, 2), "姓名"), ((0, 4), "学号"), ((0, 6), "得分")]
    for k in range(100):
        a, b = rng.randint(0, 20), rng.randint(0, 20)
        op = "+" if a + b <= 20 and rng.random() < 0.5 else "-"
        if op == "-" and a < b:
            a, b = b, a
        cells.append(((2 + 2 * (k % 25), 2 * (k // 25)), "%d %s %d = " % (a, op, b)))
    return cells


def reportlab_pages(pages):
    width, height = 7 * 66.0, 51 * 15.0
    room_x, room_y = A4[0] - 2 * 50.4, A4[1] - 108
    scale = min(1.0, room_x / width, room_y / height)
    left = 50.4 + (room_x - width * scale) / 2
    c = canvas.Canvas(None, pagesize=A4)
    for cells in pages:
        c.setFont("WQY", 11 * scale)
        for (row, column), text in cells:
            x = left + (column * 66 + 1.5) * scale
            y = A4[1] - 54 - ((row + 1) * 15 - 3.5) * scale
            c.drawString(x, y, text)
        c.showPage()
    return c.getpdfdata()


def ours(bench):
    out = subprocess.run(
        [bench, "--benchmark_filter=^BM_PrintDocument/40$", "--benchmark_format=json",
         "--benchmark_min_time=0.5"], check=True, capture_output=True, text=True).stdout
    run = json.loads(out)["benchmarks"][0]
    assert run["time_unit"] == "ms"
    return run["real_time"]


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else "build-ci/lorvane_bench"
    pdfmetrics.registerFont(TTFont("WQY", FONT, subfontIndex=0))
    rng = random.Random()
    pages = [page_texts(rng) for _ in range(40)]
    reportlab_pages(pages)  # warm up: the font's tables read once
    lorvane, reportlab = [], []
    for _ in range(ROUNDS):
        lorvane.append(ours(bench))
        start = time.perf_counter()
        pdf = reportlab_pages(pages)
        reportlab.append((time.perf_counter() - start) * 1000)
    ours_ms, theirs_ms = statistics.median(lorvane), statistics.median(reportlab)
    print("BM_PrintDocument/40: median %.1f ms (%d rounds)" % (ours_ms, ROUNDS))
    print("ReportLab, the same 40 pages: median %.1f ms, %d bytes" % (theirs_ms, len(pdf)))
    print("ratio %.2f (target at most 0.40)" % (ours_ms / theirs_ms))


if __name__ == "__main__":
    main()
