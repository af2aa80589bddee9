// The recovery save. Nothing is written yet: the recovery and session files arrive with local
// storage, which gives this function its body. Callers keep their order regardless.
#include "persist.h"

void persist() {}
