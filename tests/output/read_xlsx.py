"""Prints what a spreadsheet reader finds in an .xlsx workbook, as JSON.

Usage: /usr/bin/python3 read_xlsx.py WORKBOOK

One entry per sheet in workbook order: its name, the top-left cell of the
scrolling pane (freeze_panes), the widths of the columns that have one,
and every cell that holds a value or is bold, with openpyxl's data type
("s" text, "n" number), its value, number format and boldness.
Exits 3 when openpyxl is missing, so callers can skip.
"""
import json
import sys

try:
    import openpyxl
except ImportError:
    sys.exit(3)

workbook = openpyxl.load_workbook(sys.argv[1])
sheets = []
for sheet in workbook.worksheets:
    cells = {}
    for row in sheet.iter_rows():
        for cell in row:
            bold = bool(cell.font and cell.font.b)
            if cell.value is None and not bold:
                continue
            cells[cell.coordinate] = {
                "type": cell.data_type,
                "value": cell.value,
                "format": cell.number_format,
                "bold": bold,
            }
    widths = {}
    for key, dimension in sheet.column_dimensions.items():
        if dimension.width:
            for index in range(dimension.min or 1, (dimension.max or dimension.min or 1) + 1):
                widths[openpyxl.utils.get_column_letter(index)] = dimension.width
    sheets.append({
        "name": sheet.title,
        "freeze": sheet.freeze_panes,
        "widths": widths,
        "cells": cells,
    })
json.dump(sheets, sys.stdout)
