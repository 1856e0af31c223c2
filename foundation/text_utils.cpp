#include "foundation/text_utils.h"

#include "foundation/cp1252.h"
#include "tavro_build_info.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringMatcher>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace tavro {

const QCollator &TextOrder() {
  static const QCollator collator = [] {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  return collator;
}

bool SameItemName(const QString &a, const QString &b) {
  return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

int NaturalCompare(const QString &a, const QString &b, const QCollator &collator) {
  qsizetype i = 0, j = 0;
  auto run = [](const QString &s, qsizetype from, bool digits) {
    qsizetype to = from;
    while (to < s.size() && s.at(to).isDigit() == digits)
      ++to;
    return to;
  };
  while (i < a.size() && j < b.size()) {
    const bool da = a.at(i).isDigit(), db = b.at(j).isDigit();
    if (da && db) {
      const qsizetype ea = run(a, i, true), eb = run(b, j, true);
      // By value: leading zeros aside, the longer run is the larger number.
      qsizetype za = i, zb = j;
      while (za + 1 < ea && a.at(za).digitValue() == 0)
        ++za;
      while (zb + 1 < eb && b.at(zb).digitValue() == 0)
        ++zb;
      if (ea - za != eb - zb)
        return ea - za < eb - zb ? -1 : 1;
      for (qsizetype k = 0; k < ea - za; ++k)
        if (const int d = a.at(za + k).digitValue() - b.at(zb + k).digitValue(); d != 0)
          return d;
      i = ea;
      j = eb;
      continue;
    }
    const qsizetype ea = run(a, i, false), eb = run(b, j, false);
    if (const int c =
            collator.compare(QStringView(a).mid(i, ea - i), QStringView(b).mid(j, eb - j));
        c != 0)
      return c;
    i = ea;
    j = eb;
  }
  if (i < a.size() || j < b.size())
    return i < a.size() ? 1 : -1;
  return collator.compare(a, b); // equal by value ("07" and "7"): the texts decide
}

QString VersionText(unsigned major, unsigned minor, unsigned release, unsigned build,
                    unsigned fileFlags) {
  QString text = QStringLiteral("%1.%2.%3.%4").arg(major).arg(minor).arg(release).arg(build);
  QString marks;
  if (fileFlags & 0x8)
    marks += QLatin1Char('P');
  if (fileFlags & 0x20)
    marks += QLatin1Char('S');
  if (fileFlags & 0x2)
    marks += QLatin1Char('X');
  if (!marks.isEmpty())
    text += QStringLiteral(" (") + marks + QLatin1Char(')');
  return text;
}

QString VersionText() {
  return VersionText(build::VersionMajor, build::VersionMinor, build::VersionRelease,
                     build::VersionBuild, build::FileFlags);
}

QString TempFolder() { return WithTrailingBackslash(QDir::toNativeSeparators(QDir::tempPath())); }

QString TempFileName(const QString &folder, const QString &prefix) {
  const QString base = WithTrailingBackslash(folder) + prefix.left(3);
  // A random 32-bit number gives collisions only rarely; each one just
  // costs another try. Creating with O_EXCL makes the name ours alone.
  constexpr int kAttempts = 1000;
  int error = EEXIST;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const quint32 unique = QRandomGenerator::global()->generate();
    QString name = base + QStringLiteral("%1").arg(unique, 8, 16, QLatin1Char('0')).toUpper() +
                   QStringLiteral(".tmp");
    const QByteArray encoded = QFile::encodeName(name);
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    error = errno;
    if (error != EEXIST)
      break;
  }
  const QString message =
      QStringLiteral("Error %1, cannot access folder %2, prefix %3").arg(error).arg(folder, prefix);
  throw ETempFileError(message.toStdString());
}

QString WithTrailingBackslash(const QString &path) {
  if (path.isEmpty() || path.endsWith(QDir::separator()))
    return path;
  return path + QDir::separator();
}

QString ReplaceAll(const QString &text, const QString &pattern, const QString &replacement) {
  if (pattern.isEmpty() || text.isEmpty())
    return text;
  if (replacement.contains(pattern)) {
    QString once = text;
    return once.replace(pattern, replacement);
  }
  const QStringMatcher matcher(pattern);
  const qsizetype firstMatch = matcher.indexIn(text);
  if (firstMatch < 0)
    return text;

  // Restarting the search at the beginning after every replacement is the
  // same as one left-to-right pass in which the finished part of the
  // result never holds an occurrence, each replacement is fed back in
  // front of the unread input, and the input is read on from where the
  // latest occurrence could begin. Only the last m-1 characters of the
  // result can start a new occurrence, so the pass keeps a KMP state
  // (the longest end of the result that begins the pattern) and recomputes
  // it from those characters after each replacement. Stretches where the
  // state is 0 are copied in bulk up to the next occurrence.
  const qsizetype m = pattern.size();
  std::vector<qsizetype> failure(std::size_t(m), 0);
  for (qsizetype i = 1, k = 0; i < m; ++i) {
    while (k > 0 && pattern[i] != pattern[k])
      k = failure[std::size_t(k - 1)];
    if (pattern[i] == pattern[k])
      ++k;
    failure[std::size_t(i)] = k;
  }
  const auto step = [&](qsizetype state, QChar c) {
    while (state > 0 && pattern[state] != c)
      state = failure[std::size_t(state - 1)];
    return pattern[state] == c ? state + 1 : state;
  };

  QString out;
  out.reserve(text.size());
  qsizetype state = 0;
  // Replacements still to be read, innermost last: each entry is the
  // read position inside `replacement`.
  std::vector<qsizetype> pending;
  // An occurrence has been found; `inResult` of its characters were
  // already in the result.
  const auto replaceOccurrence = [&](qsizetype inResult) {
    out.chop(inResult);
    pending.push_back(0);
    state = 0;
    for (qsizetype i = std::max<qsizetype>(0, out.size() - (m - 1)); i < out.size(); ++i)
      state = step(state, out[i]);
  };
  const auto feed = [&](QChar c) {
    state = step(state, c);
    if (state == m)
      replaceOccurrence(m - 1);
    else
      out.append(c);
  };

  out.append(QStringView(text).left(firstMatch));
  qsizetype pos = firstMatch + m;
  replaceOccurrence(0);
  for (;;) {
    if (!pending.empty()) {
      if (pending.back() == replacement.size()) {
        pending.pop_back();
        continue;
      }
      const QChar c = replacement[pending.back()++];
      feed(c);
      continue;
    }
    if (pos >= text.size())
      break;
    if (state == 0) {
      const qsizetype next = matcher.indexIn(text, pos);
      if (next < 0) {
        out.append(QStringView(text).mid(pos));
        break;
      }
      out.append(QStringView(text).mid(pos, next - pos));
      pos = next + m;
      replaceOccurrence(0);
      continue;
    }
    feed(text[pos++]);
  }
  return out;
}

int HexDigitValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9')
    return u - '0';
  if (u >= 'A' && u <= 'F')
    return u - 'A' + 10;
  if (u >= 'a' && u <= 'f')
    return u - 'a' + 10;
  return -1;
}

QString DecodeServiceText(const QString &text) {
  qsizetype percent = text.indexOf(QLatin1Char('%'));
  if (percent < 0)
    return DecodeEntities(text);

  QString out;
  out.reserve(text.size());
  const QChar *data = text.constData();
  const qsizetype n = text.size();
  qsizetype copied = 0;
  while (percent >= 0) {
    int hi = -1;
    int lo = -1;
    if (percent + 2 < n) {
      hi = HexDigitValue(data[percent + 1]);
      lo = HexDigitValue(data[percent + 2]);
    }
    if (hi >= 0 && lo >= 0) {
      out.append(QStringView(data + copied, percent - copied));
      out.append(Cp1252ToChar(static_cast<unsigned char>(hi * 16 + lo)));
      copied = percent + 3;
      percent = text.indexOf(QLatin1Char('%'), copied);
    } else {
      // Not an escape: the "%" stays and the scan goes on after it.
      percent = text.indexOf(QLatin1Char('%'), percent + 1);
    }
  }
  out.append(QStringView(data + copied, n - copied));
  return DecodeEntities(out);
}

QString DecodeEntities(const QString &text) {
  static const struct {
    QString pattern;
    QString replacement;
  } kEntities[] = {
      {QStringLiteral("&amp;"), QStringLiteral("&")},
      {QStringLiteral("&lt;"), QStringLiteral("<")},
      {QStringLiteral("&gt;"), QStringLiteral(">")},
      {QStringLiteral("&#163;"), QString(QChar(0x00A3))},
      {QStringLiteral("&#34;"), QStringLiteral("\"")},
      {QStringLiteral("&#39;"), QStringLiteral("'")},
      {QStringLiteral("&#37;"), QStringLiteral("%")},
  };
  if (!text.contains(QLatin1Char('&')))
    return text;
  QString result = text;
  for (const auto &entity : kEntities)
    result = ReplaceAll(result, entity.pattern, entity.replacement);
  return result;
}

QString FieldOf(const QString &text, const QString &delimiter, int n) {
  if (n < 1 || text.isEmpty())
    return QString();
  if (delimiter.isEmpty())
    return n == 1 ? text : QString();
  qsizetype start = 0;
  for (int field = 1; field < n; ++field) {
    const qsizetype at = text.indexOf(delimiter, start);
    if (at < 0)
      return QString();
    start = at + delimiter.size();
  }
  const qsizetype end = text.indexOf(delimiter, start);
  return text.mid(start, end < 0 ? -1 : end - start);
}

QString CaptionText(const QString &caption) {
  QString text;
  text.reserve(caption.size());
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&')) {
      if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&'))
        text += caption[++i];
      continue;
    }
    text += caption[i];
  }
  return text;
}

} // namespace tavro
