// SPDX-License-Identifier: MIT
#include "dosname/dos_name.h"

namespace dos {
namespace {

char fold(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool same_without_case(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

std::string join(const std::string &folder, const std::string &component) {
    if (folder.empty()) return component;
    if (folder.back() == '/') return folder + component;
    return folder + "/" + component;
}

// The name that `component` takes in `folder`: itself when the folder holds it in its exact
// case, else the folder's entry equal to it without regard to case (the least in byte
// order), else itself; nothing when the folder could not be listed.
std::optional<std::string> name_in(const std::string &folder, const std::string &component,
                                   const Folders &folders) {
    if (folders.exists) {
        std::optional<bool> there = folders.exists(join(folder, component));
        if (!there) return std::nullopt;
        if (*there) return component;
    }
    std::vector<std::string> names;
    if (!folders.list(folder, &names)) return std::nullopt;
    const std::string *best = nullptr;
    for (const std::string &name : names) {
        if (name == component) return component;
        if (same_without_case(name, component) && (!best || name < *best)) best = &name;
    }
    return best ? *best : component;
}

// `c` in the case of `like`: upper case where `like` is an upper-case letter.
char case_like(char c, char like) {
    bool upper = like >= 'A' && like <= 'Z';
    if (upper && c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
    return c;
}

// Where the last component of a path begins.
size_t name_start(const std::string &path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

bool separator(char c) {
    return c == '\\' || c == '/';
}

}  // namespace

std::string sibling_name(const std::string &found, const char *ending) {
    if (found.size() - name_start(found) < 3) return found;
    std::string name = found;
    for (size_t i = 0; i < 3 && ending[i]; ++i) {
        char &c = name[name.size() - 3 + i];
        c = case_like(ending[i], c);
    }
    return name;
}

std::optional<std::string> sibling_path(const std::string &found, const char *ending,
                                        const Folders &folders) {
    size_t start = name_start(found);
    if (found.size() - start < 3) return found;
    std::string same_case = sibling_name(found, ending);
    std::string folder = same_case.substr(0, start);
    std::optional<std::string> name = name_in(folder, same_case.substr(start), folders);
    if (!name) return std::nullopt;
    return folder + *name;
}

std::optional<std::string> host_path(const char *dos_name, const Folders &folders) {
    const char *p = dos_name;
    std::string result(separator(*p) ? 1 : 0, '/');  // an absolute name keeps its root
    while (*p) {
        while (separator(*p))
            ++p;
        const char *end = p;
        while (*end && !separator(*end))
            ++end;
        std::string component(p, end);
        p = end;
        if (component.empty()) break;
        if (component == "." || component == "..") {
            result = join(result, component);
            continue;
        }
        std::optional<std::string> name = name_in(result, component, folders);
        if (!name) return std::nullopt;
        result = join(result, *name);
    }
    return result;
}

}  // namespace dos
