// Dialog templates and string tables described as data. A library registers its
// resources for its own module handle (usually at attach) and removes them at detach;
// DialogBoxParamA and LoadStringA then find them by (module, id).
#pragma once

#include "platform/win/types.h"

struct DialogItemTemplate {
  int id;               // control id (-1 for statics nobody addresses)
  const char* className;  // "BUTTON", "EDIT", "STATIC", "LISTBOX", "COMBOBOX"
  const char* text;     // initial text (or bitmap name for SS_BITMAP)
  DWORD style;          // WS_* | class styles
  short x, y, cx, cy;   // dialog units
};

struct DialogTemplate {
  const char* caption;
  DWORD style;
  short x, y, cx, cy;  // dialog units
  const DialogItemTemplate* items;
  int itemCount;
};

struct StringResource {
  UINT id;
  const char* text;
};

extern "C" {
// Registers (or replaces) dialog template `id` of `module`. The template must outlive the registration.
void VantorRegisterDialog(HINSTANCE module, int id, const DialogTemplate* dialog);
// Registers the string table of `module` (copied).
void VantorRegisterStrings(HINSTANCE module, const StringResource* strings, int count);
// Removes every resource registered for `module`.
void VantorUnregisterResources(HINSTANCE module);
}
