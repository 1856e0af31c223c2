#include "analyses/pump_workbook.h"

#include "output/opc_package.h"
#include "output/output_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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
  const auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
  qsizetype i = 0;
  const qsizetype n = text.size();
  if (i < n && text[i] == QLatin1Char('-'))
    ++i;
  const qsizetype whole = i;
  while (i < n && isDigit(text[i]))
    ++i;
  const qsizetype digits = i - whole;
  if (digits == 0 || digits > 15 || (digits > 1 && text[whole] == QLatin1Char('0')))
    return false;
  if (i == n)
    return true;
  if (text[i] != QLatin1Char('.'))
    return false;
  const qsizetype fraction = ++i;
  while (i < n && isDigit(text[i]))
    ++i;
  return i == n && i > fraction;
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
    refuse(path, e.Message());
  }
  parts = readWorkbookParts(package, path);
  return package;
}

// The part of the sheet whose lower-cased name is `lowerName`; empty when
// there is none.
QString sheetPart(const TOpcPackage &package, const TWorkbookParts &parts,
                  const QString &lowerName) {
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
QString addSheet(TOpcPackage &package, TWorkbookParts &parts, const QString &name) {
  QString part =
      package.FreePartName(QStringLiteral("/xl/worksheets/sheet"), QStringLiteral(".xml"));
  package.SetPart(part, WorksheetXml({}), QLatin1String(WorksheetType));
  QList<TOpcRelationship> rels = package.Relationships(parts.workbookPart);
  QStringList ids;
  for (const TOpcRelationship &r : rels)
    ids << r.id;
  int n = 1;
  while (ids.contains(QStringLiteral("rId%1").arg(n)))
    ++n;
  const QString id = QStringLiteral("rId%1").arg(n);
  rels.append({id, QLatin1String(WorksheetRelationship),
               TOpcPackage::RelativeTarget(parts.workbookPart, part), false});
  package.SetRelationships(parts.workbookPart, rels);
  int sheetId = 1;
  for (const TSheetEntry &s : parts.sheets)
    sheetId = std::max(sheetId, s.sheetId + 1);
  QByteArray workbook = package.Part(parts.workbookPart);
  const qsizetype end = workbook.indexOf("</sheets>");
  if (end < 0)
    throw EAnalysisError(
        QStringLiteral("The workbook has no list of sheets to add \"%1\" to.").arg(name));
  const QString entry = QStringLiteral("<sheet xmlns:r=\"%1\" name=\"%2\" sheetId=\"%3\" "
                                       "r:id=\"%4\"/>")
                            .arg(QLatin1String(RelationshipsNamespace), xmlText(name))
                            .arg(sheetId)
                            .arg(id);
  workbook.insert(end, entry.toUtf8());
  package.SetPart(parts.workbookPart, workbook);
  parts.sheets.append({name, id, sheetId});
  return part;
}

// A new, empty workbook as libxlsxwriter writes it.
QByteArray newWorkbookBytes() {
  QTemporaryDir dir(PrivateTempFolder() + QStringLiteral("workbook-XXXXXX"));
  if (!dir.isValid())
    throw EAnalysisError(
        QStringLiteral("No temporary folder for a new workbook: %1").arg(dir.errorString()));
  const QString path = dir.filePath(QStringLiteral("new.xlsx"));
  lxw_workbook *workbook = workbook_new(QFile::encodeName(path).constData());
  if (!workbook)
    throw EAnalysisError(QStringLiteral("A new workbook could not be started."));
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
  TWorksheetWriter writer;
  for (const QStringList &row : rows)
    writer.AppendRow(row);
  return writer.Finish();
}

void TWorksheetWriter::AppendRow(const QStringList &cells) {
  const QString row = QString::number(++m_rowCount);
  QString xml;
  for (qsizetype c = 0; c < cells.size(); ++c) {
    const QString &text = cells[c];
    if (text.isEmpty())
      continue;
    // The used range, which some readers take as the sheet's size.
    m_lastRow = m_rowCount;
    m_lastColumn = std::max(m_lastColumn, c + 1);
    xml += QLatin1String("<c r=\"") + ColumnName(int(c)) + row;
    if (isPlainNumber(text))
      xml += QLatin1String("\"><v>") + text + QLatin1String("</v></c>");
    else
      xml += QLatin1String("\" t=\"inlineStr\"><is><t xml:space=\"preserve\">") + xmlText(text) +
             QLatin1String("</t></is></c>");
  }
  if (!xml.isEmpty())
    m_rows +=
        (QLatin1String("<row r=\"") + row + QLatin1String("\">") + xml + QLatin1String("</row>"))
            .toUtf8();
}

void TWorksheetWriter::Append(const QString &text) {
  qsizetype from = 0;
  if (m_skipLineFeed && !text.isEmpty() && text.front() == QLatin1Char('\n'))
    from = 1;
  if (!text.isEmpty())
    m_skipLineFeed = false;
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
  m_pending += QStringView(text).mid(from);
}

QByteArray TWorksheetWriter::Finish() {
  if (!m_pending.isEmpty()) {
    AppendRow(m_pending.split(QLatin1Char('\t')));
    m_pending.clear();
  }
  QByteArray xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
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

void WritePumpWorkbook(const QString &path, const QString &parametersText,
                       const QString &dataText) {
  TWorksheetWriter data;
  data.Append(dataText);
  WritePumpWorkbookSheet(path, parametersText, data.Finish());
}

void WritePumpWorkbookSheet(const QString &path, const QString &parametersText,
                            const QByteArray &dataSheetXml) {
  TOpcPackage package;
  TWorkbookParts parts;
  if (QFileInfo::exists(path)) {
    package = readWorkbook(path, parts);
  } else {
    package = TOpcPackage::FromBytes(newWorkbookBytes());
    parts = readWorkbookParts(package, path);
    // The new workbook's folder path is made as well.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
      throw EAnalysisError(
          QStringLiteral("The folder of \"%1\" could not be made.").arg(ShownPath(path)));
  }
  QString params = sheetPart(package, parts, QStringLiteral("exportparams"));
  if (params.isEmpty())
    params = addSheet(package, parts, QStringLiteral("exportparams"));
  package.SetPart(params, WorksheetXml({{parametersText}}));
  QString data = sheetPart(package, parts, QStringLiteral("data"));
  if (data.isEmpty())
    data = addSheet(package, parts, QStringLiteral("data"));
  package.SetPart(data, dataSheetXml);
  // A calculation chain may name cells of the sheets just replaced; the
  // spreadsheet program rebuilds it when it is missing.
  const TOpcRelationship chain = package.FirstOfType(
      parts.workbookPart,
      QStringLiteral(
          "http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain"));
  if (!chain.target.isEmpty()) {
    package.RemovePart(TOpcPackage::TargetPart(parts.workbookPart, chain.target));
    QList<TOpcRelationship> rels = package.Relationships(parts.workbookPart);
    rels.removeIf([&](const TOpcRelationship &r) { return r.id == chain.id; });
    package.SetRelationships(parts.workbookPart, rels);
  }
  try {
    WriteFileWhole(path, package.ToBytes());
  } catch (const EOutputError &e) {
    throw EAnalysisError(e.Message());
  }
}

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
  while (!xml.atEnd() && !found) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      if (xml.name() == QLatin1String("c")) {
        const auto ref = xml.attributes().value(QLatin1String("r"));
        inA1 = ref.isEmpty() || ref == QLatin1String("A1");
        type = xml.attributes().value(QLatin1String("t")).toString();
        if (!inA1)
          return {}; // cells come in order: A1 is missing
      } else if (inA1 && (xml.name() == QLatin1String("v") || xml.name() == QLatin1String("t"))) {
        value += xml.readElementText();
      }
    } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("c") && inA1) {
      found = true;
    }
  }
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
  const int wanted = value.toInt();
  QString text;
  while (!strings.atEnd()) {
    const auto token = strings.readNext();
    if (token == QXmlStreamReader::StartElement && strings.name() == QLatin1String("si")) {
      ++index;
      text.clear();
    } else if (token == QXmlStreamReader::StartElement && strings.name() == QLatin1String("t") &&
               index == wanted) {
      text += strings.readElementText();
    } else if (token == QXmlStreamReader::EndElement && strings.name() == QLatin1String("si") &&
               index == wanted) {
      return text;
    }
  }
  return {};
}

} // namespace tavro
