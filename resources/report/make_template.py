#!/usr/bin/env python3
"""Writes the sample project report template ReprtTpl.xlsx (resource 401 of the sample
resource library). Every place the report writes is a workbook-wide name on the one sheet;
the texts in the cells are the English captions, which the report replaces by the user's
language. Run again after a change: the output is the same bytes for the same script.

    python3 resources/report/make_template.py resources/ReprtTpl.xlsx
"""
import datetime
import io
import re
import sys
import zipfile

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.workbook.defined_name import DefinedName

SHEET = "Project report"
ACCENT = "1F5C99"
LIGHT = "DCE6F1"

thin = Side(style="thin", color="7F7F7F")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
caption_font = Font(name="Arial", size=10, bold=True, color="FFFFFF")
caption_fill = PatternFill("solid", fgColor=ACCENT)
tag_font = Font(name="Arial", size=10, bold=True)
tag_fill = PatternFill("solid", fgColor=LIGHT)
value_font = Font(name="Arial", size=10)
left = Alignment(horizontal="left", vertical="center", wrap_text=True, indent=1)
centre = Alignment(horizontal="center", vertical="center", wrap_text=True)

wb = Workbook()
ws = wb.active
ws.title = SHEET
ws.sheet_view.showGridLines = False
ws.page_setup.orientation = "landscape"
ws.page_setup.fitToWidth = 1
ws.page_setup.fitToHeight = 0
ws.sheet_properties.pageSetUpPr.fitToPage = True

for column, width in zip("ABCDEF", (24, 20, 10, 34, 22, 12)):
    ws.column_dimensions[column].width = width


def name(label, ref):
    wb.defined_names.append(DefinedName(label, attr_text=f"'{SHEET}'!{ref}"))


def cell(ref, label, text, font=value_font, fill=None, align=left, border=True, merge_to=None):
    c = ws[ref]
    c.value = text
    c.font = font
    c.alignment = align
    if fill:
        c.fill = fill
    area = f"{ref}:{merge_to or ref}"
    if border:
        for row in ws[area]:
            for part in row:
                part.border = box
                if fill:
                    part.fill = fill
    if merge_to:
        ws.merge_cells(area)
    if label:
        col, row = re.match(r"([A-Z]+)(\d+)", ref).groups()
        name(label, f"${col}${row}")


# Heading: the recipient's logo on the left, the title, the plant and the software on the right.
for row in range(1, 5):
    ws.row_dimensions[row].height = 22
cell("A1", None, "Logo", font=Font(name="Arial", size=9, italic=True, color="A0A0A0"), align=centre, border=False)
name("RecipientLogo", "$A$1:$B$4")
cell("D1", "ReportTitle", "Project overview", font=Font(name="Arial", size=16, bold=True, color=ACCENT),
     border=False, merge_to="F1")
cell("D2", "PlantName", "Plant name", font=Font(name="Arial", size=13, bold=True), border=False, merge_to="F2")
cell("D3", "SoftwareId", "Software", font=Font(name="Arial", size=9, color="606060"), border=False, merge_to="F3")
cell("D4", "CreationDateTag", "Created on", font=Font(name="Arial", size=9, color="606060"), border=False)
cell("E4", "CreationDate", None, font=Font(name="Arial", size=9, color="606060"), border=False)
ws["E4"].number_format = "yyyy-mm-dd"


def person_block(top, column, tag_column, value_column, value_end, prefix, title):
    cell(f"{column}{top}", f"{prefix}TableTitle", title, font=caption_font, fill=caption_fill,
         merge_to=f"{value_end}{top}")
    for offset, (key, caption) in enumerate((("Company", "Company name"), ("Name", f"{prefix} name"),
                                             ("Contact", "Contact info"), ("Address", "Address"),
                                             ("Country", "Country")), start=1):
        row = top + offset
        cell(f"{tag_column}{row}", f"{prefix}{key}Tag", caption, font=tag_font, fill=tag_fill)
        cell(f"{value_column}{row}", f"{prefix}{key}", None, merge_to=f"{value_end}{row}")


person_block(6, "A", "A", "B", "C", "Editor", "Editor")
person_block(6, "D", "D", "E", "F", "Recipient", "Recipient")


def settings_block(top, column, value_column, value_end, prefix, title, tags):
    cell(f"{column}{top}", f"{prefix}TableTitle", title, font=caption_font, fill=caption_fill,
         merge_to=f"{value_end}{top}")
    for offset, (key, caption) in enumerate(tags, start=1):
        row = top + offset
        cell(f"{column}{row}", f"{prefix}{key}Tag", caption, font=tag_font, fill=tag_fill)
        cell(f"{value_column}{row}", None, None, merge_to=f"{value_end}{row}" if value_end != value_column else None)


ip_tags = (("Description", "Device description"), ("IpAddress", "IP address"), ("SubnetMask", "Subnet mask"),
           ("Gateway", "Default gateway"))
settings_block(13, "A", "B", "C", "Client", "Client IP ethernet device (optional)", ip_tags)
settings_block(13, "D", "E", "F", "Gateway", "IP intermediate gateway (optional)", ip_tags)
settings_block(19, "A", "B", "C", "Serial", "Serial communication settings (optional)",
               (("Protocol", "Protocol"), ("Baudrate", "Baud rate"), ("Parity", "Parity"), ("StopBits", "Stop bits")))

# The module table: its caption, its column captions and its one template row, which the report
# copies once per module. Nothing may stand below the template row.
cell("A25", "ModulesTableTitle", "List of products", font=caption_font, fill=caption_fill, merge_to="F25")
ws.row_dimensions[26].height = 20
ws.row_dimensions[27].height = 18
columns = (("ModuleName", "Name"), ("ModuleArticleCode", "Article code"), ("ModuleAddress", "Address"),
           ("ModuleDescription", "Description"), ("ModuleConnection", "Network configuration"),
           ("ModuleKta", "CT Ratio"))
for column, (key, caption) in zip("ABCDEF", columns):
    cell(f"{column}26", f"{key}Tag", caption, font=tag_font, fill=tag_fill, align=centre)
    cell(f"{column}27", f"{key}1", None, align=centre if key in ("ModuleName", "ModuleAddress") else left)
name("Module1", "$A$27:$F$27")

wb.properties.creator = "Ovra configurator"
wb.properties.created = wb.properties.modified = datetime.datetime(2024, 1, 1)

# openpyxl stamps the time of writing; the package gets fixed times so that it is the same
# bytes every time.
raw = io.BytesIO()
wb.save(raw)
out = io.BytesIO()
with zipfile.ZipFile(raw) as source, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
    for info in source.infolist():
        data = source.read(info.filename)
        if info.filename == "docProps/core.xml":
            data = re.sub(rb"(<dcterms:(created|modified)[^>]*>)[^<]*", rb"\g<1>2024-01-01T00:00:00Z", data)
        target.writestr(zipfile.ZipInfo(info.filename, (1980, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
with open(sys.argv[1], "wb") as f:
    f.write(out.getvalue())
