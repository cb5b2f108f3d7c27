#pragma once
// The global "console": log, info, warn and error write one line per argument (its text cut
// to 249 bytes with "..." when longer) at their level and the script's position; trace
// writes the running script's frames. It stays until the engine stops.

// Defines the global; a console already present ends the app.
void Zv_JsAPI_Console_Init();
