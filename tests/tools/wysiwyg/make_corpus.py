#!/usr/bin/env python3
"""Writes the templates the WYSIWYG test draws both ways (preview and PDF).

Each template is one A4 page with a report title band of views covering one
theme: shapes over text, frame and line styles, text (rotation, justify,
strike-out, HTML tags, characters of many scripts), pictures of each format.

Usage: make_corpus.py FOLDER
"""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "fixtures"))
import make_pictures  # noqa: E402


def esc(text):
    return (text.replace("&", "&#38;").replace('"', "&quot;").replace("<", "&#60;")
            .replace(">", "&#62;").replace("\n", "&#13;&#10;"))


def attrs(**kw):
    return " ".join('%s="%s"' % (k.replace("_", "."), esc(str(v))) for k, v in kw.items())


def memo(name, left, top, width, height, text, **kw):
    return '<TfrxMemoView Name="%s" Left="%s" Top="%s" Width="%s" Height="%s" %s Text="%s"/>' % (
        name, left, top, width, height, attrs(**kw), esc(text))


def view(cls, name, left, top, width, height, **kw):
    return '<%s Name="%s" Left="%s" Top="%s" Width="%s" Height="%s" %s/>' % (
        cls, name, left, top, width, height, attrs(**kw))


def template(views):
    return ('<?xml version="1.0" encoding="utf-8"?>\r\n'
            '<TfrxReport Version="4.5" ReportOptions.Name="Test" ScriptLanguage="PascalScript">\r\n'
            '  <TfrxReportPage Name="Page1" PaperWidth="210" PaperHeight="297" PaperSize="9" '
            'LeftMargin="10" RightMargin="10" TopMargin="10" BottomMargin="10">\r\n'
            '    <TfrxReportTitle Name="ReportTitle1" Height="1000" Left="0" Top="0" Width="718">\r\n'
            + "".join("      %s\r\n" % v for v in views) +
            '    </TfrxReportTitle>\r\n  </TfrxReportPage>\r\n</TfrxReport>\r\n')


def prop_data(cls, data):
    if cls != "TPngImage":
        return make_pictures.prop_data(cls, data).hex().upper()
    # A PNG is stored after its class name without a count.
    form = bytes((len(cls),)) + cls.encode() + data
    return (b"\x04Data\x0A" + struct.pack("<I", len(form)) + form).hex().upper()


def png_rgba(width, height, pixel):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))
                    for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


TEXT = "Kupní smlouva: příliš žluťoučký kůň úpěl ďábelské ódy"


def shapes():
    v = []
    kinds = ["skRectangle", "skRoundRectangle", "skEllipse", "skTriangle", "skDiamond",
             "skDiagonal1", "skDiagonal2"]
    for i, kind in enumerate(kinds):
        top = 10 + i * 70
        v.append(memo("T%d" % i, 0, top, 700, 60, (TEXT + " ") * 3, WordWrap="True"))
        # A shape without fill over the text, and a filled one beside it.
        v.append(view("TfrxShapeView", "S%d" % i, 40, top + 5, 200, 50, Shape=kind,
                      Frame_Width=str(1 + i % 3)))
        v.append(view("TfrxShapeView", "F%d" % i, 300, top + 5, 200, 50, Shape=kind,
                      Color="65535", Frame_Color="255", Frame_Width="3"))
    # Hatched fills: a memo and a shape.
    v.append(memo("Hatch", 20, 520, 300, 60, "Šrafováno", BrushStyle="bsDiagCross",
                  Frame_Typ="15", Frame_Color="16711680"))
    v.append(view("TfrxShapeView", "HatchShape", 360, 520, 300, 60, Shape="skEllipse",
                  BrushStyle="bsCross", Color="15794175", Frame_Color="32768"))
    return template(v)


def frames():
    v = []
    styles = ["fsSolid", "fsDash", "fsDot", "fsDashDot", "fsDashDotDot", "fsDouble"]
    for i, style in enumerate(styles):
        for j, width in enumerate([1, 2, 4]):
            v.append(memo("M%d%d" % (i, j), 20 + j * 230, 20 + i * 60, 200, 40,
                          "%s %d" % (style, width), Frame_Typ="15", Frame_Style=style,
                          Frame_Width=str(width), HAlign="haCenter", VAlign="vaCenter"))
    for i, style in enumerate(styles[:5]):
        v.append(view("TfrxLineView", "L%d" % i, 20, 400 + i * 30, 300, 0, Frame_Typ="4",
                      Frame_Style=style, Frame_Width=str(1 + i % 2)))
    v.append(view("TfrxLineView", "A1", 400, 400, 250, 0, Frame_Typ="4", ArrowEnd="True",
                  ArrowSolid="True"))
    v.append(view("TfrxLineView", "A2", 400, 450, 250, 80, Frame_Typ="4", Diagonal="True",
                  ArrowStart="True", ArrowEnd="True", Frame_Width="2"))
    v.append(memo("Shadow", 20, 580, 300, 50, "Stín", Frame_Typ="15", Frame_DropShadow="True",
                  Color="15790320"))
    return template(v)


def text():
    v = []
    for i, rotation in enumerate([0, 90, 180, 270]):
        v.append(memo("R%d" % i, 20 + i * 170, 20, 150, 150, "Otočeno %d°" % rotation,
                      Rotation=str(rotation), Frame_Typ="15"))
        v.append(memo("RR%d" % i, 20 + i * 170, 190, 150, 150,
                      "První řádek\nDruhý řádek", Rotation=str(rotation), Frame_Typ="15"))
    v.append(memo("Justify", 20, 360, 330, 100, (TEXT + " ") * 3, HAlign="haBlock",
                  WordWrap="True", Frame_Typ="15"))
    v.append(memo("Strike", 380, 360, 330, 30, "Přeškrtnutý text", Font_Style="8"))
    v.append(memo("Under", 380, 400, 330, 30, "Podtržený text", Font_Style="4"))
    v.append(memo("Html", 20, 480, 690, 60,
                  "Text <b>tučně</b>, <i>kurzívou</i>, <u>podtržený</u> a "
                  "<font color=\"#FF0000\">červený</font>", AllowHTMLTags="True"))
    v.append(memo("Unicode", 20, 560, 690, 30, "½ æ ≤ ∞ ✓ € — Привет Ελλάδα 中文"))
    v.append(memo("Big", 20, 610, 690, 50, "Nadpis 24 bodů", Font_Height="-32",
                  Font_Name="Times New Roman", Font_Style="1"))
    return template(v)


def pictures():
    bmp = make_pictures.bmp_4x2()
    jpeg = make_pictures.jpeg_8x8()
    png = png_rgba(16, 16, lambda x, y: (255 * (x // 8), 128, 255 * (y // 8), 255))
    v = []
    pics = [("TBitmap", bmp), ("TPngImage", png), ("TJPEGImage", jpeg)]
    # A half-transparent PNG over text (a picture's fill is always white).
    halo = png_rgba(32, 32, lambda x, y: (0, 0, 255, 255 if (x // 8 + y // 8) % 2 else 96))
    v.append(memo("Under", 20, 540, 600, 80, (TEXT + " ") * 4, WordWrap="True"))
    v.append(view("TfrxPictureView", "Alpha", 100, 530, 160, 100, Stretched="True",
                  KeepAspectRatio="False", Picture_PropData=prop_data("TPngImage", halo)))
    for i, (cls, data) in enumerate(pics):
        for j, (stretched, keep) in enumerate([("True", "False"), ("True", "True"),
                                               ("False", "False")]):
            v.append(view("TfrxPictureView", "P%d%d" % (i, j), 20 + j * 230, 20 + i * 170, 200,
                          150, Stretched=stretched, KeepAspectRatio=keep, Center="True",
                          Frame_Typ="15", Picture_PropData=prop_data(cls, data)))
    return template(v)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    for name, make in [("shapes", shapes), ("frames", frames), ("text", text),
                       ("pictures", pictures)]:
        with open(os.path.join(folder, name + ".fr3"), "w", encoding="utf-8", newline="") as f:
            f.write(make())


if __name__ == "__main__":
    main()
