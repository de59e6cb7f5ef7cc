// The report-level device families as the device factory builds them: the first-generation
// and Classic hand microphones, the foot switches, the transcription box and the first
// pocket-recorder generation.
//
// The factory's tables name these classes; this plugs their creators into every device row
// and model row that names one, so interfaces of these products become device objects and
// button assignments of these models can be kept while they are not connected.
#pragma once

#include <cstddef>

#include "kvxusblb/DeviceFactory.h"

// Plugs the families into `factory`; returns the number of rows (device and model rows) that
// got a creator.
size_t AddReportLevelFamilies(DeviceFactory& factory);

// A default factory with the families plugged in.
DeviceFactory ReportLevelFamilyFactory();
