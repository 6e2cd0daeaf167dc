"""Where the texts of two prints of the same workbook stand, compared page
by page: each line's height on the page and the left edge of each cell's
text, as poppler's pdftotext -bbox boxes them (a gap wider than GAP points
between words starts another cell). A line's height is the middle of its
boxes: the fonts embedded may box their glyphs taller or shorter, around
the same middle. Prints each difference over `tolerance` points
and exits 1 when there is one.

    print_places.py EXPECTED.pdf ACTUAL.pdf [TOLERANCE]
"""
import re
import subprocess
import sys

GAP = 12.0


def places(pdf):
    """Per page, its lines (middle, [cell left edges]) from top to bottom."""
    out = subprocess.run(["pdftotext", "-bbox", pdf, "-"], check=True,
                         capture_output=True, text=True).stdout
    pages = []
    for page in out.split("<page ")[1:]:
        words = [tuple(float(v) for v in m) for m in re.findall(
            r'<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)"',
            page)]
        lines = {}
        for x0, y0, x1, y1 in words:
            middle = (y0 + y1) / 2
            key = next((k for k in lines if abs(k - middle) < 2), middle)
            lines.setdefault(key, []).append((x0, x1))
        page_lines = []
        for middle in sorted(lines):
            cells, last = [], None
            for x0, x1 in sorted(lines[middle]):
                if last is None or x0 - last > GAP:
                    cells.append(x0)
                last = x1
            page_lines.append((middle, cells))
        pages.append(page_lines)
    return pages


def main():
    expected, actual = places(sys.argv[1]), places(sys.argv[2])
    tolerance = float(sys.argv[3]) if len(sys.argv) > 3 else 1.5
    faults = []
    if len(expected) != len(actual):
        faults.append(f"{len(actual)} pages, not {len(expected)}")
    for n, (want, got) in enumerate(zip(expected, actual), 1):
        if len(want) != len(got):
            faults.append(f"page {n}: {len(got)} lines, not {len(want)}")
            continue
        for (wb, wc), (gb, gc) in zip(want, got):
            if abs(wb - gb) > tolerance:
                faults.append(f"page {n}: a line at {gb:.1f}, not {wb:.1f}")
            if len(wc) != len(gc) or any(abs(a - b) > tolerance for a, b in zip(wc, gc)):
                faults.append(f"page {n}, line at {wb:.1f}: cells at {gc}, not {wc}")
    for fault in faults[:10]:
        print(fault)
    sys.exit(1 if faults else 0)


main()
