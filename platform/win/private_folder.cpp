/*
 * Makes or checks a folder meant for one user and words each refusal as a sentence.
 * PrivateFolderProblem tries mkdir first and then judges what lstat finds, new or old, by kind,
 * owner and rights in that order. An empty string means no objection, here and from
 * NotTheUsersOwn.
 */
#include "platform/win/private_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace vantor::win {
namespace {

// What a name that is no folder names, with where a link leads.
std::string KindOf(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) {
    std::vector<char> to(4096);
    // readlink adds no terminating NUL, so the text is taken by its length n.
    const ssize_t n = readlink(path.c_str(), to.data(), to.size());
    return n > 0 ? "a link to " + std::string(to.data(), static_cast<std::size_t>(n)) : std::string("a link");
  }
  if (S_ISREG(st.st_mode)) return "a file";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
  return "no folder";
}

}  // namespace

std::string UserToSay(uid_t uid) {
  passwd entry{}, *found = nullptr;
  std::vector<char> names(16384);
  // A failed lookup, or an entry too big for the buffer, falls back to the bare number.
  if (getpwuid_r(uid, &entry, names.data(), names.size(), &found) == 0 && found && found->pw_name)
    return "user " + std::to_string(uid) + " (" + found->pw_name + ")";
  return "user " + std::to_string(uid);
}

std::string NotTheUsersOwn(const struct stat& st) {
  if (st.st_uid == geteuid()) return {};
  return "it belongs to " + UserToSay(st.st_uid) + ", not to this program's " + UserToSay(geteuid());
}

std::string PrivateFolderProblem(const std::string& what, const std::string& path, const std::string& consequence) {
  const std::string folder = what + " " + path;
  const std::string notUsed = ": it is not used" + consequence;
  // EEXIST is no failure, since the checks below judge what is there.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return folder + " cannot be made (" + std::strerror(errno) + ")" + consequence;
  struct stat st {};
  // lstat rather than stat, so that a link to a good folder is reported as a link.
  if (lstat(path.c_str(), &st) != 0) return folder + " cannot be read (" + std::strerror(errno) + ")" + consequence;
  if (!S_ISDIR(st.st_mode))
    return folder + " is " + KindOf(path, st) + " of " + UserToSay(st.st_uid) + ", not a folder" + notUsed;
  if (st.st_uid != getuid())
    return folder + " belongs to " + UserToSay(st.st_uid) + ", not to this program's " + UserToSay(getuid()) + notUsed;
  // With rights 0750, 0750 & 077 is 050, so the folder is refused and shown as "0750".
  if ((st.st_mode & 077) != 0) {
    char rights[16];
    std::snprintf(rights, sizeof rights, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return folder + " may be entered by other users (its rights are " + rights + ")" + notUsed;
  }
  return {};
}

}  // namespace vantor::win
