#include "platform/graphics/colors.h"

#include <iterator>

namespace kanvo {

namespace {

// The system colours of a Windows 10 desktop, by entry.
constexpr Rgb kSystemColors[] = {
    {200, 200, 200}, // 0 clScrollBar
    {0, 0, 0},       // 1 clBackground
    {153, 180, 209}, // 2 clActiveCaption
    {191, 205, 219}, // 3 clInactiveCaption
    {240, 240, 240}, // 4 clMenu
    {255, 255, 255}, // 5 clWindow
    {100, 100, 100}, // 6 clWindowFrame
    {0, 0, 0},       // 7 clMenuText
    {0, 0, 0},       // 8 clWindowText
    {0, 0, 0},       // 9 clCaptionText
    {180, 180, 180}, // 10 clActiveBorder
    {244, 247, 252}, // 11 clInactiveBorder
    {171, 171, 171}, // 12 clAppWorkSpace
    {0, 120, 215},   // 13 clHighlight
    {255, 255, 255}, // 14 clHighlightText
    {240, 240, 240}, // 15 clBtnFace
    {160, 160, 160}, // 16 clBtnShadow
    {109, 109, 109}, // 17 clGrayText
    {0, 0, 0},       // 18 clBtnText
    {0, 0, 0},       // 19 clInactiveCaptionText
    {255, 255, 255}, // 20 clBtnHighlight
    {105, 105, 105}, // 21 cl3DDkShadow
    {227, 227, 227}, // 22 cl3DLight
    {0, 0, 0},       // 23 clInfoText
    {255, 255, 225}, // 24 clInfoBk
    {0, 0, 0},       // 25 (unused)
    {0, 102, 204},   // 26 clHotLight
    {185, 209, 234}, // 27 clGradientActiveCaption
    {215, 228, 242}, // 28 clGradientInactiveCaption
    {51, 153, 255},  // 29 clMenuHighlight
    {240, 240, 240}, // 30 clMenuBar
};

} // namespace

std::optional<int> SystemColorIndex(uint32_t color) {
    const uint32_t form = color & 0xFF000000u;
    if (form == 0x80000000u || (form == 0xFF000000u && (color & 0x00FFFF00u) == 0))
        return static_cast<int>(color & 0xFFu);
    return std::nullopt;
}

Rgb SystemColorRgb(int index) {
    if (index < 0 || index >= static_cast<int>(std::size(kSystemColors)))
        return Rgb{};
    return kSystemColors[index];
}

Rgb ColorToRgb(uint32_t color) {
    if (auto index = SystemColorIndex(color))
        return SystemColorRgb(*index);
    return Rgb{static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
               static_cast<int>((color >> 16) & 0xFF)};
}

} // namespace kanvo
