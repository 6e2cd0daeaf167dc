"""Prints an .xlsx file as openpyxl reads it, one fact per line.

With --page-setup it prints each sheet's page setup instead, one line a
sheet: orientation, fit to pages, margins, centring, paper, print gridlines.
"""
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter

book = openpyxl.load_workbook(sys.argv[1])
for sheet in book.worksheets:
    if "--page-setup" in sys.argv[2:]:
        setup, margins, options = sheet.page_setup, sheet.page_margins, sheet.print_options
        print("\t".join([
            sheet.title,
            "orientation=%s" % setup.orientation,
            # fitToWidth and fitToHeight are 1 where the file leaves them out
            "fit=%s %sx%s" % (sheet.sheet_properties.pageSetUpPr.fitToPage
                              if sheet.sheet_properties.pageSetUpPr else None,
                              1 if setup.fitToWidth is None else setup.fitToWidth,
                              1 if setup.fitToHeight is None else setup.fitToHeight),
            "margins=%r %r %r %r" % (margins.left, margins.right, margins.top, margins.bottom),
            "centred=%s %s" % (options.horizontalCentered, options.verticalCentered),
            "paper=%s" % setup.paperSize,
            "gridlines=%s" % options.gridLines,
        ]))
        continue
    print("sheet\t" + sheet.title)
    for dim in sheet.column_dimensions.values():
        if dim.customWidth:
            for column in range(dim.min, dim.max + 1):
                print("width\t%s\t%r" % (get_column_letter(column), dim.width))
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is not None:
                print("cell\t%s\t%s" % (cell.coordinate,
                                        json.dumps(cell.value, ensure_ascii=False)))
