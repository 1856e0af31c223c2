"""Prints what a reader finds in a .pptx presentation, as JSON.

Usage: /usr/bin/python3 read_pptx.py PRESENTATION

Reads the package with Python's own zipfile and XML parser (independent of
the program's writer) and reports:
- "problems": every relationship whose target part does not exist, every
  part without a content type, every XML part that is not well-formed,
  every content type override naming no part;
- "slideSize": [cx, cy] in EMU; "theme": the name of the first theme;
- "slides", in presentation order: the layout's name and type, the title
  placeholder's lines and run sizes, the footnote text box (text, frame,
  size, italic, bold), the legend group of several pies (each name with
  its swatch's colour, frame and size), the native charts (frame, chart
  type, 3-D view, title, legend, the plot area's manual layout, series with name, colour, slice colours, categories,
  values and formulas, and the embedded workbook's cells as openpyxl reads
  them) and the pictures (frame, pixel size from the PNG header).
Exits 3 when openpyxl is missing, so callers can skip.
"""
import io
import json
import posixpath
import struct
import sys
import zipfile
import xml.etree.ElementTree as ET

try:
    import openpyxl
except ImportError:
    sys.exit(3)

NS = {
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "c": "http://schemas.openxmlformats.org/drawingml/2006/chart",
    "ct": "http://schemas.openxmlformats.org/package/2006/content-types",
    "pr": "http://schemas.openxmlformats.org/package/2006/relationships",
}
R_ID = "{%s}id" % NS["r"]
R_EMBED = "{%s}embed" % NS["r"]

package = zipfile.ZipFile(sys.argv[1])
names = set(package.namelist())
problems = []

types = ET.fromstring(package.read("[Content_Types].xml"))
defaults = {d.get("Extension").lower(): d.get("ContentType")
            for d in types.findall("ct:Default", NS)}
overrides = {o.get("PartName"): o.get("ContentType") for o in types.findall("ct:Override", NS)}
for part in overrides:
    if part.lstrip("/") not in names:
        problems.append("override for missing part %s" % part)

parsed = {}
for name in sorted(names):
    if name.endswith("/") or name == "[Content_Types].xml":
        continue
    ext = name.rsplit(".", 1)[-1].lower() if "." in posixpath.basename(name) else ""
    ctype = overrides.get("/" + name) or defaults.get(ext)
    if not ctype:
        problems.append("%s has no content type" % name)
    if ext in ("xml", "rels") or (ctype or "").endswith("xml"):
        try:
            parsed[name] = ET.fromstring(package.read(name))
        except ET.ParseError as e:
            problems.append("%s is not well-formed: %s" % (name, e))


def rels_name(part):
    folder, base = posixpath.split(part)
    return posixpath.join(folder, "_rels", base + ".rels")


def relationships(part):
    found = {}
    root = parsed.get(rels_name(part))
    if root is None:
        return found
    for r in root.findall("pr:Relationship", NS):
        target = r.get("Target")
        external = r.get("TargetMode") == "External"
        if not external:
            if target.startswith("/"):
                target = target[1:]
            else:
                target = posixpath.normpath(posixpath.join(posixpath.dirname(part), target))
        found[r.get("Id")] = (r.get("Type").rsplit("/", 1)[-1], target, external)
    return found


for name in sorted(names):
    if "/_rels/" in "/" + name or name.endswith("/"):
        continue
    for rid, (rtype, target, external) in relationships(name).items():
        if not external and target not in names:
            problems.append("%s %s points at missing %s" % (name, rid, target))
for rid, (rtype, target, external) in relationships("").items():
    if not external and target not in names:
        problems.append("package %s points at missing %s" % (rid, target))


def frame(xfrm):
    if xfrm is None:
        return None
    off = xfrm.find("a:off", NS)
    ext = xfrm.find("a:ext", NS)
    return [int(off.get("x")), int(off.get("y")), int(ext.get("cx")), int(ext.get("cy"))]


def cache(ref):
    if ref is None:
        return None, []
    formula = ref.findtext("c:f", default="", namespaces=NS)
    points = ref.findall(".//c:pt", NS)
    return formula, [p.findtext("c:v", namespaces=NS) for p in points]


def colour(sppr):
    if sppr is None:
        return None
    c = sppr.find("a:solidFill/a:srgbClr", NS)
    return c.get("val") if c is not None else None


def rich_text(element):
    if element is None:
        return None
    return "".join(t.text or "" for t in element.iter("{%s}t" % NS["a"]))


def read_chart(part):
    root = parsed[part]
    chart = root.find("c:chart", NS)
    plot = chart.find("c:plotArea", NS)
    group = None
    for child in plot:
        if child.tag.endswith("Chart"):
            group = child
            break
    info = {
        "type": group.tag.split("}")[1] if group is not None else None,
        "title": rich_text(chart.find("c:title", NS)),
        "legend": chart.find("c:legend", NS) is not None,
        "plotLayout": {key: float(plot.find("c:layout/c:manualLayout/c:" + key, NS).get("val"))
                       for key in ("x", "y", "w", "h")
                       if plot.find("c:layout/c:manualLayout/c:" + key, NS) is not None},
        "view3D": chart.find("c:view3D", NS) is not None,
        "axes": [ax.tag.split("}")[1] + ("-deleted" if ax.find("c:delete", NS) is not None
                                         and ax.find("c:delete", NS).get("val") == "1" else "")
                 for ax in plot if ax.tag.endswith("Ax")],
        "axisTitles": [rich_text(ax.find("c:title", NS)) for ax in plot if ax.tag.endswith("Ax")],
        "series": [],
    }
    for ser in group.findall("c:ser", NS) if group is not None else []:
        name_formula, name = cache(ser.find("c:tx/c:strRef", NS))
        # What each point's data label shows, as a reader applies the
        # series' settings and then each point's own.
        labels = []
        dlbls = ser.find("c:dLbls", NS)
        if dlbls is not None:
            def shown(element, fallback):
                parts = []
                for key, word in (("showCatName", "category"), ("showVal", "value"),
                                  ("showPercent", "percent")):
                    flag = element.find("c:" + key, NS)
                    on = fallback.get(word, False) if flag is None else flag.get("val") == "1"
                    if on:
                        parts.append(word)
                return parts
            series_shows = {w: True for w in shown(dlbls, {})}
            points = {int(d.find("c:idx", NS).get("val")): d for d in dlbls.findall("c:dLbl", NS)}
            count = len(ser.findall("c:val/c:numRef/c:numCache/c:pt", NS))
            for i in range(count):
                d = points.get(i)
                if d is None:
                    parts = list(series_shows)
                elif d.find("c:delete", NS) is not None and d.find("c:delete", NS).get("val") == "1":
                    parts = []
                else:
                    parts = shown(d, series_shows)
                labels.append("+".join(parts) if parts else "none")
        cat_formula, cats = cache(ser.find("c:cat/c:strRef", NS))
        val_formula, vals = cache(ser.find("c:val/c:numRef", NS))
        info["series"].append({
            "name": name[0] if name else None, "nameFormula": name_formula,
            "colour": colour(ser.find("c:spPr", NS)),
            "sliceColours": [colour(d.find("c:spPr", NS)) for d in ser.findall("c:dPt", NS)],
            "categories": cats, "categoryFormula": cat_formula,
            "values": [float(v) for v in vals], "valueFormula": val_formula,
            "labels": labels,
        })
    external = root.find("c:externalData", NS)
    if external is not None:
        rels = relationships(part)
        rtype, target, ext = rels[external.get(R_ID)]
        book = openpyxl.load_workbook(io.BytesIO(package.read(target)))
        sheet = book.worksheets[0]
        info["workbook"] = {
            "sheet": sheet.title, "maxRow": sheet.max_row, "maxColumn": sheet.max_column,
            "cells": [[c.value for c in row] for row in sheet.iter_rows()],
        }
    return info


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return list(struct.unpack(">II", data[16:24]))


result = {"problems": problems, "slides": []}
main = [t for rid, (rtype, t, e) in relationships("").items() if rtype == "officeDocument"][0]
presentation = parsed[main]
size = presentation.find("p:sldSz", NS)
result["slideSize"] = [int(size.get("cx")), int(size.get("cy"))]
main_rels = relationships(main)
themes = [t for rid, (rtype, t, e) in main_rels.items() if rtype == "theme"]
if not themes:
    masters = [t for rid, (rtype, t, e) in main_rels.items() if rtype == "slideMaster"]
    themes = [t for rid, (rtype, t, e) in relationships(masters[0]).items() if rtype == "theme"]
result["theme"] = parsed[themes[0]].get("name") if themes else None
result["mainContentType"] = overrides.get("/" + main)

for sld in presentation.findall("p:sldIdLst/p:sldId", NS):
    part = main_rels[sld.get(R_ID)][1]
    root = parsed[part]
    rels = relationships(part)
    slide = {"part": part, "footnote": None, "charts": [], "pictures": [], "title": None}
    for rid, (rtype, target, e) in rels.items():
        if rtype == "slideLayout":
            layout = parsed[target]
            slide["layoutType"] = layout.get("type")
            slide["layoutName"] = layout.find("p:cSld", NS).get("name")
    tree = root.find("p:cSld/p:spTree", NS)
    for sp in tree.findall("p:sp", NS):
        ph = sp.find("p:nvSpPr/p:nvPr/p:ph", NS)
        paragraphs = sp.findall("p:txBody/a:p", NS)
        lines = ["".join(t.text or "" for t in p.iter("{%s}t" % NS["a"])) for p in paragraphs]
        runs = [r.find("a:rPr", NS) for p in paragraphs for r in p.findall("a:r", NS)]
        if ph is not None and ph.get("type") in ("title", "ctrTitle"):
            slide["title"] = lines
            slide["titleSizes"] = [r.get("sz") for r in runs]
        else:
            slide["footnote"] = {
                "text": "\n".join(lines), "frame": frame(sp.find("p:spPr/a:xfrm", NS)),
                "sizes": [r.get("sz") for r in runs], "italic": [r.get("i") for r in runs],
                "bold": [r.get("b") for r in runs],
            }
    # The legend of several pies: a group of swatches and names.
    slide["legend"] = []
    for group in tree.findall("p:grpSp", NS):
        if group.find("p:nvGrpSpPr/p:cNvPr", NS).get("name") != "Legend":
            continue
        swatches = []
        for sp in group.findall("p:sp", NS):
            name = sp.find("p:nvSpPr/p:cNvPr", NS).get("name")
            if name == "Legend swatch":
                swatches.append(colour(sp.find("p:spPr", NS)))
            elif name == "Legend text":
                runs = [r.find("a:rPr", NS) for r in sp.iter("{%s}r" % NS["a"])]
                slide["legend"].append({
                    "text": rich_text(sp.find("p:txBody", NS)),
                    "colour": swatches.pop() if swatches else None,
                    "frame": frame(sp.find("p:spPr/a:xfrm", NS)),
                    "size": runs[0].get("sz") if runs else None,
                })
    for gf in tree.findall("p:graphicFrame", NS):
        ref = gf.find("a:graphic/a:graphicData/c:chart", NS)
        info = read_chart(rels[ref.get(R_ID)][1])
        info["frame"] = frame(gf.find("p:xfrm", NS))
        slide["charts"].append(info)
    for pic in tree.findall("p:pic", NS):
        blip = pic.find("p:blipFill/a:blip", NS)
        target = rels[blip.get(R_EMBED)][1]
        slide["pictures"].append({"frame": frame(pic.find("p:spPr/a:xfrm", NS)),
                                  "part": target, "pixels": png_size(package.read(target))})
    result["slides"].append(slide)

json.dump(result, sys.stdout, default=str)
