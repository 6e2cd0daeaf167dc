"""Whether a print shows every text of a workbook: page k holds the texts
of the k-th sheet that holds any, row by row, as openpyxl reads the file and
poppler's pdftotext -raw reads the print (blanks aside: a print may draw a
blank as a gap). Prints what differs and exits 1 when anything does.

    print_texts.py WORKBOOK.xlsx PRINT.pdf
"""
import subprocess
import sys

import openpyxl


def main():
    workbook, pdf = sys.argv[1], sys.argv[2]
    sheets = []
    for sheet in openpyxl.load_workbook(workbook).worksheets:
        texts = [str(cell.value) for row in sheet.iter_rows() for cell in row
                 if cell.value is not None]
        if texts:
            sheets.append("".join("".join(texts).split()))
    pages = subprocess.run(["pdftotext", "-raw", pdf, "-"], check=True,
                           capture_output=True, text=True).stdout.split("\f")
    pages = ["".join(page.split()) for page in pages if page.strip()]
    faults = []
    if len(pages) != len(sheets):
        faults.append(f"{len(pages)} pages for {len(sheets)} sheets")
    for n, (want, got) in enumerate(zip(sheets, pages), 1):
        if want != got:
            faults.append(f"page {n}: {got[:80]}... not {want[:80]}...")
    for fault in faults[:10]:
        print(fault)
    sys.exit(1 if faults else 0)


main()
