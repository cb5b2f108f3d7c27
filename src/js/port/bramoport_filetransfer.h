#pragma once
// The app's file-transfer outbox ("/outgoing/pending/") and inbox.

#include <cstdint>

struct ZvBramoportOutboundFile {
  char* name;  // port-allocated copy, owned by the caller
  uint16_t file_id;
};

const char* Zv_Bramoport_FileTransfer_GetPendingDir();
// 0 staged; 1 not staged. The id is stored whatever the status.
int32_t Zv_Bramoport_FileTransfer_StageOutbound(const char* path, const char* name,
                                                uint16_t* out_file_id);
void Zv_Bramoport_FileTransfer_UnstageOutbound(uint16_t file_id);
// The number of staged files; for a count above 0 `*out_list` gets a port-allocated array.
uint32_t Zv_Bramoport_FileTransfer_EnumerateOutbound(ZvBramoportOutboundFile** out_list);
// 0 nothing received; 1 could not be saved; 2 saved (to `target`, else the file's own name).
int32_t Zv_Bramoport_FileTransfer_TakeNextInbound(const char* target, char** out_name);
void Zv_Bramoport_FileTransfer_SetNewFilePending(bool pending);
void Zv_Bramoport_FileTransfer_Open();
void Zv_Bramoport_FileTransfer_Close();
void Zv_Bramoport_FileTransfer_Deinit();
