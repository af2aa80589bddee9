// The recovery save that follows every change of the canvas, and the stored preferences.
#pragma once

// Writes the recovery and session files; a failed write is reported on the status line.
void persist();
// Writes "preferences.json" from app.theme and app.tour_seen; write errors are ignored.
void save_preferences();
