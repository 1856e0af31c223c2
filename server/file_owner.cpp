/*
 * Hands database files that root created or wrote back to the database's owner. Built under root,
 * the guard notes that owner, or the folder's owner for a file not yet made; on destruction it
 * chowns each root-owned regular file of the database and the files beside it. OwnerProblem words
 * why the process cannot read and write an existing file.
 */
#include "server/file_owner.h"

#include <cstdio>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavro::server {

namespace {

// Falls back to the number when the user has no entry.
std::string userName(uid_t uid) {
  if (const passwd *p = ::getpwuid(uid))
    return p->pw_name;
  return std::to_string(uid);
}

std::string groupName(gid_t gid) {
  if (const group *g = ::getgrgid(gid))
    return g->gr_name;
  return std::to_string(gid);
}

} // namespace

TFileOwnerGuard::TFileOwnerGuard(std::string path) : m_path(std::move(path)) {
  if (::geteuid() != 0 || m_path.empty())
    return;
  struct stat st {};
  if (::stat(m_path.c_str(), &st) != 0) {
    const std::filesystem::path folder =
        std::filesystem::absolute(std::filesystem::path(m_path)).parent_path();
    if (::stat(folder.c_str(), &st) != 0)
      return;
  }
  m_uid = st.st_uid;
  m_gid = st.st_gid;
  // A database or folder that root owns leaves nothing to give back.
  m_active = m_uid != 0;
}

TFileOwnerGuard::~TFileOwnerGuard() {
  if (!m_active)
    return;
  for (const char *suffix : {"", "-wal", "-shm", "-journal", ".lock", ".model"}) {
    const std::string file = m_path + suffix;
    struct stat st {};
    // lstat, not stat, so a symbolic link is passed over rather than followed; files that root
    // does not own are left as they are.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != 0)
      continue;
    if (::chown(file.c_str(), m_uid, m_gid) != 0)
      std::fprintf(stderr, "tavro-service: warning: cannot give %s to %s: it stays root's\n",
                   file.c_str(), userName(m_uid).c_str());
  }
}

std::string OwnerProblem(const std::string &path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), R_OK | W_OK) == 0)
    return {};
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  return "it is owned by " + userName(st.st_uid) + ":" + groupName(st.st_gid) + " with mode " +
         mode + ", and this service runs as " + userName(::geteuid());
}

} // namespace tavro::server
