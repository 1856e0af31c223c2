/*
 * Holds an Office Open XML package in memory as part bytes keyed by absolute name, plus default
 * and override content types. FromBytes unzips each entry with libzip and parses
 * "[Content_Types].xml" into the two maps; the setters edit the maps; ToBytes writes the content
 * types anew and zips everything into a buffer. Relationships stay as ordinary ".rels" part bytes
 * that are parsed or written on each call, and RemoveUnreachableParts and Problems walk them by
 * resolving each internal target against its source part's folder.
 */
#include "output/opc_package.h"

#include "output/output_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <zip.h>

#include <memory>

namespace tavro {

namespace {

const QString ContentTypesName = QStringLiteral("[Content_Types].xml");
const QString ContentTypesNs =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");
const QString RelationshipsNs =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/relationships");

QString zipReason(zip_error_t *error) { return QString::fromLocal8Bit(zip_error_strerror(error)); }

// Deleter for archive handles: zip_discard frees an archive without writing it, so a read archive,
// or one abandoned by an exception, is released on every exit path.
struct TZipDiscard {
  void operator()(zip_t *zip) const { zip_discard(zip); }
};

// Lower-cased text after the last dot of the last segment: "/ppt/media/Image1.PNG" gives "png" and
// "/_rels/.rels" gives "rels", but "/a.b/c" gives "" because its dot lies before the last slash.
QString extensionOf(const QString &partName) {
  const qsizetype slash = partName.lastIndexOf(QLatin1Char('/'));
  const qsizetype dot = partName.lastIndexOf(QLatin1Char('.'));
  return dot > slash ? partName.mid(dot + 1).toLower() : QString();
}

// Decides which parts Problems parses: by the extension "xml" or "rels", or by a content type that
// is plain XML or ends in "+xml".
bool isXmlPart(const QString &name, const QString &type) {
  const QString ext = extensionOf(name);
  return ext == QLatin1String("xml") || ext == QLatin1String("rels") ||
         type.endsWith(QLatin1String("+xml")) || type == QLatin1String(OpcTypes::Xml);
}

// Folder of a part with its trailing slash, the base of relative targets: "/ppt/slides/slide1.xml"
// gives "/ppt/slides/", and the package itself ("" or "/") gives "/".
QString sourceFolder(const QString &sourcePart) {
  if (sourcePart.isEmpty() || sourcePart == QLatin1String("/"))
    return QStringLiteral("/");
  return sourcePart.left(sourcePart.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

TOpcPackage TOpcPackage::FromBytes(const QByteArray &bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The source only points at the bytes without owning them (flag 0); they outlive the archive,
  // which is discarded before this function returns.
  zip_source_t *source =
      zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
  if (!source) {
    const QString reason = zipReason(&error);
    zip_error_fini(&error);
    throw EOutputError(QStringLiteral("The package cannot be read: %1.").arg(reason));
  }
  std::unique_ptr<zip_t, TZipDiscard> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  // On failure libzip leaves the source with the caller, so it is freed here; on success the
  // archive owns it and zip_discard frees both.
  if (!zip) {
    zip_source_free(source);
    const QString reason = zipReason(&error);
    zip_error_fini(&error);
    throw EOutputError(QStringLiteral("The file is no Office Open XML package: %1.").arg(reason));
  }
  zip_error_fini(&error);

  TOpcPackage package;
  QByteArray contentTypes;
  bool haveContentTypes = false;
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t info;
    if (zip_stat_index(zip.get(), zip_uint64_t(i), 0, &info) != 0 || !(info.valid & ZIP_STAT_NAME))
      continue;
    // The entry "ppt/slides/slide1.xml" becomes the part "/ppt/slides/slide1.xml"; entry names are
    // read as UTF-8, and stat failures or nameless entries are skipped.
    const QString name = QString::fromUtf8(info.name);
    if (name.endsWith(QLatin1Char('/')))
      continue; // a folder entry
    zip_file_t *file = zip_fopen_index(zip.get(), zip_uint64_t(i), 0);
    if (!file)
      throw EOutputError(QStringLiteral("The part \"%1\" of the package cannot be read: %2.")
                             .arg(name, QString::fromLocal8Bit(zip_strerror(zip.get()))));
    QByteArray data;
    char buffer[65536];
    zip_int64_t n = 0;
    // Reads 64 KiB at a time until zip_fread answers 0 at the end or a negative value on an error;
    // the file is closed before that error is raised.
    while ((n = zip_fread(file, buffer, sizeof buffer)) > 0)
      data.append(buffer, qsizetype(n));
    zip_fclose(file);
    if (n < 0)
      throw EOutputError(QStringLiteral("The part \"%1\" of the package is damaged.").arg(name));
    if (name == ContentTypesName) {
      contentTypes = data;
      haveContentTypes = true;
    } else {
      package.m_parts.insert(QLatin1Char('/') + name, data);
    }
  }
  if (!haveContentTypes)
    throw EOutputError(QStringLiteral("The file is no Office Open XML package: it has no "
                                      "content types."));

  QXmlStreamReader xml(contentTypes);
  // The continue on "Types" lets readNextStartElement descend into its children; every other
  // element is skipped to its end once its attributes are taken, so unknown elements and anything
  // nested in them are ignored.
  while (xml.readNextStartElement()) {
    if (xml.name() == QLatin1String("Types"))
      continue;
    const auto attributes = xml.attributes();
    if (xml.name() == QLatin1String("Default"))
      package.m_defaults.insert(attributes.value(QLatin1String("Extension")).toString().toLower(),
                                attributes.value(QLatin1String("ContentType")).toString());
    else if (xml.name() == QLatin1String("Override"))
      package.m_overrides.insert(attributes.value(QLatin1String("PartName")).toString(),
                                 attributes.value(QLatin1String("ContentType")).toString());
    xml.skipCurrentElement();
  }
  if (xml.hasError())
    throw EOutputError(
        QStringLiteral("The package's content types cannot be read: %1.").arg(xml.errorString()));
  return package;
}

TOpcPackage TOpcPackage::Read(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw EOutputError(
        QStringLiteral("\"%1\" cannot be read: %2.").arg(ShownPath(path), file.errorString()));
  try {
    return FromBytes(file.readAll());
  } catch (const EOutputError &e) {
    throw EOutputError(QStringLiteral("\"%1\": %2").arg(ShownPath(path), e.Message()));
  }
}

QByteArray TOpcPackage::ToBytes() const {
  QByteArray contentTypes;
  {
    QXmlStreamWriter xml(&contentTypes);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    xml.writeStartElement(QStringLiteral("Types"));
    xml.writeDefaultNamespace(ContentTypesNs);
    // Every default is written, but an override only for a part still held, so overrides set for
    // absent parts never reach the file.
    for (auto it = m_defaults.cbegin(); it != m_defaults.cend(); ++it) {
      xml.writeEmptyElement(QStringLiteral("Default"));
      xml.writeAttribute(QStringLiteral("Extension"), it.key());
      xml.writeAttribute(QStringLiteral("ContentType"), it.value());
    }
    for (auto it = m_overrides.cbegin(); it != m_overrides.cend(); ++it) {
      if (!m_parts.contains(it.key()))
        continue;
      xml.writeEmptyElement(QStringLiteral("Override"));
      xml.writeAttribute(QStringLiteral("PartName"), it.key());
      xml.writeAttribute(QStringLiteral("ContentType"), it.value());
    }
    xml.writeEndElement();
    xml.writeEndDocument();
  }

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *target = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!target)
    throw EOutputError(QStringLiteral("The package cannot be made: %1.").arg(zipReason(&error)));
  // The extra reference keeps the buffer alive after zip_close releases the archive's own, so the
  // written zip can be read back below; TSourceRelease drops it on every exit.
  zip_source_keep(target);
  struct TSourceRelease {
    zip_source_t *source;
    ~TSourceRelease() { zip_source_free(source); }
  } release{target};

  std::unique_ptr<zip_t, TZipDiscard> zip(zip_open_from_source(target, ZIP_TRUNCATE, &error));
  if (!zip) {
    const QString reason = zipReason(&error);
    zip_error_fini(&error);
    throw EOutputError(QStringLiteral("The package cannot be made: %1.").arg(reason));
  }
  zip_error_fini(&error);
  // Each entry only references the given bytes (flag 0) and libzip reads them during zip_close, so
  // contentTypes and the map values must stay unchanged until then. A source that zip_file_add
  // refuses is still ours and is freed.
  const auto add = [&](const QString &name, const QByteArray &data) {
    zip_source_t *source =
        zip_source_buffer(zip.get(), data.constData(), zip_uint64_t(data.size()), 0);
    const QByteArray entry = name.toUtf8();
    if (!source)
      throw EOutputError(QStringLiteral("The package cannot be made: %1.")
                             .arg(QString::fromLocal8Bit(zip_strerror(zip.get()))));
    const zip_int64_t index = zip_file_add(zip.get(), entry.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      throw EOutputError(QStringLiteral("The part \"%1\" cannot be added: %2.")
                             .arg(name, QString::fromLocal8Bit(zip_strerror(zip.get()))));
    }
    // libzip deflates at level 9 unless told: on the long, repetitive XML
    // of a large sheet that takes several times as long as zlib's usual
    // level 6, for a file only a few per cent smaller.
    if (zip_set_file_compression(zip.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 6) != 0)
      throw EOutputError(QStringLiteral("The part \"%1\" cannot be added: %2.")
                             .arg(name, QString::fromLocal8Bit(zip_strerror(zip.get()))));
  };
  // The content types entry goes first; the parts follow in the map's name order, each without its
  // leading "/".
  add(ContentTypesName, contentTypes);
  for (auto it = m_parts.cbegin(); it != m_parts.cend(); ++it)
    add(it.key().mid(1), it.value());
  // zip_close writes and frees the archive on success, so the pointer is released rather than
  // discarded; on failure the unique_ptr still discards it.
  if (zip_close(zip.get()) != 0)
    throw EOutputError(QStringLiteral("The package cannot be made: %1.")
                           .arg(QString::fromLocal8Bit(zip_strerror(zip.get()))));
  (void)zip.release(); // closed: nothing left to discard

  QByteArray bytes;
  zip_stat_t info;
  // After the close the buffer source holds the whole zip; its size is read in one call, and a
  // short read counts as failure.
  if (zip_source_stat(target, &info) != 0 || zip_source_open(target) != 0)
    throw EOutputError(QStringLiteral("The package cannot be made: its zip cannot be read."));
  bytes.resize(qsizetype(info.size));
  const zip_int64_t read = zip_source_read(target, bytes.data(), info.size);
  zip_source_close(target);
  if (read != zip_int64_t(info.size))
    throw EOutputError(QStringLiteral("The package cannot be made: its zip cannot be read."));
  return bytes;
}

// An empty contentType leaves any override already set, so replacing only a part's bytes keeps its
// type.
void TOpcPackage::SetPart(const QString &partName, const QByteArray &bytes,
                          const QString &contentType) {
  m_parts.insert(partName, bytes);
  if (!contentType.isEmpty())
    m_overrides.insert(partName, contentType);
}

void TOpcPackage::RemovePart(const QString &partName) {
  m_parts.remove(partName);
  m_overrides.remove(partName);
  m_parts.remove(RelationshipsPart(partName));
}

QString TOpcPackage::ContentType(const QString &partName) const {
  const auto o = m_overrides.constFind(partName);
  if (o != m_overrides.cend())
    return o.value();
  return m_defaults.value(extensionOf(partName));
}

void TOpcPackage::SetOverride(const QString &partName, const QString &contentType) {
  m_overrides.insert(partName, contentType);
}

void TOpcPackage::SetDefault(const QString &extension, const QString &contentType) {
  m_defaults.insert(extension.toLower(), contentType);
}

QString TOpcPackage::RelationshipsPart(const QString &sourcePart) {
  if (sourcePart.isEmpty() || sourcePart == QLatin1String("/"))
    return QStringLiteral("/_rels/.rels");
  const qsizetype slash = sourcePart.lastIndexOf(QLatin1Char('/'));
  return sourcePart.left(slash + 1) + QStringLiteral("_rels/") + sourcePart.mid(slash + 1) +
         QStringLiteral(".rels");
}

// Percent-decodes, drops a "#" fragment, joins a relative target to the source folder and cleans
// the path: from "/ppt/slides/slide1.xml", "../media/image%201.png#x" becomes
// "/ppt/slides/../media/image 1.png", then "/ppt/media/image 1.png".
QString TOpcPackage::TargetPart(const QString &sourcePart, const QString &target) {
  QString decoded = QUrl::fromPercentEncoding(target.toUtf8());
  const qsizetype fragment = decoded.indexOf(QLatin1Char('#'));
  if (fragment >= 0)
    decoded.truncate(fragment);
  const QString joined =
      decoded.startsWith(QLatin1Char('/')) ? decoded : sourceFolder(sourcePart) + decoded;
  return QDir::cleanPath(joined);
}

// The reverse of TargetPart, without percent-encoding: from "/ppt/slides/slide1.xml" to
// "/ppt/media/image1.png" it answers "../media/image1.png".
QString TOpcPackage::RelativeTarget(const QString &sourcePart, const QString &targetPart) {
  QString relative = QDir(sourceFolder(sourcePart)).relativeFilePath(targetPart);
  return relative;
}

// Parses the ".rels" bytes on every call; each "Relationship" start element at any depth is taken,
// missing attributes become empty, and malformed XML raises EOutputError after the loop.
QList<TOpcRelationship> TOpcPackage::Relationships(const QString &sourcePart) const {
  QList<TOpcRelationship> relationships;
  const auto part = m_parts.constFind(RelationshipsPart(sourcePart));
  if (part == m_parts.cend())
    return relationships;
  QXmlStreamReader xml(part.value());
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement ||
        xml.name() != QLatin1String("Relationship"))
      continue;
    const auto a = xml.attributes();
    TOpcRelationship r;
    r.id = a.value(QLatin1String("Id")).toString();
    r.type = a.value(QLatin1String("Type")).toString();
    r.target = a.value(QLatin1String("Target")).toString();
    r.external = a.value(QLatin1String("TargetMode")) == QLatin1String("External");
    relationships << r;
  }
  if (xml.hasError())
    throw EOutputError(QStringLiteral("The relationships of \"%1\" cannot be read: %2.")
                           .arg(sourcePart, xml.errorString()));
  return relationships;
}

// Replaces the whole relationships part; an empty list writes an empty "Relationships" element
// rather than removing it. The part gets no override, so a "rels" default is added when none
// exists.
void TOpcPackage::SetRelationships(const QString &sourcePart,
                                   const QList<TOpcRelationship> &relationships) {
  QByteArray bytes;
  QXmlStreamWriter xml(&bytes);
  xml.writeStartDocument(QStringLiteral("1.0"), true);
  xml.writeStartElement(QStringLiteral("Relationships"));
  xml.writeDefaultNamespace(RelationshipsNs);
  for (const TOpcRelationship &r : relationships) {
    xml.writeEmptyElement(QStringLiteral("Relationship"));
    xml.writeAttribute(QStringLiteral("Id"), r.id);
    xml.writeAttribute(QStringLiteral("Type"), r.type);
    xml.writeAttribute(QStringLiteral("Target"), r.target);
    if (r.external)
      xml.writeAttribute(QStringLiteral("TargetMode"), QStringLiteral("External"));
  }
  xml.writeEndElement();
  xml.writeEndDocument();
  SetPart(RelationshipsPart(sourcePart), bytes);
  if (!m_defaults.contains(QStringLiteral("rels")))
    SetDefault(QStringLiteral("rels"), QLatin1String(OpcTypes::Relationships));
}

TOpcRelationship TOpcPackage::FirstOfType(const QString &sourcePart, const QString &type) const {
  for (const TOpcRelationship &r : Relationships(sourcePart))
    if (r.type == type)
      return r;
  return {};
}

// Tries 1, 2, 3 and so on, comparing case-insensitively with every part: with
// "/ppt/slides/slide1.xml" and "/ppt/slides/Slide2.xml" present, "/ppt/slides/slide" and ".xml"
// give "/ppt/slides/slide3.xml".
QString TOpcPackage::FreePartName(const QString &base, const QString &suffix) const {
  for (int n = 1;; ++n) {
    QString name = base + QString::number(n) + suffix;
    bool taken = false;
    for (auto it = m_parts.cbegin(); it != m_parts.cend() && !taken; ++it)
      taken = it.key().compare(name, Qt::CaseInsensitive) == 0;
    if (!taken)
      return name;
  }
}

// Depth-first walk from the package itself: each visited source marks its own ".rels" part, and
// each internal target that exists and is new is marked and queued once, which also ends cycles.
// Unmarked parts are then removed, iterating a copy of the key list, with their overrides.
void TOpcPackage::RemoveUnreachableParts() {
  QSet<QString> reached;
  QStringList pending{QString()};
  reached.insert(RelationshipsPart(QString()));
  while (!pending.isEmpty()) {
    const QString source = pending.takeLast();
    const QString rels = RelationshipsPart(source);
    reached.insert(rels);
    if (!m_parts.contains(rels))
      continue;
    for (const TOpcRelationship &r : Relationships(source)) {
      if (r.external)
        continue;
      const QString target = TargetPart(source, r.target);
      if (!reached.contains(target) && m_parts.contains(target)) {
        reached.insert(target);
        pending << target;
      }
    }
  }
  for (const QString &name : m_parts.keys())
    if (!reached.contains(name))
      RemovePart(name);
}

// Checks each part for a content type and, where isXmlPart says so, for well-formedness, then
// checks the relationships of the package and of every part outside a "_rels" folder. An
// unparsable relationships part adds its message and the check moves to the next source; a missing
// target is named with its source and id.
QStringList TOpcPackage::Problems() const {
  QStringList problems;
  QStringList sources{QString()};
  for (auto it = m_parts.cbegin(); it != m_parts.cend(); ++it) {
    const QString &name = it.key();
    const QString type = ContentType(name);
    if (type.isEmpty())
      problems << QStringLiteral("%1 has no content type").arg(name);
    if (isXmlPart(name, type)) {
      QXmlStreamReader xml(it.value());
      while (!xml.atEnd())
        xml.readNext();
      if (xml.hasError())
        problems << QStringLiteral("%1 is not well-formed: %2").arg(name, xml.errorString());
    }
    if (!name.contains(QLatin1String("/_rels/")))
      sources << name;
  }
  for (const QString &source : sources) {
    try {
      for (const TOpcRelationship &r : Relationships(source)) {
        if (r.external)
          continue;
        const QString target = TargetPart(source, r.target);
        if (!m_parts.contains(target))
          problems << QStringLiteral("%1 (%2) points at %3, which does not exist")
                          .arg(source.isEmpty() ? QStringLiteral("/") : source, r.id, target);
      }
    } catch (const EOutputError &e) {
      problems << e.Message();
    }
  }
  return problems;
}

} // namespace tavro
