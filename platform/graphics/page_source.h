// Pages as a viewer asks for them: how many, how big, and a drawing of each
// on a canvas. The report engine supplies them; the preview window shows them.
#pragma once

#include "platform/graphics/canvas.h"

#include <functional>
#include <utility>
#include <vector>

namespace kanvo {

// A place on a page that acts on a click (a collapsible group's header), in
// report pixels from the paper's top-left corner.
struct PageArea {
    double Left = 0, Top = 0, Width = 0, Height = 0;
};

struct PageSource {
    int Count = 0;
    // Width and height of a page in report pixels (96 per inch).
    std::function<std::pair<int, int>(int page)> PageSize;
    // Draws page `page` with its top-left corner at (x, y), `scale` device
    // pixels per report pixel.
    std::function<void(int page, Canvas& canvas, double scale, double x, double y)> DrawPage;
    // The places of a page that act on a click, in the order the viewer
    // names them back; unset: none.
    std::function<std::vector<PageArea>(int page)> ClickAreas;
};

} // namespace kanvo
