// The recovery save and the preferences. Nothing is written yet: the recovery, session and
// preferences files arrive with local storage, which gives these functions their bodies.
// Callers keep their order regardless.
#include "persist.h"

void persist() {}
void save_preferences() {}
