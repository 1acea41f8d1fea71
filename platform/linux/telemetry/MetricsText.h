// The metrics file's text, in the Prometheus text exposition format
// (0.0.4): what the daemon writes, and the strict reading of it that the
// status command does.
#pragma once

#include <string>

#include "linux/telemetry/Figures.h"

namespace BPrivate {

// Every series labelled varnock_instance="NAME" when the instance is not
// empty.
std::string FormatMetrics(const Figures& figures, const std::string& instance);

// Reads a whole file as FormatMetrics writes it for that instance: every
// series there once, nothing else but comments of the format. False with
// `problem` saying the first fault otherwise (a file cut short among them).
bool ParseMetrics(const std::string& text, const std::string& instance,
	Figures& figures, std::string& problem);

}
