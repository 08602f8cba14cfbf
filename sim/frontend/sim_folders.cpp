// Folders that the simulator's files are written in: whether one is there,
// and mkdir -p for the best-score folder.
#include <sys/stat.h>

#include <cerrno>

#include "sim/frontend/sim_run_internal.h"

bool sim_is_folder(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// A typing mistake in the folder's name is reported, not made into new folders.
bool sim_folder_exists_for(const std::string &file) {
    const size_t slash = file.rfind('/');
    return sim_is_folder(slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash));
}

bool sim_make_dirs(const std::string &path) {
    std::string part;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!part.empty() && mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
        if (i < path.size()) part += path[i];
    }
    return sim_is_folder(path);
}
