// Reading a canvas document or pattern file from any path, as Import and the command line
// read one: the size limit, the tell-apart by content and the 100 × 100 limit of shared
// documents. No GTK: the window and tessaloom-run share it.
#pragma once

#include <glib.h>

#include "engine.h"

inline constexpr int kImportExportSide = 100;  // Import and Export take at most 100 × 100

inline constexpr char kMessageImportTooLarge[] =
    "This canvas exceeds 100 × 100. Please import a smaller canvas.";
// What a refusal without a message of its own says, such as a document that is not an object.
inline constexpr char kMessageInvalidDocument[] = "Invalid document.";

// Replaces *target by the canvas document or pattern file (RLE, Life, plaintext, macrocell; told
// apart by content; gzip-compressed or not) at path. Refused when the path names nothing or cannot
// be read, when the file is over 16,000,000 bytes (before reading); a document also when not JSON,
// not an object, larger than 100 × 100 or refused by its reader; a pattern when refused by the
// pattern readers or under a rule the engine cannot run. Each refusal fills error with its message
// and leaves *target untouched. A pattern's canvas is named by the pattern, else by the file.
bool life_import_file(LifeEngine *target, const char *path, GError **error);

// The document part of life_import_file: replaces *target by the canvas document text (length
// bytes), refused as life_import_file says. The document half of storage defines it; a program
// that links only the pattern half (tessaloom-run) defines its own, which loads the document
// half when a document is read.
bool life_import_document(LifeEngine *target, const char *text, gsize length, GError **error);
