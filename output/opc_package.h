#pragma once
// TOpcPackage: an Office Open XML package (.pptx, .potx, .xlsx) in memory:
// its parts by name, their content types and the relationships between
// them. The presentation writer builds on it; tests read written files
// back with it.
//
// - Part names are absolute and start with "/" ("/ppt/slides/slide1.xml");
//   the zip entries are the same names without the "/".
// - Content types: the "[Content_Types].xml" part is read into defaults
//   (by extension) and overrides (by part) and written anew by ToBytes,
//   first in the zip; it is not a part of its own here.
// - Relationships of a part live in its ".rels" part
//   ("/ppt/slides/_rels/slide1.xml.rels"), kept as bytes like any other
//   part; Relationships() parses them and SetRelationships() writes them.
//   Targets are relative to the source part's folder; TargetPart()
//   resolves one.
//
// Reading and writing use libzip; failures raise EOutputError with the
// reason.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace tavro {

struct TOpcRelationship {
  QString id;
  QString type;
  QString target;
  bool external = false;
};

namespace OpcTypes {
inline constexpr char Relationships[] = "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr char Xml[] = "application/xml";
inline constexpr char CoreProperties[] =
    "application/vnd.openxmlformats-package.core-properties+xml";
inline constexpr char ExtendedProperties[] =
    "application/vnd.openxmlformats-officedocument.extended-properties+xml";
} // namespace OpcTypes

namespace OpcRelationshipTypes {
inline constexpr char OfficeDocument[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr char CoreProperties[] =
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
inline constexpr char ExtendedProperties[] =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties";
} // namespace OpcRelationshipTypes

class TOpcPackage {
public:
  /// Reads a package from the bytes of its zip file. Raises EOutputError
  /// when they are no zip or have no "[Content_Types].xml".
  static TOpcPackage FromBytes(const QByteArray &zip);
  /// Reads the package file at `path`.
  static TOpcPackage Read(const QString &path);
  /// The zip file: "[Content_Types].xml" first, then the parts by name.
  QByteArray ToBytes() const;

  QStringList PartNames() const { return m_parts.keys(); }
  bool Contains(const QString &partName) const { return m_parts.contains(partName); }
  QByteArray Part(const QString &partName) const { return m_parts.value(partName); }
  /// Adds or replaces a part; a non-empty `contentType` becomes its override.
  void SetPart(const QString &partName, const QByteArray &bytes, const QString &contentType = {});
  /// Removes a part, its override and its relationships part.
  void RemovePart(const QString &partName);

  /// The part's content type: its override, else the default of its
  /// extension (compared without regard to case); empty when it has none.
  QString ContentType(const QString &partName) const;
  void SetOverride(const QString &partName, const QString &contentType);
  void SetDefault(const QString &extension, const QString &contentType);

  /// The relationships of a part ("" or "/" for the package's own).
  QList<TOpcRelationship> Relationships(const QString &sourcePart) const;
  void SetRelationships(const QString &sourcePart, const QList<TOpcRelationship> &relationships);
  /// "/ppt/slides/slide1.xml" -> "/ppt/slides/_rels/slide1.xml.rels";
  /// "" -> "/_rels/.rels".
  static QString RelationshipsPart(const QString &sourcePart);
  /// The part an internal relationship of `sourcePart` points at.
  static QString TargetPart(const QString &sourcePart, const QString &target);
  /// The target text by which `sourcePart` refers to `targetPart`.
  static QString RelativeTarget(const QString &sourcePart, const QString &targetPart);

  /// The first relationship of `type` of a part; an empty one when none.
  TOpcRelationship FirstOfType(const QString &sourcePart, const QString &type) const;
  /// "base" + the lowest number n >= 1 + "suffix" that names no part yet.
  QString FreePartName(const QString &base, const QString &suffix) const;
  /// Removes every part that cannot be reached from the package's
  /// relationships (following internal relationships only).
  void RemoveUnreachableParts();

  /// What makes the package unusable for a reader: relationship targets
  /// that do not exist, parts without a content type, XML parts that are
  /// not well-formed. Empty when there is nothing wrong.
  QStringList Problems() const;

private:
  QMap<QString, QByteArray> m_parts;
  QMap<QString, QString> m_defaults;  // extension (lower case) -> type
  QMap<QString, QString> m_overrides; // part name -> type
};

} // namespace tavro
