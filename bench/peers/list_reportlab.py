#!/usr/bin/python3
"""The list benchmark in ReportLab: the rows of a CSV file as a table of five
framed columns, its header repeated on every page, "Strana N" in the page
footer; A4 with 10 mm margins, Liberation Sans 10 pt.

    list_reportlab.py ROWS.csv OUT.pdf
"""
import csv
import datetime
import sys

from reportlab.lib import colors
from reportlab.lib.pagesizes import A4
from reportlab.lib.units import mm
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.platypus import LongTable, SimpleDocTemplate, TableStyle

FONTS = "/usr/share/fonts/truetype/liberation2/"


def money(text):
    whole, frac = f"{float(text):.2f}".split(".")
    groups = []
    while len(whole) > 3:
        groups.insert(0, whole[-3:])
        whole = whole[:-3]
    return " ".join([whole] + groups) + "," + frac


def main():
    src, out = sys.argv[1], sys.argv[2]
    pdfmetrics.registerFont(TTFont("LS", FONTS + "LiberationSans-Regular.ttf"))
    pdfmetrics.registerFont(TTFont("LSB", FONTS + "LiberationSans-Bold.ttf"))
    data = [["Číslo", "Jméno", "Město", "Datum", "Částka"]]
    with open(src, newline="", encoding="utf-8") as f:
        reader = csv.reader(f)
        next(reader)
        for r in reader:
            d = datetime.date.fromisoformat(r[3])
            data.append([r[0], r[1], r[2], d.strftime("%d.%m.%Y"), money(r[4])])
    widths = [60 * 0.75, 230 * 0.75, 190 * 0.75, 110 * 0.75, 128.11 * 0.75]
    table = LongTable(data, colWidths=widths, rowHeights=18.9 * 0.75, repeatRows=1)
    table.setStyle(TableStyle([
        ("FONT", (0, 0), (-1, -1), "LS", 10),
        ("FONT", (0, 0), (-1, 0), "LSB", 10),
        ("BACKGROUND", (0, 0), (-1, 0), colors.HexColor("#F0F0F0")),
        ("GRID", (0, 0), (-1, -1), 0.75, colors.black),
        ("ALIGN", (0, 0), (0, -1), "RIGHT"),
        ("ALIGN", (3, 0), (3, -1), "CENTER"),
        ("ALIGN", (4, 0), (4, -1), "RIGHT"),
        ("VALIGN", (0, 0), (-1, -1), "MIDDLE"),
        ("TOPPADDING", (0, 0), (-1, -1), 1),
        ("BOTTOMPADDING", (0, 0), (-1, -1), 2),
    ]))

    def footer(canvas, doc):
        canvas.setFont("LS", 10)
        canvas.drawRightString(A4[0] - 10 * mm, 10 * mm, f"Strana {doc.page}")

    doc = SimpleDocTemplate(out, pagesize=A4, leftMargin=10 * mm, rightMargin=10 * mm,
                            topMargin=10 * mm, bottomMargin=18 * mm)
    doc.build([table], onFirstPage=footer, onLaterPages=footer)


if __name__ == "__main__":
    main()
