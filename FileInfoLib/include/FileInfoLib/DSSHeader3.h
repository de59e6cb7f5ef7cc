// Header #3, carried unchanged; the flat record keeps its first half.
#pragma once

#include "FileInfoLib/DSSHeaderBlock.h"

struct DSSHeader3 : DSSHeaderBlock {};
static_assert(sizeof(DSSHeader3) == 512, "header #3 is 512 bytes");
