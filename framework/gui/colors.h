// Colours at the framework's interface keep the program's 0x00BBGGRR values;
// 0x1FFFFFFF is no colour, and values with the top bit set name a system
// colour (0x80000000 + index) resolved through the application palette.
#pragma once

#include <QColor>
#include <QRect>

class QPainter;

#include <cstdint>

using TColor = std::int32_t;

constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clGreen = 0x008000;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBtnFace = static_cast<TColor>(0x8000000F);
constexpr TColor clWindow = static_cast<TColor>(0x80000005);
constexpr TColor clWindowFrame = static_cast<TColor>(0x80000006);
constexpr TColor clWindowText = static_cast<TColor>(0x80000008);
constexpr TColor clBtnText = static_cast<TColor>(0x80000012);

// The colour as RGB (system colours resolved); clNone gives black.
TColor ColorToRGB(TColor c);
QColor ToQColor(TColor c);
TColor FromQColor(const QColor& c);
// Per channel (a + b) / 2.
TColor MixColors(TColor a, TColor b);
// Per channel c + d, clamped to 0..255.
TColor ShiftColor(TColor c, int d);

// A one-pixel frame: left and top edges in one colour, right and bottom in the
// other; the rectangle then shrinks by one pixel on every side.
void Frame3D(QPainter& painter, QRect& rect, const QColor& topLeft, const QColor& bottomRight);
