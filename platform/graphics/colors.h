// Windows colour values and their red, green and blue.
//
// A colour is 0x00BBGGRR. A system colour names an entry of the system
// colour table instead; templates carry it in two forms: 0x800000nn and
// 0xFF0000nn (the second as a negative number, clBtnFace is -16777201), nn
// being the entry. Both forms resolve through one table here, which the
// canvas and the PDF writer share.
#pragma once

#include <cstdint>
#include <optional>

namespace kanvo {

// Red, green and blue (0-255).
struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The entry of a system colour in either form; none for an ordinary colour.
std::optional<int> SystemColorIndex(uint32_t color);
// The system colour table with the default values of a Windows desktop
// (clBtnFace #F0F0F0, clWindow white, clWindowText black, clHighlight
// #0078D7 ...); black for an entry beyond the table.
Rgb SystemColorRgb(int index);
// Red, green and blue of a colour, system colours resolved.
Rgb ColorToRgb(uint32_t color);

} // namespace kanvo
