// Looking at the written file from outside: its RIFF segments, and what
// ffprobe (when installed) makes of it.
#pragma once

#include <cstdint>
#include <string>

namespace vantor::demo {

struct SegmentCount {
  int segments = 0;        // RIFF forms "AVI " and "AVIX"
  bool wellFormed = false;  // the forms fill the file exactly
};
SegmentCount CountRiffSegments(const std::string& path);

enum class ProbeOutcome { kNotInstalled, kFailed, kOk };
// One line describing the file as ffprobe sees it, or why it could not.
ProbeOutcome FfprobeSummary(const std::string& path, std::string& line);

// The absolute path of a program found in PATH; empty when none.
std::string FindInPath(const std::string& program);

}  // namespace vantor::demo
