// Starting the board console program: by absolute path, with an argv vector,
// never through a shell or a search of folders. The program is not waited for.
#pragma once

#include <string>
#include <vector>

namespace vntinter {

// True when the program was started. A relative or empty path is refused.
bool StartDetached(const std::string& program, const std::vector<std::string>& argv);

}  // namespace vntinter
