// The PDF export filter. It owns the document writer from BeginExport to
// EndExport; the report, the prepared pages and the output stream are
// borrowed. The prepared pages' export run drives it
// (TfrxPreviewPages::ExportTo); a caller may also drive it by hand with
// Report (and optionally Pages) set.
#pragma once

#include "pdf/export_interfaces.h"
#include "pdf/pdf_file.h"
#include "report/engine/export_filter.h"

#include <memory>
#include <optional>
#include <ostream>
#include <vector>

namespace kanvo {

class TfrxReportPage;

// A report page's size and margins as the writer reads them.
class PdfReportPage : public IPdfExportPage {
public:
    explicit PdfReportPage(const TfrxReportPage& page) : page_(page) {}
    double Width() const override;
    double Height() const override;
    double LeftMargin() const override;
    double TopMargin() const override;

private:
    const TfrxReportPage& page_;
};

class TfrxOutline;
class TfrxXMLItem;

// The prepared pages' outline ("item" elements with text, page and top) as
// the writer walks it. It keeps its own position and leaves the outline's
// current item alone.
class PdfPreparedOutline : public IPdfExportOutline {
public:
    explicit PdfPreparedOutline(TfrxOutline& outline);
    int Count() const override;
    void GetItem(int index, WideString& text, int& pageIndex, int& top) const override;
    void LevelDown(int index) override;
    void LevelUp() override;
    void LevelRoot() override;

private:
    // The outline's root until the first LevelDown: the export may begin
    // before the report is made (and its outline's items exist).
    TfrxXMLItem& Current() const;
    TfrxOutline& outline_;
    TfrxXMLItem* current_ = nullptr;
};

class TfrxPDFExport : public TfrxCustomExportFilter {
public:
    TfrxPDFExport();
    ~TfrxPDFExport() override;
    AnsiString FilterTitle() const override;
    int ShowOptionsDialog() override;
    bool BeginExport() override;
    void BeginPage(TfrxReportPage& page, int index) override;
    // Views (printable ones, or all with ExportNotPrintable) go to the
    // current page; bands and other objects are ignored.
    void ExportView(TfrxReportComponent& object) override;
    // A memo that shows the page count gets a content stream of its own
    // between the page's streams before and after it, written at the end.
    int ReserveView(TfrxReportComponent& object) override;
    void ExportReserved(int ticket, TfrxReportComponent& object) override;
    void EndExport() override;

    // With KeepDocument set, EndExport keeps the written document so that
    // SaveCopy can write it again to another file: the pages are laid out,
    // written and deflated once, and a copy costs only the file write. A
    // copy gets its own file identifier and the time it is saved, as a
    // second export of the same pages would, and always goes to the file
    // `fileName` (DefaultPath applies as for FileName). Returns whether it was
    // written; errors are reported as EndExport reports them. False
    // without a kept document.
    bool KeepDocument = false;
    bool SaveCopy(const AnsiString& fileName);
    // Frees a kept document (the next BeginExport does so too).
    void ReleaseDocument();

    // The current page, for writers that draw on it; null outside a page.
    TfrxPDFPage* CurrentPage() { return page_; }
    TfrxPDFFile* Writer() { return pdf_.get(); }

    bool Compressed = true, EmbeddedFonts = false, OpenAfterExport = false, PrintOptimized = false;
    bool Outline = false, Background = false, HTMLTags = true;
    // PDF/A-2b: metadata and an sRGB output intent, every font embedded, no
    // encryption (passwords are ignored).
    bool PdfA = false;
    WideString Title, Author = u"Pruh", Subject = u"Pruh PDF export", Keywords, Creator, Producer;
    AnsiString UserPassword, OwnerPassword;
    TfrxPDFEncBits ProtectionFlags = kAllPdfEncBits;
    bool HideToolbar = false, HideMenubar = false, HideWindowUI = false, FitWindow = false,
         CenterWindow = false, PrintScaling = false;
    // Test switches handed to the writer (fixed date and GUID text).
    std::optional<TDateTime> FixedDate;
    std::optional<std::string> FixedGuid;

private:
    // Writes `pdf` to `stream`, else to FileName, and reports what fails;
    // true when it was written.
    bool SaveDocument(TfrxPDFFile& pdf, std::ostream* stream);
    std::unique_ptr<TfrxPDFFile> pdf_;
    std::unique_ptr<PdfPreparedOutline> outline_;
    std::unique_ptr<TfrxPDFFile> kept_;
    std::unique_ptr<PdfPreparedOutline> keptOutline_;
    TfrxPDFPage* page_ = nullptr;
    // Reserved parts: the page and its handle.
    std::vector<std::pair<TfrxPDFPage*, size_t>> reserved_;
};

// True when the name carries its own folder ("/", and the "\" or ":" of
// names written on Windows).
bool HasFolderPart(const AnsiString& fileName);

} // namespace kanvo
