// Header #2, carried unchanged; the flat record picks its fields.
#pragma once

#include "FileInfoLib/DSSHeaderBlock.h"

struct DSSHeader2 : DSSHeaderBlock {};
static_assert(sizeof(DSSHeader2) == 512, "header #2 is 512 bytes");
