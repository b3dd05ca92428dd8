// The preview window's view of a report run: the prepared pages (pictures
// drawn through the raster painter), the outline, the preview options, and
// what the toolbar's buttons do with them — save and open prepared report
// files, export and quick export through the PDF filter, find text.
#pragma once

#include "platform/gui/preview_window.h"
#include "report/engine/engine.h"

namespace kanvo {

class TfrxPreviewPages;

// The first hit of `text` in the memos of the prepared pages after `after`
// (after.Page -1: from the first page), letters compared without regard to
// case by the process code page and diacritics kept apart. The hit's box is
// the memo's, in report pixels from the paper's top-left corner.
PageTextHit FindInPreparedPages(TfrxPreviewPages& pages, const AnsiString& text,
                                const PageTextHit& after);

// The outline of the prepared pages as the window's tree.
std::vector<OutlineNode> OutlineOfPreparedPages(TfrxPreviewPages& pages);

// The window's texts from the report subsystems' message table.
PreviewTexts PreviewTextsOfResources();

// Everything the preview window shows of the run's report and does with it.
// Quick export writes "<quickExportFolder><report name or 'sestava'>.pdf".
// `build` (from OnShowPreview) makes the pages from inside the window; the
// user's Cancel or closing the window ends the run with the pages so far.
PreviewPages PreviewOfReport(TfrxReportRun& run, const AnsiString& quickExportFolder,
                             const std::function<bool()>& build = {});

} // namespace kanvo
