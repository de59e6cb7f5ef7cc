// The scoped locks and the critical-section holder in one include.
#pragma once

#include "CommonLib/CriticalSection.h"
#include "CommonLib/ScopedCriticalSectionLock.h"
#include "CommonLib/ScopedMutexLock.h"
