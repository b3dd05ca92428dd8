#!/usr/bin/python3
"""The list benchmark in WeasyPrint: the same rows as an HTML table (header
repeated on every page by the table head, page number in the page margin).

    list_weasyprint.py ROWS.csv OUT.pdf
"""
import csv
import datetime
import html
import sys

import weasyprint

STYLE = """
@page { size: A4; margin: 10mm 10mm 18mm 10mm;
        @bottom-right { content: "Strana " counter(page); font: 10pt "Liberation Sans"; } }
body { font: 10pt "Liberation Sans"; margin: 0; }
table { border-collapse: collapse; width: 190mm; }
th, td { border: 0.75pt solid black; padding: 0 2pt; height: 12.2pt; white-space: nowrap; }
th { background: #F0F0F0; }
td.r { text-align: right; } td.c { text-align: center; }
"""


def money(text):
    return f"{float(text):,.2f}".replace(",", " ").replace(".", ",")


def main():
    src, out = sys.argv[1], sys.argv[2]
    parts = ["<html><head><style>", STYLE, "</style></head><body><table><thead><tr>",
             "<th>Číslo</th><th>Jméno</th><th>Město</th><th>Datum</th><th>Částka</th>",
             "</tr></thead><tbody>"]
    with open(src, newline="", encoding="utf-8") as f:
        reader = csv.reader(f)
        next(reader)
        for r in reader:
            d = datetime.date.fromisoformat(r[3]).strftime("%d.%m.%Y")
            parts.append(f'<tr><td class="r">{r[0]}</td><td>{html.escape(r[1])}</td>'
                         f'<td>{html.escape(r[2])}</td><td class="c">{d}</td>'
                         f'<td class="r">{money(r[4])}</td></tr>')
    parts.append("</tbody></table></body></html>")
    weasyprint.HTML(string="".join(parts)).write_pdf(out)


if __name__ == "__main__":
    main()
