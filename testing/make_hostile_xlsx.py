#!/usr/bin/env python3
"""Writes the hostile workbooks of output/spreadsheet/testdata/hostile: files of at
most 100 KB, their parts deflated as real files have them, each made to cost
the reader or the print far more than its size. Run it again to make them
anew; the files are kept in the source tree as the tests' and the fuzzer's
seeds."""
import os
import sys
import zipfile

NS = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
R = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
PKG = 'http://schemas.openxmlformats.org/package/2006/relationships'
ROOT_RELS = ('<?xml version="1.0"?><Relationships xmlns="%s"><Relationship Id="rId1" '
             'Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % (PKG, R))


def workbook(sheets, parts=None):
    """The workbook part and its relationships for `sheets` sheets, sheet i
    in part parts[i] (its own part when not given)."""
    parts = parts or ['worksheets/sheet%d.xml' % (i + 1) for i in range(sheets)]
    ids = {}  # sheets of one part share its relationship
    names = ''.join('<sheet name="S%d" sheetId="%d" r:id="rId%d"/>' % (
        i + 1, i + 1, ids.setdefault(p, len(ids) + 1)) for i, p in enumerate(parts))
    book = ('<?xml version="1.0"?><workbook xmlns="%s" xmlns:r="%s"><sheets>%s</sheets>'
            '</workbook>' % (NS, R, names))
    rels = ''.join('<Relationship Id="rId%d" Type="%s/worksheet" Target="%s"/>' % (i, R, p)
                   for p, i in ids.items())
    rels += '<Relationship Id="rIdS" Type="%s/sharedStrings" Target="sharedStrings.xml"/>' % R
    return book, '<?xml version="1.0"?><Relationships xmlns="%s">%s</Relationships>' % (PKG, rels)


def sheet(data, cols=''):
    return ('<?xml version="1.0"?><worksheet xmlns="%s">%s<sheetData>%s</sheetData>'
            '</worksheet>' % (NS, cols and '<cols>%s</cols>' % cols, data))


def strings(texts):
    return ('<?xml version="1.0"?><sst xmlns="%s">%s</sst>' %
            (NS, ''.join('<si><t>%s</t></si>' % t for t in texts)))


def write(path, sheets, shared=(), parts=None, part_names=None):
    book, rels = workbook(len(sheets) if parts is None else len(parts), parts)
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        z.writestr('_rels/.rels', ROOT_RELS)
        z.writestr('xl/workbook.xml', book)
        z.writestr('xl/_rels/workbook.xml.rels', rels)
        z.writestr('xl/sharedStrings.xml', strings(shared))
        for i, data in enumerate(sheets):
            name = part_names[i] if part_names else 'xl/worksheets/sheet%d.xml' % (i + 1)
            z.writestr(name, data)
    size = os.path.getsize(path)
    assert size <= 100 * 1024, (path, size)


def cells(n, per_row, value):
    rows = []
    for r in range(0, n, per_row):
        rows.append('<row r="%d">%s</row>' % (
            r // per_row + 1, ''.join(value(r + c) for c in range(min(per_row, n - r)))))
    return ''.join(rows)


def main(folder):
    # One string of 1 MiB that 3 000 cells name.
    write(os.path.join(folder, 'shared_string_fanout.xlsx'),
          [sheet(cells(3000, 10, lambda k: '<c t="s"><v>0</v></c>'))], ['x' * (1 << 20)])
    # 20 000 column ranges over every column.
    write(os.path.join(folder, 'column_ranges.xlsx'),
          [sheet('<row r="1"><c t="s"><v>0</v></c></row>',
                 ''.join('<col min="1" max="16384" width="%d"/>' % (k % 200 + 1)
                         for k in range(20000)))], ['x'])
    # 20 000 sheets that all name one part.
    write(os.path.join(folder, 'sheets_share_a_part.xlsx'),
          [sheet('<row r="1"><c t="s"><v>0</v></c></row>')], ['x'],
          parts=['worksheets/sheet1.xml'] * 20000)
    # As many sheets as the reader takes, each its own part, each full of
    # long texts that run over their cells.
    long_texts = ['%05d' % k + '宽' * 1019 for k in range(8)]
    write(os.path.join(folder, 'many_sheets_of_long_texts.xlsx'),
          [sheet(cells(128, 16, lambda k: '<c t="s"><v>%d</v></c>' % (k % 8)))
           for _ in range(256)], long_texts)
    # As many cells as the reader takes, each its own text.
    write(os.path.join(folder, 'every_cell_its_own_text.xlsx'),
          [sheet(cells(32768, 64, lambda k: '<c t="inlineStr"><is><t>%x</t></is></c>' % k))])
    # Near the most the reader keeps: long distinct texts, shared and inline,
    # each part below its bound.
    write(os.path.join(folder, 'most_kept_bytes.xlsx'),
          [sheet(cells(3, 1, lambda k: '<c t="s"><v>%d</v></c>' % k) +
                 '<row r="9">%s</row>' % ''.join(
                     '<c r="%s9" t="inlineStr"><is><t>%d%s</t></is></c>' % (
                         'BCD'[k], s, 'z' * 1200000) for k in range(3)))
           for s in range(3)],
          ['%d' % k + 'y' * (1 << 20) for k in range(3)])

if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), '..', 'output', 'print', 'testdata', 'hostile'))
