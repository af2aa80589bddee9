// The storage error domain.
#include "storage_error.h"

G_DEFINE_QUARK(tessaloom - storage - error - quark, storage_error)
