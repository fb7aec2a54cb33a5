/*
 * Turns Qt keys and modifiers into virtual-key codes and a modifier mask, and codes into their
 * identifiers. Runs of consecutive codes are computed as an offset from the first of the run; the
 * others go through a table in one direction and a switch in the other. The two directions share
 * no state and do not check each other, so a new single code needs both a row in kNames and a case
 * in VirtualKeyFromQt.
 */
#include "framework/gui/virtual_keys.h"

#include <Qt>

namespace {
struct Named {
  std::int32_t code;
  const char* ident;
};
// The codes with a name of their own; letters, digits, keypad digits and F-keys are made below.
constexpr Named kNames[] = {
    {0, "vkNone"},        {8, "vkBack"},          {9, "vkTab"},         {12, "vkClear"},       {13, "vkEnter"},
    {16, "vkShift"},      {17, "vkCtrl"},         {18, "vkAlt"},        {19, "vkPause"},       {20, "vkCapsLock"},
    {27, "vkEscape"},     {32, "vkSpace"},        {33, "vkPgup"},       {34, "vkPgdn"},        {35, "vkEnd"},
    {36, "vkHome"},       {37, "vkLeft"},         {38, "vkUp"},         {39, "vkRight"},       {40, "vkDown"},
    {44, "vkPrintScr"},   {45, "vkInsert"},       {46, "vkDelete"},     {91, "vkLWin"},        {92, "vkRWin"},
    {93, "vkApps"},       {106, "vkNumMul"},      {107, "vkNumAdd"},    {108, "vkNumSep"},     {109, "vkNumSub"},
    {110, "vkNumDot"},    {111, "vkNumDiv"},      {144, "vkNumLock"},   {145, "vkScrollLock"}, {186, "vkSemicolon"},
    {187, "vkPlus"},      {188, "vkComma"},       {189, "vkMinus"},     {190, "vkDot"},        {191, "vkSlash"},
    {192, "vkTilde"},     {219, "vkLeftBracket"}, {220, "vkBackSlash"}, {221, "vkRightBracket"}, {222, "vkQuote"},
};
}  // namespace

// Leaves ident untouched when it returns false. Codes beyond a byte are accepted and simply match
// nothing.
bool VirtualKeyToIdent(std::int32_t code, std::string& ident) {
  if (code >= vk0 && code <= vk9) {
    ident = "vk" + std::string(1, static_cast<char>('0' + code - vk0));
    return true;
  }
  if (code >= vkA && code <= vkZ) {
    // Letter codes equal the ASCII capitals, so 65 gives "vkA" without an offset.
    ident = "vk" + std::string(1, static_cast<char>(code));
    return true;
  }
  if (code >= vkNum0 && code <= vkNum9) {
    // Code 103 is 7 past vkNum0 and gives "vkNum7".
    ident = "vkNum" + std::string(1, static_cast<char>('0' + code - vkNum0));
    return true;
  }
  if (code >= vkF1 && code <= vkF24) {
    // The run starts at F1, not F0, hence the added 1: 123 - 112 + 1 gives "vkF12".
    ident = "vkF" + std::to_string(code - vkF1 + 1);
    return true;
  }
  // Code 0 has a row here, so it counts as named and yields "vkNone" with true.
  for (const Named& n : kNames)
    if (n.code == code) {
      ident = n.ident;
      return true;
    }
  return false;
}

std::string VirtualKeyText(std::int32_t code) {
  std::string ident;
  if (VirtualKeyToIdent(code, ident)) return ident;
  static const char kHex[] = "0123456789ABCDEF";
  // Shows the low eight bits, one hex digit per four: 229 splits into 14 and 5 and gives "$E5",
  // while 5 keeps its leading zero as "$05".
  return std::string{'$', kHex[(code >> 4) & 15], kHex[code & 15]};
}

// The bits follow the order of TKeyModifiers, so the sum is itself an enumerator: Shift and Alt
// give 1 + 4 = 5, vkmShiftAlt. Reordering that enum would break the cast. Other Qt modifiers, the
// keypad one included, are ignored.
TKeyModifiers ModifierMaskFromQt(unsigned m) {
  unsigned mask = 0;
  if (m & Qt::ShiftModifier) mask |= 1;
  if (m & Qt::ControlModifier) mask |= 2;
  if (m & Qt::AltModifier) mask |= 4;
  return static_cast<TKeyModifiers>(mask);
}

TVirtualKey VirtualKeyFromQt(int key, unsigned m) {
  const bool keypad = (m & Qt::KeypadModifier) != 0;
  // Qt gives a keypad digit or operator the same key value as its twin elsewhere, and the modifier
  // alone tells them apart, so this has to come before the general ranges. Keypad keys not matched
  // here, such as Home, fall through and get their ordinary code.
  if (keypad) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<TVirtualKey>(vkNum0 + key - Qt::Key_0);
    switch (key) {
      case Qt::Key_Asterisk: return vkNumMul;
      case Qt::Key_Plus: return vkNumAdd;
      case Qt::Key_Minus: return vkNumSub;
      case Qt::Key_Period: case Qt::Key_Comma: return vkNumDot;
      case Qt::Key_Slash: return vkNumDiv;
      case Qt::Key_Enter: return vkEnter;
      default: break;
    }
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<TVirtualKey>(vkA + key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<TVirtualKey>(vk0 + key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<TVirtualKey>(vkF1 + key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return vkBack;
    // Qt reports Shift+Tab as Key_Backtab; the Shift itself shows up in the modifier mask.
    case Qt::Key_Tab: case Qt::Key_Backtab: return vkTab;
    case Qt::Key_Clear: return vkClear;
    case Qt::Key_Return: case Qt::Key_Enter: return vkEnter;
    case Qt::Key_Shift: return vkShift;
    case Qt::Key_Control: return vkCtrl;
    case Qt::Key_Alt: return vkAlt;
    case Qt::Key_Pause: return vkPause;
    case Qt::Key_CapsLock: return vkCapsLock;
    case Qt::Key_Escape: return vkEscape;
    case Qt::Key_Space: return vkSpace;
    case Qt::Key_PageUp: return vkPgup;
    case Qt::Key_PageDown: return vkPgdn;
    case Qt::Key_End: return vkEnd;
    case Qt::Key_Home: return vkHome;
    case Qt::Key_Left: return vkLeft;
    case Qt::Key_Up: return vkUp;
    case Qt::Key_Right: return vkRight;
    case Qt::Key_Down: return vkDown;
    case Qt::Key_Print: return vkPrintScr;
    case Qt::Key_Insert: return vkInsert;
    case Qt::Key_Delete: return vkDelete;
    // Key_Meta does not say which side was pressed, so the left code stands for both.
    case Qt::Key_Meta: return vkLWin;
    case Qt::Key_Menu: return vkApps;
    case Qt::Key_NumLock: return vkNumLock;
    case Qt::Key_ScrollLock: return vkScrollLock;
    // Punctuation by the key that carries it on a US keyboard, shifted or not.
    case Qt::Key_Semicolon: case Qt::Key_Colon: return vkSemicolon;
    // A plus from the keypad has already returned vkNumAdd above.
    case Qt::Key_Equal: case Qt::Key_Plus: return vkPlus;
    case Qt::Key_Comma: case Qt::Key_Less: return vkComma;
    case Qt::Key_Minus: case Qt::Key_Underscore: return vkMinus;
    case Qt::Key_Period: case Qt::Key_Greater: return vkDot;
    case Qt::Key_Slash: case Qt::Key_Question: return vkSlash;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return vkTilde;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return vkLeftBracket;
    case Qt::Key_Backslash: case Qt::Key_Bar: return vkBackSlash;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return vkRightBracket;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return vkQuote;
    // With Shift held Qt reports the symbol, not the digit, so Shift+1 arrives as Key_Exclam and
    // still gives vk1. These pairs follow the US digit row.
    case Qt::Key_Exclam: return vk1;
    case Qt::Key_At: return vk2;
    case Qt::Key_NumberSign: return vk3;
    case Qt::Key_Dollar: return vk4;
    case Qt::Key_Percent: return vk5;
    case Qt::Key_AsciiCircum: return vk6;
    case Qt::Key_Ampersand: return vk7;
    case Qt::Key_Asterisk: return vk8;
    case Qt::Key_ParenLeft: return vk9;
    case Qt::Key_ParenRight: return vk0;
    default: return vkNone;
  }
}
