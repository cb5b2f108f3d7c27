/*
 * Cuts a URL into its parts and turns an HTTP date into seconds. The splitter consumes one view
 * from the left, scheme, host, port and then path, and writes its outputs only after the last
 * check has passed, so an error leaves them all untouched. The date reader parses the fields,
 * checks their ranges and converts them as UTC; its failure value 0 is also the result for the
 * first second of 1970.
 */
#include "base/util/http_helpers.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

constexpr uint32_t max_path_characters = 2047;
constexpr size_t max_scheme_characters = kzv_http_scheme_size - 1;
constexpr size_t max_host_characters = kzv_http_host_size - 1;

// The caller must have checked that `out` has room for the text and one more byte.
void copy_text(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

ZvStatus Zv_Http_SplitUrl(const char* url, char* scheme, char* host, uint16_t* port, char* path,
                         uint32_t path_size) {
  if (url == nullptr) return kzv_error;
  std::string_view rest(url);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);

  bool secure = false;
  const bool has_scheme = rest.find("://") != std::string_view::npos;
  std::string_view scheme_text = "http";
  if (has_scheme) {
    secure = rest.starts_with("https") || rest.starts_with("wss");
    const size_t colon = rest.find(':');
    if (colon == 0 || colon > max_scheme_characters) return kzv_error;
    // The first colon has to be the one in "://"; an earlier colon makes the URL malformed.
    if (rest.substr(colon, 3) != "://") return kzv_error;
    scheme_text = rest.substr(0, colon);
    rest.remove_prefix(colon + 3);
  }

  // find_first_of gives npos when nothing matches, and the minimum turns that into the whole rest.
  const size_t host_end = std::min(rest.find_first_of(":/?"), rest.size());
  // A cut host would connect somewhere else; refuse it instead.
  if (host_end > max_host_characters) return kzv_error;
  const std::string_view host_text = rest.substr(0, host_end);
  rest.remove_prefix(host_end);

  uint32_t port_number = secure ? 443 : 80;
  if (!rest.empty() && rest.front() == ':') {
    rest.remove_prefix(1);
    if (rest.empty() || !is_digit(rest.front())) return kzv_error;
    port_number = 0;
    while (!rest.empty() && is_digit(rest.front())) {
      port_number = port_number * 10 + static_cast<uint32_t>(rest.front() - '0');
      // Checking after each digit keeps the value at 655359 or less, so a long run of digits
      // cannot wrap.
      if (port_number > 65535) return kzv_error;
      rest.remove_prefix(1);
    }
    // Only a URL without a scheme is relabelled: "host:443/a" reports "https", while "host:80/a"
    // stays "http".
    if (!has_scheme && port_number == 443) scheme_text = "https";
  }

  if (path != nullptr) {
    if (rest.empty()) {
      if (path_size < 2) return kzv_error;
      copy_text(path, "/");
    } else {
      // Without a port the rest already begins with one of these two, so this catches text behind
      // a port, as in ":80x".
      if (rest.front() != '/' && rest.front() != '?') return kzv_error;
      const size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
      const std::string_view path_text = rest.substr(0, end);
      // Size 0 is tested first because path_size - 1 would wrap.
      if (path_size == 0 || path_text.size() > path_size - 1 ||
          path_text.size() > max_path_characters) {
        return kzv_error;
      }
      copy_text(path, path_text);
    }
  }
  if (scheme != nullptr) copy_text(scheme, scheme_text);
  if (host != nullptr) copy_text(host, host_text);
  if (port != nullptr) *port = static_cast<uint16_t>(port_number);
  return kzv_ok;
}

uint32_t Zv_Http_ParseDate(const char* text) {
  if (text == nullptr || text[0] == '\0') return 0;
  char weekday[4] = {};
  char month_text[4] = {};
  char zone[4] = {};
  int day = -1, year = -1, hour = -1, minute = -1, second = -1;
  const int fields = std::sscanf(text, "%3s, %d %3s %d %d:%d:%d %3s", weekday, &day, month_text,
                                 &year, &hour, &minute, &second, zone);
  // Seven fields are enough, so the zone may be missing.
  if (fields < 7) return 0;
  if (day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59) {
    return 0;
  }
  static constexpr const char* months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                           "jul", "aug", "sep", "oct", "nov", "dec"};
  int month = -1;
  for (int i = 0; i < 12; ++i) {
    // Comparing four characters includes the NUL, so "No" does not match "nov".
    if (strncasecmp(month_text, months[i], 4) == 0) month = i;
  }
  // The year limit is coarse: 32 bits run out in February 2106, which the check after the
  // conversion catches.
  if (month < 0 || year < 1970 || year > 2106) return 0;

  // The date is UTC already: convert it as such rather than through local time, which would
  // be off by an hour across a daylight-saving change.
  tm fields_tm{};
  fields_tm.tm_year = year - 1900;
  fields_tm.tm_mon = month;
  fields_tm.tm_mday = day;
  fields_tm.tm_hour = hour;
  fields_tm.tm_min = minute;
  fields_tm.tm_sec = second;
  const time_t seconds = timegm(&fields_tm);
  if (seconds < 0 || seconds > static_cast<time_t>(UINT32_MAX)) return 0;
  return static_cast<uint32_t>(seconds);
}
