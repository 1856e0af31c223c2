#pragma once
// Who owns the database file. The service runs as its own user (tavro); an
// administrator often runs the commands as root. A database root made or
// wrote (its -wal, -shm, lock and model files too) would then be root's,
// and the service could not open it. FileOwnerGuard gives such files back
// to the database's owner, or, for a new database, to the owner of its
// folder. Used by main() around the administration commands; the
// start-up's error about a database it cannot open adds OwnerProblem.

#include <string>
#include <sys/types.h>

namespace tavro::server {

/// While it lives, nothing; when it ends, the database `path` and the
/// files beside it that root owns are given to the owner the database had
/// (or its folder has). Does nothing unless the process runs as root and
/// that owner is another user. Not for a PostgreSQL address.
class TFileOwnerGuard {
public:
  explicit TFileOwnerGuard(std::string path);
  ~TFileOwnerGuard();
  TFileOwnerGuard(const TFileOwnerGuard &) = delete;
  TFileOwnerGuard &operator=(const TFileOwnerGuard &) = delete;

private:
  std::string m_path;
  uid_t m_uid = 0;
  gid_t m_gid = 0;
  bool m_active = false;
};

/// Why this process may not be able to use the database file `path`: its
/// owner and mode and this process's user ("it is owned by root:root with
/// mode 0600, and this service runs as tavro"), when it exists and cannot
/// be read and written; empty otherwise.
std::string OwnerProblem(const std::string &path);

} // namespace tavro::server
