#pragma once
// The app's file-transfer outbox ("/outgoing/pending/") and inbox.

#include <cstdint>

struct ZvBramoportOutboundFile {
  char* name;  // port-allocated copy, owned by the caller
  uint16_t file_id;
};

// Why a file name breaks the outbox rule (1 to 64 bytes of ASCII letters, digits and
// "!#$%&'()-@^_`{}~+,.;=[]", not "." and not starting with ".."), or none.
enum ZvBramoportNameFault : int32_t {
  kzv_name_ok = 0,
  kzv_name_length = 1,
  kzv_name_dot = 2,
  kzv_name_dot_dot = 3,
  kzv_name_character = 4,  // the offending byte in `out_byte`
};
inline constexpr uint32_t kzv_filetransfer_max_name = 64;
ZvBramoportNameFault Zv_Bramoport_FileTransfer_CheckName(const char* name, uint8_t* out_byte);

const char* Zv_Bramoport_FileTransfer_GetPendingDir();
// 0 staged; 1 not staged. The id is stored whatever the status.
int32_t Zv_Bramoport_FileTransfer_StageOutbound(const char* path, const char* name,
                                                uint16_t* out_file_id);
void Zv_Bramoport_FileTransfer_UnstageOutbound(uint16_t file_id);
// The number of staged files; for a count above 0 `*out_list` gets a port-allocated array.
uint32_t Zv_Bramoport_FileTransfer_EnumerateOutbound(ZvBramoportOutboundFile** out_list);
// 0 nothing received; 1 could not be saved; 2 saved in the app's data folder under `target`,
// else the file's own name. A name that breaks the outbox rule is not saved (1).
int32_t Zv_Bramoport_FileTransfer_TakeNextInbound(const char* target, char** out_name);
void Zv_Bramoport_FileTransfer_SetNewFilePending(bool pending);
void Zv_Bramoport_FileTransfer_Open();
void Zv_Bramoport_FileTransfer_Close();
void Zv_Bramoport_FileTransfer_Deinit();
