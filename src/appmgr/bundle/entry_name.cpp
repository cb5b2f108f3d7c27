/*
 * Accepts or refuses an entry name as a relative path, testing the whole name first and then each
 * component between separators.
 */
#include "appmgr/bundle/entry_name.h"

namespace zv::appmgr {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

}  // namespace

bool is_safe_entry_name(std::string_view name, EntryKind kind) {
  if (kind == EntryKind::Directory && !name.empty() && is_separator(name.back())) {
    name.remove_suffix(1);
  }
  if (name.empty() || name.size() > max_entry_name_length || is_separator(name.front())) {
    return false;
  }
  if (name.find('\0') != std::string_view::npos) return false;
  // "C:" or "C:x": a drive, which makes the name absolute on hosts that have drives.
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'))) {
    return false;
  }
  size_t start = 0;
  // The bound is inclusive so that a trailing separator leaves one empty component to refuse: for
  // the file name "a/", start reaches 2, which equals the size.
  while (start <= name.size()) {
    size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    std::string_view component = name.substr(start, end - start);
    if (component.empty() || component == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace zv::appmgr
