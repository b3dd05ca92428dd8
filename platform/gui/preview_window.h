// The preview window: the finished pages of a report, one at a time, in a
// modal window with a toolbar — print, open and save, export, find, zoom,
// page navigation, outline, page setup and tools. The pages come from the
// caller, which draws each on a canvas and does the work behind the file
// actions and the search; the window knows nothing of reports.
#pragma once

#include "platform/graphics/page_source.h"
#include "platform/text_types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kanvo {

// A text found on a page: its place in report pixels. `Index` orders the
// hits of one page for the search of the next one.
struct PageTextHit {
    int Page = -1; // -1: nothing found
    int Index = -1;
    double Left = 0, Top = 0, Width = 0, Height = 0;
};

// An item of the outline pane: a click goes to its page and position.
struct OutlineNode {
    AnsiString Text; // in the process code page
    int Page = 0;
    int Top = 0; // report pixels from the top of the page
    std::vector<OutlineNode> Children;
};

// One setting of an options dialog: a check box, or a text entry (its
// characters hidden for a password).
struct PreviewOption {
    enum class Kind { Check, Text, Password };
    std::string Label; // UTF-8
    Kind Type = Kind::Check;
    bool Checked = false;
    AnsiString Text; // in the process code page
};

// The paper of the pages in millimetres, width and height as the sheet lies
// (a landscape A4 is 297 wide).
struct PaperSetup {
    double Width = 210, Height = 297;
    bool Landscape = false;
    double Left = 10, Top = 10, Right = 10, Bottom = 10; // margins
};

// What the toolbar's buttons do. An empty function leaves its button
// disabled. Failures are raised as exceptions; the window shows their
// message and stays open. Paths are in the process code page.
struct PreviewActions {
    // Writes the shown pages as a prepared report file (*.fp3).
    std::function<void(const AnsiString& path)> Save;
    // Reads a prepared report file in place of the shown pages and gives
    // the pages to show from then on.
    std::function<PageSource(const AnsiString& path)> Open;
    // Writes the shown pages as a PDF file.
    std::function<void(const AnsiString& path)> ExportPdf;
    // The settings Export asks for after the file name (page range,
    // compression, passwords, ...); the dialog changes them in place and
    // they stay for the window's life. Empty: no dialog.
    std::shared_ptr<std::vector<PreviewOption>> ExportOptions;
    // Writes the PDF without questions; gives the path written.
    std::function<AnsiString()> QuickExport;
    // The first hit of `text` after `after` (after.Page -1: from the first
    // page), without regard to case; Page -1 when there is none.
    std::function<PageTextHit(const AnsiString& text, const PageTextHit& after)> Find;
    // A click on area `area` of page `page` (as PageSource::ClickAreas gives
    // them), a collapsible group's header: true when the pages are to be
    // made again (PreviewPages::Rebuild).
    std::function<bool(int page, int area)> Click;
    // The paper the page setup dialog starts from.
    std::function<PaperSetup()> Paper;
    // The paper chosen in the page setup dialog: true when the report takes
    // it and the pages are to be made again (PreviewPages::Rebuild); false
    // when it applies to printing only.
    std::function<bool(const PaperSetup& paper)> SetPaper;
};

// Tells the window how many pages are finished and lets it handle the
// user's input; false once the user has cancelled the build or closed the
// window.
// The window's texts in UTF-8, given by the caller from its message table;
// the defaults are the program's own (Czech). "%d" in a text stands for a
// number.
struct PreviewTexts {
    struct Button {
        std::string Label, Tooltip;
    };
    std::string DefaultTitle = "Náhled";
    std::string Error = "Chyba";
    Button Print{"Tisk", "Tisk (Ctrl+P)"};
    Button Open{"Otevřít", "Otevřít připravenou sestavu (Ctrl+O)"};
    Button Save{"Uložit", "Uložit připravenou sestavu (Ctrl+S)"};
    Button Export{"Export", "Export do PDF (Ctrl+E)"};
    Button QuickExport{"Rychlý export", "Rychlý export do PDF"};
    Button Find{"Hledat", "Hledat text (Ctrl+F)"};
    Button ZoomOut{"Zmenšit", "Zmenšit (-)"};
    Button ZoomIn{"Zvětšit", "Zvětšit (+)"};
    Button Outline{"Osnova", "Osnova sestavy"};
    Button Thumbnails{"Miniatury", "Miniatury stran"};
    Button PageSetup{"Vzhled stránky", "Vzhled stránky: papír, orientace a okraje"};
    Button Edit{"Upravit", "Úpravy sestavy: návrhář není součástí programu"};
    Button Tools{"Nástroje", "Nástroje"};
    Button First{"První", "První strana (Home)"};
    Button Previous{"Předchozí", "Předchozí strana (Page Up)"};
    Button Next{"Další", "Další strana (Page Down)"};
    Button Last{"Poslední", "Poslední strana (End)"};
    Button Close{"Zavřít", "Zavřít náhled (Esc)"};
    std::string Zoom = "Lupa";
    std::string ZoomWholePage = "Celá strana";
    std::string ZoomPageWidth = "Šířka strany";
    std::string PageNumber = "Číslo strany";
    std::string PageOf = "z %d";
    std::string FindLabel = "Hledat:";
    std::string FindNext = "Najít další (F3)";
    std::string NotFound = "Text nenalezen";
    std::string Preparing = "Příprava sestavy";
    std::string PreparingPage = "Příprava stránky %d";
    std::string Cancel = "_Zrušit";
    std::string CancelBuild = "Ukončit přípravu sestavy (Alt+Z)";
    std::string Ok = "_OK";
    std::string SaveButton = "_Uložit";
    std::string OpenButton = "_Otevřít";
    std::string SaveTitle = "Uložit připravenou sestavu";
    std::string OpenTitle = "Otevřít připravenou sestavu";
    std::string PreparedFiles = "Připravená sestava (*.fp3)";
    std::string ExportTitle = "Export do PDF";
    std::string PdfFiles = "Soubor PDF (*.pdf)";
    std::string ExportOptionsTitle = "Možnosti exportu PDF";
    std::string CopyPage = "Kopírovat stranu jako obrázek";
    std::string Properties = "Vlastnosti";
    std::string PageCount = "Počet stran: %d";
    std::string PageSize = "Velikost strany:";
    std::string PageSetupTitle = "Vzhled stránky";
    std::string PaperSize = "Formát papíru:";
    std::string PaperOwn = "Vlastní";
    std::string PaperWidth = "Šířka (mm):";
    std::string PaperHeight = "Výška (mm):";
    std::string Landscape = "Na šířku";
    std::string MarginLeft = "Levý okraj (mm):";
    std::string MarginTop = "Horní okraj (mm):";
    std::string MarginRight = "Pravý okraj (mm):";
    std::string MarginBottom = "Dolní okraj (mm):";
};

using PreviewProgress = std::function<bool(int finishedPages)>;

struct PreviewPages {
    AnsiString Title; // the window title, in the process code page
    PageSource Pages;
    // When set, the window opens at once and calls it once from a 50 ms
    // timer inside its loop to make the pages, showing them as they come,
    // with a progress text and a Cancel button. False (the build failed)
    // closes the window.
    std::function<bool(const PreviewProgress& progress)> Build;
    // Makes the pages again (after a drill-down click or a new paper), with
    // the same progress as Build; a failure leaves the window open.
    std::function<bool(const PreviewProgress& progress)> Rebuild;
    PreviewActions Actions;
    // The outline as it stands; asked when the window opens, after the
    // build and after Open. The pane is offered when it is not empty.
    std::function<std::vector<OutlineNode>()> Outline;
    bool OutlineVisible = false;   // the outline pane shows once there is one
    bool ThumbnailVisible = false; // the thumbnail strip shows at the start
    bool Maximized = true;
    double Zoom = 1; // 1 = 100 %
    PreviewTexts Texts;
};

// The window title in UTF-8: the caller's title, or the default one without.
std::string PreviewWindowTitle(const AnsiString& title,
                               const std::string& defaultTitle = PreviewTexts().DefaultTitle);

// `text` with its first "%d" replaced by `number`.
std::string WithNumber(const std::string& text, long long number);

// Shows the pages and returns when the user has closed the window (the close
// button, Escape or the window's own close). Keys: Page Up/Down, Home, End,
// + and - (and Ctrl+wheel) for the zoom, Ctrl+P print, Ctrl+O open, Ctrl+S
// save, Ctrl+E export, Ctrl+F find, F3 find next. Without a display it
// returns at once with false. With KANVO_PREVIEW_TRACE set in the
// environment the window writes one line per change of the shown page or
// zoom to standard error ("preview: page 2 of 3, zoom 100 %").
bool ShowPreviewWindow(const PreviewPages& pages);

} // namespace kanvo
