"""Prints an .xlsx file as openpyxl reads it, one fact per line."""
import json
import sys

import openpyxl
from openpyxl.utils import get_column_letter

book = openpyxl.load_workbook(sys.argv[1])
for sheet in book.worksheets:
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
