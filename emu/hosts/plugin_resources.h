// The emulated editor reads a plug-in's resource records from its file before
// loading it (format: formats/plugin/resource_image.h), and decodes the text and
// dialog records. Every offset and length is checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/types.h"

namespace vantor::emu {

struct ResourceRecord {
  std::string type;
  std::uint32_t id = 0;
  std::vector<BYTE> data;
};

struct DialogResource {
  struct Item {
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    int id = 0;             // -1 for 0xFFFF
    std::string className;  // "BUTTON", "EDIT", "STATIC", "LISTBOX", "SCROLLBAR", "COMBOBOX" or the named class
    std::string text;
  };
  DWORD style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::string caption, font;
  WORD points = 0;
  std::vector<Item> items;
};

struct PluginResources {
  std::vector<ResourceRecord> records;
  const ResourceRecord* Find(const std::string& type, std::uint32_t id) const;
  // A TEXT record's text: after its two zero bytes, up to the first zero byte.
  std::string Text(std::uint32_t id) const;
};

// The resource image of a section; false with a reason when any part lies out of bounds.
bool ParseResourceImage(const std::string& image, PluginResources& resources, std::string& error);
// The records of a plug-in file, read without loading it.
bool ReadPluginResources(const std::string& path, PluginResources& resources, std::string& error);
// A DIALOG record (the binary dialog-template form with a DS_SETFONT header).
bool DecodeDialog(const std::vector<BYTE>& data, DialogResource& dialog, std::string& error);

}  // namespace vantor::emu
