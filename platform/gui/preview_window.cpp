/*
 * Shows report pages in a modal GTK window with a toolbar, a find bar, a build progress line, an
 * outline pane and a thumbnail strip, and runs its own main loop until the window is destroyed.
 * One Preview record holds all the state, and every signal handler gets its address as user data.
 * Update is the central refresh: it sizes the drawing area, rewrites the page and zoom fields,
 * queues a redraw and lays out the strip again. When a build function is given, the window opens
 * with no pages and a timer builds them inside the loop; the build's callback raises the page
 * count and pumps events, so paging and zoom keep working. Toolbar actions run later from an idle
 * callback, and those in NeedsFinishedPages are refused while a build runs.
 */
#include "platform/gui/preview_window.h"

#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/gui/message_box.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <gtk/gtk.h>
#include <map>
#include <string>

namespace kanvo {

namespace {

// Every mapping between device and report pixels (drawing, clicks, traced areas, scrolling) adds
// or subtracts this same offset.
constexpr double kMargin = 16; // grey space around the paper, device pixels
// Must stay in ascending order: going up, ZoomBy takes the first step above the current zoom, and
// going down it takes the last step below it.
constexpr double kZoomSteps[] = {0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4};
constexpr double kPointsPerPixel = 72.0 / 96.0;
// The thumbnail strip: pages at this scale, one slot per page with its
// number below, drawings of this many pages kept.
constexpr double kThumbScale = 0.15;
// The strip's drawing area asks for this width, and ThumbScale keeps 12 pixels of it free beside
// the page.
constexpr int kThumbWidth = 150;
// Thumb destroys the oldest drawn surfaces once more than this many are cached.
constexpr size_t kThumbsKept = 64;

// Declared ahead because Preview::Update calls it, while its body needs the complete Preview.
void UpdateThumbs(struct Preview& p);

// Fixed uses the stored zoom. The other two modes compute the zoom again from the scrolled
// window's size each time it is asked for.
enum class ZoomMode { Fixed, WholePage, PageWidth };

// Lives on the stack of ShowPreviewWindow for the whole run of its main loop. Handlers hold its
// address, so it must outlive every signal connection made in that function.
struct Preview {
    PageSource pages;
    PreviewActions actions;
    AnsiString title;
    PreviewTexts texts;
    // Zero-based index of the shown page. Go keeps it within 0..Count-1, and at 0 when there are
    // no pages.
    int page = 0;
    // Read only in ZoomMode::Fixed; Zoom() ignores it in the fitting modes.
    double zoom = 1;
    ZoomMode zoomMode = ZoomMode::Fixed;
    PageTextHit hit;     // the highlighted find result
    AnsiString findText; // what the last search looked for
    // Set from KANVO_PREVIEW_TRACE. It turns on the "preview:" lines on standard error that tests
    // read.
    bool trace = false;
    // References owned by the preview: replaced by PageSetup and Print, and released at the end of
    // ShowPreviewWindow.
    GtkPageSetup* pageSetup = nullptr;
    GtkPrintSettings* printSettings = nullptr;

    // OnDestroy sets this to null. Code that can run after the window has gone (the build
    // callback, idle actions, RunBuild) checks it first.
    GtkWidget* window = nullptr;
    GtkWidget* scroll = nullptr;
    GtkWidget* area = nullptr;
    GtkWidget* pageEntry = nullptr;
    GtkWidget* pageCount = nullptr;
    GtkWidget* zoomCombo = nullptr;
    GtkWidget* findBar = nullptr;
    GtkWidget* findEntry = nullptr;
    GtkWidget* findStatus = nullptr;
    GtkWidget* outlinePane = nullptr;
    // After OutlinePane hands it over, the tree view holds the only reference.
    GtkTreeStore* outlineStore = nullptr;
    std::function<std::vector<OutlineNode>()> outline;
    bool outlineVisible = false; // show the pane once there is an outline
    GtkWidget* toolsMenu = nullptr;
    GtkToolItem* toolsButton = nullptr;
    GtkWidget* progressBox = nullptr;
    GtkWidget* progressLabel = nullptr;
    // build makes the first pages from the timer, and rebuild makes them again after a click or a
    // paper change. Both take a progress callback that returns false to ask for a stop.
    std::function<bool(const PreviewProgress&)> build, rebuild;
    // True while RunBuild is inside a build. Actions, find, click areas and the area trace are
    // blocked while it is set.
    bool building = false;
    // The click areas of the shown page, asked once per page and build.
    std::vector<PageArea> areas;
    // The page that `areas` was fetched for. Setting it to -1 makes AreaAt ask again; this is done
    // around each build and on Open.
    int areasPage = -1;
    GdkCursor* handCursor = nullptr;
    // The last cursor state set, so the cursor changes only when the pointer crosses an area's
    // edge.
    bool overArea = false;
    std::string tracedAreas; // the last click areas written to the trace
    // A paper chosen for printing only (the pages keep their own).
    bool printPaperChosen = false;
    // Set by the Cancel button of the progress line. The build callback reads it and returns
    // false.
    bool cancelled = false;
    GtkToolItem* outlineButton = nullptr;
    GtkWidget* thumbPane = nullptr;
    GtkWidget* thumbArea = nullptr;
    // The strip's own vertical offset in pixels, shared by its scrollbar, its drawing and its
    // press handler.
    GtkAdjustment* thumbScroll = nullptr;
    // thumbs and thumbOrder always hold the same page indices: Thumb adds to and evicts from both,
    // and ForgetThumbs empties both.
    std::map<int, cairo_surface_t*> thumbs; // drawn thumbnails by page
    std::deque<int> thumbOrder;             // oldest first
    bool thumbsVisible = false;

    // Must run whenever the pages change (a build or Open), because a cached surface would still
    // show the old page.
    void ForgetThumbs() {
        for (auto& [index, surface] : thumbs)
            cairo_surface_destroy(surface);
        thumbs.clear();
        thumbOrder.clear();
    }
    // The height of a page's slot in the strip (all slots alike, from the
    // first page's size).
    double ThumbSlot() const { return std::max(Size(0).second, 100) * ThumbScale(0) + 30; }
    // At most kThumbScale, and narrow enough for the strip.
    double ThumbScale(int index) const {
        // Example: a page 794 pixels wide gives min(0.15, 138 / 794 ≈ 0.174) = 0.15, and a page
        // 1123 wide gives 138 / 1123 ≈ 0.123. The max with 1 keeps a zero or negative width from
        // dividing by zero.
        return std::min(kThumbScale, (kThumbWidth - 12.0) / std::max(Size(index).first, 1));
    }
    // The loop that ShowPreviewWindow runs; OnDestroy quits it.
    GMainLoop* loop = nullptr;
    // Raised while Update writes into the page entry and the zoom combo, so OnZoomChanged ignores
    // the change events that those writes cause.
    bool updatingControls = false;

    std::pair<int, int> Size(int index) const {
        // Without a PageSize function, every page is 794 x 1123 report pixels, which is 210 x 297
        // mm at 96 pixels per inch.
        return pages.PageSize ? pages.PageSize(index) : std::pair<int, int>{794, 1123};
    }
    std::pair<int, int> Size() const { return Size(page); }
    std::string Title() const { return PreviewWindowTitle(title, texts.DefaultTitle); }

    // The zoom a fitting mode asks for in the space the window has now.
    double FittedZoom() const {
        auto [w, h] = Size();
        // With no usable page size, or before the scrolled window exists, the stored zoom is
        // returned.
        if (w <= 0 || h <= 0 || !scroll)
            return zoom;
        GtkAllocation a;
        gtk_widget_get_allocation(scroll, &a);
        // The width loses both margins and 16 more pixels, the height only the margins, and
        // neither goes below 50. Example: a 1000 x 700 allocation leaves 952 x 668, so a 794 x
        // 1123 page fits whole at min(1.199, 0.595) ≈ 0.595 and fills the width at 1.199.
        const double width = std::max(a.width - 2 * kMargin - 16, 50.0);
        const double height = std::max(a.height - 2 * kMargin, 50.0);
        if (zoomMode == ZoomMode::PageWidth)
            return width / w;
        return std::min(width / w, height / h);
    }
    double Zoom() const { return zoomMode == ZoomMode::Fixed ? zoom : FittedZoom(); }

    // Called after any change of page, zoom or page count. It sizes the drawing area to the page
    // plus its margins, so the scrolled window scrolls over the whole page. It does nothing before
    // the window exists or after it has been destroyed.
    void Update() {
        if (!window)
            return;
        auto [w, h] = Size();
        const double z = Zoom();
        gtk_widget_set_size_request(area, static_cast<int>(w * z + 2 * kMargin),
                                    static_cast<int>(h * z + 2 * kMargin));
        updatingControls = true;
        gtk_entry_set_text(GTK_ENTRY(pageEntry),
                           std::to_string(pages.Count ? page + 1 : 0).c_str());
        gtk_label_set_text(GTK_LABEL(pageCount),
                           (" " + WithNumber(texts.PageOf, pages.Count)).c_str());
        // In a fitting mode the combo keeps the mode's name as picked, so no percentage is
        // written.
        if (zoomMode == ZoomMode::Fixed) {
            GtkWidget* entry = gtk_bin_get_child(GTK_BIN(zoomCombo));
            gtk_entry_set_text(
                GTK_ENTRY(entry),
                (std::to_string(static_cast<int>(std::lround(z * 100))) + " %").c_str());
        }
        updatingControls = false;
        gtk_widget_queue_draw(area);
        UpdateThumbs(*this);
        // Paper in millimetres at 25.4 mm per 96 pixels: 794 x 1123 prints as 210 x 297.
        if (trace)
            std::fprintf(stderr, "preview: page %d of %d, zoom %d %%, paper %.0f x %.0f mm\n",
                         pages.Count ? page + 1 : 0, pages.Count,
                         static_cast<int>(std::lround(z * 100)), w * 25.4 / 96, h * 25.4 / 96);
    }
    void Go(int to) {
        // max(Count - 1, 0) keeps clamp's bounds in order when there are no pages, so the index
        // becomes 0.
        page = std::clamp(to, 0, std::max(pages.Count - 1, 0));
        Update();
    }
    void SetZoom(double value) {
        zoomMode = ZoomMode::Fixed;
        // Any zoom set here leaves fitting mode. The value is held between 10 % and 1000 %.
        zoom = std::clamp(value, 0.1, 10.0);
        Update();
    }
    // Steps from the effective zoom, so a fitted zoom is a starting point too. Example: from a
    // fitted 0.6, +1 gives 0.75 and -1 gives 0.5. At 4 going up, or at 0.25 going down, no step
    // qualifies, so the zoom stays the same but becomes fixed. The 1e-9 tolerance keeps a zoom
    // that equals a step from matching itself.
    void ZoomBy(int step) {
        const double z = Zoom();
        double next = z;
        if (step > 0) {
            for (double s : kZoomSteps)
                if (s > z + 1e-9) {
                    next = s;
                    break;
                }
        } else {
            for (double s : kZoomSteps)
                if (s < z - 1e-9)
                    next = s;
        }
        SetZoom(next);
    }
    void Fit(ZoomMode mode) {
        zoomMode = mode;
        Update();
    }
    // Scrolls so that a position of the page (report pixels from its top)
    // is at the top of the view.
    void ScrollTo(double top) {
        GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroll));
        // Leaves 24 device pixels above the target, and values below zero become 0. Example: top
        // 500 at zoom 1.5 gives 750 + 16 - 24 = 742.
        gtk_adjustment_set_value(v, std::max(0.0, top * Zoom() + kMargin - 24));
    }
};

// The caption is converted from UTF-8 into the process code page. The exception text is passed on
// unchanged.
void Fail(Preview& p, const std::exception& error) {
    ShowErrorBox(Utf8ToAnsi(p.texts.Error), error.what());
}

// -- drawing

int AreaAt(Preview& p, double x, double y);

// The trace names the click areas of the shown page by their middle in
// window coordinates, so that a test can click them.
void TraceAreas(Preview& p) {
    // Nothing is traced while the pages are being made or when the pages have no click areas.
    if (p.building || !p.pages.ClickAreas)
        return;
    // Called only for its side effect of loading p.areas for the shown page; the hit result is
    // ignored.
    AreaAt(p, -1, -1); // fills the cache
    std::string line = "preview: areas page " + std::to_string(p.page + 1) + ":";
    const double z = p.Zoom();
    for (const PageArea& a : p.areas) {
        int x = 0, y = 0;
        // Scales each area's middle and adds the margin to get drawing-area pixels, then
        // translates the point into window coordinates.
        gtk_widget_translate_coordinates(
            p.area, p.window, static_cast<int>(kMargin + (a.Left + a.Width / 2) * z),
            static_cast<int>(kMargin + (a.Top + a.Height / 2) * z), &x, &y);
        line += " " + std::to_string(x) + "," + std::to_string(y);
    }
    // OnDraw calls this on every redraw, so a line is written only when it differs from the last
    // one.
    if (line != p.tracedAreas) {
        p.tracedAreas = line;
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// Paints the grey background, then the shadow, then the page through DrawPage at the current zoom
// with its corner at the margin, and finally the find highlight. Returning TRUE stops other draw
// handlers.
gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* p = static_cast<Preview*>(data);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    if (p->pages.Count == 0 || !p->pages.DrawPage || p->page >= p->pages.Count)
        return TRUE; // a rebuild has not reached the shown page yet
    auto [w, h] = p->Size();
    const double z = p->Zoom();
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3); // the paper's shadow
    cairo_rectangle(cr, kMargin + 3, kMargin + 3, w * z, h * z);
    cairo_fill(cr);
    try {
        CairoCanvas canvas(cr);
        p->pages.DrawPage(p->page, canvas, z, kMargin, kMargin);
        canvas.Finish();
    } catch (const std::exception& e) {
        // A page that cannot be drawn shows what went wrong instead.
        cairo_set_source_rgb(cr, 0.7, 0, 0);
        cairo_move_to(cr, kMargin + 10, kMargin + 30);
        cairo_show_text(cr, e.what());
    }
    // The hit is in report pixels. It is scaled like the page and grown by 2 device pixels on each
    // side, as a translucent yellow over the text.
    if (p->hit.Page == p->page) {
        cairo_set_source_rgba(cr, 1, 0.85, 0, 0.45);
        cairo_rectangle(cr, kMargin + p->hit.Left * z - 2, kMargin + p->hit.Top * z - 2,
                        p->hit.Width * z + 4, p->hit.Height * z + 4);
        cairo_fill(cr);
    }
    if (p->trace)
        TraceAreas(*p);
    return TRUE;
}

// -- the thumbnail strip

// The strip scrolls by its own adjustment, so that its length is not bound
// by the largest window the display takes.
void UpdateThumbs(Preview& p) {
    // Does nothing until the strip exists, and nothing while it is hidden; ToggleThumbs calls this
    // again when it shows the strip.
    if (!p.thumbPane || !p.thumbsVisible)
        return;
    // Example: a 794 x 1123 first page gives 1123 x 0.15 + 30 = 198.45 pixels per slot. That slot
    // holds the thumbnail 8 pixels below its top, with the number underneath.
    const double slot = p.ThumbSlot();
    GtkAllocation a;
    gtk_widget_get_allocation(p.thumbArea, &a);
    const double view = std::max(a.height, 1);
    // The range is the whole strip's length, but at least one view, so an empty or short strip has
    // nothing to scroll. A step is half a slot; the page size and the page step are one view.
    gtk_adjustment_configure(p.thumbScroll, gtk_adjustment_get_value(p.thumbScroll), 0,
                             std::max(p.pages.Count * slot, view), slot / 2, view, view);
    // Keep the shown page in sight.
    const double top = p.page * slot, value = gtk_adjustment_get_value(p.thumbScroll);
    // Example with slot 198.45, a 600-pixel view and value 0: index 4 has its top at 793.8, below
    // the view, so the value becomes 793.8 + 198.45 - 600 = 392.25 and the slot sits at the
    // bottom.
    if (top < value)
        gtk_adjustment_set_value(p.thumbScroll, top);
    else if (top + slot > value + view)
        gtk_adjustment_set_value(p.thumbScroll, top + slot - view);
    gtk_widget_queue_draw(p.thumbArea);
}

// Returns the cached drawing of a page, or draws it now at ThumbScale on white into an RGB image.
// The cache owns the surface, which stays valid until it is evicted or ForgetThumbs runs.
cairo_surface_t* Thumb(Preview& p, int index) {
    if (auto it = p.thumbs.find(index); it != p.thumbs.end())
        return it->second;
    auto [w, h] = p.Size(index);
    const double scale = p.ThumbScale(index);
    // Each side is at least 1 pixel, even for an empty page size.
    const int tw = std::max(1, static_cast<int>(w * scale));
    const int th = std::max(1, static_cast<int>(h * scale));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, tw, th);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    try {
        CairoCanvas canvas(cr);
        p.pages.DrawPage(index, canvas, scale, 0, 0);
        canvas.Finish();
    } catch (const std::exception&) {
        // The page itself shows what is wrong with it; its thumbnail stays
        // blank.
    }
    cairo_destroy(cr);
    p.thumbs[index] = surface;
    p.thumbOrder.push_back(index);
    // Eviction runs after the new entry has been added. The newest index is last in thumbOrder, so
    // the surface returned below is not the one evicted.
    while (p.thumbOrder.size() > kThumbsKept) {
        cairo_surface_destroy(p.thumbs[p.thumbOrder.front()]);
        p.thumbs.erase(p.thumbOrder.front());
        p.thumbOrder.pop_front();
    }
    return surface;
}

// Draws only the slots that the view crosses. Example: slot 198.45, offset 300 and height 600 give
// first = 1 and last = min(Count - 1, 4), so indices 1 to 4.
gboolean OnThumbDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* p = static_cast<Preview*>(data);
    const double width = gtk_widget_get_allocated_width(widget);
    const double height = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_paint(cr);
    // Thumb calls DrawPage without checking it, so nothing is drawn when it is unset.
    if (!p->pages.DrawPage)
        return TRUE;
    const double slot = p->ThumbSlot(), offset = gtk_adjustment_get_value(p->thumbScroll);
    const int first = std::max(0, static_cast<int>(offset / slot));
    const int last = std::min(p->pages.Count - 1, static_cast<int>((offset + height) / slot));
    for (int i = first; i <= last; ++i) {
        cairo_surface_t* thumb = Thumb(*p, i);
        const double tw = cairo_image_surface_get_width(thumb);
        const double th = cairo_image_surface_get_height(thumb);
        // Centred across the strip but at least 4 pixels in, so the 4-pixel selection frame stays
        // inside; the thumbnail sits 8 pixels below its slot's top.
        const double x = std::max(4.0, (width - tw) / 2), y = i * slot - offset + 8;
        if (i == p->page) {
            cairo_set_source_rgb(cr, 0.2, 0.45, 0.85);
            cairo_rectangle(cr, x - 4, y - 4, tw + 8, th + 8);
            cairo_fill(cr);
        }
        cairo_set_source_surface(cr, thumb, x, y);
        cairo_paint(cr);
        const std::string number = std::to_string(i + 1);
        cairo_text_extents_t e;
        cairo_set_font_size(cr, 12);
        cairo_text_extents(cr, number.c_str(), &e);
        cairo_set_source_rgb(cr, 1, 1, 1);
        // The page number is centred under the thumbnail, with its baseline 17 pixels below it.
        cairo_move_to(cr, (width - e.width) / 2, y + th + 17);
        cairo_show_text(cr, number.c_str());
    }
    return TRUE;
}

// Maps the press through the scroll offset to a slot. Example: y 100 with offset 300 and slot
// 198.45 gives index 2, the third page. Double and triple press events have other types and are
// ignored.
gboolean OnThumbPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* p = static_cast<Preview*>(data);
    if (event->type != GDK_BUTTON_PRESS || event->button != 1)
        return FALSE;
    const int index =
        static_cast<int>((event->y + gtk_adjustment_get_value(p->thumbScroll)) / p->ThumbSlot());
    if (index >= 0 && index < p->pages.Count)
        p->Go(index);
    // A press below the last page is still consumed.
    return TRUE;
}

// Each wheel notch moves half a slot; smooth deltas scale the same way, and only the vertical
// delta is used. gtk_adjustment_set_value keeps the value within the adjustment's range.
gboolean OnThumbScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* p = static_cast<Preview*>(data);
    double dx = 0, dy = 0;
    if (event->direction == GDK_SCROLL_UP)
        dy = -1;
    else if (event->direction == GDK_SCROLL_DOWN)
        dy = 1;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
    gtk_adjustment_set_value(p->thumbScroll,
                             gtk_adjustment_get_value(p->thumbScroll) + dy * p->ThumbSlot() / 2);
    return TRUE;
}

// Builds the strip: a drawing area beside a scrollbar, both sharing thumbScroll. A new size of the
// area lays the strip out again, and any change of the adjustment's value redraws it.
GtkWidget* ThumbPane(Preview& p) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    p.thumbArea = gtk_drawing_area_new();
    gtk_widget_set_size_request(p.thumbArea, kThumbWidth, -1);
    atk_object_set_name(gtk_widget_get_accessible(p.thumbArea), p.texts.Thumbnails.Label.c_str());
    gtk_widget_add_events(p.thumbArea,
                          GDK_BUTTON_PRESS_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    g_signal_connect(p.thumbArea, "draw", G_CALLBACK(OnThumbDraw), &p);
    g_signal_connect(p.thumbArea, "button-press-event", G_CALLBACK(OnThumbPress), &p);
    g_signal_connect(p.thumbArea, "scroll-event", G_CALLBACK(OnThumbScroll), &p);
    g_signal_connect_swapped(p.thumbArea, "size-allocate",
                             G_CALLBACK(+[](Preview* q) { UpdateThumbs(*q); }), &p);
    // A range of 0..1 until UpdateThumbs configures it from the page count and the area's height.
    p.thumbScroll = gtk_adjustment_new(0, 0, 1, 1, 1, 1);
    g_signal_connect_swapped(p.thumbScroll, "value-changed",
                             G_CALLBACK(+[](GtkWidget* area) { gtk_widget_queue_draw(area); }),
                             p.thumbArea);
    gtk_box_pack_start(GTK_BOX(box), p.thumbArea, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), gtk_scrollbar_new(GTK_ORIENTATION_VERTICAL, p.thumbScroll),
                       FALSE, FALSE, 0);
    // Children are made visible first; no_show_all then keeps the window's later show_all from
    // showing the box itself, so only thumbsVisible decides whether it is shown.
    gtk_widget_show_all(box);
    gtk_widget_set_no_show_all(box, TRUE);
    gtk_widget_set_visible(box, p.thumbsVisible);
    return box;
}

void ToggleThumbs(Preview& p) {
    p.thumbsVisible = !p.thumbsVisible;
    gtk_widget_set_visible(p.thumbPane, p.thumbsVisible);
    UpdateThumbs(p);
}

// -- printing

void OnBeginPrint(GtkPrintOperation* op, GtkPrintContext*, gpointer data) {
    auto* p = static_cast<Preview*>(data);
    // At least one page is given to the print operation, even when there are none.
    gtk_print_operation_set_n_pages(op, std::max(p->pages.Count, 1));
}

// Each page gets its own paper size, so a printed or saved file holds the
// pages as the preview shows them.
void OnRequestPageSetup(GtkPrintOperation*, GtkPrintContext*, gint index, GtkPageSetup* setup,
                        gpointer data) {
    auto* p = static_cast<Preview*>(data);
    if (p->printPaperChosen)
        return; // every page on the paper chosen for printing
    // GTK's page number is the same zero-based index that the pages use.
    auto [w, h] = p->Size(index);
    if (w <= 0 || h <= 0)
        return;
    // Example: 794 x 1123 pixels become 595.5 x 842.25 points. Portrait is set because the custom
    // paper already carries the page's own width and height.
    GtkPaperSize* paper = gtk_paper_size_new_custom("kanvo-page", "page", w * kPointsPerPixel,
                                                    h * kPointsPerPixel, GTK_UNIT_POINTS);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_paper_size_free(paper);
}

// Without a paper chosen for printing, 0.75 points per pixel from the corner fills each page's own
// paper exactly.
void OnDrawPrintPage(GtkPrintOperation*, GtkPrintContext* context, gint index, gpointer data) {
    auto* p = static_cast<Preview*>(data);
    if (index >= p->pages.Count || !p->pages.DrawPage)
        return;
    cairo_t* cr = gtk_print_context_get_cairo_context(context);
    // The context counts in points (use-full-page, unit points).
    double scale = kPointsPerPixel, x = 0, y = 0;
    if (p->printPaperChosen && p->pageSetup) {
        // The page inside the chosen margins, made smaller when it does not
        // fit there.
        auto [w, h] = p->Size(index);
        GtkPageSetup* s = p->pageSetup;
        x = gtk_page_setup_get_left_margin(s, GTK_UNIT_POINTS);
        y = gtk_page_setup_get_top_margin(s, GTK_UNIT_POINTS);
        const double room_w = gtk_page_setup_get_paper_width(s, GTK_UNIT_POINTS) - x -
                              gtk_page_setup_get_right_margin(s, GTK_UNIT_POINTS);
        const double room_h = gtk_page_setup_get_paper_height(s, GTK_UNIT_POINTS) - y -
                              gtk_page_setup_get_bottom_margin(s, GTK_UNIT_POINTS);
        // Example: a 794 x 1123 page on A5 portrait with 10 mm margins leaves about 362.8 x 538.6
        // points, so the scale is min(0.75, 0.457, 0.480) ≈ 0.457.
        if (w > 0 && h > 0 && room_w > 0 && room_h > 0)
            scale = std::min({kPointsPerPixel, room_w / w, room_h / h});
    }
    CairoCanvas canvas(cr);
    p->pages.DrawPage(index, canvas, scale, x, y);
    canvas.Finish();
}

// Runs the print dialog with the last accepted settings and any paper chosen for printing as
// defaults. The three callbacks get &p and run inside gtk_print_operation_run.
void Print(Preview& p) {
    if (p.pages.Count == 0)
        return;
    GtkPrintOperation* op = gtk_print_operation_new();
    gtk_print_operation_set_use_full_page(op, TRUE);
    gtk_print_operation_set_unit(op, GTK_UNIT_POINTS);
    gtk_print_operation_set_job_name(op, p.Title().c_str());
    if (p.printSettings)
        gtk_print_operation_set_print_settings(op, p.printSettings);
    if (p.pageSetup)
        gtk_print_operation_set_default_page_setup(op, p.pageSetup);
    // The dialog's "current page" range starts at the shown page.
    gtk_print_operation_set_current_page(op, p.page);
    g_signal_connect(op, "begin-print", G_CALLBACK(OnBeginPrint), &p);
    g_signal_connect(op, "request-page-setup", G_CALLBACK(OnRequestPageSetup), &p);
    g_signal_connect(op, "draw-page", G_CALLBACK(OnDrawPrintPage), &p);
    GError* error = nullptr;
    GtkPrintOperationResult result = gtk_print_operation_run(
        op, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, GTK_WINDOW(p.window), &error);
    // The settings belong to the operation, which is unreferenced below, so the preview takes its
    // own reference to keep them for the next print.
    if (result == GTK_PRINT_OPERATION_RESULT_APPLY) {
        if (p.printSettings)
            g_object_unref(p.printSettings);
        p.printSettings =
            GTK_PRINT_SETTINGS(g_object_ref(gtk_print_operation_get_print_settings(op)));
    } else if (result == GTK_PRINT_OPERATION_RESULT_ERROR && error) {
        ShowErrorBox(Utf8ToAnsi(p.texts.Error), Utf8ToAnsi(error->message));
    }
    if (error)
        g_error_free(error);
    g_object_unref(op);
}

void RunRebuild(Preview& p);

// Papers the page setup dialog offers, portrait sides in millimetres.
struct Paper {
    const char* name;
    double width, height;
};
// The combo's entries follow this order, with one entry for a paper of the user's own after them;
// MatchPaper relies on that order too.
constexpr Paper kPapers[] = {{"A4", 210, 297}, {"A3", 297, 420},         {"A5", 148, 210},
                             {"B5", 176, 250}, {"Letter", 215.9, 279.4}, {"Legal", 215.9, 355.6}};

// The page setup dialog's widgets, shared by address with its handlers. updating is raised while
// code sets a widget, so the handlers do not react to their own writes.
struct PaperDialog {
    GtkWidget *paper, *width, *height, *landscape, *margins[4];
    bool updating = false;
};

// Range 0..max in steps of 0.1, shown with one decimal. Enter in the box activates the dialog's
// default response, OK.
GtkWidget* MillimetreBox(double value, double max) {
    GtkWidget* spin = gtk_spin_button_new_with_range(0, max, 0.1);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 1);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), value);
    gtk_entry_set_activates_default(GTK_ENTRY(spin), TRUE);
    return spin;
}

// The paper name of the sides in the boxes ("" for a paper of its own).
void MatchPaper(PaperDialog& d) {
    const double w = gtk_spin_button_get_value(GTK_SPIN_BUTTON(d.width));
    const double h = gtk_spin_button_get_value(GTK_SPIN_BUTTON(d.height));
    // Starts at the index just past the list, which is the appended "own" entry.
    int index = static_cast<int>(std::size(kPapers)); // "own"
    for (size_t i = 0; i < std::size(kPapers); ++i) {
        const Paper& paper = kPapers[i];
        // Either orientation matches, within half a millimetre per side, so both 297 x 210 and
        // 297.3 x 209.8 select A4.
        if ((std::fabs(paper.width - w) < 0.5 && std::fabs(paper.height - h) < 0.5) ||
            (std::fabs(paper.width - h) < 0.5 && std::fabs(paper.height - w) < 0.5))
            index = static_cast<int>(i);
    }
    // Raised so that the combo's changed handler does not write the sides back.
    d.updating = true;
    gtk_combo_box_set_active(GTK_COMBO_BOX(d.paper), index);
    d.updating = false;
}

// Page setup: the paper, its orientation and the margins. The report takes
// them and is made again when it can; otherwise they are for printing.
void PageSetup(Preview& p) {
    // The dialog needs both the current paper and a way to set it; the toolbar button is disabled
    // otherwise.
    if (!p.actions.Paper || !p.actions.SetPaper)
        return;
    const PaperSetup current = p.actions.Paper();
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        p.texts.PageSetupTitle.c_str(), GTK_WINDOW(p.window), GTK_DIALOG_MODAL,
        p.texts.Cancel.c_str(), GTK_RESPONSE_CANCEL, p.texts.Ok.c_str(), GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    // Lives on this function's stack, and its address goes to the handlers. The dialog is
    // destroyed before d goes out of scope.
    PaperDialog d;
    d.paper = gtk_combo_box_text_new();
    for (const Paper& paper : kPapers)
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(d.paper), paper.name);
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(d.paper), p.texts.PaperOwn.c_str());
    d.width = MillimetreBox(current.Width, 100000);
    d.height = MillimetreBox(current.Height, 100000);
    d.landscape = gtk_check_button_new_with_label(p.texts.Landscape.c_str());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(d.landscape), current.Landscape);
    const double margins[4] = {current.Left, current.Top, current.Right, current.Bottom};
    const std::string* marginLabels[4] = {&p.texts.MarginLeft, &p.texts.MarginTop,
                                          &p.texts.MarginRight, &p.texts.MarginBottom};
    // Rows are placed top to bottom. A null label leaves column 0 empty, because the check button
    // carries its own label.
    struct Row {
        const std::string* label;
        GtkWidget* widget;
    };
    std::vector<Row> rows = {{&p.texts.PaperSize, d.paper},
                             {&p.texts.PaperWidth, d.width},
                             {&p.texts.PaperHeight, d.height},
                             {nullptr, d.landscape}};
    for (int i = 0; i < 4; ++i) {
        d.margins[i] = MillimetreBox(margins[i], 10000);
        rows.push_back({marginLabels[i], d.margins[i]});
    }
    int row = 0;
    for (const Row& r : rows) {
        if (r.label) {
            GtkWidget* label = gtk_label_new(r.label->c_str());
            gtk_label_set_xalign(GTK_LABEL(label), 0);
            gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
        }
        gtk_grid_attach(GTK_GRID(grid), r.widget, 1, row, 1, 1);
        ++row;
    }
    // Selects the combo entry for the current sides before any handler is connected.
    MatchPaper(d);
    // A paper from the list fills in its sides as the sheet lies; the sides
    // typed in name their paper; turning the sheet exchanges them.
    g_signal_connect(d.paper, "changed", G_CALLBACK(+[](GtkComboBox* combo, PaperDialog* dd) {
                         const int i = gtk_combo_box_get_active(combo);
                         // Picking the "own" entry, or a selection made by code, leaves the sides
                         // as they are.
                         if (dd->updating || i < 0 || i >= static_cast<int>(std::size(kPapers)))
                             return;
                         const bool land =
                             gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(dd->landscape));
                         dd->updating = true;
                         gtk_spin_button_set_value(GTK_SPIN_BUTTON(dd->width),
                                                   land ? kPapers[i].height : kPapers[i].width);
                         gtk_spin_button_set_value(GTK_SPIN_BUTTON(dd->height),
                                                   land ? kPapers[i].width : kPapers[i].height);
                         dd->updating = false;
                     }),
                     &d);
    for (GtkWidget* side : {d.width, d.height})
        g_signal_connect(side, "value-changed", G_CALLBACK(+[](GtkSpinButton*, PaperDialog* dd) {
                             if (!dd->updating)
                                 MatchPaper(*dd);
                         }),
                         &d);
    g_signal_connect(d.landscape, "toggled", G_CALLBACK(+[](GtkToggleButton* b, PaperDialog* dd) {
                         const double w = gtk_spin_button_get_value(GTK_SPIN_BUTTON(dd->width));
                         const double h = gtk_spin_button_get_value(GTK_SPIN_BUTTON(dd->height));
                         const bool land = gtk_toggle_button_get_active(b);
                         // Exchanges the sides only when they disagree with the check box: 210 x
                         // 297 with landscape ticked becomes 297 x 210, and a square paper is
                         // never changed. The combo stays right without a new match, because
                         // MatchPaper accepts either orientation.
                         if ((land && w < h) || (!land && w > h)) {
                             dd->updating = true;
                             gtk_spin_button_set_value(GTK_SPIN_BUTTON(dd->width), h);
                             gtk_spin_button_set_value(GTK_SPIN_BUTTON(dd->height), w);
                             dd->updating = false;
                         }
                     }),
                     &d);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid, TRUE, TRUE,
                       0);
    gtk_widget_show_all(dialog);
    // Starts from the current setup, so a cancel keeps every value.
    PaperSetup chosen = current;
    const bool accepted = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
    if (accepted) {
        chosen.Width = gtk_spin_button_get_value(GTK_SPIN_BUTTON(d.width));
        chosen.Height = gtk_spin_button_get_value(GTK_SPIN_BUTTON(d.height));
        chosen.Landscape = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(d.landscape)) != FALSE;
        double* out[4] = {&chosen.Left, &chosen.Top, &chosen.Right, &chosen.Bottom};
        for (int i = 0; i < 4; ++i)
            *out[i] = gtk_spin_button_get_value(GTK_SPIN_BUTTON(d.margins[i]));
    }
    gtk_widget_destroy(dialog);
    // The spin buttons allow 0, and a paper with a zero side is not passed on.
    if (!accepted || chosen.Width <= 0 || chosen.Height <= 0)
        return;
    bool rebuild = false;
    try {
        // true means the report takes the paper and can be made again; false leaves the paper for
        // printing only.
        rebuild = p.actions.SetPaper(chosen);
    } catch (const std::exception& e) {
        Fail(p, e);
        return;
    }
    if (p.trace)
        std::fprintf(stderr, "preview: paper %.1f x %.1f mm%s, %s\n", chosen.Width, chosen.Height,
                     chosen.Landscape ? " landscape" : "", rebuild ? "report" : "printing only");
    // Rebuilding also needs a rebuild function; without one, the paper falls through to printing
    // only.
    if (rebuild && p.rebuild) {
        // The pages now carry the paper themselves, so printing goes back to each page's own size.
        p.printPaperChosen = false;
        RunRebuild(p);
        return;
    }
    // For printing only: every page on this paper.
    if (p.pageSetup)
        g_object_unref(p.pageSetup);
    p.pageSetup = gtk_page_setup_new();
    // The custom paper is stored in portrait, and the orientation turns it. Example: 297 x 210
    // becomes a 210 x 297 paper set to landscape, which GtkPageSetup then reports as 297 wide.
    const double portraitW = std::min(chosen.Width, chosen.Height);
    const double portraitH = std::max(chosen.Width, chosen.Height);
    GtkPaperSize* paper =
        gtk_paper_size_new_custom("kanvo-paper", "paper", portraitW, portraitH, GTK_UNIT_MM);
    gtk_page_setup_set_paper_size(p.pageSetup, paper);
    gtk_paper_size_free(paper);
    gtk_page_setup_set_orientation(p.pageSetup, chosen.Width > chosen.Height
                                                    ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                                    : GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_left_margin(p.pageSetup, chosen.Left, GTK_UNIT_MM);
    gtk_page_setup_set_top_margin(p.pageSetup, chosen.Top, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(p.pageSetup, chosen.Right, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(p.pageSetup, chosen.Bottom, GTK_UNIT_MM);
    // From now on, OnRequestPageSetup leaves every page on this paper and OnDrawPrintPage fits
    // each page inside its margins.
    p.printPaperChosen = true;
}

// -- files

// A file dialog; the chosen path in the process code page, "" when cancelled.
AnsiString ChooseFile(Preview& p, bool save, const char* title, const char* patternName,
                      const char* pattern, const std::string& suggested = {}) {
    // The filter offers one pattern. Overwrite confirmation and the suggested name apply only to
    // saving.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title, GTK_WINDOW(p.window),
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, p.texts.Cancel.c_str(),
        GTK_RESPONSE_CANCEL, (save ? p.texts.SaveButton : p.texts.OpenButton).c_str(),
        GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, patternName);
    gtk_file_filter_add_pattern(filter, pattern);
    gtk_file_chooser_add_filter(chooser, filter);
    if (save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        if (!suggested.empty())
            gtk_file_chooser_set_current_name(chooser, suggested.c_str());
    }
    AnsiString path;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        // A null result, for a choice that is not a local file, leaves the path empty, the same as
        // a cancel.
        char* name = gtk_file_chooser_get_filename(chooser);
        if (name) {
            path = Utf8ToAnsi(name);
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    return path;
}

// Adds the extension only when the last path component has no dot. Example: "/tmp/a.b/report"
// becomes "/tmp/a.b/report.fp3", while "report.txt" stays as it is.
AnsiString WithExtension(const AnsiString& path, const char* extension) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash))
        return path + extension;
    return path;
}

// Suggests the window title as the file name, and adds .fp3 when the chosen name has no extension.
void Save(Preview& p) {
    AnsiString path = ChooseFile(p, true, p.texts.SaveTitle.c_str(), p.texts.PreparedFiles.c_str(),
                                 "*.fp3", p.Title() + ".fp3");
    if (path.empty())
        return;
    try {
        p.actions.Save(WithExtension(path, ".fp3"));
    } catch (const std::exception& e) {
        Fail(p, e);
    }
}

void RefreshOutline(Preview& p);

// If Open throws, nothing is changed, because the assignment is never reached. Otherwise the find
// hit, the click-area cache, a print-only paper and the drawn thumbnails all belong to the old
// pages and are reset before page 1 is shown.
void Open(Preview& p) {
    AnsiString path =
        ChooseFile(p, false, p.texts.OpenTitle.c_str(), p.texts.PreparedFiles.c_str(), "*.fp3");
    if (path.empty())
        return;
    try {
        p.pages = p.actions.Open(path);
        p.hit = {};
        p.areasPage = -1;
        p.printPaperChosen = false;
        p.ForgetThumbs();
        RefreshOutline(p);
        p.Go(0);
        gtk_widget_grab_focus(p.area);
    } catch (const std::exception& e) {
        Fail(p, e);
    }
}

// The options dialog: one row per setting; false when cancelled (the
// settings then stay as they were).
bool AskOptions(Preview& p, const char* title, std::vector<PreviewOption>& options) {
    // Widgets are collected in option order, so after OK widget i is read back into option i. A
    // check row uses the right column only; other rows have a label on the left and an entry that
    // hides its text for passwords.
    GtkWidget* dialog = gtk_dialog_new_with_buttons(title, GTK_WINDOW(p.window), GTK_DIALOG_MODAL,
                                                    p.texts.Cancel.c_str(), GTK_RESPONSE_CANCEL,
                                                    p.texts.Ok.c_str(), GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    std::vector<GtkWidget*> widgets;
    int row = 0;
    for (const PreviewOption& option : options) {
        GtkWidget* widget = nullptr;
        if (option.Type == PreviewOption::Kind::Check) {
            widget = gtk_check_button_new_with_label(option.Label.c_str());
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget), option.Checked);
            gtk_grid_attach(GTK_GRID(grid), widget, 1, row, 1, 1);
        } else {
            GtkWidget* label = gtk_label_new(option.Label.c_str());
            gtk_label_set_xalign(GTK_LABEL(label), 0);
            gtk_grid_attach(GTK_GRID(grid), label, 0, row, 1, 1);
            widget = gtk_entry_new();
            gtk_entry_set_text(GTK_ENTRY(widget), AnsiToUtf8(option.Text).c_str());
            gtk_entry_set_visibility(GTK_ENTRY(widget),
                                     option.Type != PreviewOption::Kind::Password);
            gtk_entry_set_activates_default(GTK_ENTRY(widget), TRUE);
            gtk_grid_attach(GTK_GRID(grid), widget, 1, row, 1, 1);
        }
        widgets.push_back(widget);
        ++row;
    }
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid, TRUE, TRUE,
                       0);
    gtk_widget_show_all(dialog);
    // Focus goes to the first row, so typing starts there.
    if (!widgets.empty())
        gtk_widget_grab_focus(widgets.front());
    const bool accepted = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
    if (accepted)
        for (size_t i = 0; i < options.size(); ++i) {
            if (options[i].Type == PreviewOption::Kind::Check)
                options[i].Checked =
                    gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widgets[i])) != FALSE;
            else
                options[i].Text = Utf8ToAnsi(gtk_entry_get_text(GTK_ENTRY(widgets[i])));
        }
    gtk_widget_destroy(dialog);
    return accepted;
}

// The options dialog comes after the file has been chosen, and cancelling it drops the export. The
// options are edited in place through the pointer that the actions supply.
void Export(Preview& p) {
    AnsiString path = ChooseFile(p, true, p.texts.ExportTitle.c_str(), p.texts.PdfFiles.c_str(),
                                 "*.pdf", p.Title() + ".pdf");
    if (path.empty())
        return;
    if (p.actions.ExportOptions &&
        !AskOptions(p, p.texts.ExportOptionsTitle.c_str(), *p.actions.ExportOptions))
        return;
    try {
        p.actions.ExportPdf(WithExtension(path, ".pdf"));
    } catch (const std::exception& e) {
        Fail(p, e);
    }
}

// Exports without any dialog; the returned path is used only for the trace.
void QuickExport(Preview& p) {
    try {
        AnsiString written = p.actions.QuickExport();
        if (p.trace)
            std::fprintf(stderr, "preview: exported %s\n", AnsiToUtf8(written).c_str());
    } catch (const std::exception& e) {
        Fail(p, e);
    }
}

// -- find

void FindNext(Preview& p) {
    // With an unchanged text, the search continues after the last hit. A new text starts from the
    // shown page. A miss after some starting point is tried once more from the start of the
    // report.
    if (!p.actions.Find || !p.findEntry || p.building)
        return;
    AnsiString text = Utf8ToAnsi(gtk_entry_get_text(GTK_ENTRY(p.findEntry)));
    if (text.empty())
        return;
    // An empty hit, with Page below 0, means searching from the report's start. A new text on the
    // first page keeps that start, while on a later page it starts from that page's index.
    PageTextHit after = text == p.findText ? p.hit : PageTextHit{};
    if (after.Page < 0 && p.page > 0) // a new search starts on the shown page
        after = {p.page, -1};
    p.findText = text;
    try {
        PageTextHit hit = p.actions.Find(text, after);
        // Only one wrap: a miss from the start means the text is nowhere in the report.
        if (hit.Page < 0 && after.Page >= 0) // wrap around to the start
            hit = p.actions.Find(text, PageTextHit{});
        p.hit = hit;
        gtk_label_set_text(GTK_LABEL(p.findStatus), hit.Page < 0 ? p.texts.NotFound.c_str() : "");
        if (hit.Page >= 0) {
            p.Go(hit.Page);
            p.ScrollTo(hit.Top);
        } else {
            // No page change, but the redraw removes the old highlight, since the stored hit is
            // now a miss.
            gtk_widget_queue_draw(p.area);
        }
    } catch (const std::exception& e) {
        Fail(p, e);
    }
}

void ShowFindBar(Preview& p) {
    if (!p.actions.Find)
        return;
    gtk_widget_show(p.findBar);
    gtk_widget_grab_focus(p.findEntry);
}

void HideFindBar(Preview& p) {
    gtk_widget_hide(p.findBar);
    gtk_widget_grab_focus(p.area);
    // Clearing the hit removes the highlight, and the next search with the same text starts again
    // from the shown page.
    p.hit = {};
    gtk_widget_queue_draw(p.area);
}

// -- outline

enum { kOutlineText, kOutlinePage, kOutlineTop };

// Appends each node under its parent and its children under it, depth first. The columns are the
// UTF-8 text, the page and the top.
void AddOutline(GtkTreeStore* store, GtkTreeIter* parent, const std::vector<OutlineNode>& nodes) {
    for (const OutlineNode& node : nodes) {
        GtkTreeIter it;
        gtk_tree_store_append(store, &it, parent);
        gtk_tree_store_set(store, &it, kOutlineText, AnsiToUtf8(node.Text).c_str(), kOutlinePage,
                           node.Page, kOutlineTop, node.Top, -1);
        AddOutline(store, &it, node.Children);
    }
}

// OutlinePane makes a single click activate a row. Activation goes to the node's page and scrolls
// its top into view.
void OnOutlineActivated(GtkTreeView* view, GtkTreePath* path, GtkTreeViewColumn*, gpointer data) {
    auto* p = static_cast<Preview*>(data);
    GtkTreeModel* model = gtk_tree_view_get_model(view);
    GtkTreeIter it;
    if (!gtk_tree_model_get_iter(model, &it, path))
        return;
    gint page = 0, top = 0;
    gtk_tree_model_get(model, &it, kOutlinePage, &page, kOutlineTop, &top, -1);
    p->Go(page);
    p->ScrollTo(top);
}

GtkWidget* OutlinePane(Preview& p) {
    // Three columns, in the order of kOutlineText, kOutlinePage and kOutlineTop.
    p.outlineStore = gtk_tree_store_new(3, G_TYPE_STRING, G_TYPE_INT, G_TYPE_INT);
    GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(p.outlineStore));
    g_object_unref(p.outlineStore); // the view keeps it
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
    gtk_tree_view_set_activate_on_single_click(GTK_TREE_VIEW(view), TRUE);
    gtk_tree_view_insert_column_with_attributes(
        GTK_TREE_VIEW(view), -1, p.texts.Outline.Label.c_str(), gtk_cell_renderer_text_new(),
        "text", kOutlineText, nullptr);
    g_signal_connect(view, "row-activated", G_CALLBACK(OnOutlineActivated), &p);
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(scroll, 180, -1);
    gtk_container_add(GTK_CONTAINER(scroll), view);
    gtk_widget_show_all(scroll);
    // Made visible inside, hidden, then shielded from the window's show_all. After that only
    // RefreshOutline and ToggleOutline set its visibility.
    gtk_widget_hide(scroll);
    gtk_widget_set_no_show_all(scroll, TRUE);
    // The tree view is stored on the scrolled window, so RefreshOutline can reach it to expand the
    // rows.
    g_object_set_data(G_OBJECT(scroll), "kanvo-view", view);
    return scroll;
}

// Fills the pane with the outline as it stands; the button and the pane
// follow whether there is one.
void RefreshOutline(Preview& p) {
    // outlineVisible decides whether a non-empty outline shows the pane; an empty outline hides it
    // whatever that flag says.
    const std::vector<OutlineNode> nodes = p.outline ? p.outline() : std::vector<OutlineNode>();
    gtk_tree_store_clear(p.outlineStore);
    AddOutline(p.outlineStore, nullptr, nodes);
    gtk_tree_view_expand_all(
        GTK_TREE_VIEW(g_object_get_data(G_OBJECT(p.outlinePane), "kanvo-view")));
    gtk_widget_set_sensitive(GTK_WIDGET(p.outlineButton), !nodes.empty());
    if (nodes.empty())
        gtk_widget_hide(p.outlinePane);
    else if (p.outlineVisible)
        gtk_widget_show(p.outlinePane);
}

// -- tools

void CopyPageAsImage(Preview& p) {
    // Draws the shown page at one device pixel per report pixel onto an RGB image and puts that
    // image on the clipboard. A drawing failure is reported, but whatever was drawn is still
    // copied.
    if (p.pages.Count == 0 || !p.pages.DrawPage)
        return;
    auto [w, h] = p.Size();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(surface);
    try {
        CairoCanvas canvas(cr);
        p.pages.DrawPage(p.page, canvas, 1, 0, 0);
        canvas.Finish();
    } catch (const std::exception& e) {
        Fail(p, e);
    }
    cairo_destroy(cr);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, w, h);
    cairo_surface_destroy(surface);
    if (pixbuf) {
        gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), pixbuf);
        g_object_unref(pixbuf);
    }
}

void ShowProperties(Preview& p) {
    auto [w, h] = p.Size();
    char size[64];
    // Example: 794 x 1123 pixels read " 210.1 × 297.1 mm".
    std::snprintf(size, sizeof size, " %.1f × %.1f mm", w * 25.4 / 96, h * 25.4 / 96);
    const std::string text =
        WithNumber(p.texts.PageCount, p.pages.Count) + "\n" + p.texts.PageSize + size;
    GtkWidget* dialog =
        gtk_message_dialog_new(GTK_WINDOW(p.window), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO,
                               GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), p.texts.Properties.c_str());
    if (p.trace)
        std::fprintf(stderr, "preview: properties %s, %s%s\n",
                     WithNumber(p.texts.PageCount, p.pages.Count).c_str(), p.texts.PageSize.c_str(),
                     size);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

// -- the toolbar

using Action = void (*)(Preview&);

// Pairs the window with an action for a signal. Tool and ShowToolsMenu allocate one per connection
// and free it with the closure, and OnAction copies it for each deferred run.
struct ActionData {
    Preview* preview;
    Action action;
};

bool NeedsFinishedPages(Action action);

void OnAction(GtkWidget*, gpointer data) {
    auto* a = static_cast<ActionData*>(data);
    // While the pages are being made only paging, zoom and close work.
    if (a->preview->building && NeedsFinishedPages(a->action))
        return;
    // The action runs after the click's own handling is over: a dialog's
    // loop inside the handler would hold up whoever pressed the button (a
    // screen reader's request waits for its answer).
    g_idle_add(
        +[](gpointer d) {
            auto* pending = static_cast<ActionData*>(d);
            Preview& p = *pending->preview;
            // Checked again when the idle callback runs, because the window may have closed or a
            // build may have started in between.
            if (p.window && !(p.building && NeedsFinishedPages(pending->action)))
                pending->action(p);
            // Only this copy is freed here; the connection's own ActionData lives until the signal
            // is disconnected.
            delete pending;
            return G_SOURCE_REMOVE;
        },
        new ActionData{*a});
}

// A null action, or enabled false, leaves the button disabled. The label also becomes the widget's
// name, which the toolbar trace prints.
GtkToolItem* Tool(GtkWidget* bar, Preview& p, const char* icon, const PreviewTexts::Button& text,
                  Action action, bool enabled = true) {
    GtkToolItem* item = gtk_tool_button_new(
        gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_SMALL_TOOLBAR), text.Label.c_str());
    gtk_tool_item_set_tooltip_text(item, text.Tooltip.c_str());
    gtk_widget_set_name(GTK_WIDGET(item), text.Label.c_str());
    // What a screen reader says: the label, and the tooltip as description.
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(item));
    atk_object_set_name(accessible, text.Label.c_str());
    atk_object_set_description(accessible, text.Tooltip.c_str());
    if (action) {
        auto* data = new ActionData{&p, action};
        g_signal_connect_data(
            item, "clicked", G_CALLBACK(OnAction), data,
            [](gpointer d, GClosure*) { delete static_cast<ActionData*>(d); }, GConnectFlags(0));
    }
    gtk_widget_set_sensitive(GTK_WIDGET(item), enabled && action != nullptr);
    gtk_toolbar_insert(GTK_TOOLBAR(bar), item, -1);
    return item;
}

void Separator(GtkWidget* bar) {
    gtk_toolbar_insert(GTK_TOOLBAR(bar), gtk_separator_tool_item_new(), -1);
}

void ToolWidget(GtkWidget* bar, GtkWidget* widget) {
    GtkToolItem* item = gtk_tool_item_new();
    gtk_container_add(GTK_CONTAINER(item), widget);
    gtk_toolbar_insert(GTK_TOOLBAR(bar), item, -1);
}

// atoi gives 0 for text that is not a number, and the entry is then rewritten with the shown page.
// A number past the end goes to the last page through Go's clamp.
void OnPageEntry(GtkEntry* entry, gpointer data) {
    auto* p = static_cast<Preview*>(data);
    const int number = std::atoi(gtk_entry_get_text(entry));
    if (number > 0)
        p->Go(number - 1);
    else
        p->Update();
}

// The two mode names must match exactly; anything else is read as a leading number. Example: "150
// %" and "150" both give 1.5, while "abc" changes nothing.
void ApplyZoomText(Preview& p, const std::string& text) {
    if (text == p.texts.ZoomWholePage)
        p.Fit(ZoomMode::WholePage);
    else if (text == p.texts.ZoomPageWidth)
        p.Fit(ZoomMode::PageWidth);
    else if (const int percent = std::atoi(text.c_str()); percent > 0)
        p.SetZoom(percent / 100.0);
}

void OnZoomChanged(GtkComboBox* combo, gpointer data) {
    auto* p = static_cast<Preview*>(data);
    // An index below 0 means the text was typed rather than picked from the list.
    if (p->updatingControls || gtk_combo_box_get_active(combo) < 0)
        return; // typing goes through "activate"
    gchar* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
    if (text) {
        ApplyZoomText(*p, text);
        g_free(text);
    }
}

void OnZoomEntry(GtkEntry* entry, gpointer data) {
    ApplyZoomText(*static_cast<Preview*>(data), gtk_entry_get_text(entry));
}

// The menu is built on first use and kept. Its items run through OnAction, like the toolbar
// buttons.
void ShowToolsMenu(Preview& p) {
    if (!p.toolsMenu) {
        p.toolsMenu = gtk_menu_new();
        struct Entry {
            const char* label;
            Action action;
        };
        for (Entry e : {Entry{p.texts.CopyPage.c_str(), CopyPageAsImage},
                        Entry{p.texts.Properties.c_str(), ShowProperties}}) {
            GtkWidget* item = gtk_menu_item_new_with_label(e.label);
            auto* data = new ActionData{&p, e.action};
            g_signal_connect_data(
                item, "activate", G_CALLBACK(OnAction), data,
                [](gpointer d, GClosure*) { delete static_cast<ActionData*>(d); },
                GConnectFlags(0));
            gtk_menu_shell_append(GTK_MENU_SHELL(p.toolsMenu), item);
        }
        gtk_widget_show_all(p.toolsMenu);
        gtk_menu_attach_to_widget(GTK_MENU(p.toolsMenu), p.window, nullptr);
    }
    // Under its button: the menu opens from the keyboard and the
    // accessibility tree too, where there is no pointer event to place it.
    gtk_menu_popup_at_widget(GTK_MENU(p.toolsMenu), GTK_WIDGET(p.toolsButton),
                             GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
}

void ToggleOutline(Preview& p) {
    // Records the new state, so RefreshOutline keeps it after a rebuild or an Open.
    p.outlineVisible = !gtk_widget_get_visible(p.outlinePane);
    gtk_widget_set_visible(p.outlinePane, !gtk_widget_get_visible(p.outlinePane));
}

void Close(Preview& p) {
    gtk_widget_destroy(p.window);
}

// Any action not listed here, such as paging, zoom, the outline, the strip and close, still runs
// during a build.
bool NeedsFinishedPages(Action action) {
    for (Action a : {Action(Print), Action(Open), Action(Save), Action(Export), Action(QuickExport),
                     Action(ShowFindBar), Action(ShowToolsMenu), Action(PageSetup)})
        if (action == a)
            return true;
    return false;
}

// -- keys and wheel

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    // Runs before the focused widget sees the key, and returning FALSE passes the key on to it.
    auto* p = static_cast<Preview*>(data);
    const bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    // Keys typed into an entry (find text, page number, zoom) stay there.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(p->window));
    const bool typing = focus && GTK_IS_ENTRY(focus);
    if (ctrl) {
        // During a build every Ctrl key is consumed, so none of these actions can start.
        if (p->building)
            return TRUE;
        // Lower-cased, so Ctrl+Shift+P and Caps Lock give the same action.
        switch (gdk_keyval_to_lower(event->keyval)) {
        case GDK_KEY_p:
            Print(*p);
            return TRUE;
        case GDK_KEY_o:
            if (p->actions.Open)
                Open(*p);
            return TRUE;
        case GDK_KEY_s:
            if (p->actions.Save)
                Save(*p);
            return TRUE;
        case GDK_KEY_e:
            if (p->actions.ExportPdf)
                Export(*p);
            return TRUE;
        case GDK_KEY_f:
            ShowFindBar(*p);
            return TRUE;
        default:
            return FALSE;
        }
    }
    // F3 and Escape work even while typing. Escape closes the find bar first, and the window only
    // when the bar is hidden.
    switch (event->keyval) {
    case GDK_KEY_F3:
        FindNext(*p);
        return TRUE;
    case GDK_KEY_Escape:
        if (p->findBar && gtk_widget_get_visible(p->findBar))
            HideFindBar(*p);
        else
            gtk_widget_destroy(p->window);
        return TRUE;
    default:
        break;
    }
    // Other keys go to a focused entry, so the paging keys and + and - edit text there.
    if (typing)
        return FALSE;
    switch (event->keyval) {
    case GDK_KEY_Page_Down:
        p->Go(p->page + 1);
        return TRUE;
    case GDK_KEY_Page_Up:
        p->Go(p->page - 1);
        return TRUE;
    case GDK_KEY_Home:
        p->Go(0);
        return TRUE;
    case GDK_KEY_End:
        // Go clamps the index, so with no pages this shows index 0.
        p->Go(p->pages.Count - 1);
        return TRUE;
    case GDK_KEY_plus:
    case GDK_KEY_KP_Add:
        p->ZoomBy(1);
        return TRUE;
    case GDK_KEY_minus:
    case GDK_KEY_KP_Subtract:
        p->ZoomBy(-1);
        return TRUE;
    default:
        return FALSE;
    }
}

// Ctrl with the wheel zooms one step per event, whatever the delta, and wheel up zooms in. Without
// Ctrl, returning FALSE leaves the event to the scrolled window for normal scrolling.
gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* p = static_cast<Preview*>(data);
    if (!(event->state & GDK_CONTROL_MASK))
        return FALSE;
    double dx = 0, dy = 0;
    if (event->direction == GDK_SCROLL_UP)
        dy = -1;
    else if (event->direction == GDK_SCROLL_DOWN)
        dy = 1;
    else if (event->direction == GDK_SCROLL_SMOOTH)
        gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy);
    if (dy < 0)
        p->ZoomBy(1);
    else if (dy > 0)
        p->ZoomBy(-1);
    return TRUE;
}

// In a fitting mode the zoom depends on the scrolled window's size, so each allocation recomputes
// the area's requested size. Fixed mode is left to Update.
void OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer data) {
    auto* p = static_cast<Preview*>(data);
    if (p->zoomMode != ZoomMode::Fixed) {
        auto [w, h] = p->Size();
        const double z = p->Zoom();
        gtk_widget_set_size_request(p->area, static_cast<int>(w * z + 2 * kMargin),
                                    static_cast<int>(h * z + 2 * kMargin));
    }
}

// Makes the pages with `build`, showing them as they come with the
// progress line and its Cancel button; false when the build failed.
bool RunBuild(Preview& p, const std::function<bool(const PreviewProgress&)>& build) {
    Preview* q = &p;
    // Click areas, the traced line and the thumbnails belong to the old pages, so they are reset
    // before building.
    p.building = true;
    p.cancelled = false;
    p.areasPage = -1;
    p.tracedAreas.clear();
    p.ForgetThumbs();
    gtk_label_set_text(GTK_LABEL(p.progressLabel), p.texts.Preparing.c_str());
    gtk_widget_show(p.progressBox);
    bool built = false;
    try {
        // The callback gets the number of finished pages, shows a changed count and pumps pending
        // GTK events so the window stays usable. It returns false, asking the build to stop, once
        // the window is destroyed or Cancel has been pressed.
        built = build([q](int finished) {
            if (q->window && finished != q->pages.Count) {
                q->pages.Count = finished;
                q->Update();
                // Names the page in progress, one past the finished ones: with 3 pages done it
                // reads page 4.
                const std::string text = WithNumber(q->texts.PreparingPage, finished + 1);
                gtk_label_set_text(GTK_LABEL(q->progressLabel), text.c_str());
            }
            // Pumping stops as soon as the window is gone.
            while (q->window && gtk_events_pending())
                gtk_main_iteration();
            return q->window != nullptr && !q->cancelled;
        });
    } catch (const std::exception& e) {
        // No error box is shown when the window closed during the build.
        if (p.window)
            ShowErrorBox(Utf8ToAnsi(p.texts.Error), e.what());
    }
    p.building = false;
    p.areasPage = -1;
    if (p.window)
        gtk_widget_hide(p.progressBox);
    return built;
}

// The report's timer: the first tick builds the pages inside the loop.
gboolean OnBuildTimer(gpointer data) {
    // Runs only once, since it returns G_SOURCE_REMOVE. A first build that returns false or throws
    // closes the window, which ends the main loop; otherwise the outline is filled and the shown
    // page is refreshed.
    auto* p = static_cast<Preview*>(data);
    const bool built = RunBuild(*p, p->build);
    if (p->window) {
        if (!built) {
            gtk_widget_destroy(p->window);
        } else {
            RefreshOutline(*p);
            p->Go(p->page);
        }
    }
    return G_SOURCE_REMOVE;
}

// Makes the pages again and stays on the shown page (or the last one when
// there are fewer now); a failed build leaves the window open.
void RunRebuild(Preview& p) {
    // A rebuild asked for during a build is ignored, so one RunBuild never starts inside another's
    // event pumping.
    if (!p.rebuild || p.building)
        return;
    const int shown = p.page;
    // The old find hit points into the old pages.
    p.hit = {};
    RunBuild(p, p.rebuild);
    if (p.window) {
        RefreshOutline(p);
        // Go clamps the old index to the new page count.
        p.Go(shown);
    }
}

// -- clicks on the page

// The click area of the shown page under a point of the drawing area; -1
// when there is none.
int AreaAt(Preview& p, double x, double y) {
    // No areas are given during a build, or when the shown page lies past the count.
    if (p.building || !p.pages.ClickAreas || p.page >= p.pages.Count)
        return -1;
    // Fetched once per shown page. Clearing first means a ClickAreas call that throws leaves the
    // page with no areas, and areasPage is set either way, so it is not asked again.
    if (p.areasPage != p.page) {
        p.areas.clear();
        try {
            p.areas = p.pages.ClickAreas(p.page);
        } catch (const std::exception&) {
            // A page that cannot be read has nothing to click; drawing it
            // shows why.
        }
        p.areasPage = p.page;
    }
    const double z = p.Zoom();
    // Converts device pixels to report pixels. Example: at zoom 2, the point (216, 116) maps to
    // (100, 50). Left and top edges count, right and bottom edges do not, and the first matching
    // area in the list wins.
    const double px = (x - kMargin) / z, py = (y - kMargin) / z;
    for (size_t i = 0; i < p.areas.size(); ++i) {
        const PageArea& a = p.areas[i];
        if (px >= a.Left && px < a.Left + a.Width && py >= a.Top && py < a.Top + a.Height)
            return static_cast<int>(i);
    }
    return -1;
}

gboolean OnAreaPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* p = static_cast<Preview*>(data);
    // Any press moves the focus to the page, so the page keys work after a click.
    gtk_widget_grab_focus(widget);
    if (event->type != GDK_BUTTON_PRESS || event->button != 1 || !p->actions.Click)
        return FALSE;
    const int area = AreaAt(*p, event->x, event->y);
    if (area < 0)
        return FALSE;
    if (p->trace)
        std::fprintf(stderr, "preview: click page %d area %d\n", p->page + 1, area);
    bool rebuild = false;
    try {
        // The action gets the page and the area's index in the order that ClickAreas returned
        // them. A true result asks for the pages to be made again.
        rebuild = p->actions.Click(p->page, area);
    } catch (const std::exception& e) {
        Fail(*p, e);
        return TRUE;
    }
    if (rebuild)
        RunRebuild(*p);
    return TRUE;
}

// A hand over what acts on a click.
gboolean OnAreaMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
    // The hand cursor is created on first need and kept, then released at the end of
    // ShowPreviewWindow.
    auto* p = static_cast<Preview*>(data);
    const bool over = p->actions.Click && AreaAt(*p, event->x, event->y) >= 0;
    if (over != p->overArea) {
        p->overArea = over;
        if (!p->handCursor)
            p->handCursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget), "pointer");
        gdk_window_set_cursor(gtk_widget_get_window(widget), over ? p->handCursor : nullptr);
    }
    // Returning FALSE lets other handlers see the motion too.
    return FALSE;
}

// Clearing window tells every later callback that the window is gone, and quitting the loop lets
// ShowPreviewWindow clean up and return.
void OnDestroy(GtkWidget*, gpointer data) {
    auto* p = static_cast<Preview*>(data);
    p->window = nullptr;
    g_main_loop_quit(p->loop);
}

} // namespace

std::string PreviewWindowTitle(const AnsiString& title, const std::string& defaultTitle) {
    // The default is UTF-8 already; only the caller's title is converted.
    return title.empty() ? defaultTitle : AnsiToUtf8(title);
}

// Replaces only the first "%d", and returns text without one unchanged. Example: "of %d" with 12
// gives "of 12".
std::string WithNumber(const std::string& text, long long number) {
    std::string out = text;
    if (const size_t at = out.find("%d"); at != std::string::npos)
        out.replace(at, 2, std::to_string(number));
    return out;
}

// Returns false at once when there is no display. Otherwise it builds the window, runs a main loop
// until the window is destroyed, and returns true.
bool ShowPreviewWindow(const PreviewPages& pages) {
    if (!GuiAvailable())
        return false;
    Preview p;
    p.pages = pages.Pages;
    p.actions = pages.Actions;
    p.title = pages.Title;
    p.texts = pages.Texts;
    p.rebuild = pages.Rebuild;
    p.outline = pages.Outline;
    p.outlineVisible = pages.OutlineVisible;
    p.thumbsVisible = pages.ThumbnailVisible;
    p.build = pages.Build;
    if (p.build)
        p.pages.Count = 0; // the pages come while the window is open
    // A zoom of 0 or below means 100 %.
    p.zoom = pages.Zoom > 0 ? pages.Zoom : 1;
    const char* trace = std::getenv("KANVO_PREVIEW_TRACE");
    // Any non-empty value turns the trace on.
    p.trace = trace && *trace;
    p.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(p.window), p.Title().c_str());
    gtk_window_set_modal(GTK_WINDOW(p.window), TRUE);
    gtk_window_set_default_size(GTK_WINDOW(p.window), 1000, 700);
    if (pages.Maximized)
        gtk_window_maximize(GTK_WINDOW(p.window));

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* bar = gtk_toolbar_new();
    gtk_toolbar_set_style(GTK_TOOLBAR(bar), GTK_TOOLBAR_ICONS);
    const PreviewActions& a = p.actions;
    const PreviewTexts& t = p.texts;
    Tool(bar, p, "document-print", t.Print, Print);
    Tool(bar, p, "document-open", t.Open, a.Open ? Open : nullptr);
    Tool(bar, p, "document-save", t.Save, a.Save ? Save : nullptr);
    Tool(bar, p, "document-send", t.Export, a.ExportPdf ? Export : nullptr);
    Tool(bar, p, "document-save-as", t.QuickExport, a.QuickExport ? QuickExport : nullptr);
    Separator(bar);
    Tool(bar, p, "edit-find", t.Find, a.Find ? ShowFindBar : nullptr);
    Separator(bar);
    // Captureless lambdas convert to the Action function pointer.
    Tool(bar, p, "zoom-out", t.ZoomOut, [](Preview& q) { q.ZoomBy(-1); });
    p.zoomCombo = gtk_combo_box_text_new_with_entry();
    // The two mode names come first; ApplyZoomText recognises them only by their exact text.
    for (const std::string& z : {t.ZoomWholePage, t.ZoomPageWidth, std::string("25 %"),
                                 std::string("50 %"), std::string("75 %"), std::string("100 %"),
                                 std::string("150 %"), std::string("200 %"), std::string("400 %")})
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(p.zoomCombo), z.c_str());
    gtk_entry_set_width_chars(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(p.zoomCombo))), 8);
    gtk_widget_set_tooltip_text(p.zoomCombo, t.Zoom.c_str());
    g_signal_connect(p.zoomCombo, "changed", G_CALLBACK(OnZoomChanged), &p);
    g_signal_connect(gtk_bin_get_child(GTK_BIN(p.zoomCombo)), "activate", G_CALLBACK(OnZoomEntry),
                     &p);
    ToolWidget(bar, p.zoomCombo);
    Tool(bar, p, "zoom-in", t.ZoomIn, [](Preview& q) { q.ZoomBy(1); });
    Separator(bar);
    // Kept so RefreshOutline can disable the button when there is no outline.
    p.outlineButton = Tool(bar, p, "view-list", t.Outline, ToggleOutline);
    Tool(bar, p, "view-paged", t.Thumbnails, ToggleThumbs);
    Tool(bar, p, "document-page-setup", t.PageSetup, a.Paper && a.SetPaper ? PageSetup : nullptr);
    Tool(bar, p, "document-edit", t.Edit, nullptr); // there is no designer
    // Kept so the tools menu can open under this button.
    p.toolsButton = Tool(bar, p, "preferences-system", t.Tools, ShowToolsMenu);
    Separator(bar);
    Tool(bar, p, "go-first", t.First, [](Preview& q) { q.Go(0); });
    Tool(bar, p, "go-previous", t.Previous, [](Preview& q) { q.Go(q.page - 1); });
    p.pageEntry = gtk_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(p.pageEntry), 4);
    gtk_widget_set_tooltip_text(p.pageEntry, t.PageNumber.c_str());
    g_signal_connect(p.pageEntry, "activate", G_CALLBACK(OnPageEntry), &p);
    ToolWidget(bar, p.pageEntry);
    p.pageCount = gtk_label_new("");
    ToolWidget(bar, p.pageCount);
    Tool(bar, p, "go-next", t.Next, [](Preview& q) { q.Go(q.page + 1); });
    Tool(bar, p, "go-last", t.Last, [](Preview& q) { q.Go(q.pages.Count - 1); });
    // An invisible separator that expands pushes Close to the far end of the toolbar.
    GtkToolItem* space = gtk_separator_tool_item_new();
    gtk_separator_tool_item_set_draw(GTK_SEPARATOR_TOOL_ITEM(space), FALSE);
    gtk_tool_item_set_expand(space, TRUE);
    gtk_toolbar_insert(GTK_TOOLBAR(bar), space, -1);
    Tool(bar, p, "window-close", t.Close, Close);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    if (p.trace) {
        std::string line = "preview: toolbar";
        // Lists each tool button by its name, with " -" added for a disabled one. The combo, the
        // page entry, the label and the separators are skipped.
        for (int i = 0; i < gtk_toolbar_get_n_items(GTK_TOOLBAR(bar)); ++i) {
            GtkWidget* item = GTK_WIDGET(gtk_toolbar_get_nth_item(GTK_TOOLBAR(bar), i));
            if (GTK_IS_TOOL_BUTTON(item))
                line += std::string(" [") + gtk_widget_get_name(item) +
                        (gtk_widget_get_sensitive(item) ? "]" : " -]");
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    }

    // The find bar, hidden until Ctrl+F.
    p.findBar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(p.findBar), 4);
    gtk_box_pack_start(GTK_BOX(p.findBar), gtk_label_new(t.FindLabel.c_str()), FALSE, FALSE, 0);
    p.findEntry = gtk_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(p.findEntry), 30);
    g_signal_connect_swapped(p.findEntry, "activate", G_CALLBACK(+[](Preview* q) { FindNext(*q); }),
                             &p);
    gtk_box_pack_start(GTK_BOX(p.findBar), p.findEntry, FALSE, FALSE, 0);
    GtkWidget* next = gtk_button_new_with_label(t.FindNext.c_str());
    g_signal_connect_swapped(next, "clicked", G_CALLBACK(+[](Preview* q) { FindNext(*q); }), &p);
    gtk_box_pack_start(GTK_BOX(p.findBar), next, FALSE, FALSE, 0);
    p.findStatus = gtk_label_new("");
    gtk_box_pack_start(GTK_BOX(p.findBar), p.findStatus, FALSE, FALSE, 0);
    // Made visible inside, hidden, then shielded from the window's show_all, so ShowFindBar and
    // HideFindBar alone show and hide it.
    gtk_widget_show_all(p.findBar);
    gtk_widget_hide(p.findBar);
    gtk_widget_set_no_show_all(p.findBar, TRUE);
    gtk_box_pack_start(GTK_BOX(box), p.findBar, FALSE, FALSE, 0);

    // The build's progress, shown while the pages are made.
    p.progressBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(p.progressBox), 4);
    p.progressLabel = gtk_label_new(t.Preparing.c_str());
    gtk_box_pack_start(GTK_BOX(p.progressBox), p.progressLabel, FALSE, FALSE, 0);
    GtkWidget* cancel = gtk_button_new_with_mnemonic(t.Cancel.c_str());
    gtk_widget_set_tooltip_text(cancel, t.CancelBuild.c_str());
    g_signal_connect_swapped(cancel, "clicked",
                             G_CALLBACK(+[](Preview* q) { q->cancelled = true; }), &p);
    gtk_box_pack_start(GTK_BOX(p.progressBox), cancel, FALSE, FALSE, 0);
    gtk_widget_show_all(p.progressBox);
    gtk_widget_hide(p.progressBox);
    gtk_widget_set_no_show_all(p.progressBox, TRUE);
    gtk_box_pack_start(GTK_BOX(box), p.progressBox, FALSE, FALSE, 0);

    GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    p.outlinePane = OutlinePane(p);
    // The outline pane keeps its width when the window changes size, and the strip beside it takes
    // the change.
    gtk_paned_pack1(GTK_PANED(paned), p.outlinePane, FALSE, FALSE);
    // Called before any pages exist, to set the button and the pane from the outline available
    // now.
    RefreshOutline(p);
    p.scroll = gtk_scrolled_window_new(nullptr, nullptr);
    p.area = gtk_drawing_area_new();
    gtk_widget_set_can_focus(p.area, TRUE); // the keys of the pages go here
    // OnScroll is connected on the scrolled window, which receives the wheel events of the area
    // inside it.
    gtk_widget_add_events(p.scroll, GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    g_signal_connect(p.area, "draw", G_CALLBACK(OnDraw), &p);
    gtk_widget_add_events(p.area, GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
    g_signal_connect(p.area, "button-press-event", G_CALLBACK(OnAreaPress), &p);
    g_signal_connect(p.area, "motion-notify-event", G_CALLBACK(OnAreaMotion), &p);
    g_signal_connect(p.scroll, "scroll-event", G_CALLBACK(OnScroll), &p);
    // Each new size of the scrolled window fits a fitting zoom again.
    g_signal_connect(p.scroll, "size-allocate", G_CALLBACK(OnSizeAllocate), &p);
    gtk_container_add(GTK_CONTAINER(p.scroll), p.area);
    GtkWidget* strip = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    p.thumbPane = ThumbPane(p);
    gtk_box_pack_start(GTK_BOX(strip), p.thumbPane, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(strip), p.scroll, TRUE, TRUE, 0);
    gtk_paned_pack2(GTK_PANED(paned), strip, TRUE, FALSE);
    gtk_box_pack_start(GTK_BOX(box), paned, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(p.window), box);

    g_signal_connect(p.window, "key-press-event", G_CALLBACK(OnKey), &p);
    g_signal_connect(p.window, "destroy", G_CALLBACK(OnDestroy), &p);
    p.loop = g_main_loop_new(nullptr, FALSE);
    // First layout before showing. With a build, the count is 0 and no page is drawn until the
    // first progress call.
    p.Update();
    if (p.build)
        g_timeout_add(50, OnBuildTimer, &p);
    gtk_widget_show_all(p.window);
    gtk_widget_grab_focus(p.area);
    gtk_window_present(GTK_WINDOW(p.window));
    // Blocks until OnDestroy quits the loop. p must stay alive until then, because every handler
    // holds its address.
    g_main_loop_run(p.loop);
    g_main_loop_unref(p.loop);
    // The references the preview owns are released after the loop; the widgets went with the
    // window.
    if (p.pageSetup)
        g_object_unref(p.pageSetup);
    if (p.printSettings)
        g_object_unref(p.printSettings);
    if (p.handCursor)
        g_object_unref(p.handCursor);
    p.ForgetThumbs();
    // Handles the events left by the destruction before returning to the caller.
    while (gtk_events_pending())
        gtk_main_iteration();
    return true;
}

} // namespace kanvo
