// The "Edit Rules" and "Specify Chart Size" dialogs: validated input, one undo step per
// accepted change.
#pragma once

#include <gtk/gtk.h>

inline constexpr int kResetClassicResponse = 10;  // "Reset to Classic Conway"
inline constexpr int kInfiniteResponse = 42;      // "Infinite"

// Reads a whole base-10 number by strtol's rules (leading blanks and one sign allowed, an
// empty text is 0); false when anything is left over.
bool parse_count(const char *text, long *value);

// "rules": pauses, runs "Edit Rules" until the counts or the rule in notation are accepted or
// the dialog dismissed.
void rules_dialog();
// "borders": pauses, runs "Specify Chart Size" until a size or Infinite is accepted or the
// dialog dismissed; ends with a refresh either way.
void borders_dialog();
