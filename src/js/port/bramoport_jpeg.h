#pragma once
// The jpeg module's next decode step goes through the app's own queue (message 86/3), so that
// other messages are handled between steps. App thread only.

// Posts 86/3 carrying the record's address; false (logged) when it could not be posted.
bool Zv_Bramoport_RegisterJpegDecodeCallback(void* record);
