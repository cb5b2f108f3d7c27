/*
 * Splits, compares and joins paths purely as text, without consulting the file system. The
 * splitting functions search for the last '/' and report kzv_invalid_handle when there is none.
 * Replacing a name joins the directory part and the new name, and extracting the directory is the
 * same step without a name. The join and the separator fix return plain integers instead of a
 * ZvStatus.
 */
#include "base/util/paths.h"

#include <cstring>
#include <string_view>

namespace {

// Writes `parts` joined into buffer when the whole text and its NUL fit.
ZvStatus write_if_fits(char* buffer, size_t size, std::string_view first, std::string_view second) {
  // Neither part may overlap the buffer. "/a/b" with the name "cd" needs 3 + 2 + 1 = 6 bytes.
  if (first.size() + second.size() + 1 > size) return kzv_no_mem;
  first.copy(buffer, first.size());
  second.copy(buffer + first.size(), second.size());
  buffer[first.size() + second.size()] = '\0';
  return kzv_ok;
}

}  // namespace

ZvStatus Zvutil_Path_GetDirectory(const char* path, char* buffer, size_t size) {
  return Zvutil_Path_ReplaceFileName(path, buffer, size, nullptr);
}

ZvStatus Zvutil_Path_ReplaceFileName(const char* path, char* buffer, size_t size,
                                     const char* name) {
  if (path == nullptr || buffer == nullptr || size == 0) return kzv_invalid_param;
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return kzv_invalid_handle;
  const std::string_view directory(path, static_cast<size_t>(slash - path) + 1);
  return write_if_fits(buffer, size, directory, name == nullptr ? std::string_view{} : name);
}

// Unlike the directory call, this drops the '/' as well: "/a/b" becomes "/a", and "/a" becomes
// empty.
ZvStatus Zvutil_Path_StripFileName(char* path) {
  if (path == nullptr) return kzv_invalid_param;
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return kzv_invalid_handle;
  *slash = '\0';
  return kzv_ok;
}

// The result points into `path` and is valid only as long as that text; "/a/" gives an empty name.
ZvStatus Zvutil_Path_GetFileName(const char* path, const char** out) {
  if (path == nullptr || out == nullptr) return kzv_invalid_param;
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return kzv_invalid_handle;
  *out = slash + 1;
  return kzv_ok;
}

bool Zvutil_Path_Equal(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  auto trimmed = [](std::string_view p) {
    // "/" itself stays whole. "/a/" equals "/a", but "/a//" does not, since only one '/' goes.
    if (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
  };
  return trimmed(a) == trimmed(b);
}

int zv_path_join(char* destination, size_t destination_size, const char* source,
                 size_t source_size) {
  if (destination == nullptr || source == nullptr || destination_size == 0) return 1;
  const size_t destination_length = strnlen(destination, destination_size);
  const size_t source_length = strnlen(source, source_size);
  if (destination_length > kzv_path_max_length || source_length > kzv_path_max_length) return 1;
  // Has to come before tail.front(), which needs a non-empty view; the destination gets no '/'
  // either.
  if (source_length == 0) return 0;
  std::string_view tail(source, source_length);
  std::string_view separator;
  // An empty destination takes the source as it is, with or without a leading '/'.
  if (destination_length > 0) {
    const bool ends_with_slash = destination[destination_length - 1] == '/';
    const bool starts_with_slash = tail.front() == '/';
    if (ends_with_slash && starts_with_slash) tail.remove_prefix(1);
    if (!ends_with_slash && !starts_with_slash) separator = "/";
  }
  const size_t total = destination_length + separator.size() + tail.size();
  // Tested before anything is written, so status 2 leaves the destination as it was. "a/" and "/b"
  // give 2 + 0 + 1 = 3 characters and need 4 bytes.
  if (total > kzv_path_max_length || total + 1 > destination_size) return 2;
  char* out = destination + destination_length;
  separator.copy(out, separator.size());
  tail.copy(out + separator.size(), tail.size());
  destination[total] = '\0';
  return 0;
}

int zv_path_fix_separators(char* buffer, size_t length) {
  if (buffer == nullptr) return 1;
  for (size_t i = 0; i < length; ++i) {
    // Separators ahead of the NUL have already been replaced at this point.
    if (buffer[i] == '\0') return 3;
    if (buffer[i] == '\\') buffer[i] = '/';
  }
  return 0;
}
