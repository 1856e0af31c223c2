/*
 * Reads the files of a survey bundle, which is either a folder or a .zip archive, and splits its
 * CSV files into checked records. TBundle::Open decides which kind the bundle is; for an archive
 * it also finds the prefix in front of survey.ini. Has, Size and Stream then look names up under
 * that folder or prefix. TCsvReader pulls 64 KiB blocks from an IBundleStream through fill, splits
 * them into fields with readRecord while counting lines, and makes each field UTF-8 with convert.
 * Its constructor reads the header, so a caller asks Column or Required, then
 * RefuseUnknownColumns, then loops on Next.
 */
#include "server/surveys/bundle_files.h"

#include "server/base/xml_text.h"

#include <zip.h>

#include <iconv.h>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace tavro::server {

// Each byte goes through unsigned char, so bytes above 0x7F never reach std::tolower as negative
// values.
std::string AsciiLower(std::string text) {
  for (auto &c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

namespace fs = std::filesystem;

// Only the first kMaxErrors texts are kept, but every call is counted: 60 errors leave 50 texts
// and a count of 60.
void TIssues::Error(std::string text) {
  if (m_errors.size() < kMaxErrors)
    m_errors.push_back(std::move(text));
  ++m_errorCount;
}

// A length of 0 from DecodeUtf8 makes the whole text invalid. An empty text is valid, because the
// loop never runs.
bool IsUtf8(const std::string &text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t len = DecodeUtf8(text, i).second;
    if (len == 0)
      return false;
    i += len;
  }
  return true;
}

namespace {

// Opens a file of a bundle folder for reading: a regular file, never
// through a symbolic link. Throws std::runtime_error saying why not.
int OpenRegular(const std::string &path) {
  // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a symbolic link.
  // O_NONBLOCK keeps a FIFO from blocking the open before fstat refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error(errno == ELOOP ? std::string("it is a symbolic link; only regular "
                                                          "files inside the bundle are read")
                                            : std::string(std::strerror(errno)));
  struct stat st {};
  // fstat checks the descriptor that was just opened, so the type is checked on the very file that
  // will be read. The descriptor is closed before throwing, so it is not left open.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error("it is not a regular file; only regular files inside the bundle "
                             "are read");
  }
  return fd;
}

// Owns the FILE made from OpenRegular's descriptor. After fdopen succeeds, fclose in the
// destructor also closes that descriptor.
class TFileStream : public IBundleStream {
public:
  explicit TFileStream(const std::string &path) {
    const int fd = OpenRegular(path);
    m_file = ::fdopen(fd, "rb");
    // When fdopen fails, the descriptor still belongs to this code, so it is closed here.
    if (!m_file) {
      ::close(fd);
      throw std::runtime_error(std::strerror(errno));
    }
  }
  ~TFileStream() override { std::fclose(m_file); }
  std::size_t Read(char *buffer, std::size_t size) override {
    const std::size_t n = std::fread(buffer, 1, size, m_file);
    // A short count or 0 is normal at the end of the file; only ferror tells a failed read apart
    // from it.
    if (n == 0 && std::ferror(m_file))
      throw std::runtime_error(std::strerror(errno));
    return n;
  }

private:
  std::FILE *m_file;
};

// Wraps a member opened with zip_fopen and reads it through the TBundle's archive handle. That
// handle is discarded in ~TBundle, so a stream is used while its bundle exists.
class TZipStream : public IBundleStream {
public:
  explicit TZipStream(zip_file_t *file) : m_file(file) {}
  ~TZipStream() override { zip_fclose(m_file); }
  std::size_t Read(char *buffer, std::size_t size) override {
    const zip_int64_t n = zip_fread(m_file, buffer, size);
    if (n < 0)
      throw std::runtime_error(zip_error_strerror(zip_file_get_error(m_file)));
    return static_cast<std::size_t>(n);
  }

private:
  zip_file_t *m_file;
};

// Turns the error code that zip_open gives back into text, through a zip_error_t that is freed
// again before returning.
std::string ZipError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

} // namespace

std::unique_ptr<TBundle> TBundle::Open(const std::string &path, TIssues &issues) {
  std::unique_ptr<TBundle> b(new TBundle);
  std::error_code ec;
  // With the error_code overloads, a missing or unreadable path gives false instead of throwing.
  if (fs::is_directory(path, ec)) {
    b->m_folder = path;
    if (!b->Has("survey.ini")) {
      issues.Error(path + ": there is no survey.ini in this folder; is it a survey bundle?");
      return nullptr;
    }
    return b;
  }
  if (!fs::exists(path, ec)) {
    issues.Error(path + ": no such folder or .zip file");
    return nullptr;
  }
  int code = 0;
  // ZIP_CHECKCONS has libzip check the archive's consistency, so a truncated or damaged archive is
  // refused here rather than partway through reading.
  b->m_zip = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!b->m_zip) {
    issues.Error(path + ": not a whole .zip archive (" + ZipError(code) +
                 "); is it truncated or damaged?");
    return nullptr;
  }
  // The manifest tells where the bundle's files are: at the top or in a
  // folder of their own.
  const zip_int64_t n = zip_get_num_entries(b->m_zip, 0);
  bool found = false;
  // Takes the first entry that is "survey.ini", or that is "dir/survey.ini" with only one slash.
  // For "bundle/survey.ini" the prefix becomes "bundle/". "a/b/survey.ini" and "xsurvey.ini" do
  // not match.
  for (zip_int64_t i = 0; i < n && !found; ++i) {
    const std::string name = zip_get_name(b->m_zip, static_cast<zip_uint64_t>(i), 0);
    const std::string tail = "survey.ini";
    if (name == tail) {
      found = true;
    } else if (name.size() > tail.size() &&
               name.compare(name.size() - tail.size(), tail.size(), tail) == 0 &&
               name[name.size() - tail.size() - 1] == '/' &&
               name.find('/') == name.size() - tail.size() - 1) {
      b->m_prefix = name.substr(0, name.size() - tail.size());
      found = true;
    }
  }
  if (!found) {
    issues.Error(path + ": the archive holds no survey.ini; is it a survey bundle?");
    return nullptr;
  }
  return b;
}

// The archive was opened read-only, so it is discarded rather than closed with a write.
TBundle::~TBundle() {
  if (m_zip)
    zip_discard(m_zip);
}

// In a folder, the name must match a regular file or a symbolic link. In an archive, it must match
// a member whose name is the prefix followed by that name.
bool TBundle::Has(const std::string &name) const {
  if (!m_zip) {
    // A symbolic link is there, to be refused when it is read.
    std::error_code ec;
    // symlink_status does not follow the link, so a link counts as present here. It is then
    // refused with its own message when opened, rather than reported as missing.
    const auto st = fs::symlink_status(fs::path(m_folder) / name, ec);
    return fs::is_regular_file(st) || fs::is_symlink(st);
  }
  return zip_name_locate(m_zip, (m_prefix + name).c_str(), 0) >= 0;
}

std::uint64_t TBundle::Size(const std::string &name) const {
  if (!m_zip) {
    struct stat st {};
    const std::string path = (fs::path(m_folder) / name).string();
    // lstat reports 0 for a link or a non-regular file instead of the target's size. Opening the
    // file later refuses it anyway.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)
               ? static_cast<std::uint64_t>(st.st_size)
               : 0;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  // A missing entry, or one without a size, gives 0. The caller's size check then passes, and the
  // byte count kept while reading still applies.
  if (zip_stat(m_zip, (m_prefix + name).c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return 0;
  return st.size;
}

std::unique_ptr<IBundleStream> TBundle::Stream(const std::string &name) const {
  if (!m_zip)
    return std::make_unique<TFileStream>((fs::path(m_folder) / name).string());
  zip_file_t *f = zip_fopen(m_zip, (m_prefix + name).c_str(), 0);
  if (!f)
    throw std::runtime_error(zip_error_strerror(zip_get_error(m_zip)));
  return std::make_unique<TZipStream>(f);
}

// Gives a path a library can open itself. For a folder, the open descriptor is named through
// /proc/self/fd, so a reader reaches the file checked here even if the folder entry changes
// afterwards. For an archive, the member is copied into a new private folder.
TBundleFile::TBundleFile(const TBundle &bundle, const std::string &name, std::uint64_t maxBytes) {
  if (!bundle.m_zip) {
    // Named by its descriptor: what is read is what was opened here.
    m_fd = OpenRegular((fs::path(bundle.m_folder) / name).string());
    m_path = "/proc/self/fd/" + std::to_string(m_fd);
    return;
  }
  char pattern[] = "/tmp/tavro-bundle-XXXXXX";
  // mkdtemp replaces the Xs in pattern in place and creates the folder with owner-only access.
  if (!mkdtemp(pattern))
    throw std::runtime_error(std::string("no temporary folder to read it in: ") +
                             std::strerror(errno));
  m_folder = pattern;
  m_path = (fs::path(m_folder) / name).string();
  // The archive's directory may lie about the size: the bytes are counted
  // as they come, and the copy stops at the limit.
  auto in = bundle.Stream(name);
  std::ofstream file(m_path, std::ios::binary);
  std::vector<char> buffer(1 << 16);
  std::uint64_t written = 0;
  // Reading goes on until Read returns 0. The total is checked before each write, so at most
  // maxBytes bytes reach the disk.
  while (const std::size_t n = in->Read(buffer.data(), buffer.size())) {
    written += n;
    if (written > maxBytes)
      throw std::runtime_error("more than the limit of " + std::to_string(maxBytes) +
                               " bytes a file may hold");
    file.write(buffer.data(), static_cast<std::streamsize>(n));
  }
  // Stream errors stay set once they happen, so one check after the loop catches a failed write
  // anywhere in it.
  if (!file)
    throw std::runtime_error("cannot write " + m_path);
}

TBundleFile::~TBundleFile() {
  if (m_fd >= 0)
    ::close(m_fd);
  if (!m_folder.empty()) {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when the folder cannot be
    // removed.
    fs::remove_all(m_folder, ec);
  }
}

// ---------------------------------------------------------------------------

TCsvReader::TCsvReader(const TBundle &bundle, std::string file, const std::string &encoding,
                       std::uint64_t maxBytes, TIssues &issues)
    : m_file(std::move(file)), m_issues(issues), m_buffer(1 << 16), m_maxBytes(maxBytes) {
  // On every early return m_ok stays false. Next then returns false at once, and Required and
  // RefuseUnknownColumns add no further errors.
  if (!bundle.Has(m_file)) {
    m_issues.Error(m_file + ": the file is missing");
    return;
  }
  // Refused before reading when the folder or archive reports a size over the limit. A size it
  // does not report comes back as 0, so fill still counts the bytes that are read.
  if (const auto size = bundle.Size(m_file); size > m_maxBytes) {
    m_issues.Error(m_file + ": " + std::to_string(size) + " bytes is more than the limit of " +
                   std::to_string(m_maxBytes) + " bytes a file may hold");
    return;
  }
  // "utf-8" and "utf8" are recognised in any case. Any other name is passed to iconv exactly as
  // written.
  std::string enc = encoding;
  for (auto &c : enc)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (enc != "UTF-8" && enc != "UTF8") {
    iconv_t cd = iconv_open("UTF-8", encoding.c_str());
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value, (iconv_t)-1
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      m_issues.Error("survey.ini: encoding " + encoding + " is not an encoding this system knows");
      return;
    }
    m_iconv = cd;
  }
  try {
    m_stream = bundle.Stream(m_file);
  } catch (const std::exception &e) {
    m_issues.Error(m_file + ": cannot be read: " + e.what());
    return;
  }
  std::vector<std::string> header;
  // An empty file ends with End. A broken first record has already recorded its error; the next
  // record is then tried as the header, unless the stream has ended.
  for (;;) {
    const TRead r = readRecord(header);
    if (r == TRead::End) {
      m_issues.Error(m_file + ": the file is empty; it needs at least its header row");
      return;
    }
    if (r == TRead::Record)
      break;
    if (m_eof)
      return;
  }
  // Header names are lower-cased, but Column compares names as the caller gives them, so callers
  // must ask in lower case.
  for (auto &h : header)
    h = AsciiLower(std::move(h));
  // Empty names may repeat, as trailing commas make them. The header "id,Name,name" gives "column
  // name appears twice".
  for (std::size_t i = 0; i < header.size(); ++i)
    for (std::size_t k = 0; k < i; ++k)
      if (header[i] == header[k] && !header[i].empty()) {
        m_issues.Error(m_file + " line 1: column " + header[i] + " appears twice");
        return;
      }
  m_header = std::move(header);
  m_ok = true;
}

TCsvReader::~TCsvReader() {
  if (m_iconv)
    iconv_close(static_cast<iconv_t>(m_iconv));
}

std::optional<std::size_t> TCsvReader::Column(const std::string &name) const {
  // Column is const but writes to the mutable m_asked and m_known. m_known starts empty and grows
  // to the header's size on the first match.
  m_asked.push_back(name);
  for (std::size_t i = 0; i < m_header.size(); ++i)
    if (m_header[i] == name) {
      m_known.resize(m_header.size());
      m_known[i] = true;
      return i;
    }
  return std::nullopt;
}

void TCsvReader::RefuseUnknownColumns() {
  if (!m_ok)
    return;
  // The resize also covers the case where no asked name matched any column.
  m_known.resize(m_header.size());
  for (std::size_t i = 0; i < m_header.size(); ++i) {
    if (m_known[i])
      continue;
    std::string nearest;
    // A name with 3 or more edits is not suggested. The header "stationn" against the asked name
    // "station" has distance 1, so the message is "did you mean station?". Ties keep the name
    // asked first.
    std::size_t best = 3; // more edits than this is no typing mistake
    for (const auto &name : m_asked)
      if (const std::size_t d = EditDistance(m_header[i], name, best); d < best) {
        best = d;
        nearest = name;
      }
    m_issues.Error(m_file + " line 1: unknown column \"" + m_header[i] + "\"" +
                   (nearest.empty()
                        ? std::string(" (the file's columns are in docs/survey-data.md)")
                        : "; did you mean " + nearest + "?"));
  }
}

// Levenshtein distance kept in one row. The length difference is a lower bound, so a larger
// difference returns limit + 1 without building the row.
std::size_t EditDistance(const std::string &a, const std::string &b, std::size_t limit) {
  if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit)
    return limit + 1;
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j)
    row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // diagonal holds the previous row's value at j - 1 before row[j] is overwritten. For "color"
    // and "colour" the result is 1.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return std::min(row[b.size()], limit + 1);
}

std::optional<std::size_t> TCsvReader::Required(const std::string &name) {
  auto c = Column(name);
  // While the file itself failed, no second "missing" error is added.
  if (!c && m_ok)
    m_issues.Error(m_file + " line 1: the column " + name + " is missing");
  return c;
}

std::string TCsvReader::Where() const { return m_file + " line " + std::to_string(m_recordLine); }

std::string TCsvReader::Where(std::size_t column) const {
  return Where() + ", column " + (column < m_header.size() ? m_header[column] : "?");
}

// The first read failure or overrun sets m_eof, so no later call reads again. m_read counts every
// byte read, including a byte-order mark.
bool TCsvReader::fill() {
  if (m_eof)
    return false;
  std::size_t n = 0;
  try {
    n = m_stream->Read(m_buffer.data(), m_buffer.size());
  } catch (const std::exception &e) {
    m_issues.Error(m_file + " line " + std::to_string(m_line) + ": cannot be read: " + e.what());
    m_eof = true;
    return false;
  }
  m_read += n;
  if (m_read > m_maxBytes) {
    m_issues.Error(m_file + ": more than the limit of " + std::to_string(m_maxBytes) +
                   " bytes a file may hold");
    m_eof = true;
    return false;
  }
  m_at = 0;
  m_end = n;
  if (n == 0)
    m_eof = true;
  // The mark is looked for only at the start of the first block.
  if (m_first && n >= 3 && std::memcmp(m_buffer.data(), "\xEF\xBB\xBF", 3) == 0)
    m_at = 3;
  m_first = false;
  return n > 0;
}

bool TCsvReader::convert(std::string &field) {
  if (!m_iconv)
    return IsUtf8(field);
  auto cd = static_cast<iconv_t>(m_iconv);
  // Calling iconv with null buffers resets the conversion state, so no shift state carries over
  // from the previous field.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // The output has room for 4 UTF-8 bytes per input byte, the most one character takes.
  std::string out(field.size() * 4 + 4, '\0');
  char *in = field.data();
  std::size_t inLeft = field.size();
  char *o = out.data();
  std::size_t outLeft = out.size();
  // Any invalid or incomplete input sequence refuses the whole field.
  if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<std::size_t>(-1))
    return false;
  out.resize(out.size() - outLeft);
  field = std::move(out);
  return true;
}

TCsvReader::TRead TCsvReader::readRecord(std::vector<std::string> &fields) {
  fields.clear();
  std::string field;
  // quoted: inside quotes now. wasQuoted: the current field began with a quote. broken: a stray
  // quote was seen. any: a byte of this record was read.
  bool quoted = false, wasQuoted = false, broken = false, any = false;
  m_recordLine = m_line;
  // Both lambdas refill the buffer when it runs out, so a doubled quote or a CR LF pair split
  // across two blocks is still seen as one.
  auto get = [&](char &c) {
    if (m_at >= m_end && !fill())
      return false;
    c = m_buffer[m_at++];
    return true;
  };
  auto peek = [&](char &c) {
    if (m_at >= m_end && !fill())
      return false;
    c = m_buffer[m_at];
    return true;
  };
  // Only unquoted fields are trimmed: " a b " becomes "a b". When the field is empty,
  // find_last_not_of gives npos and npos + 1 wraps to 0, which leaves the field empty.
  auto finish = [&]() {
    if (!wasQuoted) {
      const auto b = field.find_first_not_of(" \t");
      field = b == std::string::npos ? std::string() : field.substr(b);
      field.erase(field.find_last_not_of(" \t") + 1);
    }
    fields.push_back(std::move(field));
    field.clear();
    wasQuoted = false;
  };
  char c = 0;
  std::size_t bytes = 0;
  for (;;) {
    // At the end of input, an open quote is an error. Nothing read means End. Otherwise a last
    // line with no line end still makes a record.
    if (!get(c)) {
      if (quoted) {
        m_issues.Error(m_file + " line " + std::to_string(m_recordLine) +
                       ": a quoted field is not closed before the end of the file");
        return TRead::Broken;
      }
      if (!any)
        return TRead::End;
      finish();
      break;
    }
    any = true;
    // A line that never ends (or a quote never closed) would be held
    // whole: the record is refused at the bound, and so is the rest of the
    // file.
    if (++bytes > kMaxRecordBytes) {
      m_issues.Error(m_file + " line " + std::to_string(m_recordLine) +
                     ": the record is longer than the limit of " + std::to_string(kMaxRecordBytes) +
                     " bytes (is a line end or a closing "
                     "quote missing?); the rest of the file is not read");
      m_eof = true;
      return TRead::Broken;
    }
    if (quoted) {
      // Inside quotes, "" gives one quote and a lone quote closes the field. A line break inside
      // quotes advances m_line but does not end the record.
      if (c == '"') {
        char next = 0;
        if (peek(next) && next == '"') {
          field.push_back('"');
          ++m_at;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n')
          ++m_line;
        field.push_back(c);
      }
      continue;
    }
    // An opening quote is taken only after blanks at most, and only once per field. So `  "x"` is
    // valid, but `a"b` is broken.
    if (c == '"') {
      if (field.find_first_not_of(" \t") == std::string::npos && !wasQuoted) {
        field.clear();
        quoted = wasQuoted = true;
      } else {
        broken = true;
      }
    } else if (c == ',') {
      finish();
    } else if (c == '\r' || c == '\n') {
      // CR LF counts as one line end, and a lone CR is a line end too.
      if (c == '\r') {
        char next = 0;
        if (peek(next) && next == '\n')
          ++m_at;
      }
      ++m_line;
      const bool quotedField = wasQuoted;
      finish();
      // A blank line holds no record ("" is a record of one empty field).
      if (fields.size() == 1 && fields[0].empty() && !quotedField) {
        fields.clear();
        any = false;
        bytes = 0;
        m_recordLine = m_line;
        continue;
      }
      break;
    } else {
      // After a closing quote only blanks may follow, and they are dropped. So `"a"b` is broken.
      if (wasQuoted && c != ' ' && c != '\t')
        broken = true;
      if (!wasQuoted)
        field.push_back(c);
    }
  }
  // The error is recorded only after the whole line has been read, so the next call starts at the
  // next record.
  if (broken) {
    m_issues.Error(m_file + " line " + std::to_string(m_recordLine) +
                   ": a double quote inside a field that is not quoted as a whole (write the "
                   "field in quotes and double the quotes inside it)");
    return TRead::Broken;
  }
  // Fields are split on raw bytes before conversion, so the encoding must write commas, quotes and
  // line ends as their single ASCII bytes. While the header itself is read, m_header is empty and
  // the column is named by a number counted from 1.
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (!convert(fields[i])) {
      m_issues.Error(m_file + " line " + std::to_string(m_recordLine) + ", column " +
                     (i < m_header.size() ? m_header[i] : std::to_string(i + 1)) + ": " +
                     (m_iconv ? "not valid text in the manifest's encoding"
                              : "not valid UTF-8 text (set the encoding in survey.ini, such as "
                                "\"encoding = windows-1252\")"));
      return TRead::Broken;
    }
  return TRead::Record;
}

// Broken records and records with the wrong field count are skipped once their error is recorded.
// For example, "a,b" under a header of three columns gives "2 fields where the header has 3".
bool TCsvReader::Next(std::vector<std::string> &fields) {
  if (!m_ok)
    return false;
  for (;;) {
    const TRead r = readRecord(fields);
    if (r == TRead::End)
      return false;
    if (r == TRead::Broken) {
      if (m_eof)
        return false;
      continue;
    }
    if (fields.size() != m_header.size()) {
      m_issues.Error(Where() + ": " + std::to_string(fields.size()) +
                     " fields where the header has " + std::to_string(m_header.size()));
      continue;
    }
    return true;
  }
}

} // namespace tavro::server
