/*
 * Puts a data pump's table into an .xlsx workbook, new or already there, and reads its parameters
 * back. TWorksheetWriter turns TAB-separated text, fed in pieces as it arrives, into a sheet's
 * rows of XML, leaving a marked slot wherever a figure needs a number format.
 * WritePumpWorkbookSheet then adds those formats to the workbook's styles part through
 * WithNumberFormats, and only afterwards calls Finish, which fills the slots with the style
 * numbers. The package is read, or made with libxlsxwriter; the sheets exportparams and data are
 * found or added and replaced; any calculation chain is dropped; and the whole file is written at
 * once. ReadPumpParameters reads cell A1 of exportparams back.
 */
#include "analyses/pump_workbook.h"

#include "output/opc_package.h"
#include "output/output_files.h"
#include "output/workbook_export.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <xlsxwriter.h>

#include <algorithm>

namespace tavro {

namespace {

constexpr char WorksheetType[] =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr char WorksheetRelationship[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr char RelationshipsNamespace[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Text as XML character data: markup escaped, characters XML cannot hold
// left out.
QString xmlText(const QString &text) {
  // For example "a<b" followed by U+0001 becomes "a&lt;b"; dropping U+0001 is what keeps StyleMark
  // out of cell text. Apostrophes stay as they are, since every use sits in element text or a
  // double-quoted attribute.
  QString out;
  out.reserve(text.size());
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
      continue;
    if (u == 0xFFFE || u == 0xFFFF)
      continue;
    switch (u) {
    case '&':
      out += QLatin1String("&amp;");
      break;
    case '<':
      out += QLatin1String("&lt;");
      break;
    case '>':
      out += QLatin1String("&gt;");
      break;
    case '"':
      out += QLatin1String("&quot;");
      break;
    default:
      out += c;
    }
  }
  return out;
}

// -?(0|[1-9][0-9]{0,14})(\.[0-9]+)? : a number a spreadsheet keeps exactly as
// written (a pump writes some hundred thousand cells, so no regular
// expression per cell).
bool isPlainNumber(const QString &text) {
  // Examples: "-12.5" and "0.25" pass; "007", "12.", ".5", "1e5", "1,234" and a sixteen-digit
  // whole part fail and are written as text.
  const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
  qsizetype i = 0;
  const qsizetype n = text.size();
  if (i < n && text[i] == QLatin1Char('-'))
    ++i;
  const qsizetype whole = i;
  while (i < n && isDigit(text[i]))
    ++i;
  const qsizetype digits = i - whole;
  // A whole part of more than one digit starting with 0 is refused, so "0" passes but "05" does
  // not.
  if (digits == 0 || digits > 15 || (digits > 1 && text[whole] == QLatin1Char('0')))
    return false;
  if (i == n)
    return true;
  if (text[i] != QLatin1Char('.'))
    return false;
  const qsizetype fraction = ++i;
  while (i < n && isDigit(text[i]))
    ++i;
  // A point must be followed by at least one digit.
  return i == n && i > fraction;
}

// Marks where a cell's style goes until the workbook's styles are known:
// the character never occurs in the sheet's text (xmlText drops it).
constexpr char StyleMark = '\x01';

// A figure rounded to `places` decimals, in the plain form a sheet holds.
QString roundedFigure(const QString &text, int places) {
  // Places are clamped to 0 through 15; for example "-0.004" at two places first gives "-0.00",
  // which the next step turns into "0.00".
  QString rounded = QString::number(text.toDouble(), 'f', std::clamp(places, 0, 15));
  if (rounded.startsWith(QLatin1Char('-')) && rounded.toDouble() == 0)
    rounded.remove(0, 1); // no "-0.00"
  return rounded;
}

constexpr char SpreadsheetNamespace[] = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr char StylesType[] =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
constexpr char StylesRelationship[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
// The styles of a workbook that has none: one font, the two fills every
// workbook has, one border and the plain cell format.
constexpr char EmptyStyles[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
    "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
    "borderId=\"0\"/></cellStyleXfs>"
    "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
    "xfId=\"0\"/></cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
    "</cellStyles></styleSheet>";

// The number formats every spreadsheet program knows by number.
int builtInFormat(const QString &code) {
  // The format codes that have a built-in number; any other code needs a numFmt of its own.
  static const QMap<QString, int> builtIn = {{QStringLiteral("0"), 1},
                                             {QStringLiteral("0.00"), 2},
                                             {QStringLiteral("#,##0"), 3},
                                             {QStringLiteral("#,##0.00"), 4}};
  return builtIn.value(code, -1);
}

// One element of a styles part: where its start tag begins and ends, where
// its end tag begins (the same place as the start tag's end when it is
// empty, "<x/>"), and how many children it has.
struct TStylesElement {
  // Offsets into the styles text; -1 while the element has not been found.
  qsizetype tagStart = -1, tagEnd = -1, endTag = -1;
  bool empty = false;
  int children = 0;
};

// The start tag of `e` with its count attribute set to `count`.
QString withCount(const QString &text, const TStylesElement &e, int count) {
  // For example the start tag of cellXfs with count="2" and 3 gives count="3"; a tag without a
  // count gains one just before its closing ">" or "/>".
  QString tag = text.mid(e.tagStart, e.tagEnd - e.tagStart);
  static const QRegularExpression countAttribute(QStringLiteral("\\bcount=\"[^\"]*\""));
  const QString attribute = QStringLiteral("count=\"%1\"").arg(count);
  if (tag.contains(countAttribute)) {
    tag.replace(countAttribute, attribute);
  } else {
    const qsizetype close = tag.endsWith(QLatin1String("/>")) ? tag.size() - 2 : tag.size() - 1;
    tag.insert(close, QLatin1Char(' ') + attribute);
  }
  return tag;
}

// `text` with `inside` added at the end of element `e` (whose start tag
// `tag` replaces the old one).
void appendInside(QString &text, const TStylesElement &e, const QString &tag, const QString &inside,
                  const QString &name) {
  // An empty element is rewritten whole: "<cellXfs/>" becomes the new start tag, the added
  // children and "</cellXfs>".
  if (e.empty) {
    QString open = tag;
    open.replace(QRegularExpression(QStringLiteral("\\s*/>$")), QStringLiteral(">"));
    text.replace(e.tagStart, e.tagEnd - e.tagStart,
                 open + inside + QStringLiteral("</%1>").arg(name));
    return;
  }
  // The end tag is edited first because it lies after the start tag; replacing the start tag first
  // would move the end tag's offset.
  text.insert(e.endTag, inside);
  text.replace(e.tagStart, e.tagEnd - e.tagStart, tag);
}

struct TSheetEntry {
  QString name;
  QString relationshipId;
  int sheetId = 0;
};

struct TWorkbookParts {
  QString workbookPart;
  QList<TSheetEntry> sheets;
};

[[noreturn]] void refuse(const QString &path, const QString &why) {
  throw EAnalysisError(QStringLiteral("\"%1\" is not a workbook this program can use: %2")
                           .arg(ShownPath(path), why));
}

// Follows the package's office document relationship from the root and checks that the part exists
// and is a spreadsheet. It then lists every sheet element with its name, relationship id and
// sheetId, in workbook order.
TWorkbookParts readWorkbookParts(const TOpcPackage &package, const QString &path) {
  TWorkbookParts parts;
  const TOpcRelationship office =
      package.FirstOfType(QString(), QLatin1String(OpcRelationshipTypes::OfficeDocument));
  if (office.target.isEmpty())
    refuse(path, QStringLiteral("it has no workbook part."));
  parts.workbookPart = TOpcPackage::TargetPart(QStringLiteral("/"), office.target);
  if (!package.Contains(parts.workbookPart))
    refuse(path, QStringLiteral("its workbook part is missing."));
  if (!package.ContentType(parts.workbookPart).contains(QLatin1String("spreadsheetml")))
    refuse(path, QStringLiteral("it is no spreadsheet."));
  QXmlStreamReader xml(package.Part(parts.workbookPart));
  while (!xml.atEnd()) {
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("sheet")) {
      const QXmlStreamAttributes a = xml.attributes();
      // The id is looked up by the relationships namespace, whatever prefix the workbook gives it.
      parts.sheets.append(
          {a.value(QLatin1String("name")).toString(),
           a.value(QLatin1String(RelationshipsNamespace), QLatin1String("id")).toString(),
           a.value(QLatin1String("sheetId")).toInt()});
    }
  }
  if (xml.hasError())
    refuse(path, QStringLiteral("its workbook part cannot be read (%1).").arg(xml.errorString()));
  return parts;
}

TOpcPackage readWorkbook(const QString &path, TWorkbookParts &parts) {
  TOpcPackage package;
  try {
    package = TOpcPackage::Read(path);
  } catch (const EOutputError &e) {
    // Any failure to read the package is reported as a file this program cannot use.
    refuse(path, e.Message());
  }
  parts = readWorkbookParts(package, path);
  return package;
}

// The part of the sheet whose lower-cased name is `lowerName`; empty when
// there is none.
QString sheetPart(const TOpcPackage &package, const TWorkbookParts &parts,
                  const QString &lowerName) {
  // Names are compared lower-cased, so a sheet called "Data" is taken as "data"; external
  // relationships are passed over.
  for (const TSheetEntry &sheet : parts.sheets) {
    if (sheet.name.toLower() != lowerName)
      continue;
    for (const TOpcRelationship &r : package.Relationships(parts.workbookPart))
      if (r.id == sheet.relationshipId && !r.external)
        return TOpcPackage::TargetPart(parts.workbookPart, r.target);
  }
  return {};
}

// Adds an empty sheet named `name` at the end of the workbook; answers its
// part.
// The first "rIdN" none of `rels` has.
QString freeRelationshipId(const QList<TOpcRelationship> &rels) {
  QStringList ids;
  for (const TOpcRelationship &r : rels)
    ids << r.id;
  // For example ids rId1 and rId3 give rId2.
  int n = 1;
  while (ids.contains(QStringLiteral("rId%1").arg(n)))
    ++n;
  return QStringLiteral("rId%1").arg(n);
}

QString addSheet(TOpcPackage &package, TWorkbookParts &parts, const QString &name) {
  QString part =
      package.FreePartName(QStringLiteral("/xl/worksheets/sheet"), QStringLiteral(".xml"));
  package.SetPart(part, WorksheetXml({}), QLatin1String(WorksheetType));
  QList<TOpcRelationship> rels = package.Relationships(parts.workbookPart);
  const QString id = freeRelationshipId(rels);
  rels.append({id, QLatin1String(WorksheetRelationship),
               TOpcPackage::RelativeTarget(parts.workbookPart, part), false});
  package.SetRelationships(parts.workbookPart, rels);
  // One above the highest sheetId, at least 1: sheets numbered 1 and 4 give 5.
  int sheetId = 1;
  for (const TSheetEntry &s : parts.sheets)
    sheetId = std::max(sheetId, s.sheetId + 1);
  QByteArray workbook = package.Part(parts.workbookPart);
  // The sheet entry is inserted as text just before the list's end tag.
  const qsizetype end = workbook.indexOf("</sheets>");
  if (end < 0)
    throw EAnalysisError(
        QStringLiteral("The workbook has no list of sheets to add \"%1\" to.").arg(name));
  // The entry declares the relationships prefix itself, so it is valid whatever prefix the
  // workbook declares.
  const QString entry = QStringLiteral("<sheet xmlns:r=\"%1\" name=\"%2\" sheetId=\"%3\" "
                                       "r:id=\"%4\"/>")
                            .arg(QLatin1String(RelationshipsNamespace), xmlText(name))
                            .arg(sheetId)
                            .arg(id);
  workbook.insert(end, entry.toUtf8());
  package.SetPart(parts.workbookPart, workbook);
  // Kept up to date so a second addSheet picks a higher sheetId.
  parts.sheets.append({name, id, sheetId});
  return part;
}

// A new, empty workbook as libxlsxwriter writes it.
QByteArray newWorkbookBytes() {
  // The folder and the file in it are removed when dir goes out of scope; file is declared after
  // dir, so it is closed first.
  QTemporaryDir dir(PrivateTempFolder() + QStringLiteral("workbook-XXXXXX"));
  if (!dir.isValid())
    throw EAnalysisError(
        QStringLiteral("No temporary folder for a new workbook: %1").arg(dir.errorString()));
  const QString path = dir.filePath(QStringLiteral("new.xlsx"));
  lxw_workbook *workbook = workbook_new(QFile::encodeName(path).constData());
  if (!workbook)
    throw EAnalysisError(QStringLiteral("A new workbook could not be started."));
  // The new workbook's only sheet is named "data", so WritePumpWorkbookSheet finds and replaces it
  // instead of adding one.
  workbook_add_worksheet(workbook, "data");
  if (const lxw_error e = workbook_close(workbook); e != LXW_NO_ERROR)
    throw EAnalysisError(
        QStringLiteral("A new workbook could not be made: %1").arg(lxw_strerror(e)));
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw EAnalysisError(QStringLiteral("A new workbook could not be read back."));
  return file.readAll();
}

} // namespace

QString ColumnName(int column) {
  QString name;
  // Zero-based column to letters without a zero digit: 0 gives A, 25 gives Z, 26 gives AA (c is
  // 27, then 1) and 701 gives ZZ.
  for (int c = column + 1; c > 0; c = (c - 1) / 26)
    name.prepend(QChar(u'A' + (c - 1) % 26));
  return name;
}

QList<QStringList> TabTableRows(const QString &text) {
  QList<QStringList> rows;
  for (const QString &line : TextLines(text))
    rows.append(line.split(QLatin1Char('\t')));
  return rows;
}

QByteArray WorksheetXml(const QList<QStringList> &rows) {
  // No places are set on this writer, so every number is written as it stands and no style is
  // needed.
  TWorksheetWriter writer;
  for (const QStringList &row : rows)
    writer.AppendRow(row);
  return writer.Finish();
}

void TWorksheetWriter::SetColumnPlaces(int firstRow, const QMap<int, int> &places) {
  // Rows count from 1; places apply from firstRow on, keyed by zero-based column.
  m_firstFormattedRow = firstRow;
  m_places = places;
}

void TWorksheetWriter::AppendRow(const QStringList &cells) {
  // Every appended row takes a number, even one with no cells, so an empty line leaves a gap
  // instead of moving the rows after it up.
  const QString row = QString::number(++m_rowCount);
  const bool formatted = m_rowCount >= m_firstFormattedRow && !m_places.isEmpty();
  QString xml;
  for (qsizetype c = 0; c < cells.size(); ++c) {
    const QString &text = cells[c];
    if (text.isEmpty())
      continue;
    // The used range, which some readers take as the sheet's size.
    m_lastRow = m_rowCount;
    m_lastColumn = std::max(m_lastColumn, c + 1);
    xml += QLatin1String("<c r=\"") + ColumnName(int(c)) + row;
    if (isPlainNumber(text)) {
      // A row before the first formatted row, or a column without places, keeps its number exactly
      // as written.
      const auto places = formatted ? m_places.constFind(int(c)) : m_places.constEnd();
      if (places == m_places.constEnd()) {
        xml += QLatin1String("\"><v>") + text + QLatin1String("</v></c>");
        continue;
      }
      const QString code = NumberFormatCode(*places);
      // Each distinct format code gets an index in first-seen order; the cell's style slot holds
      // that index between two StyleMark characters, right after the reference's closing quote,
      // until Finish knows the style number.
      qsizetype k = m_codes.indexOf(code);
      if (k < 0) {
        k = m_codes.size();
        m_codes << code;
      }
      xml += QString(QLatin1Char('"')) + QLatin1Char(StyleMark) + QString::number(k) +
             QLatin1Char(StyleMark) + QLatin1String("><v>") + roundedFigure(text, *places) +
             QLatin1String("</v></c>");
    } else
      xml += QLatin1String("\" t=\"inlineStr\"><is><t xml:space=\"preserve\">") + xmlText(text) +
             QLatin1String("</t></is></c>");
  }
  // A row whose cells are all empty writes nothing.
  if (!xml.isEmpty())
    m_rows +=
        (QLatin1String("<row r=\"") + row + QLatin1String("\">") + xml + QLatin1String("</row>"))
            .toUtf8();
}

void TWorksheetWriter::Append(const QString &text) {
  qsizetype from = 0;
  // A CR ended the previous piece, so a LF starting this one belongs to the same line end and is
  // dropped.
  if (m_skipLineFeed && !text.isEmpty() && text.front() == QLatin1Char('\n'))
    from = 1;
  // Any non-empty piece clears the flag, so only the character right after the CR is checked.
  if (!text.isEmpty())
    m_skipLineFeed = false;
  // Each CR, LF or CR LF ends a row: for example Append("a\tb\r") then Append("\nc") gives the row
  // a, b and leaves "c" pending.
  for (qsizetype i = from; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
      continue;
    m_pending += QStringView(text).mid(from, i - from);
    AppendRow(m_pending.split(QLatin1Char('\t')));
    m_pending.clear();
    if (c == QLatin1Char('\r')) {
      if (i + 1 == text.size())
        m_skipLineFeed = true;
      else if (text[i + 1] == QLatin1Char('\n'))
        ++i;
    }
    from = i + 1;
  }
  // Text after the last line end waits for the next piece or for Finish.
  m_pending += QStringView(text).mid(from);
}

QByteArray TWorksheetWriter::Finish(const QMap<QString, int> &styles) {
  // A last line without a line end still becomes a row.
  if (!m_pending.isEmpty()) {
    AppendRow(m_pending.split(QLatin1Char('\t')));
    m_pending.clear();
  }
  if (!m_codes.isEmpty()) { // the marks become the styles' numbers
    QByteArray rows;
    rows.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
      // The scan works on bytes: StyleMark cannot occur in cell text (xmlText drops it) or in
      // numbers, so each pair of marks is a style slot.
      if (m_rows[i] != StyleMark) {
        rows += m_rows[i];
        continue;
      }
      const qsizetype end = m_rows.indexOf(StyleMark, i + 1);
      const int code = m_rows.mid(i + 1, end - i - 1).toInt();
      // A code the styles map lacks leaves the cell without an s attribute; the marks are removed
      // either way.
      if (const auto style = styles.constFind(m_codes.value(code)); style != styles.constEnd())
        rows += " s=\"" + QByteArray::number(*style) + '"';
      i = end;
    }
    m_rows = rows;
  }
  QByteArray xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
  // For example a last cell in column C of row 10 gives A1:C10; a sheet with no cells gets no
  // dimension.
  if (m_lastRow > 0)
    xml += QStringLiteral("<dimension ref=\"A1:%1%2\"/>")
               .arg(ColumnName(int(m_lastColumn - 1)))
               .arg(m_lastRow)
               .toUtf8();
  xml += "<sheetData>";
  xml += m_rows;
  xml += "</sheetData></worksheet>";
  *this = TWorksheetWriter();
  return xml;
}

QByteArray WithNumberFormats(const QByteArray &stylesXml, const QStringList &codes,
                             QMap<QString, int> &styleOfCode) {
  styleOfCode.clear();
  // With no codes the styles come back as they are and styleOfCode stays empty.
  if (codes.isEmpty())
    return stylesXml;
  QString text =
      stylesXml.isEmpty() ? QString::fromLatin1(EmptyStyles) : QString::fromUtf8(stylesXml);
  // What is there: the number formats by code, the plain cell formats (no
  // font, fill, border or alignment of their own) by number format.
  QMap<QString, int> formatOfCode;
  // New custom formats take numbers one above the highest found, so with ids 164 and 170 present
  // the next is 171.
  int lastFormat = 163; // custom formats start at 164
  QMap<int, int> plainStyleOfFormat;
  TStylesElement sheet, numFmts, cellXfs;
  QXmlStreamReader xml(text);
  // A stack parallel to the reader's open elements: a pointer for the styleSheet, numFmts and
  // cellXfs tracked here, nullptr for any other element.
  QList<TStylesElement *> open; // the elements the reader is in; ours or nullptr
  int xfIndex = -1, xfFormat = 0;
  bool inXf = false, xfPlain = false;
  auto inside = [&](const TStylesElement &e) { return !open.isEmpty() && open.last() == &e; };
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      // Elements of other namespaces (extensions) are passed over.
      const bool ours =
          xml.prefix().isEmpty() && xml.namespaceUri() == QLatin1String(SpreadsheetNamespace);
      // Any root other than an unprefixed styleSheet of the main namespace returns the input
      // unchanged with styleOfCode empty, so the figures are written unstyled.
      if (open.isEmpty() && (!ours || xml.name() != QLatin1String("styleSheet")))
        return stylesXml;
      // Children are counted only for tracked elements, which gives numFmts and cellXfs their
      // present counts.
      if (!open.isEmpty() && open.last())
        ++open.last()->children;
      // The code takes the reader's offset here as the point just past the start tag.
      const qsizetype end = xml.characterOffset();
      const QXmlStreamAttributes a = xml.attributes();
      TStylesElement *e = nullptr;
      if (open.isEmpty())
        e = &sheet;
      else if (ours && open.size() == 1 && xml.name() == QLatin1String("numFmts"))
        e = &numFmts;
      else if (ours && open.size() == 1 && xml.name() == QLatin1String("cellXfs"))
        e = &cellXfs;
      if (inXf) {
        // Any element inside an xf makes that xf not plain.
        xfPlain = false; // an alignment or protection of its own
      } else if (ours && inside(numFmts) && xml.name() == QLatin1String("numFmt")) {
        const int id = a.value(QLatin1String("numFmtId")).toInt();
        formatOfCode.insert(a.value(QLatin1String("formatCode")).toString(), id);
        lastFormat = std::max(lastFormat, id);
      } else if (inside(cellXfs)) {
        ++xfIndex; // every child is a cell format
        inXf = true;
        auto none = [&](const char *name) {
          const auto v = a.value(QLatin1String(name));
          return v.isEmpty() || v == QLatin1String("0");
        };
        // Plain means font, fill, border and xfId each absent or 0, so the xf carries only a
        // number format.
        xfPlain = ours && none("fontId") && none("fillId") && none("borderId") && none("xfId");
        xfFormat = a.value(QLatin1String("numFmtId")).toInt();
      }
      if (e) {
        // The nearest "<" before the offset starts the tag, since no attribute value may hold a
        // raw "<".
        e->tagStart = text.lastIndexOf(QLatin1Char('<'), end - 1);
        e->tagEnd = end;
        e->empty = text.mid(e->tagStart, end - e->tagStart).endsWith(QLatin1String("/>"));
        e->endTag = end;
      }
      open << e;
    } else if (token == QXmlStreamReader::EndElement && !open.isEmpty()) {
      TStylesElement *e = open.takeLast();
      // After takeLast the top is cellXfs only when the element just closed is the xf itself, not
      // one of its children; the first plain xf of each number format is the one kept.
      if (inXf && inside(cellXfs)) {
        inXf = false;
        if (xfPlain && !plainStyleOfFormat.contains(xfFormat))
          plainStyleOfFormat.insert(xfFormat, xfIndex);
      }
      if (e && !e->empty)
        e->endTag = text.lastIndexOf(QLatin1String("</"), xml.characterOffset() - 1);
    }
  }
  // Without a readable styleSheet holding a cellXfs list, the input is returned unchanged.
  if (xml.hasError() || sheet.tagStart < 0 || cellXfs.tagStart < 0)
    return stylesXml;

  // What is missing: formats, then cell formats, each at the end of its list.
  QString newFormats, newStyles;
  // Counts start from the existing children, so new entries get the next indexes and the count
  // attributes come out right. For example, with two xfs and an unknown code "0.0", numFmt 164 is
  // added and the new xf becomes style 2.
  int formats = numFmts.children, styles = cellXfs.children;
  for (const QString &code : codes) {
    // A built-in number first, then a custom format already in the workbook, otherwise a new one.
    int format = builtInFormat(code);
    if (format < 0)
      format = formatOfCode.value(code, -1);
    if (format < 0) {
      format = ++lastFormat;
      formatOfCode.insert(code, format);
      newFormats += QStringLiteral("<numFmt numFmtId=\"%1\" formatCode=\"%2\"/>")
                        .arg(format)
                        .arg(xmlText(code));
      ++formats;
    }
    // An existing plain cell format with this number format is reused rather than added.
    if (!plainStyleOfFormat.contains(format)) {
      plainStyleOfFormat.insert(format, styles++);
      newStyles += QStringLiteral("<xf numFmtId=\"%1\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
                                  "xfId=\"0\" applyNumberFormat=\"1\"/>")
                       .arg(format);
    }
    styleOfCode.insert(code, plainStyleOfFormat.value(format));
  }
  // From the end of the text back, so the places found stay true: the cell
  // formats come after the number formats.
  if (!newStyles.isEmpty())
    appendInside(text, cellXfs, withCount(text, cellXfs, styles), newStyles,
                 QStringLiteral("cellXfs"));
  if (!newFormats.isEmpty()) {
    if (numFmts.tagStart >= 0)
      appendInside(text, numFmts, withCount(text, numFmts, formats), newFormats,
                   QStringLiteral("numFmts"));
    else // the first child of the style sheet
      text.insert(
          sheet.tagEnd,
          QStringLiteral("<numFmts count=\"%1\">%2</numFmts>").arg(formats).arg(newFormats));
  }
  return text.toUtf8();
}

// The parameters text goes whole into cell A1 of exportparams; the data text is split into rows at
// once.
void WritePumpWorkbook(const QString &path, const QString &parametersText,
                       const QString &dataText) {
  TWorksheetWriter data;
  data.Append(dataText);
  WritePumpWorkbookSheet(path, {{parametersText}}, data);
}

void WritePumpWorkbookSheet(const QString &path, const QList<QStringList> &parametersRows,
                            TWorksheetWriter &data) {
  TOpcPackage package;
  TWorkbookParts parts;
  // An existing workbook keeps its other sheets and parts; only exportparams and data are
  // replaced.
  if (QFileInfo::exists(path)) {
    package = readWorkbook(path, parts);
  } else {
    package = TOpcPackage::FromBytes(newWorkbookBytes());
    // The path is used only for messages here; the new workbook is not on disk yet.
    parts = readWorkbookParts(package, path);
    // The new workbook's folder path is made as well.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
      throw EAnalysisError(
          QStringLiteral("The folder of \"%1\" could not be made.").arg(ShownPath(path)));
  }
  QString params = sheetPart(package, parts, QStringLiteral("exportparams"));
  if (params.isEmpty())
    params = addSheet(package, parts, QStringLiteral("exportparams"));
  package.SetPart(params, WorksheetXml(parametersRows));
  QString dataPart = sheetPart(package, parts, QStringLiteral("data"));
  if (dataPart.isEmpty())
    dataPart = addSheet(package, parts, QStringLiteral("data"));
  // The figures' number formats join the workbook's styles.
  QMap<QString, int> styles;
  // FormatCodes are the codes the data writer collected; with none, the styles part is left alone.
  // Finish comes after this block, once styles holds the style numbers its marks need.
  if (const QStringList codes = data.FormatCodes(); !codes.isEmpty()) {
    const TOpcRelationship rel =
        package.FirstOfType(parts.workbookPart, QLatin1String(StylesRelationship));
    QString stylesPart =
        rel.target.isEmpty() ? QString() : TOpcPackage::TargetPart(parts.workbookPart, rel.target);
    const QByteArray before = stylesPart.isEmpty() ? QByteArray() : package.Part(stylesPart);
    const QByteArray after = WithNumberFormats(before, codes, styles);
    // A styles part is added only when the workbook had none and WithNumberFormats made styles to
    // point to.
    if (stylesPart.isEmpty() && !styles.isEmpty()) {
      stylesPart = package.FreePartName(QStringLiteral("/xl/styles"), QStringLiteral(".xml"));
      package.SetPart(stylesPart, after, QLatin1String(StylesType));
      QList<TOpcRelationship> rels = package.Relationships(parts.workbookPart);
      rels.append({freeRelationshipId(rels), QLatin1String(StylesRelationship),
                   TOpcPackage::RelativeTarget(parts.workbookPart, stylesPart), false});
      package.SetRelationships(parts.workbookPart, rels);
    } else if (after != before) {
      package.SetPart(stylesPart, after);
    }
  }
  package.SetPart(dataPart, data.Finish(styles));
  // A calculation chain may name cells of the sheets just replaced; the
  // spreadsheet program rebuilds it when it is missing.
  const TOpcRelationship chain = package.FirstOfType(
      parts.workbookPart,
      QStringLiteral(
          "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain"));
  // Its relationship is removed as well, so the workbook names no missing part.
  if (!chain.target.isEmpty()) {
    package.RemovePart(TOpcPackage::TargetPart(parts.workbookPart, chain.target));
    QList<TOpcRelationship> rels = package.Relationships(parts.workbookPart);
    rels.removeIf([&](const TOpcRelationship &r) { return r.id == chain.id; });
    package.SetRelationships(parts.workbookPart, rels);
  }
  try {
    // The whole package is written at once; a write failure is raised as an EAnalysisError like
    // every other failure here.
    WriteFileWhole(path, package.ToBytes());
  } catch (const EOutputError &e) {
    throw EAnalysisError(e.Message());
  }
}

// Answers cell A1 of the sheet exportparams as text; empty when there is no such sheet, no A1, or
// no shared string to look it up in.
QString ReadPumpParameters(const QString &path) {
  TWorkbookParts parts;
  const TOpcPackage package = readWorkbook(path, parts);
  const QString part = sheetPart(package, parts, QStringLiteral("exportparams"));
  if (part.isEmpty())
    return {};
  // A1 is an inline text, a number, or (once the spreadsheet program has
  // saved the file) an index into the shared strings.
  QXmlStreamReader xml(package.Part(part));
  QString type, value;
  bool inA1 = false, found = false;
  // Reading stops once the first cell ends.
  while (!xml.atEnd() && !found) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      if (xml.name() == QLatin1String("c")) {
        const auto ref = xml.attributes().value(QLatin1String("r"));
        // A cell without a reference is taken as A1.
        inA1 = ref.isEmpty() || ref == QLatin1String("A1");
        type = xml.attributes().value(QLatin1String("t")).toString();
        if (!inA1)
          return {}; // cells come in order: A1 is missing
      } else if (inA1 && (xml.name() == QLatin1String("v") || xml.name() == QLatin1String("t"))) {
        // Every v or t inside A1 is joined, so an inline string split into runs comes back whole.
        value += xml.readElementText();
      }
    } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("c") && inA1) {
      found = true;
    }
  }
  // Any type but a shared string ("s") answers the text read: an inline string, or a number as
  // written.
  if (type != QLatin1String("s"))
    return value;
  const TOpcRelationship shared = package.FirstOfType(
      parts.workbookPart,
      QStringLiteral(
          "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings"));
  if (shared.target.isEmpty())
    return {};
  QXmlStreamReader strings(
      package.Part(TOpcPackage::TargetPart(parts.workbookPart, shared.target)));
  int index = -1;
  // The value read is the zero-based index of a shared string item; each si counts one.
  const int wanted = value.toInt();
  QString text;
  while (!strings.atEnd()) {
    const auto token = strings.readNext();
    if (token == QXmlStreamReader::StartElement && strings.name() == QLatin1String("si")) {
      ++index;
      text.clear();
    } else if (token == QXmlStreamReader::StartElement && strings.name() == QLatin1String("t") &&
               index == wanted) {
      // The runs of a rich text item are joined.
      text += strings.readElementText();
    } else if (token == QXmlStreamReader::EndElement && strings.name() == QLatin1String("si") &&
               index == wanted) {
      return text;
    }
  }
  // An index past the last item gives empty text.
  return {};
}

} // namespace tavro
