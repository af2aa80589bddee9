// The recovery save that follows every change of the canvas.
#pragma once

// Writes the recovery and session files; a failed write is reported on the status line.
void persist();
