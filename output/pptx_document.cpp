/*
 * Builds PresentationML packages of chart slides, starting from the program's own minimal design
 * or from a user's presentation or template. Adopting a package finds the presentation part, cuts
 * the template's slide list, custom shows and section list out of its text by offset, drops slide
 * relationships, reads the slide size and picks a title layout of the first master. Each AddSlide
 * writes one slide part holding a title, an optional footnote and either native charts, each with
 * its own chart part and embedded workbook, or a PNG picture, and records the slide's
 * relationship. Package returns a copy with the slide list inserted after the master lists and
 * fresh document properties; Save writes it whole.
 */
#include "output/pptx_document.h"

#include "output/output_files.h"
#include "output/workbook_export.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cmath>

namespace tavro {

namespace {

// There are 914400 EMU per inch and 72 points per inch, so 12700 EMU make one point.
constexpr qint64 EmuPerPoint = 12700;

const QString NsA = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main");
const QString NsR =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships");
const QString NsP = QStringLiteral("http://schemas.openxmlformats.org/presentationml/2006/main");
const QString NsC = QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/chart");
const QString NsP14 = QStringLiteral("http://schemas.microsoft.com/office/powerpoint/2010/main");

const QString RelBase =
    QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships/");
// Relationship types are these names appended to the common relationships base, e.g. "slide" or
// "chart".
QString relType(const char *name) { return RelBase + QLatin1String(name); }

const QString TypeBase = QStringLiteral("application/vnd.openxmlformats-officedocument.");
// Content types are these suffixes appended to the common office document prefix.
QString contentType(const char *name) { return TypeBase + QLatin1String(name); }

const QString PresentationMain = contentType("presentationml.presentation.main+xml");
// Presentations, templates, slideshows and their macro-enabled forms are all accepted; adopt
// overrides the main part's type to PresentationMain.
const QStringList AcceptedMains = {PresentationMain,
                                   contentType("presentationml.template.main+xml"),
                                   contentType("presentationml.slideshow.main+xml"),
                                   contentType("presentationml.presentation.macroEnabled.main+xml"),
                                   contentType("presentationml.template.macroEnabled.main+xml")};

// Section lists name slides by their ids; the template's slides go.
const QString SectionListExtension = QStringLiteral("{521415D9-36F7-43E2-AB2F-B90AF26B5E84}");

// ---- The program's own design --------------------------------------------

// 16:9, 13.333 x 7.5 inches.
constexpr qint64 DefaultWidthEmu = 12192000;
// 12192000 x 6858000 EMU is 960 x 540 points.
constexpr qint64 DefaultHeightEmu = 6858000;

const char DefaultTheme[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="TAVRO"><a:themeElements><a:clrScheme name="TAVRO"><a:dk1><a:srgbClr val="000000"/></a:dk1><a:lt1><a:srgbClr val="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="1F3864"/></a:dk2><a:lt2><a:srgbClr val="E7E6E6"/></a:lt2><a:accent1><a:srgbClr val="FF0000"/></a:accent1><a:accent2><a:srgbClr val="FFFF00"/></a:accent2><a:accent3><a:srgbClr val="0000FF"/></a:accent3><a:accent4><a:srgbClr val="FF00FF"/></a:accent4><a:accent5><a:srgbClr val="00FFFF"/></a:accent5><a:accent6><a:srgbClr val="800000"/></a:accent6><a:hlink><a:srgbClr val="0563C1"/></a:hlink><a:folHlink><a:srgbClr val="954F72"/></a:folHlink></a:clrScheme><a:fontScheme name="TAVRO"><a:majorFont><a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont><a:minorFont><a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont></a:fontScheme><a:fmtScheme name="TAVRO"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"><a:tint val="50000"/></a:schemeClr></a:solidFill><a:solidFill><a:schemeClr val="phClr"><a:shade val="80000"/></a:schemeClr></a:solidFill></a:fillStyleLst><a:lnStyleLst><a:ln w="6350" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/></a:ln><a:ln w="12700" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/></a:ln><a:ln w="19050" cap="flat" cmpd="sng" algn="ctr"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:prstDash val="solid"/></a:ln></a:lnStyleLst><a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst><a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr"><a:tint val="95000"/></a:schemeClr></a:solidFill><a:solidFill><a:schemeClr val="phClr"><a:shade val="90000"/></a:schemeClr></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>)";

// A title across the top eighth of the slide, above the chart.
const char DefaultMaster[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:sldMaster xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"><p:cSld><p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef></p:bg><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr><p:sp><p:nvSpPr><p:cNvPr id="2" name="Title Placeholder 1"/><p:cNvSpPr><a:spLocks noGrp="1"/></p:cNvSpPr><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x="762000" y="114300"/><a:ext cx="10668000" cy="742950"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr vert="horz" lIns="91440" tIns="45720" rIns="91440" bIns="45720" rtlCol="0" anchor="ctr"><a:normAutofit/></a:bodyPr><a:lstStyle/><a:p><a:r><a:rPr lang="en-GB"/><a:t>Click to edit Master title style</a:t></a:r><a:endParaRPr lang="en-GB"/></a:p></p:txBody></p:sp><p:sp><p:nvSpPr><p:cNvPr id="3" name="Text Placeholder 2"/><p:cNvSpPr><a:spLocks noGrp="1"/></p:cNvSpPr><p:nvPr><p:ph type="body" idx="1"/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x="762000" y="1028700"/><a:ext cx="10668000" cy="5143500"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr vert="horz" lIns="91440" tIns="45720" rIns="91440" bIns="45720" rtlCol="0"><a:normAutofit/></a:bodyPr><a:lstStyle/><a:p><a:pPr lvl="0"/><a:r><a:rPr lang="en-GB"/><a:t>Click to edit Master text styles</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld><p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" folHlink="folHlink"/><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst><p:txStyles><p:titleStyle><a:lvl1pPr algn="l" defTabSz="914400" rtl="0" eaLnBrk="1" latinLnBrk="0" hangingPunct="1"><a:lnSpc><a:spcPct val="90000"/></a:lnSpc><a:spcBef><a:spcPct val="0"/></a:spcBef><a:buNone/><a:defRPr sz="2400" b="1" kern="1200"><a:solidFill><a:schemeClr val="tx2"/></a:solidFill><a:latin typeface="+mj-lt"/><a:ea typeface="+mj-ea"/><a:cs typeface="+mj-cs"/></a:defRPr></a:lvl1pPr></p:titleStyle><p:bodyStyle><a:lvl1pPr marL="228600" indent="-228600" algn="l" defTabSz="914400" rtl="0" eaLnBrk="1" latinLnBrk="0" hangingPunct="1"><a:lnSpc><a:spcPct val="90000"/></a:lnSpc><a:spcBef><a:spcPts val="1000"/></a:spcBef><a:buFont typeface="Arial"/><a:buChar char="&#8226;"/><a:defRPr sz="2000" kern="1200"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="+mn-lt"/><a:ea typeface="+mn-ea"/><a:cs typeface="+mn-cs"/></a:defRPr></a:lvl1pPr></p:bodyStyle><p:otherStyle><a:defPPr><a:defRPr lang="en-GB"/></a:defPPr><a:lvl1pPr marL="0" algn="l" defTabSz="914400" rtl="0" eaLnBrk="1" latinLnBrk="0" hangingPunct="1"><a:defRPr sz="1800" kern="1200"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="+mn-lt"/><a:ea typeface="+mn-ea"/><a:cs typeface="+mn-cs"/></a:defRPr></a:lvl1pPr></p:otherStyle></p:txStyles></p:sldMaster>)";

// Marked type titleOnly, which adopt prefers when it chooses a layout.
const char DefaultLayout[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:sldLayout xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" type="titleOnly" preserve="1"><p:cSld name="Title Only"><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr><p:sp><p:nvSpPr><p:cNvPr id="2" name="Title 1"/><p:cNvSpPr><a:spLocks noGrp="1"/></p:cNvSpPr><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-GB"/><a:t>Click to edit Master title style</a:t></a:r><a:endParaRPr lang="en-GB"/></a:p></p:txBody></p:sp></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>)";

// Holds one master id and the default slide size but no slide list; Package inserts the list after
// the master list.
const char DefaultPresentation[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:presentation xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" saveSubsetFonts="1"><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst><p:sldSz cx="12192000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>)";

const char DefaultPresProps[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<p:presentationPr xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>)";

const char DefaultTableStyles[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<a:tblStyleLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" def="{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"/>)";

// Wires the default parts together with fixed relationship ids; adopt then treats this package
// like any template.
TOpcPackage defaultPackage() {
  TOpcPackage package;
  package.SetDefault(QStringLiteral("xml"), QLatin1String(OpcTypes::Xml));
  package.SetDefault(QStringLiteral("rels"), QLatin1String(OpcTypes::Relationships));
  const QString presentation = QStringLiteral("/ppt/presentation.xml");
  const QString master = QStringLiteral("/ppt/slideMasters/slideMaster1.xml");
  const QString layout = QStringLiteral("/ppt/slideLayouts/slideLayout1.xml");
  const QString theme = QStringLiteral("/ppt/theme/theme1.xml");
  package.SetPart(presentation, DefaultPresentation, PresentationMain);
  package.SetPart(master, DefaultMaster, contentType("presentationml.slideMaster+xml"));
  package.SetPart(layout, DefaultLayout, contentType("presentationml.slideLayout+xml"));
  package.SetPart(theme, DefaultTheme, contentType("theme+xml"));
  package.SetPart(QStringLiteral("/ppt/presProps.xml"), DefaultPresProps,
                  contentType("presentationml.presProps+xml"));
  package.SetPart(QStringLiteral("/ppt/tableStyles.xml"), DefaultTableStyles,
                  contentType("presentationml.tableStyles+xml"));
  package.SetRelationships(
      QString(), {{QStringLiteral("rId1"), QLatin1String(OpcRelationshipTypes::OfficeDocument),
                   QStringLiteral("ppt/presentation.xml")}});
  package.SetRelationships(
      presentation,
      {{QStringLiteral("rId1"), relType("slideMaster"),
        QStringLiteral("slideMasters/slideMaster1.xml")},
       {QStringLiteral("rId2"), relType("presProps"), QStringLiteral("presProps.xml")},
       {QStringLiteral("rId3"), relType("tableStyles"), QStringLiteral("tableStyles.xml")},
       {QStringLiteral("rId4"), relType("theme"), QStringLiteral("theme/theme1.xml")}});
  package.SetRelationships(
      master, {{QStringLiteral("rId1"), relType("slideLayout"),
                QStringLiteral("../slideLayouts/slideLayout1.xml")},
               {QStringLiteral("rId2"), relType("theme"), QStringLiteral("../theme/theme1.xml")}});
  package.SetRelationships(layout, {{QStringLiteral("rId1"), relType("slideMaster"),
                                     QStringLiteral("../slideMasters/slideMaster1.xml")}});
  return package;
}

// ---- Reading the presentation's own parts ----------------------------------

// Where the elements of an XML part stand in its text, so that the part
// can be changed by cutting and inserting text: everything else of it
// (namespace declarations, extensions, markup compatibility) stays as the
// template's program wrote it.
struct TXmlSpan {
  // Namespace URI and local name of the element, as the reader resolved them.
  QString ns;
  QString name;
  // Local name of the enclosing element; the root's name for depth 2 elements.
  QString parent;
  // 1 is the root, 2 its children, 3 its grandchildren; only 2 and 3 are recorded.
  int depth = 0;
  // Character offset in the outline's text where the start tag begins.
  qsizetype begin = 0;
  // Character offset just past the end tag, or past "/>" for an empty element, so begin..end
  // covers the whole element.
  qsizetype end = 0;
  QXmlStreamAttributes attributes;
};

struct TXmlOutline {
  QString text;
  QString rootNs;
  QString rootName;
  QString rootPrefix;
  QXmlStreamNamespaceDeclarations rootNamespaces;
  // Offset just past the root's start tag, where content can go when no earlier child applies.
  qsizetype rootContentBegin = 0;
  QList<TXmlSpan> elements; // depths 2 and 3, in document order

  // With a parent name, matches elements directly under an element of that name; without one, only
  // the root's children.
  QList<TXmlSpan> Find(const QString &ns, const char *name, const char *parent = nullptr) const {
    QList<TXmlSpan> found;
    for (const TXmlSpan &e : elements)
      if (e.ns == ns && e.name == QLatin1String(name) &&
          (parent ? e.parent == QLatin1String(parent) : e.depth == 2))
        found << e;
    return found;
  }
};

TXmlOutline outlineOf(const QString &text, const QString &what) {
  TXmlOutline outline;
  outline.text = text;
  // The reader runs over the QString, so its character offsets index that same text and can be
  // used to cut and insert.
  QXmlStreamReader xml(text);
  QList<qsizetype> open;   // begin offsets of the open elements
  QList<QString> names;    // their local names
  QList<TXmlSpan> pending; // depth 2 and 3 elements not yet ended
  while (!xml.atEnd()) {
    // Read before readNext, so for a start tag it is the offset of its '<'.
    const qsizetype tokenBegin = xml.characterOffset();
    const QXmlStreamReader::TokenType token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      const int depth = int(open.size()) + 1;
      if (depth == 1) {
        outline.rootNs = xml.namespaceUri().toString();
        outline.rootName = xml.name().toString();
        outline.rootPrefix = xml.prefix().toString();
        outline.rootNamespaces = xml.namespaceDeclarations();
        // After a start element the offset stands just past its tag.
        outline.rootContentBegin = xml.characterOffset();
      } else if (depth <= 3) {
        TXmlSpan span;
        span.ns = xml.namespaceUri().toString();
        span.name = xml.name().toString();
        // names holds the local names of the open elements; its last is this element's parent.
        span.parent = names.last();
        span.depth = depth;
        span.begin = tokenBegin;
        span.attributes = xml.attributes();
        pending << span;
      }
      // Every element is pushed, whatever its depth, so depth stays correct for deeper elements.
      open << tokenBegin;
      names << xml.name().toString();
    } else if (token == QXmlStreamReader::EndElement) {
      const int depth = int(open.size());
      if (depth >= 2 && depth <= 3) {
        // The innermost pending span is the one ending: a depth 3 element ends before its depth 2
        // parent.
        TXmlSpan span = pending.takeLast();
        span.end = xml.characterOffset();
        // Kept in document order of their beginnings.
        qsizetype at = outline.elements.size();
        while (at > 0 && outline.elements[at - 1].begin > span.begin)
          --at;
        outline.elements.insert(at, span);
      }
      open.removeLast();
      names.removeLast();
    }
  }
  if (xml.hasError())
    throw EOutputError(QStringLiteral("Its %1 cannot be read (line %2: %3).")
                           .arg(what)
                           .arg(xml.lineNumber())
                           .arg(xml.errorString()));
  return outline;
}

// Answers the prefix the root binds to ns, or empty when the root does not declare it.
QString prefixFor(const QXmlStreamNamespaceDeclarations &declarations, const QString &ns) {
  for (const QXmlStreamNamespaceDeclaration &d : declarations)
    if (d.namespaceUri() == ns)
      return d.prefix().toString();
  return {};
}

struct TLayoutInfo {
  bool titleOnly = false;
  QString name;
  // Used as the slide title placeholder's type so the slide matches its layout.
  QString titleType; // "title" or "ctrTitle"; empty without a title
};

// Scans every element of the layout; the first ph whose type is title or ctrTitle sets titleType,
// and later ones are ignored.
TLayoutInfo readLayout(const QByteArray &xml) {
  TLayoutInfo info;
  QXmlStreamReader reader(xml);
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement)
      continue;
    const auto a = reader.attributes();
    if (reader.name() == QLatin1String("sldLayout"))
      info.titleOnly = a.value(QLatin1String("type")) == QLatin1String("titleOnly");
    else if (reader.name() == QLatin1String("cSld"))
      info.name = a.value(QLatin1String("name")).toString();
    else if (reader.name() == QLatin1String("ph") && info.titleType.isEmpty()) {
      const auto type = a.value(QLatin1String("type"));
      if (type == QLatin1String("title") || type == QLatin1String("ctrTitle"))
        info.titleType = type.toString();
    }
  }
  return info;
}

// ---- Writing slides and charts -------------------------------------------------

QString columnName(int column) {
  QString name;
  // Bijective base 26: 0 gives A, 25 gives Z, and 26 gives AA (c = 27 yields 'A', then c = 1
  // yields another 'A').
  for (int c = column + 1; c > 0; c = (c - 1) / 26)
    name.prepend(QChar('A' + (c - 1) % 26));
  return name;
}

QString cellRef(int row, int column) {
  // Rows and columns count from 0: row 0, column 1 gives Sheet1!$B$1.
  return QStringLiteral("Sheet1!$%1$%2").arg(columnName(column)).arg(row + 1);
}

QString rangeRef(int row1, int column1, int row2, int column2) {
  // rangeRef(1, 0, 5, 0) gives Sheet1!$A$2:$A$6.
  return cellRef(row1, column1) + QStringLiteral(":$%1$%2").arg(columnName(column2)).arg(row2 + 1);
}

QString numberText(double value) {
  // Infinities and NaN are written as 0; 15 significant digits keep a double's value without noise
  // digits.
  if (!std::isfinite(value))
    return QStringLiteral("0");
  return QString::number(value, 'g', 15);
}

// What the chart plots for a cell of the data sheet: its figure, 0 for a
// cell without one.
double sheetNumber(const TDataSheet &sheet, int row, int column) {
  const std::optional<TFigure> figure = sheet.Figure(row, column);
  return figure ? figure->value : 0.0;
}

QString colourHex(int index) {
  // Six upper-case hex digits with leading zeros, e.g. 0x00FF00 gives "00FF00".
  return QStringLiteral("%1").arg(ChartColour(index), 6, 16, QLatin1Char('0')).toUpper();
}

class TXml {
public:
  // The writer's start document declares standalone="yes"; w stays public so callers can declare
  // namespace prefixes before the first element.
  explicit TXml(QByteArray *out) : w(out) { w.writeStartDocument(QStringLiteral("1.0"), true); }
  QXmlStreamWriter w;

  void Start(const QString &ns, const char *name) { w.writeStartElement(ns, QLatin1String(name)); }
  void end() { w.writeEndElement(); }
  void empty(const QString &ns, const char *name) { w.writeEmptyElement(ns, QLatin1String(name)); }
  void Attr(const char *name, const QString &value) {
    w.writeAttribute(QLatin1String(name), value);
  }
  void Attr(const char *name, qint64 value) { Attr(name, QString::number(value)); }
  void Attr(const QString &ns, const char *name, const QString &value) {
    w.writeAttribute(ns, QLatin1String(name), value);
  }
  // <ns:name val="value"/>
  void Val(const QString &ns, const char *name, const QString &value) {
    empty(ns, name);
    Attr("val", value);
  }
  void Val(const QString &ns, const char *name, qint64 value) {
    Val(ns, name, QString::number(value));
  }
  void Text(const QString &ns, const char *name, const QString &value) {
    w.writeTextElement(ns, QLatin1String(name), value);
  }
};

// Turns a rectangle in points into off and ext in EMU; width and height are kept at least 1 point,
// so an empty rectangle still gets an extent.
void writeXfrm(TXml &x, const QString &ns, const QRect &points) {
  x.Start(ns, "xfrm");
  x.empty(NsA, "off");
  // x 120 points is written as 1524000 EMU.
  x.Attr("x", points.x() * EmuPerPoint);
  x.Attr("y", points.y() * EmuPerPoint);
  x.empty(NsA, "ext");
  x.Attr("cx", std::max(1, points.width()) * EmuPerPoint);
  x.Attr("cy", std::max(1, points.height()) * EmuPerPoint);
  x.end();
}

// Opens a shape (p:sp) with its name and number (p:nvSpPr), a text box
// when `textBox`; its properties and text follow.
void startShape(TXml &x, int id, const QString &name, bool textBox) {
  // Each shape needs an id unique on the slide; callers pass and advance shapeId.
  x.Start(NsP, "sp");
  x.Start(NsP, "nvSpPr");
  x.empty(NsP, "cNvPr");
  x.Attr("id", id);
  x.Attr("name", name);
  x.empty(NsP, "cNvSpPr");
  if (textBox)
    x.Attr("txBox", QStringLiteral("1"));
  x.empty(NsP, "nvPr");
  x.end(); // nvSpPr
}

// Opens a shape's properties (p:spPr) placing a rectangle at `points`; the
// caller adds its fill and closes them.
void startRectangleProperties(TXml &x, const QRect &points) {
  x.Start(NsP, "spPr");
  writeXfrm(x, NsA, points);
  x.Start(NsA, "prstGeom");
  x.Attr("prst", QStringLiteral("rect"));
  x.empty(NsA, "avLst");
  x.end();
}

// The opening of a chart text's paragraph: body (turned by `rotation`
// degrees), list style and the paragraph's default run of `size` points;
// leaves the paragraph open.
void startChartParagraph(TXml &x, int size, bool bold, int rotation, bool white = false,
                         bool oneLine = false) {
  // The body's rot attribute is in 60000ths of a degree, so -90 degrees becomes -5400000.
  x.empty(NsA, "bodyPr");
  if (rotation != 0)
    x.Attr("rot", qint64(rotation) * 60000);
  // wrap none keeps the text on one line instead of breaking it at the box edge.
  if (oneLine)
    x.Attr("wrap", QStringLiteral("none"));
  x.empty(NsA, "lstStyle");
  x.Start(NsA, "p");
  x.Start(NsA, "pPr");
  x.Start(NsA, "defRPr");
  // Text sizes are in hundredths of a point: 12 points is 1200.
  x.Attr("sz", qint64(size) * 100);
  x.Attr("b", bold ? QStringLiteral("1") : QStringLiteral("0"));
  if (white) {
    x.Start(NsA, "solidFill");
    x.Val(NsA, "srgbClr", QStringLiteral("FFFFFF"));
    x.end();
  }
  x.end(); // defRPr
  x.end(); // pPr
}

// The text properties of a chart element: `size` points, optionally bold,
// white for text on a dark fill, on one line (a name beside a slice
// that a reader would otherwise break anywhere, even inside a word).
void writeChartText(TXml &x, int size, bool bold = false, int rotation = 0, bool white = false,
                    bool oneLine = false) {
  x.Start(NsC, "txPr");
  startChartParagraph(x, size, bold, rotation, white, oneLine);
  // endParaRPr closes the paragraph's properties; the language is fixed to en-GB.
  x.empty(NsA, "endParaRPr");
  x.Attr("lang", QStringLiteral("en-GB"));
  x.end(); // p
  x.end(); // txPr
}

void writeChartTitle(TXml &x, const QString &text, int size, bool bold, int rotation = 0) {
  x.Start(NsC, "title");
  x.Start(NsC, "tx");
  x.Start(NsC, "rich");
  // The rich title uses the same paragraph defaults as other chart texts, with its own run of the
  // same size and weight.
  startChartParagraph(x, size, bold, rotation);
  x.Start(NsA, "r");
  x.empty(NsA, "rPr");
  x.Attr("lang", QStringLiteral("en-GB"));
  x.Attr("sz", qint64(size) * 100);
  x.Attr("b", bold ? QStringLiteral("1") : QStringLiteral("0"));
  x.Text(NsA, "t", text);
  x.end(); // r
  x.end(); // p
  x.end(); // rich
  x.end(); // tx
  // overlay 0 keeps the plot area from running under the title.
  x.Val(NsC, "overlay", 0);
  x.end(); // title
}

void writeSolidFill(TXml &x, int colour) {
  x.Start(NsC, "spPr");
  x.Start(NsA, "solidFill");
  x.Val(NsA, "srgbClr", colourHex(colour));
  x.end();
  x.end();
}

void writeLineFill(TXml &x, int colour) {
  x.Start(NsC, "spPr");
  x.Start(NsA, "solidFill");
  x.Val(NsA, "srgbClr", colourHex(colour));
  x.end();
  x.Start(NsA, "ln");
  // 25400 EMU is a 2-point line, in the same colour as the fill.
  x.Attr("w", 25400);
  x.Start(NsA, "solidFill");
  x.Val(NsA, "srgbClr", colourHex(colour));
  x.end();
  x.end(); // ln
  x.end(); // spPr
}

// Writes the formula pointing into the embedded sheet together with cached texts, so a reader can
// draw the chart from the cache alone.
void writeStrRef(TXml &x, const QString &formula, const QStringList &texts) {
  x.Start(NsC, "strRef");
  x.Text(NsC, "f", formula);
  x.Start(NsC, "strCache");
  // ptCount and each pt's idx count from 0 in list order.
  x.Val(NsC, "ptCount", texts.size());
  for (qsizetype i = 0; i < texts.size(); ++i) {
    x.Start(NsC, "pt");
    x.Attr("idx", i);
    x.Text(NsC, "v", texts[i]);
    x.end();
  }
  x.end(); // strCache
  x.end(); // strRef
}

void writeNumRef(TXml &x, const QString &formula, const QList<double> &values) {
  x.Start(NsC, "numRef");
  x.Text(NsC, "f", formula);
  x.Start(NsC, "numCache");
  // The General number format leaves the values' display to the reader.
  x.Text(NsC, "formatCode", QStringLiteral("General"));
  x.Val(NsC, "ptCount", values.size());
  for (qsizetype i = 0; i < values.size(); ++i) {
    x.Start(NsC, "pt");
    x.Attr("idx", i);
    x.Text(NsC, "v", numberText(values[i]));
    x.end();
  }
  x.end(); // numCache
  x.end(); // numRef
}

// Fixed ids tie the chart group's axId list to the axes; each axis's crossAx names the other by
// these ids.
constexpr int CategoryAxisId = 111111111;
constexpr int ValueAxisId = 222222222;
constexpr int SeriesAxisId = 333333333;

// Opens an axis element with what every axis of ours starts with: its id,
// minimum-to-maximum scaling, whether it is hidden and its position.
void startAxis(TXml &x, const char *element, int id, bool hidden, const char *position) {
  x.Start(NsC, element);
  x.Val(NsC, "axId", id);
  x.Start(NsC, "scaling");
  x.Val(NsC, "orientation", QStringLiteral("minMax"));
  x.end();
  // delete 1 hides the axis while still defining it.
  x.Val(NsC, "delete", hidden ? 1 : 0);
  x.Val(NsC, "axPos", QString::fromLatin1(position));
}

// Ticks outside the axis, no minor ticks, labels next to the axis.
void writeTickMarks(TXml &x) {
  x.Val(NsC, "majorTickMark", QStringLiteral("out"));
  x.Val(NsC, "minorTickMark", QStringLiteral("none"));
  x.Val(NsC, "tickLblPos", QStringLiteral("nextTo"));
}

void writeAxes(TXml &x, const TNativeChart &chart) {
  // Category axis (1): tick labels 12 pt, the bottom axis title if any.
  startAxis(x, "catAx", CategoryAxisId, false, "b");
  // The category title is written only when present; its absence leaves no title element.
  if (!chart.categoryAxisTitle.isEmpty())
    writeChartTitle(x, chart.categoryAxisTitle, 12, false);
  x.empty(NsC, "numFmt");
  x.Attr("formatCode", QStringLiteral("General"));
  x.Attr("sourceLinked", QStringLiteral("0"));
  writeTickMarks(x);
  writeChartText(x, 12);
  x.Val(NsC, "crossAx", ValueAxisId);
  x.Val(NsC, "crosses", QStringLiteral("autoZero"));
  x.Val(NsC, "auto", 1);
  x.Val(NsC, "lblAlgn", QStringLiteral("ctr"));
  x.Val(NsC, "lblOffset", 100);
  x.Val(NsC, "noMultiLvlLbl", 0);
  x.end(); // catAx

  // Value axis (2): tick labels 12 pt, the left axis title turned 90
  // degrees if any.
  startAxis(x, "valAx", ValueAxisId, false, "l");
  // Major gridlines run across the value axis.
  x.empty(NsC, "majorGridlines");
  if (!chart.valueAxisTitle.isEmpty())
    writeChartTitle(x, chart.valueAxisTitle, 12, false, -90);
  x.empty(NsC, "numFmt");
  x.Attr("formatCode", QStringLiteral("General"));
  // sourceLinked 1 takes the value labels' format from the sheet's cells; the categories use
  // General.
  x.Attr("sourceLinked", QStringLiteral("1"));
  writeTickMarks(x);
  writeChartText(x, 12);
  x.Val(NsC, "crossAx", CategoryAxisId);
  x.Val(NsC, "crosses", QStringLiteral("autoZero"));
  x.Val(NsC, "crossBetween", QStringLiteral("between"));
  x.end(); // valAx

  // Series (depth) axis (3): hidden.
  startAxis(x, "serAx", SeriesAxisId, true, "b");
  writeTickMarks(x);
  x.Val(NsC, "crossAx", ValueAxisId);
  x.Val(NsC, "crosses", QStringLiteral("autoZero"));
  x.end(); // serAx
}

// Builds the chart part for one TNativeChart in the 3D chart kinds, with values cached from the
// data sheet and an externalData link whose id addChartPart resolves to the embedded workbook.
QByteArray chartXml(const TNativeChart &chart) {
  QByteArray bytes;
  TXml x(&bytes);
  x.w.writeNamespace(NsC, QStringLiteral("c"));
  x.w.writeNamespace(NsA, QStringLiteral("a"));
  x.w.writeNamespace(NsR, QStringLiteral("r"));
  x.Start(NsC, "chartSpace");
  x.Val(NsC, "date1904", 0);
  x.Val(NsC, "roundedCorners", 0);
  x.Start(NsC, "chart");
  if (!chart.title.isEmpty()) {
    writeChartTitle(x, chart.title, 14, true);
    // autoTitleDeleted 1 stops a reader inventing a title from the series name when none is given.
    x.Val(NsC, "autoTitleDeleted", 0);
  } else {
    x.Val(NsC, "autoTitleDeleted", 1);
  }
  const bool pie = chart.kind == TChartKind::Pie;
  x.Start(NsC, "view3D");
  // Pies tilt 30 degrees without turning; bars and lines tilt 15 and turn 20.
  x.Val(NsC, "rotX", pie ? 30 : 15);
  x.Val(NsC, "rotY", pie ? 0 : 20);
  if (!pie)
    x.Val(NsC, "depthPercent", 100);
  // Right-angle axes only for bars.
  x.Val(NsC, "rAngAx", chart.kind == TChartKind::Bar ? 1 : 0);
  x.end(); // view3D
  x.Start(NsC, "plotArea");
  // With several pies, the plot is pinned at 5 % from the left and 16 % from the top, 90 % wide
  // and 80 % high, leaving the top for the pie's title.
  if (pie && chart.severalPies) {
    // The pie fills its frame below its title.
    x.Start(NsC, "layout");
    x.Start(NsC, "manualLayout");
    x.Val(NsC, "layoutTarget", QStringLiteral("inner"));
    x.Val(NsC, "xMode", QStringLiteral("edge"));
    x.Val(NsC, "yMode", QStringLiteral("edge"));
    x.Val(NsC, "x", QStringLiteral("0.05"));
    x.Val(NsC, "y", QStringLiteral("0.16"));
    x.Val(NsC, "w", QStringLiteral("0.9"));
    x.Val(NsC, "h", QStringLiteral("0.8"));
    x.end(); // manualLayout
    x.end(); // layout
  } else {
    x.empty(NsC, "layout");
  }

  const TDataSheet &sheet = chart.sheet;
  // With no rows the range refers to row 1; NativeChartsFor returns no chart for an empty row
  // list, so this is only a guard.
  const int firstRow = chart.rows.isEmpty() ? 1 : chart.rows.first();
  const int lastRow = chart.rows.isEmpty() ? 1 : chart.rows.last();
  QStringList categories;
  for (int r : chart.rows)
    categories << sheet.cells.value(r).value(0);

  switch (chart.kind) {
  case TChartKind::Bar:
    x.Start(NsC, "bar3DChart");
    x.Val(NsC, "barDir", QStringLiteral("col"));
    x.Val(NsC, "grouping", QStringLiteral("clustered"));
    x.Val(NsC, "varyColors", 0);
    break;
  case TChartKind::Line:
    x.Start(NsC, "line3DChart");
    x.Val(NsC, "grouping", QStringLiteral("standard"));
    x.Val(NsC, "varyColors", 0);
    break;
  case TChartKind::Pie:
  // None is written as a pie so the switch always opens a chart group that the code below closes.
  case TChartKind::None:
    x.Start(NsC, "pie3DChart");
    x.Val(NsC, "varyColors", 1);
    break;
  }
  // One series per plotted column; idx and order follow the column list.
  for (qsizetype s = 0; s < chart.columns.size(); ++s) {
    const int column = chart.columns[s];
    x.Start(NsC, "ser");
    x.Val(NsC, "idx", s);
    x.Val(NsC, "order", s);
    x.Start(NsC, "tx");
    // The series name is the column's header, in row 0 of the sheet.
    writeStrRef(x, cellRef(0, column), {sheet.cells.value(0).value(column)});
    x.end(); // tx
    if (chart.kind == TChartKind::Bar) {
      writeSolidFill(x, chart.colours.value(s));
      x.Val(NsC, "invertIfNegative", 0);
    } else if (chart.kind == TChartKind::Line) {
      writeLineFill(x, chart.colours.value(s));
    } else {
      // Slices by row, in the colours of the screen.
      for (qsizetype p = 0; p < chart.rows.size(); ++p) {
        x.Start(NsC, "dPt");
        x.Val(NsC, "idx", p);
        x.Val(NsC, "bubble3D", 0);
        // Slice p takes the p-th colour, which NativeChartsFor takes from the screen's point of
        // row p.
        writeSolidFill(x, chart.colours.value(p));
        x.end();
      }
      // Labels only where they have room (as on the screen): the rows'
      // names beside the slices of a lone pie, the shares inside the
      // slices of several pies; smaller slices go without.
      QList<double> values;
      for (int r : chart.rows)
        values << sheetNumber(sheet, r, column);
      const QList<double> shares = PieShares(values);
      // Several pies label from PieInsideShare, a lone pie from PieOutsideShare, as the screen
      // layout does.
      const double least = chart.severalPies ? PieInsideShare : PieOutsideShare;
      x.Start(NsC, "dLbls");
      for (qsizetype p = 0; p < shares.size(); ++p) {
        const bool shown = shares[p] >= least;
        const bool white = chart.severalPies && IsDarkFill(ChartColour(chart.colours.value(p)));
        // Shown labels in the default style need no entry of their own; only hidden small slices
        // and white shares on dark slices are written as exceptions.
        if (shown && !white)
          continue;
        x.Start(NsC, "dLbl");
        x.Val(NsC, "idx", p);
        if (!shown) {
          x.Val(NsC, "delete", 1);
        } else {
          // A share inside a dark slice, in white.
          writeChartText(x, 10, false, 0, true);
          x.Val(NsC, "dLblPos", QStringLiteral("ctr"));
          x.Val(NsC, "showLegendKey", 0);
          x.Val(NsC, "showVal", 0);
          x.Val(NsC, "showCatName", 0);
          x.Val(NsC, "showSerName", 0);
          x.Val(NsC, "showPercent", 1);
          x.Val(NsC, "showBubbleSize", 0);
        }
        x.end();
      }
      // The defaults for the remaining labels: shares centred in 10 point for several pies, or the
      // row's name outside the end, in 12 point on one line with leader lines, for a lone pie.
      writeChartText(x, chart.severalPies ? 10 : 12, false, 0, false, !chart.severalPies);
      x.Val(NsC, "dLblPos", chart.severalPies ? QStringLiteral("ctr") : QStringLiteral("outEnd"));
      x.Val(NsC, "showLegendKey", 0);
      x.Val(NsC, "showVal", 0);
      x.Val(NsC, "showCatName", chart.severalPies ? 0 : 1);
      x.Val(NsC, "showSerName", 0);
      x.Val(NsC, "showPercent", chart.severalPies ? 1 : 0);
      x.Val(NsC, "showBubbleSize", 0);
      x.Val(NsC, "showLeaderLines", chart.severalPies ? 0 : 1);
      x.end(); // dLbls
    }
    x.Start(NsC, "cat");
    // Categories refer to column A from the first to the last plotted row, while the cache lists
    // the plotted rows' names.
    writeStrRef(x, rangeRef(firstRow, 0, lastRow, 0), categories);
    x.end();
    QList<double> values;
    for (int r : chart.rows)
      values << sheetNumber(sheet, r, column);
    x.Start(NsC, "val");
    // The values refer to the series' column over the same rows, and the cache holds each row's
    // figure or 0.
    writeNumRef(x, rangeRef(firstRow, column, lastRow, column), values);
    x.end();
    if (chart.kind == TChartKind::Line)
      x.Val(NsC, "smooth", 0);
    x.end(); // ser
  }
  if (chart.kind == TChartKind::Bar) {
    // gapWidth 150 leaves 150 % of a bar's width between categories.
    x.Val(NsC, "gapWidth", 150);
    x.Val(NsC, "shape", QStringLiteral("box"));
  }
  // Bars and lines list the three axis ids inside the group, then define the axes after it; pies
  // have no axes.
  if (!pie) {
    x.Val(NsC, "axId", CategoryAxisId);
    x.Val(NsC, "axId", ValueAxisId);
    x.Val(NsC, "axId", SeriesAxisId);
  }
  x.end(); // the chart group
  if (!pie)
    writeAxes(x, chart);
  x.end(); // plotArea
  if (chart.legend) {
    x.Start(NsC, "legend");
    // Several pies put the legend below; otherwise it stands at the right.
    x.Val(NsC, "legendPos", chart.severalPies ? QStringLiteral("b") : QStringLiteral("r"));
    x.Val(NsC, "overlay", 0);
    writeChartText(x, 12);
    x.end();
  }
  x.Val(NsC, "plotVisOnly", 1);
  // Cells without a figure show as gaps in lines.
  x.Val(NsC, "dispBlanksAs", QStringLiteral("gap"));
  x.end(); // chart
  x.Start(NsC, "externalData");
  // rId1 is the chart part's relationship to its workbook, which addChartPart writes with the same
  // id.
  x.Attr(NsR, "id", QStringLiteral("rId1"));
  // autoUpdate 0 keeps the cached values instead of refreshing them from the workbook.
  x.Val(NsC, "autoUpdate", 0);
  x.end();
  x.end(); // chartSpace
  x.w.writeEndDocument();
  return bytes;
}

// Writes the slide group's required properties with all offsets and extents 0.
void writeShapeTree(TXml &x) {
  x.Start(NsP, "nvGrpSpPr");
  x.empty(NsP, "cNvPr");
  x.Attr("id", 1);
  x.Attr("name", QString());
  x.empty(NsP, "cNvGrpSpPr");
  x.empty(NsP, "nvPr");
  x.end();
  x.Start(NsP, "grpSpPr");
  x.Start(NsA, "xfrm");
  for (const char *name : {"off", "ext", "chOff", "chExt"}) {
    x.empty(NsA, name);
    // "ext" and "chExt" are sizes and take cx and cy; "off" and "chOff" take x and y.
    const bool size = name[0] == 'e' || name[2] == 'E';
    x.Attr(size ? "cx" : "x", 0);
    x.Attr(size ? "cy" : "y", 0);
  }
  x.end(); // xfrm
  x.end(); // grpSpPr
}

// With setBold false the run leaves bold to the style it inherits; dirty 0 marks the text as
// needing no re-layout.
void writeRun(TXml &x, const QString &text, int size, bool bold, bool italic, bool setBold) {
  x.Start(NsA, "r");
  x.empty(NsA, "rPr");
  x.Attr("lang", QStringLiteral("en-GB"));
  x.Attr("sz", qint64(size) * 100);
  if (setBold)
    x.Attr("b", bold ? QStringLiteral("1") : QStringLiteral("0"));
  if (italic)
    x.Attr("i", QStringLiteral("1"));
  x.Attr("dirty", QStringLiteral("0"));
  x.Text(NsA, "t", text);
  x.end();
}

// Scales the picture to fit the box keeping its aspect ratio and centres it: 800 x 600 in a 480 x
// 270 box scales by 0.45 to 360 x 270 at 60 points from the box's left.
QRect fitted(const QSize &picture, const QRect &box) {
  if (picture.isEmpty())
    return box;
  const double scale =
      std::min(double(box.width()) / picture.width(), double(box.height()) / picture.height());
  const int w = std::max(1, int(std::lround(picture.width() * scale)));
  const int h = std::max(1, int(std::lround(picture.height() * scale)));
  return QRect(box.x() + (box.width() - w) / 2, box.y() + (box.height() - h) / 2, w, h);
}

// The one legend of several pies at the right of `area`, as a group of a
// swatch and a text box per row; answers the room it took (0 for none).
int writePieLegend(TXml &x, int &shapeId, const TPieLegend &legend, const QRect &area) {
  if (legend.entries.isEmpty())
    return 0;
  x.Start(NsP, "grpSp");
  x.Start(NsP, "nvGrpSpPr");
  x.empty(NsP, "cNvPr");
  x.Attr("id", shapeId++);
  x.Attr("name", QStringLiteral("Legend"));
  x.empty(NsP, "cNvGrpSpPr");
  x.empty(NsP, "nvPr");
  x.end();
  // QRect::right is x + width - 1, so right + 1 - width puts the box flush with the area's right
  // edge.
  const QRect box(area.right() + 1 - legend.width, area.y(), legend.width, area.height());
  x.Start(NsP, "grpSpPr");
  x.Start(NsA, "xfrm");
  x.empty(NsA, "off");
  x.Attr("x", box.x() * EmuPerPoint);
  x.Attr("y", box.y() * EmuPerPoint);
  x.empty(NsA, "ext");
  x.Attr("cx", box.width() * EmuPerPoint);
  x.Attr("cy", box.height() * EmuPerPoint);
  // The child offset and extent equal the group's own, so the children's coordinates are plain
  // slide coordinates.
  x.empty(NsA, "chOff");
  x.Attr("x", box.x() * EmuPerPoint);
  x.Attr("y", box.y() * EmuPerPoint);
  x.empty(NsA, "chExt");
  x.Attr("cx", box.width() * EmuPerPoint);
  x.Attr("cy", box.height() * EmuPerPoint);
  x.end(); // xfrm
  x.end(); // grpSpPr
  // A row is 1.5 times the font size plus 2: 12 points give 20-point rows.
  const int step = legend.fontSize * 3 / 2 + 2;
  // The entries are centred vertically; when they overflow the box they start at its top.
  int top = box.y() + std::max(0, (box.height() - int(legend.entries.size()) * step) / 2);
  for (const TPieLegendItem &entry : legend.entries) {
    const int swatch = legend.fontSize * 3 / 4;
    // A colour of -1 marks the "and N more" entry, which gets no swatch.
    if (entry.colour >= 0) {
      startShape(x, shapeId++, QStringLiteral("Legend swatch"), false);
      startRectangleProperties(x, QRect(box.x(), top + (step - swatch) / 2, swatch, swatch));
      x.Start(NsA, "solidFill");
      x.Val(NsA, "srgbClr", colourHex(entry.colour));
      x.end();
      x.end(); // spPr
      x.end(); // sp
    }
    startShape(x, shapeId++, QStringLiteral("Legend text"), true);
    // The text box starts 4 points right of the swatch and runs to the box's right edge.
    startRectangleProperties(x, QRect(box.x() + swatch + 4, top, box.width() - swatch - 4, step));
    x.empty(NsA, "noFill");
    x.end(); // spPr
    x.Start(NsP, "txBody");
    x.empty(NsA, "bodyPr");
    x.Attr("wrap", QStringLiteral("none"));
    x.Attr("lIns", QStringLiteral("0"));
    x.Attr("tIns", QStringLiteral("0"));
    x.Attr("rIns", QStringLiteral("0"));
    x.Attr("bIns", QStringLiteral("0"));
    x.Attr("anchor", QStringLiteral("ctr"));
    x.empty(NsA, "lstStyle");
    x.Start(NsA, "p");
    writeRun(x, entry.text, legend.fontSize, false, false, false);
    x.end(); // p
    x.end(); // txBody
    x.end(); // sp
    top += step;
  }
  x.end(); // grpSp
  // The width taken includes a 12-point gap between the legend and the pies.
  return legend.width + 12;
}

} // namespace

// Only a set of several pies gets a slide legend; a single chart or a bar or line chart gets an
// empty one.
TPieLegend PieLegendOf(const QList<TNativeChart> &charts, int height, int maxWidth) {
  TPieLegend legend;
  if (charts.size() < 2 || !charts.first().severalPies)
    return legend;
  const TNativeChart &first = charts.first();
  const int count = int(first.rows.size());
  if (count == 0)
    return legend;
  // 12 points while the rows fit the height, down to 8; then as many rows
  // as fit and "and N more".
  legend.fontSize = std::clamp(height / std::max(1, count) * 2 / 3 - 1, 8, 12);
  const int step = legend.fontSize * 3 / 2 + 2;
  // At least one row fits, as in the screen's legend.
  const int fit = std::max(1, height / step);
  // On overflow the last slot goes to "and N more".
  const int listed = count <= fit ? count : fit - 1;
  int longest = 0;
  for (int i = 0; i < listed; ++i) {
    const QString name = first.sheet.cells.value(first.rows[i]).value(0);
    // Names come from column 0 of the plotted rows and colours from the first pie's colours in the
    // same order.
    legend.entries << TPieLegendItem{first.colours.value(i), name};
    longest = std::max(longest, int(name.size()));
  }
  if (listed < count)
    legend.entries << TPieLegendItem{-1, QStringLiteral("and %1 more").arg(count - listed)};
  // About 0.55 em a character (Arial), the swatch and a gap.
  const int swatch = legend.fontSize * 3 / 4 + 4;
  // (n x size x 11 + 19) / 20 rounds n x size x 0.55 up: 20 characters at 12 points give 132, plus
  // 13 of swatch and gap and 6 make 151, at most maxWidth.
  legend.width = std::min(maxWidth, swatch + (longest * legend.fontSize * 11 + 19) / 20 + 6);
  return legend;
}

// Places slide parts in points: on a 960 x 540 slide the footnote is 400 x 40 at (40, 500), the
// chart 720 x 405 at (120, 67) and the picture 480 x 270 at (240, 135).
TSlideGeometry SlideGeometry(int w, int h) {
  TSlideGeometry g;
  g.footnote = QRect(40, h - 40, 400, 40);
  g.chart = QRect(w / 8, h / 8, 3 * w / 4, 3 * h / 4);
  g.picture = QRect(w / 4, h / 4, w / 2, h / 2);
  return g;
}

TDataSheet DataSheetOf(const TResultTable &table) {
  TDataSheet sheet;
  if (table.IsEmpty())
    return sheet;
  // At least one label column and at most the table's column count; with 0 columns the bound stays
  // 1.
  const int labels = std::clamp(table.LabelColumns(), 1, std::max(1, table.ColumnCount()));
  for (int r = 0; r < table.RowCount(); ++r) {
    QStringList row;
    // The heading cell joins the non-blank label headings with " - ", e.g. "Region - Station".
    if (r == 0) {
      QStringList heading;
      for (int c = 0; c < labels; ++c)
        if (!table.Cell(0, c).trimmed().isEmpty())
          heading << table.Cell(0, c).trimmed();
      row << heading.join(QStringLiteral(" - "));
    } else {
      row << RowLabel(table, r);
    }
    // The label column gets no figure, so index c of figures matches index c of cells.
    QList<std::optional<TFigure>> figures(row.size());
    for (int c = labels; c < table.ColumnCount(); ++c) {
      row << table.Cell(r, c).trimmed();
      figures << table.Figure(r, c);
    }
    sheet.cells << row;
    sheet.figures << figures;
  }
  return sheet;
}

// Turns the table and the screen's chart data into the native charts of one slide: one pie per
// series, or one bar or line chart holding all series.
QList<TNativeChart> NativeChartsFor(const TResultTable &table, const TChartData &chart) {
  QList<TNativeChart> charts;
  if (chart.IsEmpty() || table.IsEmpty())
    return charts;
  const TDataSheet sheet = DataSheetOf(table);
  const int labels = std::clamp(table.LabelColumns(), 1, std::max(1, table.ColumnCount()));
  const QList<int> rows = PlottedRows(table);
  if (rows.isEmpty())
    return charts;
  TNativeChart base;
  base.kind = chart.kind;
  base.sheet = sheet;
  base.rows = rows;
  if (chart.kind == TChartKind::Pie) {
    // One pie per column, side by side, slices coloured by row.
    for (const TChartSeries &s : chart.series) {
      TNativeChart pie = base;
      // The sheet merges the label columns into column 0, so a table column maps to column -
      // labels + 1: with 2 label columns, table column 2 is sheet column 1.
      pie.columns = {s.column - labels + 1};
      for (const TChartPoint &p : s.points)
        pie.colours << p.colour;
      pie.severalPies = chart.series.size() > 1;
      // A lone pie has no title; several pies take their series' titles.
      pie.title = pie.severalPies ? s.title : QString();
      // Several pies share one legend on the slide (PieLegendOf): a legend
      // in each would leave its pie no room.
      pie.legend = false;
      charts << pie;
    }
    return charts;
  }
  // Bars and lines plot every series in one chart, each with its screen colour.
  for (const TChartSeries &s : chart.series) {
    base.columns << s.column - labels + 1;
    base.colours << s.colour;
  }
  base.categoryAxisTitle = chart.categoryTitle;
  base.legend = chart.legendVisible;
  charts << base;
  return charts;
}

// Writes the data sheet as a one-sheet workbook and returns its bytes for embedding; row 0 and
// column 0 are text, other cells carry their figures.
QByteArray DataSheetWorkbook(const TDataSheet &sheet) {
  TWorkbookSheet book;
  book.name = QStringLiteral("Sheet1");
  for (int r = 0; r < sheet.RowCount(); ++r) {
    QList<TSheetCell> row;
    for (int c = 0; c < sheet.cells[r].size(); ++c) {
      const QString &text = sheet.cells[r][c];
      if (r == 0 || c == 0) {
        TSheetCell cell;
        cell.text = text;
        cell.kind = text.isEmpty() ? TSheetCell::Kind::Empty : TSheetCell::Kind::Text;
        row << cell;
      } else {
        row << ValueCell(text, sheet.Figure(r, c));
      }
    }
    book.table << row;
  }
  book.headerRows = 1;
  book.headerColumns = 1;

  // The workbook is written to a path, so a uniquely named file in the private temporary folder is
  // used; it is removed when file goes out of scope.
  QTemporaryFile file(PrivateTempFolder() + QStringLiteral("chartdata-XXXXXX.xlsx"));
  if (!file.open())
    throw EOutputError(
        QStringLiteral("The chart's data sheet cannot be written: %1.").arg(file.errorString()));
  // Closed before WriteWorkbook writes the same name, then reopened to read the result back.
  file.close();
  WriteWorkbook(file.fileName(), {book});
  QFile written(file.fileName());
  if (!written.open(QIODevice::ReadOnly))
    throw EOutputError(
        QStringLiteral("The chart's data sheet cannot be read: %1.").arg(written.errorString()));
  return written.readAll();
}

TPptxDocument TPptxDocument::New() {
  TPptxDocument document;
  // The default package goes through adopt like a template, so both routes end in the same state.
  document.adopt(defaultPackage());
  return document;
}

TPptxDocument TPptxDocument::FromTemplate(const QString &path) {
  TPptxDocument document;
  document.adopt(TOpcPackage::Read(path));
  return document;
}

// Takes a package apart for slide writing: every check that fails raises EOutputError with a
// sentence starting "It" or "Its", and the package is kept only when all pass.
void TPptxDocument::adopt(TOpcPackage package) {
  const TOpcRelationship main =
      package.FirstOfType(QString(), QLatin1String(OpcRelationshipTypes::OfficeDocument));
  if (main.id.isEmpty())
    throw EOutputError(QStringLiteral("It has no main document."));
  // The root relationship's target is resolved against the package root.
  m_presentationPart = TOpcPackage::TargetPart(QString(), main.target);
  if (!package.Contains(m_presentationPart) ||
      !AcceptedMains.contains(package.ContentType(m_presentationPart)))
    throw EOutputError(QStringLiteral("It is no presentation or presentation template."));
  package.SetOverride(m_presentationPart, PresentationMain);

  TXmlOutline outline = outlineOf(QString::fromUtf8(package.Part(m_presentationPart)),
                                  QStringLiteral("presentation part"));
  if (outline.rootNs != NsP || outline.rootName != QLatin1String("presentation"))
    throw EOutputError(QStringLiteral("Its presentation part is no presentation."));

  // The template's slides go, with whatever names them: the slide list,
  // custom shows and the section list.
  QList<TXmlSpan> cut = outline.Find(NsP, "sldIdLst") + outline.Find(NsP, "custShowLst");
  for (const TXmlSpan &ext : outline.Find(NsP, "ext", "extLst"))
    if (ext.attributes.value(QLatin1String("uri")) == SectionListExtension)
      cut << ext;
  // Spans are cut from the last to the first, so the offsets of those still to cut stay valid.
  std::sort(cut.begin(), cut.end(),
            [](const TXmlSpan &a, const TXmlSpan &b) { return a.begin > b.begin; });
  QString text = outline.text;
  for (const TXmlSpan &span : cut)
    text.remove(span.begin, span.end - span.begin);
  // Outlined again because the cuts moved the offsets of everything after them.
  outline = outlineOf(text, QStringLiteral("presentation part"));
  m_presentationText = text;
  // The slide list goes after the master lists.
  m_slideListAt = outline.rootContentBegin;
  for (const char *list : {"sldMasterIdLst", "notesMasterIdLst", "handoutMasterIdLst"})
    for (const TXmlSpan &span : outline.Find(NsP, list))
      m_slideListAt = std::max(m_slideListAt, span.end);
  // The prefixes let Package write the slide list in the root's own prefixes.
  m_prefixP = outline.rootPrefix;
  m_prefixR = prefixFor(outline.rootNamespaces, NsR);

  m_presentationRelationships.clear();
  // Relationships to the template's slides are dropped; the slides' parts are no longer
  // referenced.
  for (const TOpcRelationship &r : package.Relationships(m_presentationPart))
    if (r.type != relType("slide"))
      m_presentationRelationships << r;
  package.SetRelationships(m_presentationPart, m_presentationRelationships);
  // The package's own properties are written with the presentation.
  package.SetRelationships(QString(), {main});
  package.RemoveUnreachableParts();

  // The slide size.
  const QList<TXmlSpan> size = outline.Find(NsP, "sldSz");
  // Without sldSz the default 16:9 size applies; an unreadable number reads as 0 and is refused
  // below.
  m_widthEmu = size.isEmpty() ? DefaultWidthEmu
                              : size.first().attributes.value(QLatin1String("cx")).toLongLong();
  m_heightEmu = size.isEmpty() ? DefaultHeightEmu
                               : size.first().attributes.value(QLatin1String("cy")).toLongLong();
  if (m_widthEmu <= 0 || m_heightEmu <= 0)
    throw EOutputError(QStringLiteral("Its slide size cannot be read."));

  // The layout "Title Only" of the first master, else its first layout
  // with a title.
  const QList<TXmlSpan> masters = outline.Find(NsP, "sldMasterId", "sldMasterIdLst");
  // The first master's r:id, looked up among the presentation's internal relationships to find the
  // master part.
  const QString masterId =
      masters.isEmpty() ? QString()
                        : masters.first().attributes.value(NsR, QLatin1String("id")).toString();
  QString masterPart;
  for (const TOpcRelationship &r : m_presentationRelationships)
    if (!masterId.isEmpty() && r.id == masterId && !r.external)
      masterPart = TOpcPackage::TargetPart(m_presentationPart, r.target);
  if (masterPart.isEmpty() || !package.Contains(masterPart))
    throw EOutputError(QStringLiteral("It has no slide master."));

  const TXmlOutline master =
      outlineOf(QString::fromUtf8(package.Part(masterPart)), QStringLiteral("slide master"));
  const QList<TOpcRelationship> masterRelationships = package.Relationships(masterPart);
  QStringList layouts;
  // Layouts are collected in the master's list order, each through the master's own relationships.
  for (const TXmlSpan &id : master.Find(NsP, "sldLayoutId", "sldLayoutIdLst"))
    for (const TOpcRelationship &r : masterRelationships)
      if (r.id == id.attributes.value(NsR, QLatin1String("id")) && !r.external)
        layouts << TOpcPackage::TargetPart(masterPart, r.target);
  QString withTitle;
  m_layoutPart.clear();
  for (const QString &layout : layouts) {
    if (!package.Contains(layout))
      continue;
    const TLayoutInfo info = readLayout(package.Part(layout));
    if (info.titleType.isEmpty())
      continue;
    // A layout of type titleOnly or named Title Only, in any case, wins at once; otherwise the
    // first layout with a title is kept as the fallback.
    if (info.titleOnly ||
        info.name.compare(QLatin1String("Title Only"), Qt::CaseInsensitive) == 0) {
      m_layoutPart = layout;
      break;
    }
    if (withTitle.isEmpty())
      withTitle = layout;
  }
  if (m_layoutPart.isEmpty())
    m_layoutPart = withTitle;
  if (m_layoutPart.isEmpty())
    throw EOutputError(QStringLiteral("Its slide master has no layout with a title."));

  package.SetDefault(QStringLiteral("png"), QStringLiteral("image/png"));
  package.SetDefault(QStringLiteral("xlsx"), contentType("spreadsheetml.sheet"));
  // Looking up a name with the xml extension tells whether the template has an xml default; one is
  // added only when it has none.
  if (package.ContentType(QStringLiteral("/x.xml")).isEmpty())
    package.SetDefault(QStringLiteral("xml"), QLatin1String(OpcTypes::Xml));
  m_package = std::move(package);
}

// EMU are converted to whole points: 12192000 EMU give 960.
int TPptxDocument::SlideWidth() const { return int(std::lround(double(m_widthEmu) / EmuPerPoint)); }

int TPptxDocument::SlideHeight() const {
  return int(std::lround(double(m_heightEmu) / EmuPerPoint));
}

QString TPptxDocument::addChartPart(const TNativeChart &chart) {
  // Free names give each chart and its workbook their own parts, so repeated charts do not
  // overwrite each other.
  QString part =
      m_package.FreePartName(QStringLiteral("/ppt/charts/chart"), QStringLiteral(".xml"));
  const QString workbook = m_package.FreePartName(
      QStringLiteral("/ppt/embeddings/Microsoft_Excel_Worksheet"), QStringLiteral(".xlsx"));
  m_package.SetPart(workbook, DataSheetWorkbook(chart.sheet));
  m_package.SetPart(part, chartXml(chart), contentType("drawingml.chart+xml"));
  // rId1 matches the externalData id chartXml writes.
  m_package.SetRelationships(part, {{QStringLiteral("rId1"), relType("package"),
                                     TOpcPackage::RelativeTarget(part, workbook)}});
  return part;
}

void TPptxDocument::AddSlide(const TSlideContent &content) {
  const QString slidePart =
      m_package.FreePartName(QStringLiteral("/ppt/slides/slide"), QStringLiteral(".xml"));
  // rId1 is always the layout; charts or the picture take rId2 onward.
  QList<TOpcRelationship> relationships{{QStringLiteral("rId1"), relType("slideLayout"),
                                         TOpcPackage::RelativeTarget(slidePart, m_layoutPart)}};
  const TSlideGeometry geometry = SlideGeometry(SlideWidth(), SlideHeight());
  // The layout is read again for each slide to give the title placeholder the layout's title type.
  const TLayoutInfo layout = readLayout(m_package.Part(m_layoutPart));

  QByteArray bytes;
  TXml x(&bytes);
  x.w.writeNamespace(NsA, QStringLiteral("a"));
  x.w.writeNamespace(NsR, QStringLiteral("r"));
  x.w.writeNamespace(NsP, QStringLiteral("p"));
  x.w.writeNamespace(NsC, QStringLiteral("c"));
  x.Start(NsP, "sld");
  x.Start(NsP, "cSld");
  x.Start(NsP, "spTree");
  writeShapeTree(x);
  // Id 1 belongs to the shape tree's group, so shapes start at 2.
  int shapeId = 2;

  // The title, 24 pt, one paragraph per line.
  x.Start(NsP, "sp");
  x.Start(NsP, "nvSpPr");
  x.empty(NsP, "cNvPr");
  x.Attr("id", shapeId++);
  x.Attr("name", QStringLiteral("Title 1"));
  x.Start(NsP, "cNvSpPr");
  x.empty(NsA, "spLocks");
  x.Attr("noGrp", QStringLiteral("1"));
  x.end();
  x.Start(NsP, "nvPr");
  x.empty(NsP, "ph");
  // "title" is used when the layout names no title type.
  x.Attr("type", layout.titleType.isEmpty() ? QStringLiteral("title") : layout.titleType);
  x.end(); // nvPr
  x.end(); // nvSpPr
  // An empty spPr makes the title take its position from the layout.
  x.empty(NsP, "spPr");
  x.Start(NsP, "txBody");
  x.empty(NsA, "bodyPr");
  x.empty(NsA, "lstStyle");
  // An empty title still writes one empty paragraph, so the text body always has a paragraph.
  const QStringList titleLines = content.title.isEmpty() ? QStringList{QString()} : content.title;
  for (const QString &line : titleLines) {
    x.Start(NsA, "p");
    if (!line.isEmpty())
      writeRun(x, line, 24, false, false, false);
    x.empty(NsA, "endParaRPr");
    x.Attr("lang", QStringLiteral("en-GB"));
    // 2400 hundredths of a point is 24 points, so an empty line keeps the title's height.
    x.Attr("sz", 2400);
    x.end();
  }
  x.end(); // txBody
  x.end(); // sp

  // The footnote: 10 pt italic, not bold.
  if (!content.footnote.trimmed().isEmpty()) {
    startShape(x, shapeId++, QStringLiteral("Footnote"), true);
    startRectangleProperties(x, geometry.footnote);
    x.empty(NsA, "noFill");
    x.end(); // spPr
    x.Start(NsP, "txBody");
    x.empty(NsA, "bodyPr");
    x.Attr("wrap", QStringLiteral("square"));
    x.Attr("rtlCol", QStringLiteral("0"));
    x.empty(NsA, "lstStyle");
    x.Start(NsA, "p");
    // italic and explicitly not bold, overriding whatever the style would give.
    writeRun(x, content.footnote.trimmed(), 10, false, true, true);
    x.end(); // p
    x.end(); // txBody
    x.end(); // sp
  }

  if (!content.charts.isEmpty()) {
    // Native charts, side by side when there are several (pies), these
    // with one legend at the right.
    const int count = int(content.charts.size());
    // The legend is written first; the pies' area is narrowed by the width it took plus its gap,
    // or by 0 when there is none.
    QRect pieArea = geometry.chart;
    pieArea.setRight(pieArea.right() -
                     writePieLegend(x, shapeId,
                                    PieLegendOf(content.charts, geometry.chart.height(),
                                                geometry.chart.width() / 4),
                                    geometry.chart));
    for (int i = 0; i < count; ++i) {
      const QString chartPart = addChartPart(content.charts[i]);
      // Relationship ids run on from the layout's rId1: the first chart is rId2.
      const QString id = QStringLiteral("rId%1").arg(relationships.size() + 1);
      relationships << TOpcRelationship{id, relType("chart"),
                                        TOpcPackage::RelativeTarget(slidePart, chartPart)};
      const QRect area = pieArea;
      // Each chart takes its grid cell, scaled from fractions to points in the narrowed area.
      const QRectF cell = PieGridCell(i, count, area.width(), area.height());
      const QRect frame(area.x() + int(cell.x() * area.width()),
                        area.y() + int(cell.y() * area.height()), int(cell.width() * area.width()),
                        int(cell.height() * area.height()));
      x.Start(NsP, "graphicFrame");
      x.Start(NsP, "nvGraphicFramePr");
      x.empty(NsP, "cNvPr");
      x.Attr("id", shapeId++);
      x.Attr("name", QStringLiteral("Chart %1").arg(i + 1));
      x.empty(NsP, "cNvGraphicFramePr");
      x.empty(NsP, "nvPr");
      x.end(); // nvGraphicFramePr
      // A single chart takes the whole area rather than a cell.
      writeXfrm(x, NsP, count == 1 ? area : frame);
      x.Start(NsA, "graphic");
      x.Start(NsA, "graphicData");
      x.Attr("uri", NsC);
      x.empty(NsC, "chart");
      x.Attr(NsR, "id", id);
      x.end(); // graphicData
      x.end(); // graphic
      x.end(); // graphicFrame
    }
  } else if (!content.picturePng.isEmpty()) {
    // The picture is stored as a PNG part and referenced by the next free relationship id.
    const QString media =
        m_package.FreePartName(QStringLiteral("/ppt/media/image"), QStringLiteral(".png"));
    m_package.SetPart(media, content.picturePng);
    const QString id = QStringLiteral("rId%1").arg(relationships.size() + 1);
    relationships << TOpcRelationship{id, relType("image"),
                                      TOpcPackage::RelativeTarget(slidePart, media)};
    x.Start(NsP, "pic");
    x.Start(NsP, "nvPicPr");
    x.empty(NsP, "cNvPr");
    x.Attr("id", shapeId++);
    x.Attr("name", QStringLiteral("Chart Picture"));
    x.Start(NsP, "cNvPicPr");
    x.empty(NsA, "picLocks");
    x.Attr("noChangeAspect", QStringLiteral("1"));
    x.end();
    x.empty(NsP, "nvPr");
    x.end(); // nvPicPr
    x.Start(NsP, "blipFill");
    x.empty(NsA, "blip");
    x.Attr(NsR, "embed", id);
    x.Start(NsA, "stretch");
    x.empty(NsA, "fillRect");
    x.end();
    x.end(); // blipFill
    // The picture keeps its aspect ratio inside the picture rectangle.
    startRectangleProperties(x, fitted(content.pictureSize, geometry.picture));
    x.end(); // spPr
    x.end(); // pic
  }

  x.end(); // spTree
  x.end(); // cSld
  x.Start(NsP, "clrMapOvr");
  x.empty(NsA, "masterClrMapping");
  x.end();
  x.end(); // sld
  x.w.writeEndDocument();

  m_package.SetPart(slidePart, bytes, contentType("presentationml.slide+xml"));
  m_package.SetRelationships(slidePart, relationships);

  // The presentation names its slides by relationship.
  QSet<QString> taken;
  for (const TOpcRelationship &r : m_presentationRelationships)
    taken.insert(r.id);
  // The first id from count + 1 upward not already used among the presentation's relationships.
  QString id;
  for (int n = int(m_presentationRelationships.size()) + 1;; ++n) {
    id = QStringLiteral("rId%1").arg(n);
    if (!taken.contains(id))
      break;
  }
  m_presentationRelationships << TOpcRelationship{
      id, relType("slide"), TOpcPackage::RelativeTarget(m_presentationPart, slidePart)};
  // Slides are kept in the order they were added, which is their order in the slide list.
  m_slides << TSlideRef{slidePart, id};
}

// Works on a copy, and the slide list is added to a copy of the text, so each call builds the same
// package and adds nothing twice.
TOpcPackage TPptxDocument::Package() const {
  TOpcPackage package = m_package;

  // The slide list, where the format wants it: after the master lists.
  QString presentation = m_presentationText;
  if (!m_slides.isEmpty()) {
    const QString p = m_prefixP.isEmpty() ? QString() : m_prefixP + QLatin1Char(':');
    // Without an r prefix on the root, the list declares r itself.
    const QString r = m_prefixR.isEmpty() ? QStringLiteral("r") : m_prefixR;
    QString list = QLatin1Char('<') + p + QStringLiteral("sldIdLst");
    if (m_prefixR.isEmpty())
      list += QStringLiteral(" xmlns:r=\"%1\"").arg(NsR);
    list += QLatin1Char('>');
    // Slide ids start at 256, the lowest the format allows, and rise by one per slide.
    int number = 256;
    for (const TSlideRef &slide : m_slides)
      list += QStringLiteral("<%1sldId id=\"%2\" %3:id=\"%4\"/>")
                  .arg(p)
                  .arg(number++)
                  .arg(r, slide.relationshipId.toHtmlEscaped());
    list += QStringLiteral("</") + p + QStringLiteral("sldIdLst>");
    presentation.insert(m_slideListAt, list);
  }
  package.SetPart(m_presentationPart, presentation.toUtf8());
  package.SetRelationships(m_presentationPart, m_presentationRelationships);

  // The package's properties: this program made it, now.
  const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  const QString core =
      QStringLiteral(
          R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
          R"(<cp:coreProperties xmlns:cp="http://schemas.openxmlformats.org/package/2006/metadata/core-properties" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
          R"(<dc:title>TAVRO presentation</dc:title><dc:creator>TAVRO Analyser</dc:creator>)"
          R"(<dcterms:created xsi:type="dcterms:W3CDTF">%1</dcterms:created>)"
          R"(<dcterms:modified xsi:type="dcterms:W3CDTF">%1</dcterms:modified></cp:coreProperties>)")
          .arg(now);
  const QString app =
      QStringLiteral(
          R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
          R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">)"
          R"(<Application>TAVRO Analyser</Application><Slides>%1</Slides></Properties>)")
          .arg(m_slides.size());
  // Uses the standard name unless a part already has it, else a free numbered name.
  const auto freeName = [&](const QString &wanted, const QString &base) {
    return package.Contains(wanted) ? package.FreePartName(base, QStringLiteral(".xml")) : wanted;
  };
  const QString corePart =
      freeName(QStringLiteral("/docProps/core.xml"), QStringLiteral("/docProps/core"));
  package.SetPart(corePart, core.toUtf8(), QLatin1String(OpcTypes::CoreProperties));
  const QString appPart =
      freeName(QStringLiteral("/docProps/app.xml"), QStringLiteral("/docProps/app"));
  package.SetPart(appPart, app.toUtf8(), QLatin1String(OpcTypes::ExtendedProperties));
  // The root relationships are the main one left by adopt plus core and app under fixed ids.
  QList<TOpcRelationship> rootRelationships = package.Relationships(QString());
  rootRelationships << TOpcRelationship{QStringLiteral("rIdCore"),
                                        QLatin1String(OpcRelationshipTypes::CoreProperties),
                                        TOpcPackage::RelativeTarget(QString(), corePart)}
                    << TOpcRelationship{QStringLiteral("rIdApp"),
                                        QLatin1String(OpcRelationshipTypes::ExtendedProperties),
                                        TOpcPackage::RelativeTarget(QString(), appPart)};
  package.SetRelationships(QString(), rootRelationships);
  return package;
}

// The whole package is serialised first, so nothing is written when building it fails.
void TPptxDocument::Save(const QString &path) const { WriteFileWhole(path, ToBytes()); }

} // namespace tavro
