#pragma once
// The files of a survey bundle, read as streams: a folder or a .zip of it
// (libzip), and a reader of its CSV files (RFC 4180: a header row, fields in
// double quotes where they hold commas, quotes or line breaks, "" for a
// quote inside them). Used by the survey import (server/surveys/survey_import.h).
//
// Quirks: problems are not thrown but collected in a TIssues, each naming
// file, line and column, so that one pass tells the administrator every
// mistake (the first kMaxErrors of them, then a count). A record with a
// problem is skipped; the caller sees only whole, well-encoded records.
// A file above the size limit is refused before a byte of it is read, and
// reading stops at the limit too (a .zip's directory may lie about sizes).
// Only regular files inside a bundle folder are read: a symbolic link (to a
// file or a folder anywhere) is refused with a message, never followed.
// Text in another encoding than UTF-8 is converted with iconv; UTF-8 text
// is checked to be valid, a byte-order mark at the start is dropped. The
// CSV reader is our own: its messages need the line each record starts on,
// quoted line breaks counted, which libcsv (the C library Debian has) does
// not tell.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct zip zip_t;

namespace tavro::server {

/// `text` with its ASCII letters in lower case: how a bundle's column
/// names, keys and words are compared (they are ASCII by the format).
std::string AsciiLower(std::string text);

/// Errors and warnings of one import: every error is kept as a count, the
/// first kMaxErrors as text.
class TIssues {
public:
  static constexpr std::size_t kMaxErrors = 50;
  void Error(std::string text);
  void Warning(std::string text) { m_warnings.push_back(std::move(text)); }
  bool HasErrors() const { return m_errorCount > 0; }
  std::size_t ErrorCount() const { return m_errorCount; }
  const std::vector<std::string> &Errors() const { return m_errors; }
  const std::vector<std::string> &Warnings() const { return m_warnings; }

private:
  std::vector<std::string> m_errors, m_warnings;
  std::size_t m_errorCount = 0;
};

/// One file of a bundle, read in pieces.
class IBundleStream {
public:
  virtual ~IBundleStream() = default;
  /// Up to `size` bytes; 0 at the end. Throws std::runtime_error when the
  /// file cannot be read (a damaged .zip member).
  virtual std::size_t Read(char *buffer, std::size_t size) = 0;
};

class TBundle {
public:
  /// A folder, or a .zip whose members are the bundle's files (at its top
  /// or in one folder). Nothing when it cannot be opened: `issues` says why.
  static std::unique_ptr<TBundle> Open(const std::string &path, TIssues &issues);
  ~TBundle();
  TBundle(const TBundle &) = delete;
  TBundle &operator=(const TBundle &) = delete;

  bool Has(const std::string &name) const;
  /// The size of the file as the folder or the archive tells it.
  std::uint64_t Size(const std::string &name) const;
  /// Throws std::runtime_error when the file cannot be read (a folder's
  /// file that is a symbolic link or not a regular file).
  std::unique_ptr<IBundleStream> Stream(const std::string &name) const;

private:
  friend class TBundleFile;
  TBundle() = default;
  std::string m_folder; // a folder bundle
  zip_t *m_zip = nullptr;
  std::string m_prefix; // of the members in a .zip
};

/// A file of a bundle as a path a library opens itself (ReadStat): a
/// folder's file opened here, never through a symbolic link, and named by
/// its descriptor (/proc/self/fd/N); or a .zip member copied into a
/// temporary folder of its own, stopping at `maxBytes`. Closed, and the copy
/// removed, with the object. Throws std::runtime_error saying why the file
/// cannot be had.
class TBundleFile {
public:
  TBundleFile(const TBundle &bundle, const std::string &name, std::uint64_t maxBytes);
  ~TBundleFile();
  TBundleFile(const TBundleFile &) = delete;
  TBundleFile &operator=(const TBundleFile &) = delete;
  const std::string &Path() const { return m_path; }

private:
  int m_fd = -1;
  std::string m_path, m_folder;
};

/// Reads the records of one CSV file of a bundle.
class TCsvReader {
public:
  /// The most bytes one record may take, line ends inside quotes included:
  /// a longer one is refused with the rest of its file, so that reading
  /// holds at most this much of a file at a time.
  static constexpr std::size_t kMaxRecordBytes = std::size_t(1) << 20;

  /// `encoding`: "UTF-8" or any name iconv knows ("windows-1252",
  /// "ISO-8859-1"...). `maxBytes`: the most the file may hold.
  TCsvReader(const TBundle &bundle, std::string file, const std::string &encoding,
             std::uint64_t maxBytes, TIssues &issues);
  ~TCsvReader();
  TCsvReader(const TCsvReader &) = delete;
  TCsvReader &operator=(const TCsvReader &) = delete;

  /// Whether the file opened and has a header row.
  bool Ok() const { return m_ok; }
  const std::vector<std::string> &Header() const { return m_header; }
  /// The position of a header column; nothing when it is missing.
  std::optional<std::size_t> Column(const std::string &name) const;
  /// The position of a column the file must have; records an error naming
  /// it when it is missing.
  std::optional<std::size_t> Required(const std::string &name);
  /// Records an error for each header column that no Column() or
  /// Required() asked for (usually a misspelt optional column), with the
  /// nearest name asked for when one is close. Call after the last of them.
  void RefuseUnknownColumns();
  /// The next whole record with as many fields as the header (fields
  /// trimmed of surrounding blanks); false at the end.
  bool Next(std::vector<std::string> &fields);
  /// The line the last record began on (the header is line 1).
  long Line() const { return m_recordLine; }
  /// "stations.csv line 12": the start of a message about the last record.
  std::string Where() const;
  /// "stations.csv line 12, column name": the same about one field.
  std::string Where(std::size_t column) const;
  const std::string &File() const { return m_file; }

private:
  enum class TRead { Record, End, Broken };
  TRead readRecord(std::vector<std::string> &fields);
  bool fill();
  bool convert(std::string &field);

  std::string m_file;
  TIssues &m_issues;
  std::unique_ptr<IBundleStream> m_stream;
  std::vector<char> m_buffer;
  std::size_t m_at = 0, m_end = 0;
  bool m_eof = false;
  std::uint64_t m_read = 0, m_maxBytes;
  void *m_iconv = nullptr; // iconv_t; null for UTF-8
  bool m_ok = false;
  bool m_first = true;
  long m_line = 1, m_recordLine = 0;
  std::vector<std::string> m_header;
  // The names Column() and Required() were asked for, and whether each
  // header column was one of them.
  mutable std::vector<std::string> m_asked;
  mutable std::vector<bool> m_known;
};

/// The number of single-character edits that make `a` into `b` (at most
/// `limit + 1`: larger distances are not told apart).
std::size_t EditDistance(const std::string &a, const std::string &b, std::size_t limit);

/// Whether `text` is valid UTF-8.
bool IsUtf8(const std::string &text);

} // namespace tavro::server
