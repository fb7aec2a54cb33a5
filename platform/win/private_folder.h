// A folder at a fixed name that is one user's alone (the endpoints' folder,
// the sharing locks' folder): made 0700 when missing; what someone else put
// there, or one others may enter, is not used, and said whole. And whether a
// file at a name is the user's own.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace vantor::win {

// Empty when `path` is a folder of this program's user that no one else may
// enter (made so when missing, its parent as it is); otherwise why not, as a
// sentence beginning with `what` and the path, ending with ": it is not
// used" and `consequence`. Whatever else is there is said whole: a link (and
// where it leads), a file, a FIFO, a socket or a device, and whose it is; a
// folder of another user, naming its owner; one of ours others may enter,
// with its rights. Nothing there is followed, opened or changed.
std::string PrivateFolderProblem(const std::string& what, const std::string& path, const std::string& consequence);

// "user 4242 (name)", or "user 4242" where it has no name here.
std::string UserToSay(uid_t uid);

// Whether what is at a name (`st`, not followed) may be written there as
// this program's user's own: empty when it is the user's; otherwise why
// not, naming whose it is: "it belongs to user 4242 (name), not to this
// program's user 0 (root)". The one check of every file the system writes at
// a name another user could have made first (log books, recordings,
// settings, lists).
std::string NotTheUsersOwn(const struct stat& st);

}  // namespace vantor::win
