/*
 * Connects the report engine's export run to the PDF writer. BeginExport builds a TfrxPDFFile from
 * the filter's options. BeginPage and ExportView add pages and views to it, and ReserveView with
 * ExportReserved gives a view a content stream that is filled in later. EndExport sets the title
 * and writes the document to Stream or FileName. The writer and its outline adapter sit in pdf_
 * and outline_ only between BeginExport and EndExport; with KeepDocument they move to kept_ and
 * keptOutline_ so SaveCopy can write them again, and SaveDocument routes failures by the report's
 * silent mode.
 */
#include "pdf/pdf_export.h"

#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "report/engine/prepared_pages.h"
#include "report/model/pages.h"
#include "report/model/report.h"
#include "report/model/resources.h"
#include "report/model/views.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sys/wait.h>

// Passed to posix_spawn so the shell and xdg-open run with this process's environment.
extern char** environ;

namespace kanvo {
namespace {

// Pages whose contents a file cache keeps in memory before it moves them to
// its temporary file.
constexpr size_t kPagesInMemory = 200;

// Opens the file with the desktop's "open" action without waiting for it.
void ShellOpen(const AnsiString& path) {
    std::string native = NativePath(path);
    // The path reaches the shell as positional parameter $1 ("sh" fills $0), so quotes or spaces
    // in it are never parsed as shell syntax; the trailing "&" backgrounds xdg-open, so the shell
    // exits at once and waitpid only reaps it.
    const char* argv[] = {"/bin/sh", "-c",           "xdg-open \"$1\" >/dev/null 2>&1 &",
                          "sh",      native.c_str(), nullptr};
    pid_t pid = 0;
    // A failed spawn is ignored and nothing is reported.
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
}

// The report's error box (caption "mbError") with this one message; the
// report's error list is left as it was.
void ShowErrorBox(TfrxReport& report, const AnsiString& message) {
    // The report's pending errors are set aside so ReportErrors shows only this message, and the
    // silent mode is forced to message boxes; both are put back afterwards, also when ReportErrors
    // throws.
    std::set<AnsiString> kept;
    kept.swap(report.Errors);
    TfrxSilentMode mode = report.EngineOptions.NewSilentMode;
    report.EngineOptions.NewSilentMode = TfrxSilentMode::simMessageBoxes;
    report.AddError(message);
    try {
        report.ReportErrors();
    } catch (...) {
        report.Errors.swap(kept);
        report.EngineOptions.NewSilentMode = mode;
        throw;
    }
    report.Errors.swap(kept);
    report.EngineOptions.NewSilentMode = mode;
}

// The part after the last "/", "\" or ":"; a name with none of them comes back whole, e.g.
// "C:\r\a.fr3" gives "a.fr3".
AnsiString ExtractFileName(const AnsiString& path) {
    size_t slash = path.find_last_of("/\\:");
    return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

} // namespace

// The report page's own size and margins, unconverted; TfrxPDFPage scales them when it is built.
double PdfReportPage::Width() const {
    return page_.Width();
}
double PdfReportPage::Height() const {
    return page_.Height();
}
double PdfReportPage::LeftMargin() const {
    return page_.LeftMargin;
}
double PdfReportPage::TopMargin() const {
    return page_.TopMargin;
}

PdfPreparedOutline::PdfPreparedOutline(TfrxOutline& outline) : outline_(outline) {}

// With no position yet, the walk stands at the outline's root.
TfrxXMLItem& PdfPreparedOutline::Current() const {
    return current_ != nullptr ? *current_ : outline_.Root();
}

int PdfPreparedOutline::Count() const {
    return Current().Count();
}

// A missing or non-numeric "page" or "top" attribute reads as 0 through atoi; index must lie
// within Count().
void PdfPreparedOutline::GetItem(int index, WideString& text, int& pageIndex, int& top) const {
    const TfrxXMLItem& item = *Current().Items(index);
    text = AnsiToWide(item.Attribute("text"));
    pageIndex = std::atoi(item.Attribute("page").c_str());
    top = std::atoi(item.Attribute("top").c_str());
}

void PdfPreparedOutline::LevelDown(int index) {
    current_ = Current().Items(index);
}

// Stops at the root: an extra LevelUp there, or before any LevelDown, leaves the position
// unchanged.
void PdfPreparedOutline::LevelUp() {
    if (current_ != nullptr && current_ != &outline_.Root() && current_->Parent() != nullptr)
        current_ = current_->Parent();
}

void PdfPreparedOutline::LevelRoot() {
    current_ = &outline_.Root();
}

bool HasFolderPart(const AnsiString& fileName) {
    return fileName.find_first_of("/\\:") != AnsiString::npos;
}

TfrxPDFExport::TfrxPDFExport() {
    DefaultExt = frxGet("8708");
    DialogFilter = frxGet("8707");
}

TfrxPDFExport::~TfrxPDFExport() = default;

AnsiString TfrxPDFExport::FilterTitle() const {
    return frxGet("PDFexport");
}

int TfrxPDFExport::ShowOptionsDialog() {
    // This program has no options dialog; the options stand as set.
    if (Title.empty() && Report != nullptr)
        Title = AnsiToWide(Report->ReportOptions.Name);
    // 1 lets the export run go on; only an empty Title is filled, from the report's name.
    return 1;
}

bool TfrxPDFExport::BeginExport() {
    // A nested export writes to a temporary file named after the report file's base name, e.g.
    // "/r/sales.fr3" gives TempFolder()/sales plus DefaultExt; with no report file the name is
    // "fr" and the first eight hex digits of a new GUID (character 0 is its "{").
    if (NestedExport) {
        AnsiString reportFile = Report != nullptr ? Report->LoadedFileName : AnsiString();
        AnsiString name = ExtractFileName(reportFile);
        if (!name.empty()) {
            size_t dot = name.find_last_of('.');
            FileName = TempFolder() + kPathDelim + name.substr(0, dot) + DefaultExt;
        } else {
            FileName = TempFolder() + kPathDelim + "fr" + NewGuidText().substr(1, 8) + DefaultExt;
        }
    }
    // With neither a file name nor a stream there is nowhere to write, so the export is refused
    // before any writer is made.
    if (FileName.empty() && Stream == nullptr)
        return false;
    if (!HasFolderPart(FileName) && !DefaultPath.empty())
        FileName = DefaultPath + kPathDelim + FileName;
    // A document kept by an earlier run is freed here, and tickets from an earlier run stop being
    // valid.
    ReleaseDocument();
    reserved_.clear();
    int pages = Pages != nullptr ? Pages->Count() : 0;
    // A long report's page contents move to a temporary file after the
    // 200th page (the count may not be known yet: pages exported while the
    // report is made).
    pdf_ = std::make_unique<TfrxPDFFile>(
        false, Report != nullptr ? Report->EngineOptions.TempDir : AnsiString(),
        UseFileCache ? kPagesInMemory : 0);
    TfrxPDFFile& pdf = *pdf_;
    pdf.Compressed = Compressed;
    pdf.EmbeddedFonts = EmbeddedFonts || PdfA;
    pdf.PdfA = PdfA;
    pdf.PrintOptimized = PrintOptimized;
    pdf.Outline = Outline;
    pdf.Background = Background;
    pdf.Author = WideToAnsi(Author);
    pdf.Subject = WideToAnsi(Subject);
    pdf.Creator = WideToAnsi(Creator);
    pdf.Producer = Producer.empty() ? WideString(u"pruh") : Producer;
    pdf.Keywords = Keywords;
    pdf.HideToolbar = HideToolbar;
    pdf.HideMenubar = HideMenubar;
    pdf.HideWindowUI = HideWindowUI;
    pdf.FitWindow = FitWindow;
    pdf.CenterWindow = CenterWindow;
    pdf.PrintScaling = PrintScaling;
    pdf.HTMLTags = HTMLTags;
    pdf.PageNumbers = PageNumbers;
    if (Pages != nullptr) {
        TfrxPreviewPages* prepared = Pages;
        // The lambda holds the prepared pages by pointer, so they must outlive the writer's save;
        // it turns their 1-based anchor page into the writer's 0-based index.
        pdf.AnchorPage = [prepared](const AnsiString& anchor) {
            return prepared->GetAnchorPage(anchor) - 1;
        };
    }
    // May still be 0 here; EndExport sets the final count before the save.
    pdf.TotalPages = pages;
    outline_.reset();
    if (Outline && Pages != nullptr) {
        outline_ = std::make_unique<PdfPreparedOutline>(Pages->Outline());
        pdf.PreparedOutline = outline_.get();
    }
    pdf.FixedDate = FixedDate;
    pdf.FixedGuid = FixedGuid;
    pdf.OwnerPassword = OwnerPassword;
    pdf.UserPassword = UserPassword;
    pdf.SetProtectionFlags(ProtectionFlags);
    // The file identifier and keys are made now; SaveCopy makes them again for each copy.
    pdf.PrepareSecurity();
    return true;
}

void TfrxPDFExport::BeginPage(TfrxReportPage& page, int) {
    if (!pdf_)
        throw Exception("PDF export: BeginPage without BeginExport");
    // AddPage ends the previous page's content stream, so views can only be added to the newest
    // page.
    page_ = &pdf_->AddPage(PdfReportPage(page));
}

void TfrxPDFExport::ExportView(TfrxReportComponent& object) {
    auto* view = ObjectCast<TfrxView>(&object);
    if (view == nullptr || page_ == nullptr)
        return;
    if (ExportNotPrintable || view->Printable)
        page_->AddObject(*view);
}

int TfrxPDFExport::ReserveView(TfrxReportComponent&) {
    if (page_ == nullptr)
        return -1;
    // The ticket is the index into reserved_, valid until the next BeginExport or EndExport;
    // outside a page it is -1.
    reserved_.emplace_back(page_, page_->ReservePart());
    return static_cast<int>(reserved_.size()) - 1;
}

void TfrxPDFExport::ExportReserved(int ticket, TfrxReportComponent& object) {
    if (ticket < 0 || ticket >= static_cast<int>(reserved_.size()))
        throw Exception("PDF export: no such reserved view");
    auto* view = ObjectCast<TfrxView>(&object);
    // A view that is not drawn still fills its part, with an empty "q Q" pair, so no part stays
    // pending.
    const bool drawn = view != nullptr && (ExportNotPrintable || view->Printable);
    auto [page, handle] = reserved_[static_cast<size_t>(ticket)];
    page->FillReservedPart(handle, drawn ? view : nullptr);
}

void TfrxPDFExport::EndExport() {
    reserved_.clear();
    // Moving writer and outline into locals resets the members first, so a failing save still
    // leaves the filter ready for a new BeginExport and frees the writer on the way out.
    std::unique_ptr<TfrxPDFFile> pdf = std::move(pdf_);
    std::unique_ptr<PdfPreparedOutline> outline = std::move(outline_);
    page_ = nullptr;
    if (!pdf)
        return;
    // The final page count replaces the one BeginExport saw, so an open-ended page range such as
    // "9-" reaches the last page.
    if (Pages != nullptr)
        pdf->TotalPages = Pages->Count();
    // The report's name, else its description, when no title is set.
    WideString title = Title;
    if (title.empty() && Report != nullptr) {
        // With no name, the description lines are joined by one space: lines "A" and "B" give "A
        // B".
        title = AnsiToWide(Report->ReportOptions.Name);
        if (title.empty())
            for (const AnsiString& line : Report->ReportOptions.Description)
                title += (title.empty() ? u"" : u" ") + AnsiToWide(line);
    }
    pdf->Title = WideToAnsi(title);
    if (KeepDocument) {
        // Kept whether or not this file could be written: a copy elsewhere
        // may still succeed.
        kept_ = std::move(pdf);
        // The outline travels with the document, because the writer's PreparedOutline points at it
        // and a copy's save walks it again.
        keptOutline_ = std::move(outline);
        SaveDocument(*kept_, Stream);
    } else {
        SaveDocument(*pdf, Stream);
    }
}

bool TfrxPDFExport::SaveCopy(const AnsiString& fileName) {
    if (!kept_)
        return false;
    // FileName is replaced, so a later export that sets no new name writes to the copy's name.
    FileName = fileName;
    if (!HasFolderPart(FileName) && !DefaultPath.empty())
        FileName = DefaultPath + kPathDelim + FileName;
    // A new identifier (and with passwords the keys made from it).
    kept_->PrepareSecurity();
    return SaveDocument(*kept_, nullptr);
}

void TfrxPDFExport::ReleaseDocument() {
    kept_.reset();
    keptOutline_.reset();
}

bool TfrxPDFExport::SaveDocument(TfrxPDFFile& pdf, std::ostream* stream) {
    // Set once the output file exists; the handler below reads it to decide whether
    // OpenAfterExport still opens the file.
    bool opened = false;
    try {
        if (stream != nullptr) {
            pdf.SaveToStream(*stream);
        } else {
            std::ofstream file(NativePath(FileName), std::ios::binary | std::ios::trunc);
            if (!file)
                throw EFileError(
                    Format("Cannot create file \"%s\". %s", {FileName, SystemErrorMessage(errno)}));
            opened = true;
            pdf.SaveToStream(file);
            file.close();
            if (!file)
                throw EFileError(Format("Unable to write to %s", {FileName}));
        }
    } catch (const Exception& error) {
        if (opened && OpenAfterExport)
            ShellOpen(FileName);
        TfrxSilentMode mode =
            Report != nullptr ? Report->EngineOptions.NewSilentMode : TfrxSilentMode::simReThrow;
        // Only Exception is caught. Without a report, or in rethrow mode, the error propagates; in
        // message-box mode it is shown through ShowErrorBox; any other mode adds it to the
        // report's error list; in these last two cases the result is false.
        if (mode == TfrxSilentMode::simReThrow || Report == nullptr)
            throw;
        if (mode == TfrxSilentMode::simMessageBoxes)
            ShowErrorBox(*Report, error.Message());
        else
            Report->AddError(error.Message());
        return false;
    }
    // Every successful save, to a stream or a file, appends FileName to FileNames.
    FileNames.push_back(FileName);
    if (OpenAfterExport && stream == nullptr)
        ShellOpen(FileName);
    return true;
}

} // namespace kanvo
