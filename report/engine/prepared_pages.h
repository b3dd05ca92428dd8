// The prepared pages: the store of what a report run produces, read back by
// the preview, printing and the export filters.
//
// Pages live in one XML document ("preparedreport"). Each printed object is
// an element named by its prepared name whose attribute text is its
// difference from a source copy of its design object, so a page of many
// repeated rows costs little memory. The source copies (one tree per
// registered report page), the dictionary of prepared names and the picture
// cache make those differences resolvable; BuildPage turns an element back
// into a page of objects.
//
// Ownership: the store owns the document, the source copies, the rebuilt
// pages of its page cache and the pictures. A page returned by BuildPage
// stays valid until the next BuildPage or ClearPages.
#pragma once

#include "report/engine/export_filter.h"
#include "report/model/pages.h"
#include "report/model/serializer.h"
#include "report/model/xml.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kanvo {

class TfrxBand;

// Prepared names ("m1", "b2") with the source entry they stand for.
class TfrxDictionary {
public:
    void Add(const AnsiString& name, const AnsiString& sourceName, TfrxComponent* object);
    // The first free name for the prefix: from 10000 the number is halved
    // while prefix + number is free (down to 1), then counted up to the first
    // free one; a fresh dictionary gives 1, 2, 3, ...
    AnsiString AddUnique(const AnsiString& prefix, const AnsiString& sourceName,
                         TfrxComponent* object);
    // nullptr / empty for a name that is not in the dictionary.
    TfrxComponent* GetObject(const AnsiString& name) const;
    AnsiString GetSourceName(const AnsiString& name) const;
    bool Contains(const AnsiString& name) const { return entries_.count(name) != 0; }
    int Count() const { return static_cast<int>(entries_.size()); }
    void Clear() {
        entries_.clear();
        usedRuns_.clear();
    }
    // Names in sorted order with their source names (for saving).
    std::vector<std::pair<AnsiString, AnsiString>> Entries() const;

private:
    struct Entry {
        AnsiString SourceName;
        TfrxComponent* Object = nullptr;
    };
    std::map<AnsiString, Entry> entries_;
    // Per prefix, numbers From..To-1 known to be taken.
    struct UsedRun {
        int From = 0, To = 0;
    };
    std::map<AnsiString, UsedRun> usedRuns_;
};

// The pictures of produced picture views, numbered from 1.
class TfrxPictureCache {
public:
    // The index a picture gets: count + 1 when it has a graphic, else 0.
    int Add(const TPicture& picture);
    // Index 1..Count fills the picture; anything else clears it.
    void Get(int index, TPicture& picture) const;
    int Count() const { return static_cast<int>(streams_.size()); }
    void Clear() { streams_.clear(); }
    const std::vector<std::string>& Streams() const { return streams_; }
    void AddStream(std::string bytes) { streams_.push_back(std::move(bytes)); }

private:
    std::vector<std::string> streams_; // each a picture's stored form
};

class TfrxPreviewPages;

// The outline of the prepared pages: a tree of "item" elements with the
// attributes text, page (0-based) and top (pixels).
class TfrxOutline {
public:
    explicit TfrxOutline(TfrxPreviewPages& pages) : pages_(pages) {}
    // An item on the current page, or on `page` when one is given.
    void AddItem(const AnsiString& text, int top, int page = -1);
    void LevelUp();
    void LevelRoot();
    TfrxXMLItem& Root();
    TfrxXMLItem* Current() { return current_ ? current_ : &Root(); }
    // The last child of the current element, or nullptr.
    TfrxXMLItem* CurrentPosition();
    // The items after `after` and its subtree, in document order (all items
    // for nullptr).
    std::vector<TfrxXMLItem*> ItemsAfter(TfrxXMLItem* after);
    // Those items move to the next page; their tops move so that the first
    // lands at newTop.
    void ShiftItems(TfrxXMLItem* after, int newTop);
    void Reset() { current_ = nullptr; }

private:
    TfrxPreviewPages& pages_;
    TfrxXMLItem* current_ = nullptr;
};

// The engine's pass state as the store reads it.
struct TfrxRunState {
    bool Running = false;
    bool FinalPass = true;
    bool DoublePass = false;
    double CurY = 0;
    int TotalPages = 0;
};

// The page numbers a PageNumbers text asks for (1-based, in order); empty
// for all pages. Raises EConvertError for a part that is not a number.
std::vector<int> ParsePageNumbers(const AnsiString& text, int pageCount);

enum class TfrxAddPageMode { Append, Overwrite };

class TfrxPreviewPages {
public:
    explicit TfrxPreviewPages(TfrxReport* report = nullptr);
    ~TfrxPreviewPages();
    TfrxPreviewPages(const TfrxPreviewPages&) = delete;
    TfrxPreviewPages& operator=(const TfrxPreviewPages&) = delete;

    TfrxReport* Report() const { return report_; }
    // The engine's pass state; nullptr: a finished store (not running,
    // final pass).
    const TfrxRunState* Engine = nullptr;
    // Progress seam: kind 0 running, 1 exporting; step -1 start, -2 stop,
    // else the page number.
    std::function<void(int kind, int step)> OnProgress;

    // -- writing (the engine)
    void ClearPages();
    void BeginRun();
    void RegisterSourcePage(TfrxReportPage& page);
    void OpenPass();
    void OpenPage(TfrxReportPage& page);
    // Writes the band and its visible, kept children to the current page.
    void PutObject(TfrxComponent& band);
    void CutObjects(int from);
    // The first cut object goes to (x, y), the others keep their distance
    // to it; without x they keep their left. Returns how far they moved down.
    double PasteObjects(std::optional<double> x, double y);
    bool HasBand(const TfrxBand& band) const;
    double LowestBandBottom() const;
    void DropFirstPass();
    // Drops the current pass as DropFirstPass does, and also the anchors
    // and logical page numbers it added: the store is as the pass found it.
    void DropPass();
    void EndRun();
    void SetSourcePageSize(TfrxReportPage& page, double height, double width);

    void AddAnchor(const AnsiString& text);
    int GetAnchorPage(const AnsiString& text) const;
    void ShiftAnchors(int index, int newTop);
    int AnchorPosition() const;

    void CountLogicalPage();
    void CloseLogicalNumbering();
    int LogicalPageNumber() const;
    int LogicalTotalPages() const;

    // The picture cache index for the view's picture (also set as its
    // ImageIndex).
    int StorePicture(TfrxPictureView& view);

    int Count() const;
    int CurPosition() const;
    int CurPage = -1;
    int FirstPage = 0; // first page of the current pass
    TfrxAddPageMode AddMode = TfrxAddPageMode::Append;
    int CopyNo = 0;

    // -- reading (preview, printing, export)
    TfrxReportPage* BuildPage(int index);
    // Width and height in whole pixels; (0, 0) outside the pages.
    std::pair<int, int> PagePixelSize(int index);
    bool ExportTo(TfrxCustomExportFilter& filter);
    // Makes the report with `run` on this thread and meanwhile exports its
    // pages through `filter` on a second thread: a page of the final pass
    // goes to the filter once the run has opened the page after the next
    // one. When the run turns back to a page already handed over (or a memo
    // needs the page count and the filter cannot reserve its place), that
    // export is dropped and the pages are exported again once the run is
    // over, as ExportTo does; so are page selections, an options dialog and
    // a machine with one core. `run`
    // returns whether there are pages to export; so does this. `exported`
    // tells whether the export succeeded (false when there was nothing to
    // export). OnProgress is called from both threads.
    bool RunAndExport(const std::function<bool()>& run, TfrxCustomExportFilter& filter,
                      bool& exported);

    // A prepared report as one XML file: the pages with the report's name and
    // outline settings, the source pages, the dictionary and the pictures.
    void SaveToStream(TStream& stream);
    void LoadFromStream(TStream& stream);
    void SaveToFile(const AnsiString& fileName);
    void LoadFromFile(const AnsiString& fileName);

    TfrxOutline& Outline() { return outline_; }
    TfrxXMLDocument& Document() { return document_; }
    const TfrxDictionary& Dictionary() const { return dictionary_; }
    const TfrxPictureCache& PictureCache() const { return pictures_; }
    int SourcePageCount() const { return static_cast<int>(sourcePages_.size()); }
    TfrxReportPage& SourcePage(int index) { return *sourcePages_.at(static_cast<size_t>(index)); }

    // The element holding page `index`, or nullptr.
    TfrxXMLItem* PageItem(int index) const;
    TfrxXMLItem& Section(std::string_view name) { return *document_.Root().FindOrAdd(name); }

private:
    bool FinalPass() const { return !Engine || Engine->FinalPass; }
    bool Running() const { return Engine && Engine->Running; }
    double CurY() const { return Engine ? Engine->CurY : 0; }
    void Progress(int kind, int step) {
        if (OnProgress)
            OnProgress(kind, step);
    }
    void CopySourceTree(TfrxComponent& design, TfrxComponent& copyParent, int sourceIndex);
    void WriteObject(TfrxComponent& object, TfrxXMLItem& parent);
    void BuildChildren(const TfrxXMLItem& item, TfrxComponent& parent);
    // Page `index` from its element, outside the page cache; with
    // `onlyBand` only that element (a band and its objects). `findable`
    // tells whether band n of the page is element n, so that a band can be
    // rebuilt on its own later.
    std::unique_ptr<TfrxReportPage> RebuildPage(int index, TfrxXMLItem& item,
                                                bool* findable = nullptr, int onlyBand = -1);
    // The filter's EndExport; its error and a failed export (`result`
    // false) are reported. Returns the export's result.
    bool EndExport(TfrxCustomExportFilter& filter, bool result);
    // Hands one rebuilt page to the filter (ExportTo's page step). Memos
    // that show the page count are reserved with the filter when it can
    // (see ReserveView) and the page is `findable`; `pageCount` is 0 while
    // it is not known.
    void ExportPage(TfrxCustomExportFilter& filter, TfrxReportPage& page, bool findable, int index,
                    int pageCount, bool streamed);
    // The reserved memos, each rebuilt from its page's element, with the
    // page count `pageCount`.
    void ExportReserved(TfrxCustomExportFilter& filter, int pageCount);
    TfrxComponent* BuildChild(const TfrxXMLItem& child, TfrxComponent& parent);
    // The page itself from its element, without its objects.
    std::unique_ptr<TfrxReportPage> RebuildPageShell(int index, const TfrxXMLItem& item);
    // The export thread of RunAndExport: false when the export was dropped;
    // an error ends it with its message in `error` (anything thrown that is
    // not an exception is kept in foreign_ for the caller).
    bool StreamPages(TfrxCustomExportFilter& filter, std::optional<AnsiString>& error);
    // The lock of the state an export beside the run shares with it; not
    // taken otherwise.
    std::unique_lock<std::mutex> StreamLock() const;
    // The run is about to read or change page `index`: an export beside it
    // that has been given that page is dropped.
    void RunTouches(int index);
    void DropStream();
    // The current page's element; raises when there is none.
    TfrxXMLItem& CurrentPageItem() const;
    // Left, top, width, height of a stored object: its attributes over its
    // source copy's bounds.
    struct Bounds {
        double Left = 0, Top = 0, Width = 0, Height = 0;
    };
    Bounds StoredBounds(const TfrxXMLItem& item) const;
    const ClassInfo* StoredClass(const TfrxXMLItem& item) const;
    void InstallPictureHook();
    void AddStoredSections();
    void RemoveStoredSections();
    void ReadStoredSections();

    TfrxReport* report_;
    TfrxXMLDocument document_;
    std::vector<std::unique_ptr<TfrxReportPage>> sourcePages_;
    TfrxDictionary dictionary_;
    TfrxPictureCache pictures_;
    std::list<std::pair<int, std::unique_ptr<TfrxReportPage>>> pageCache_;
    // Source copies' base texts prepared for rebuilding their objects.
    struct SourceBase {
        AnsiString Text;
        const RegisteredClass* Class = nullptr; // null: rebuild through the text
        TfrxCompiledAttributes Attributes;
    };
    std::unordered_map<const TfrxComponent*, SourceBase> sourceBases_;
    const SourceBase* BaseOf(TfrxComponent& source);
    TfrxOutline outline_{*this};
    int passStartPage_ = -1;
    int passStartObjects_ = 0;
    int passStartAnchors_ = 0, passStartNumbers_ = 0;
    int logicalCounter_ = 0;
    uint64_t xmlSize_ = 0;

    // An export beside the run (RunAndExport). While it runs, streamMutex_
    // guards the swap file, the source copies, the dictionary, the pictures
    // and what follows; the export thread holds it while it rebuilds a page.
    // sealed_ is written by the run only, so the run reads it unlocked.
    mutable std::mutex streamMutex_;
    std::condition_variable streamChanged_;
    bool streaming_ = false; // set before the export thread starts, cleared after it ends
    std::vector<TfrxXMLItem*> streamItems_; // the pages' elements, in order
    int sealed_ = 0;                        // pages [0, sealed_) the run leaves as they are
    int taken_ = 0;                         // pages the export has taken
    bool runWaits_ = false;                 // the run waits for the export to catch up
    bool runEnded_ = false;
    bool streamDropped_ = false;
    bool streamDone_ = false; // the export thread has ended

    // Memos of the current export reserved with its filter: the filter's
    // ticket and where the memo lies (page, band on the page, object on the
    // band, as the page's element has them).
    struct ReservedMemo {
        int Ticket, Page, Band, Object;
    };
    std::vector<ReservedMemo> reserved_;
    std::exception_ptr foreign_; // raised on the export thread, for the caller
};

} // namespace kanvo
