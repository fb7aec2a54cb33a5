// Reading one named section of a program or library file without loading it,
// as Windows reads a module's resources: version blocks and a plug-in's
// resource records are compiled into sections of their own.
#pragma once

#include <cstddef>
#include <string>

namespace vantor::win {

// The contents of section `section` of the ELF64 file at `path`. Every offset
// is checked against the file's size, and a section larger than `maxSize` is
// refused. False with the last error set: the file's open error,
// ERROR_BAD_FORMAT (not ELF64, or a header or the section out of bounds) or
// ERROR_RESOURCE_TYPE_NOT_FOUND (no such section).
bool ReadFileSection(const std::string& path, const char* section, std::size_t maxSize, std::string& data);

}  // namespace vantor::win
