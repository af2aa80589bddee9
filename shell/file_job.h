// Saves the user waits for (a library canvas, an export), written on a worker thread of their
// own while the window goes on drawing and taking input. One at a time, in the order started.
#pragma once

#include <functional>

// Runs work on the worker thread, then finished on the main thread: from the main loop once
// work is done, or from whichever wait comes first. work may touch only what it was given
// (an immutable copy of the canvas, its own results); finished reports them. A job still
// running is finished first. The pointer shows the busy cursor until finished begins.
void file_job_start(std::function<void()> work, std::function<void()> finished);
// True from file_job_start until finished has run.
bool file_job_busy();
// Finishes the job now, blocking until its work is done; nothing when none is running.
void file_job_wait();
// Waits for the job while the windows keep drawing; input is held back from every window
// meanwhile, as under a modal dialog, so nothing can start a command in between. Then
// finishes it, outside that hold.
void file_job_wait_drawn();
