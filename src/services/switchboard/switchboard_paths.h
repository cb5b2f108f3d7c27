#pragma once
// Where the record store keeps its files, and the names it gives them.

#include <cstdint>
#include <cstdio>

#include "services/switchboard/swb_types.h"

namespace zv::services::swb {

inline constexpr const char* record_dir = "/system/switchboard/recordstore";
inline constexpr const char* marker_dir = "/system/switchboard/recordstore/deletepending";

// Whether a file name is a record id in canonical decimal (no sign, no leading zero, no
// trailing characters, non-zero, 32 bits).
bool record_id_from_name(const char* name, ZvSwbRecordId* out);

// "<directory>/<id>".
class RecordPath {
 public:
  RecordPath(const char* directory, ZvSwbRecordId id);
  const char* c_str() const { return m_text; }

 private:
  char m_text[260];
};

}  // namespace zv::services::swb
