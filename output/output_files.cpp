/*
 * Gives the exports their folders and writes their files so that every failure raises EOutputError
 * naming the shown path and a reason taken from errno or Qt. The template folder is derived from
 * where a settings store file lives. The private temporary folder is created or re-checked on each
 * call. Templates are read as they are, or seeded with default bytes through WriteFileWhole.
 * WriteFileWhole writes through QSaveFile, so the target changes only when the commit succeeds.
 */
#include "output/output_files.h"

#include "foundation/settings_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro {

QString ShownPath(const QString &path) { return QDir::toNativeSeparators(path); }

QString TemplateFolder() {
  // The settings stores know where <config>/qel/ is; any store name will do.
  const QString store = TMyIniFile::StoreFilePath(QStringLiteral("AnalyserSettings.ini"));
  // absolutePath has no trailing separator, so one is added and callers can append a file name
  // directly.
  return QFileInfo(store).absolutePath() + QLatin1Char('/');
}

QString PrivateTempFolder() {
  // The user id in the name gives each user a folder of their own, e.g. uid 1000 under /tmp gives
  // /tmp/tavro-1000.
  const QString path = QDir::tempPath() + QStringLiteral("/tavro-%1").arg(getuid());
  const QByteArray native = QFile::encodeName(path);
  // EEXIST is accepted because the folder may survive from an earlier call or run; the checks
  // below decide whether a found name may be used. The mode given here is reduced by the umask,
  // which the chmod below corrects.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
    throw EOutputError(QStringLiteral("The temporary folder \"%1\" cannot be created: %2.")
                           .arg(ShownPath(path), QString::fromLocal8Bit(std::strerror(errno))));
  // Whether we made it or found it, it must be a real folder of ours that
  // nobody else can enter.
  struct stat info {};
  // lstat rather than stat: a symbolic link at this name is seen as a link, fails S_ISDIR and is
  // refused instead of being followed.
  if (::lstat(native.constData(), &info) != 0)
    throw EOutputError(QStringLiteral("The temporary folder \"%1\" cannot be used: %2.")
                           .arg(ShownPath(path), QString::fromLocal8Bit(std::strerror(errno))));
  if (!S_ISDIR(info.st_mode) || info.st_uid != getuid())
    throw EOutputError(QStringLiteral("The temporary folder \"%1\" is not a folder of yours; "
                                      "remove it or set TMPDIR to another folder.")
                           .arg(ShownPath(path)));
  // chmod runs only when the permission bits differ from 0700, e.g. 0755 left by a umask of 022.
  if ((info.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
    throw EOutputError(QStringLiteral("The temporary folder \"%1\" cannot be made private: %2.")
                           .arg(ShownPath(path), QString::fromLocal8Bit(std::strerror(errno))));
  return path + QLatin1Char('/');
}

QByteArray ReadOrCreateTemplate(const QString &path, const QByteArray &defaultContent) {
  QFile file(path);
  if (!file.exists()) {
    // The result of mkpath is not checked; if the folder is still missing, WriteFileWhole raises
    // the error instead.
    QDir().mkpath(QFileInfo(path).absolutePath());
    WriteFileWhole(path, defaultContent);
    // The default is returned as given, without reading back what was written.
    return defaultContent;
  }
  if (!file.open(QIODevice::ReadOnly))
    throw EOutputError(QStringLiteral("The template \"%1\" cannot be read: %2.")
                           .arg(ShownPath(path), file.errorString()));
  QByteArray bytes = file.readAll();
  // readAll reports failure only through the device's error state, so that state is checked after
  // reading.
  if (file.error() != QFileDevice::NoError)
    throw EOutputError(QStringLiteral("The template \"%1\" cannot be read: %2.")
                           .arg(ShownPath(path), file.errorString()));
  return bytes;
}

void WriteFileWhole(const QString &path, const QByteArray &bytes) {
  QSaveFile file(path);
  // The reason is read before cancelWriting, which discards the temporary file.
  const auto fail = [&] {
    const QString reason = file.errorString();
    file.cancelWriting();
    throw EOutputError(
        QStringLiteral("The file \"%1\" cannot be written: %2.").arg(ShownPath(path), reason));
  };
  // Checked before opening so the message says plainly that a folder holds the name.
  if (QFileInfo(path).isDir()) // QSaveFile would say only "Is a directory"
    throw EOutputError(QStringLiteral("The file \"%1\" cannot be written: a folder has that name.")
                           .arg(ShownPath(path)));
  if (!file.open(QIODevice::WriteOnly))
    fail();
  // A short write counts as a failure, the same as an error.
  if (file.write(bytes) != bytes.size())
    fail();
  // No cancelWriting here: a failed commit already leaves the target untouched.
  if (!file.commit())
    throw EOutputError(QStringLiteral("The file \"%1\" cannot be written: %2.")
                           .arg(ShownPath(path), file.errorString()));
}

} // namespace tavro
