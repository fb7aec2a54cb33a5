// Internal: reading and writing the text values of HKEY_CLASSES_ROOT keys.
#pragma once

#include <optional>
#include <string>

#include "platform/win/types.h"

namespace vantor::com::detail {

// The REG_SZ/REG_EXPAND_SZ value `name` (null: the default value) of HKCR\path,
// or nothing when the key or value is missing or not text.
std::optional<std::string> ReadClassText(const std::string& path, const char* name = nullptr);
bool ClassKeyExists(const std::string& path);
// Creates HKCR\path and sets its value `name` (null: default) to text.
bool WriteClassText(const std::string& path, const char* name, const std::string& text);
bool CreateClassKey(const std::string& path);
bool DeleteClassTree(const std::string& path);

}  // namespace vantor::com::detail
