#!/usr/bin/env python3
"""Reads a workbook with openpyxl and prints what the tests check, as JSON:
the active sheet, the workbook's names, every cell with a value or a style of its own, the
merged ranges, the values still held by cells that a merge covers, row heights (points), column widths and the pictures with their anchors.

    xlsx_probe.py dump WORKBOOK
    xlsx_probe.py fixture WORKBOOK   writes the small workbook of the layer's tests
"""
import json
import sys
import warnings

import openpyxl
from openpyxl.styles import Font, PatternFill
from openpyxl.workbook.defined_name import DefinedName


def dump(path):
    warnings.simplefilter("ignore")
    wb = openpyxl.load_workbook(path)
    ws = wb.active
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is None and not c.has_style:
                continue
            value = c.value
            if hasattr(value, "isoformat"):
                value = value.isoformat()
            cells[c.coordinate] = {"value": value, "type": c.data_type, "bold": bool(c.font.b),
                                   "fill": c.fill.fgColor.rgb if c.fill.fill_type else None,
                                   "format": c.number_format}
    images = []
    for image in ws._images:
        a = image.anchor
        entry = {"kind": type(a).__name__, "format": image.format}
        if hasattr(a, "_from"):
            entry["from"] = [a._from.row, a._from.rowOff, a._from.col, a._from.colOff]
        if getattr(a, "to", None) is not None:
            entry["to"] = [a.to.row, a.to.rowOff, a.to.col, a.to.colOff]
        entry["size"] = [image.width, image.height]
        images.append(entry)
    # The values that cells under a merge still hold, as a program that does not merge (a
    # text export, the unmerged sheet) reads them.
    raw = openpyxl.load_workbook(path, read_only=True)[ws.title]
    covered = {}
    for merged in ws.merged_cells.ranges:
        for row in raw.iter_rows(min_row=merged.min_row, max_row=merged.max_row,
                                 min_col=merged.min_col, max_col=merged.max_col):
            for c in row:
                if c.value is not None and (c.row, c.column) != (merged.min_row, merged.min_col):
                    covered[c.coordinate] = c.value
    print(json.dumps({
        "sheet": ws.title,
        "sheets": wb.sheetnames,
        "names": {d.name: d.attr_text for d in wb.defined_names.definedName},
        "cells": cells,
        "merged": sorted(str(r) for r in ws.merged_cells.ranges),
        "covered": covered,
        "heights": {str(k): v.height for k, v in ws.row_dimensions.items() if v.height is not None},
        "widths": {k: v.width for k, v in ws.column_dimensions.items() if v.customWidth},
        "images": images,
    }, ensure_ascii=False))


def fixture(path):
    """Two sheets, the second active and with a quoted name; shared strings, styles, widths,
    heights and a merge inside the row that the tests copy."""
    wb = openpyxl.Workbook()
    first = wb.active
    first.title = "Other"
    first["A1"] = "not the active sheet"
    ws = wb.create_sheet("It's data")
    wb.active = 1
    ws["A1"] = "Title"
    ws["A1"].font = Font(bold=True)
    ws["B2"] = "shared text"
    ws["B2"].fill = PatternFill("solid", fgColor="FFFF00")
    ws["C2"] = 42
    ws["C3"].number_format = "yyyy-mm-dd"
    ws["A5"] = "row five"
    ws["B5"] = "in merge"
    ws["B5"].font = Font(bold=True)
    ws.merge_cells("B5:C5")
    ws["D5"] = 7
    ws["A7"] = "below"
    ws.column_dimensions["B"].width = 20
    ws.column_dimensions["C"].width = 10
    ws.row_dimensions[2].height = 30
    wb.defined_names.append(DefinedName("Single", attr_text="'It''s data'!$C$3"))
    wb.defined_names.append(DefinedName("Area", attr_text="'It''s data'!$A$5:$D$5"))
    wb.defined_names.append(DefinedName("Plain", attr_text="Other!$B$2:$C$4"))
    local = DefinedName("Local", attr_text="'It''s data'!$A$1", localSheetId=1)
    wb.defined_names.append(local)
    wb.save(path)


if __name__ == "__main__":
    {"dump": dump, "fixture": fixture}[sys.argv[1]](sys.argv[2])
