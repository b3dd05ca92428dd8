/*
 * Keeps a report's prepared pages as an XML document and rebuilds them into components on demand.
 * While the engine runs, OpenPass, OpenPage, PutObject, CutObjects and PasteObjects store each
 * object as a difference from a source copy registered in a dictionary. Beside the pages the
 * document keeps sections for anchors, logical page numbers, the outline and cut objects, and
 * DropPass rolls a pass back. BuildPage, ExportTo and the export thread of RunAndExport rebuild
 * pages through BuildChild, which applies a source's base text and then the element's difference.
 * While the export runs beside the run, streamMutex_ and streamChanged_ guard the shared page
 * list, and memos that show the page count are reserved until the count is known.
 */
#include "report/engine/prepared_pages.h"

#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/format_settings.h"
#include "platform/graphics/font_service.h"
#include "report/engine/memo_layout.h"
#include "report/engine/memo_text.h"
#include "report/model/bands.h"
#include "report/model/resources.h"
#include "report/model/serializer.h"
#include "report/model/stream.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <thread>
#include <utility>

namespace kanvo {

namespace {

// Names of the document root's sections.
constexpr const char* kPreviewPages = "previewpages";
constexpr const char* kAnchors = "anchors";
constexpr const char* kLogicalNumbers = "logicalpagenumbers";
constexpr const char* kOutline = "outline";
constexpr const char* kCutted = "cutted";
// Present only while a prepared report is saved or loaded.
constexpr const char* kReport = "report";
constexpr const char* kSourcePages = "sourcepages";
constexpr const char* kDictionary = "dictionary";
constexpr const char* kPictureCache = "picturecache";
// Report properties saved with a prepared report and set back on load. A dotted name is a property
// path that reaches a nested property.
constexpr const char* kReportAttributes[] = {"DotMatrixReport", "PreviewOptions.OutlineVisible",
                                             "PreviewOptions.OutlineWidth", "ReportOptions.Name"};

// Raised on the export thread when the export beside the run must be dropped.
struct StreamDropped {};

// Pages the run may be ahead of the export beside it before it waits.
constexpr int kPagesAheadOfExport = 32;

AnsiString IntText(int64_t v) {
    return std::to_string(v);
}

// A missing or non-numeric attribute gives `fallback`.
int IntAttribute(const TfrxXMLItem& item, std::string_view name, int fallback = 0) {
    auto v = TryStrToInt64(item.Attribute(name));
    return v ? static_cast<int>(*v) : fallback;
}

// Calls f(name, value) for each attribute of an attribute text, left to
// right, the way the serializer reads them (values still escaped).
template <typename F>
void ForEachAttribute(std::string_view text, F f) {
    // Pairs have the form name="value". The walk stops at text without '=' or an opening quote, or
    // at an empty name, and an unclosed quote takes the rest of the text. For example, ` l="5"
    // t="7"` gives (l, 5) and then (t, 7).
    size_t i = 0;
    const size_t n = text.size();
    while (i < n) {
        while (i < n && text[i] == ' ')
            ++i;
        size_t eq = text.find('=', i);
        if (eq == std::string_view::npos)
            return;
        std::string_view name = text.substr(i, eq - i);
        while (!name.empty() && name.back() == ' ')
            name.remove_suffix(1);
        if (name.empty())
            return;
        size_t open = text.find('"', eq + 1);
        if (open == std::string_view::npos)
            return;
        size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos)
            close = n;
        f(name, text.substr(open + 1, close - open - 1));
        i = close + 1;
    }
}

} // namespace

// ---------------------------------------------------------------- dictionary

void TfrxDictionary::Add(const AnsiString& name, const AnsiString& sourceName,
                         TfrxComponent* object) {
    // A name given again replaces its earlier entry.
    entries_[name] = {sourceName, object};
}

AnsiString TfrxDictionary::AddUnique(const AnsiString& prefix, const AnsiString& sourceName,
                                     TfrxComponent* object) {
    auto used = [&](int n) { return entries_.count(prefix + IntText(n)) != 0; };
    // Halving from 10000 stops at the first taken number, or at 1. With m1 to m20 taken, the walk
    // passes 39, which is free, and stops at 19.
    int n = 10000;
    while (n > 1 && !used(n))
        n /= 2;
    // Counting up one name at a time made a band of many views quadratic:
    // names are never taken back (only Clear), so a run of numbers once seen
    // taken is skipped whole.
    const int from = n;
    // usedRuns_ holds, per prefix, a run [From, To) of numbers known to be taken, and a start
    // inside it jumps straight to To. With m1 to m21 taken and a run of 19 to 22, a call starts at
    // 19, jumps to 22, returns m22 and sets To to 23.
    UsedRun& run = usedRuns_[prefix];
    if (run.From <= n && n < run.To)
        n = run.To;
    while (used(n))
        ++n;
    // A start outside the old run, or past its end, begins a new run there; a start at or inside
    // it keeps From. To always moves just past the name handed out.
    if (!(run.From <= from && from <= run.To))
        run.From = from;
    run.To = n + 1;
    AnsiString name = prefix + IntText(n);
    Add(name, sourceName, object);
    return name;
}

TfrxComponent* TfrxDictionary::GetObject(const AnsiString& name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : it->second.Object;
}

AnsiString TfrxDictionary::GetSourceName(const AnsiString& name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? AnsiString() : it->second.SourceName;
}

std::vector<std::pair<AnsiString, AnsiString>> TfrxDictionary::Entries() const {
    std::vector<std::pair<AnsiString, AnsiString>> out;
    out.reserve(entries_.size());
    for (const auto& [name, entry] : entries_)
        out.emplace_back(name, entry.SourceName);
    return out;
}

// ---------------------------------------------------------------- picture cache

int TfrxPictureCache::Add(const TPicture& picture) {
    // An empty picture is not stored and gets index 0. Stored pictures are numbered from 1, so the
    // new count is the new picture's index.
    if (picture.Empty())
        return 0;
    streams_.push_back(picture.StoredForm());
    return Count();
}

void TfrxPictureCache::Get(int index, TPicture& picture) const {
    // Index 0, meaning the empty picture, and any index out of range leave the picture cleared.
    if (index < 1 || index > Count()) {
        picture.Clear();
        return;
    }
    picture.ReadStoredForm(streams_[static_cast<size_t>(index - 1)]);
}

// ---------------------------------------------------------------- outline

TfrxXMLItem& TfrxOutline::Root() {
    // The outline lives in the document as its own section.
    return pages_.Section(kOutline);
}

void TfrxOutline::AddItem(const AnsiString& text, int top, int page) {
    // The new item becomes current, so the next AddItem nests under it until LevelUp or LevelRoot.
    // A negative page means the current page.
    TfrxXMLItem* item = Current()->Add();
    item->Name = "item";
    item->SetAttribute("text", text);
    item->SetAttribute("page", IntText(page >= 0 ? page : pages_.CurPage));
    item->SetAttribute("top", IntText(top));
    current_ = item;
}

void TfrxOutline::LevelUp() {
    TfrxXMLItem* current = Current();
    // LevelUp never climbs above the root.
    if (current != &Root() && current->Parent())
        current_ = current->Parent();
}

void TfrxOutline::LevelRoot() {
    current_ = &Root();
}

TfrxXMLItem* TfrxOutline::CurrentPosition() {
    TfrxXMLItem* current = Current();
    // Returns the current item's last child, or null when it has none.
    return current->Count() ? current->Items(current->Count() - 1) : nullptr;
}

// Lists in document order the outline items that follow `after` and everything nested under it. A
// null `after` lists all items, and an `after` that is not in the outline lists none.
std::vector<TfrxXMLItem*> TfrxOutline::ItemsAfter(TfrxXMLItem* after) {
    std::vector<TfrxXMLItem*> order; // document order
    std::vector<TfrxXMLItem*> stack{&Root()};
    while (!stack.empty()) {
        TfrxXMLItem* item = stack.back();
        stack.pop_back();
        if (item != &Root())
            order.push_back(item);
        // Children are pushed last-first, so the first child is popped next, which gives a
        // pre-order walk.
        for (int i = item->Count(); i-- > 0;)
            stack.push_back(item->Items(i));
    }
    auto from = order.begin();
    if (after) {
        from = std::find(order.begin(), order.end(), after);
        if (from == order.end())
            return {};
        // The items below `after` were there before it became a position.
        std::vector<TfrxXMLItem*> inside{after};
        ++from;
        // In pre-order the descendants of `after` follow it directly, so an item is skipped while
        // its parent is `after` or one of those descendants. With items A (holding A1) and then B,
        // after = A returns only B.
        while (from != order.end() &&
               std::find(inside.begin(), inside.end(), (*from)->Parent()) != inside.end())
            inside.push_back(*from++);
    }
    return {from, order.end()};
}

void TfrxOutline::ShiftItems(TfrxXMLItem* after, int newTop) {
    const std::vector<TfrxXMLItem*> items = ItemsAfter(after);
    if (items.empty())
        return;
    // Each listed item moves to the next page by the same vertical distance, chosen so the first
    // one lands at newTop. A first top of 700 and newTop 50 give delta -650, so an item at 720
    // goes to 70.
    const int delta = newTop - IntAttribute(*items.front(), "top");
    for (TfrxXMLItem* item : items) {
        item->SetAttribute("page", IntText(IntAttribute(*item, "page") + 1));
        item->SetAttribute("top", IntText(IntAttribute(*item, "top") + delta));
    }
}

// ---------------------------------------------------------------- page numbers

std::vector<int> ParsePageNumbers(const AnsiString& text, int pageCount) {
    // Spaces are dropped, and a trailing dash runs to the last page: "3-" with 10 pages reads as
    // "3-10".
    AnsiString s;
    for (char c : text)
        if (c != ' ')
            s += c;
    std::vector<int> pages;
    if (s.empty())
        return pages;
    if (s.back() == '-')
        s += IntText(pageCount);
    // A part that is not a whole number throws EConvertError and ends the parse.
    auto number = [](std::string_view part) {
        auto v = TryStrToInt64(part);
        if (!v)
            throw EConvertError(Format("'%s' is not a valid integer value", {part}));
        return *v;
    };
    size_t start = 0;
    // Parts are split at commas and empty parts are skipped, so "1,,3-5," gives 1, 3, 4 and 5.
    while (start <= s.size()) {
        size_t comma = s.find(',', start);
        std::string_view part = std::string_view(s).substr(
            start, comma == AnsiString::npos ? AnsiString::npos : comma - start);
        if (!part.empty()) {
            size_t dash = part.find('-');
            if (dash == std::string_view::npos) {
                pages.push_back(static_cast<int>(number(part)));
            } else {
                // The first dash splits a range. A range whose end is below its start yields
                // nothing, while single numbers are kept as given, even beyond the pages.
                int64_t first = number(part.substr(0, dash));
                int64_t last = number(part.substr(dash + 1));
                // Numbers beyond the pages are never met; keep the list bounded.
                last = std::min<int64_t>(last, std::max(pageCount, 0));
                for (int64_t p = first; p <= last; ++p)
                    pages.push_back(static_cast<int>(p));
            }
        }
        if (comma == AnsiString::npos)
            break;
        start = comma + 1;
    }
    return pages;
}

// ---------------------------------------------------------------- the store

TfrxPreviewPages::TfrxPreviewPages(TfrxReport* report) : report_(report) {
    ClearPages();
}

TfrxPreviewPages::~TfrxPreviewPages() = default;

// Empties every part of the store and leaves no page open (CurPage -1). StreamLock holds the mutex
// only while an export runs beside the run.
void TfrxPreviewPages::ClearPages() {
    auto lock = StreamLock();
    streamItems_.clear();
    sealed_ = 0;
    pageCache_.clear();
    sourceBases_.clear();
    sourcePages_.clear();
    document_.Clear();
    document_.Root().Name = "preparedreport";
    dictionary_.Clear();
    pictures_.Clear();
    outline_.Reset();
    CurPage = -1;
    FirstPage = 0;
    passStartPage_ = -1;
    passStartObjects_ = 0;
    logicalCounter_ = 0;
    xmlSize_ = 0;
}

// Pages swapped out during the run go to the report's temp folder. Progress(0, -1) marks the run's
// start and is matched by Progress(0, -2) in EndRun.
void TfrxPreviewPages::BeginRun() {
    if (report_) {
        document_.SwapFolder = report_->EngineOptions.TempDir;
        InstallPictureHook();
    }
    Progress(0, -1);
}

void TfrxPreviewPages::InstallPictureHook() {
    // Pictures the report adds during the run go into the picture cache under the stream lock,
    // because the export thread reads the cache while it rebuilds pages.
    report_->AddPreparedPicture = [this](const TPicture& picture) {
        auto lock = StreamLock();
        return pictures_.Add(picture);
    };
}

// Only the page's own attributes are copied here; its objects follow through CopySourceTree. The
// copy's index in sourcePages_ names its page elements ("page<index>") and its dictionary sources
// ("Page<index>.<object>").
void TfrxPreviewPages::RegisterSourcePage(TfrxReportPage& page) {
    auto lock = StreamLock();
    auto copy = std::make_unique<TfrxReportPage>();
    TfrxXMLSerializer serializer;
    serializer.Owner = report_;
    serializer.ApplyAttributes(serializer.AttributesOf(&page, "", nullptr), *copy);
    copy->SetName(page.Name());
    const int index = SourcePageCount();
    TfrxReportPage& target = *copy;
    sourcePages_.push_back(std::move(copy));
    // The design page and its copy point at each other until EndRun unlinks them, and OpenPage
    // finds a page's copy through this link.
    page.SourceLink.Set(&target);
    target.SourceLink.Set(&page);
    for (TfrxComponent* child : page.Objects())
        CopySourceTree(*child, target, index);
}

void TfrxPreviewPages::CopySourceTree(TfrxComponent& design, TfrxComponent& copyParent,
                                      int sourceIndex) {
    // An object not flagged to be kept is skipped together with everything under it, and so is an
    // object whose class is not registered.
    if (!(design.StorageFlags & kKeepInPreparedPages))
        return;
    const RegisteredClass* cls = FindComponentClass(design.ClassName());
    if (!cls)
        return; // a class the template reader could not have made
    TfrxComponent* copy = copyParent.Adopt(cls->Create());

    TfrxXMLSerializer serializer;
    serializer.Owner = report_;
    auto* picture = ObjectCast<TfrxPictureView>(&design);
    // StorePicture is off only while the attributes are taken, so the copy's text leaves out the
    // image, which the picture cache holds instead.
    const bool storePicture = picture && picture->StorePicture;
    if (picture)
        picture->StorePicture = false; // the picture cache holds the pictures
    AnsiString text = serializer.AttributesOf(&design, "", nullptr);
    if (picture)
        picture->StorePicture = storePicture;
    serializer.ApplyAttributes(text, *copy);
    serializer.ResolveReferences();
    copy->SetName(design.Name());

    design.SourceLink.Set(copy);
    copy->SourceLink.Set(&design);
    AnsiString prefix;
    // Dictionary prefix: "b" for bands, otherwise the lower-cased first letter of the name stem,
    // or "o" when there is no stem. A stem of "Memo" gives names such as m1 and m2.
    if (ObjectCast<TfrxBand>(&design)) {
        prefix = "b";
    } else {
        AnsiString stem = design.NameStem();
        prefix = stem.empty()
                     ? AnsiString("o")
                     : AnsiString(
                           1, static_cast<char>(std::tolower(static_cast<unsigned char>(stem[0]))));
    }
    const AnsiString name =
        dictionary_.AddUnique(prefix, "Page" + IntText(sourceIndex) + "." + design.Name(), copy);
    // A memo copy is bound to no dataset or field, and its base text is taken after that, so the
    // stored base carries no data binding.
    if (auto* memo = ObjectCast<TfrxCustomMemoView>(copy)) {
        memo->SetDataSet(nullptr);
        memo->DataField.clear();
    }
    // Objects stored in full keep only their class name as base text, because their difference
    // holds everything; other objects keep the copy's whole attribute text.
    copy->BaseText =
        (copy->StorageFlags & kStoreFullText) ? copy->ClassName() : serializer.TextOf(*copy);
    // The design object and its copy share the prepared name, which WriteObject uses as the
    // element name.
    design.PreparedName = name;
    copy->PreparedName = name;
    for (TfrxComponent* child : design.Objects())
        CopySourceTree(*child, *copy, sourceIndex);
}

void TfrxPreviewPages::OpenPass() {
    // Remembers where the pass starts: the last page already there (-1 if none), its object count,
    // and the anchor and logical-number counts. DropFirstPass and DropPass cut back to these
    // marks.
    passStartPage_ = Count() - 1;
    passStartObjects_ = 0;
    const TfrxXMLItem& root = document_.Root();
    const int anchors = root.FindIndex(kAnchors), numbers = root.FindIndex(kLogicalNumbers);
    passStartAnchors_ = anchors >= 0 ? root.Items(anchors)->Count() : 0;
    passStartNumbers_ = numbers >= 0 ? root.Items(numbers)->Count() : 0;
    if (TfrxXMLItem* item = PageItem(passStartPage_)) {
        // The pass will write onto that page, so if it is sealed, the export beside the run is
        // dropped. The page is swapped in before its objects are counted.
        RunTouches(passStartPage_);
        auto lock = StreamLock();
        document_.SwapIn(*item);
        passStartObjects_ = item->Count();
    }
    CloseLogicalNumbering();
}

void TfrxPreviewPages::OpenPage(TfrxReportPage& page) {
    // The page element names the source copy the page was registered as.
    int sourceIndex = -1;
    // When several source copies match the page's link, the last one wins; the index stays -1 when
    // the page has no registered copy.
    for (int i = 0; i < SourcePageCount(); ++i)
        if (sourcePages_[static_cast<size_t>(i)].get() == page.SourceLink.Get())
            sourceIndex = i;
    // A page seen for the first time is registered only when a new page element will be appended.
    // That is also the only case that names an element, so an appended element never names -1.
    if (sourceIndex < 0 && (CurPage + 1 >= Count() || AddMode == TfrxAddPageMode::Append)) {
        RegisterSourcePage(page);
        sourceIndex = SourcePageCount() - 1;
    }
    auto lock = StreamLock();
    // An export beside the run that lags behind holds the run back rather
    // than have its pages go to the swap file and come back.
    const bool streamed = streaming_ && !streamDropped_ && FinalPass();
    // Back-pressure: with 40 pages made and 7 taken, the lead of 33 exceeds 32. The run then waits
    // until the export has taken 24 pages, or until the export is dropped or finished.
    if (streamed && Count() - taken_ > kPagesAheadOfExport) {
        // Woken when the export has caught up halfway, not at every page.
        runWaits_ = true;
        streamChanged_.wait(lock, [&] {
            return Count() - taken_ <= kPagesAheadOfExport / 2 || streamDropped_ || streamDone_;
        });
        runWaits_ = false;
    }
    // Once the written text passes MaxMemSize mebibytes, pages are swapped out from the
    // second-to-last backwards, stopping at the first page already out. The last page, still being
    // written, stays in memory, and a negative MaxMemSize counts as 0.
    if (report_ && report_->EngineOptions.UseFileCache &&
        xmlSize_ >
            static_cast<uint64_t>(std::max(report_->EngineOptions.MaxMemSize, 0)) * 1048576u) {
        for (int i = Count() - 2; i >= 0; --i) {
            if (streamed && !streamDropped_ && !streamDone_ && i >= taken_)
                continue; // the export takes it from memory
            TfrxXMLItem* item = PageItem(i);
            if (!item->InMemory)
                break;
            document_.SwapOut(*item);
        }
        xmlSize_ = 0;
    }
    // In Overwrite mode, when a next page already exists, that page is reused rather than a new
    // one appended.
    if (CurPage + 1 < Count() && AddMode != TfrxAddPageMode::Append) {
        ++CurPage;
        return;
    }
    TfrxXMLItem* item = Section(kPreviewPages).Add();
    item->Name = "page" + IntText(sourceIndex);
    if (Count() >= 3)
        item->MayUnload = true;
    // Only the final pass's pages go out: a first pass of two is dropped.
    if (streaming_ && FinalPass()) {
        streamItems_.push_back(item);
        if (static_cast<int>(streamItems_.size()) != Count() && !streamDropped_) {
            // A run that adds to pages made before: the export's page
            // numbers would not be the store's.
            streamDropped_ = true;
            streamChanged_.notify_all();
        }
        // The run leaves a page as it is once the page after the next one
        // opens (a kept block moves from the page before to the new one).
        if (Count() - 2 > sealed_) {
            sealed_ = Count() - 2;
            streamChanged_.notify_all();
        }
    }
    // The lock is released before Progress so no callback runs under it. When not streaming the
    // lock was never taken, and owns_lock is false.
    if (lock.owns_lock())
        lock.unlock();
    // CurPage still holds the previous page here, so CurPage + 2 is the new page's number counted
    // from 1.
    Progress(0, CurPage + 2);
    AddMode = TfrxAddPageMode::Overwrite;
    CurPage = Count() - 1;
    CountLogicalPage();
}

TfrxXMLItem* TfrxPreviewPages::PageItem(int index) const {
    auto& self = const_cast<TfrxPreviewPages&>(*this);
    TfrxXMLItem& pages = self.Section(kPreviewPages);
    // An index out of range, including -1 for no open page, gives null.
    if (index < 0 || index >= pages.Count())
        return nullptr;
    return pages.Items(index);
}

TfrxXMLItem& TfrxPreviewPages::CurrentPageItem() const {
    TfrxXMLItem* item = PageItem(CurPage);
    if (!item)
        throw Exception("No prepared page is open");
    // Writing to the current page drops a stream that has sealed it, and a swapped-out page is
    // read back in before it is handed out.
    const_cast<TfrxPreviewPages&>(*this).RunTouches(CurPage);
    if (!item->InMemory) {
        auto lock = StreamLock();
        const_cast<TfrxXMLDocument&>(document_).SwapIn(*item);
    }
    return *item;
}

void TfrxPreviewPages::PutObject(TfrxComponent& band) {
    WriteObject(band, CurrentPageItem());
}

void TfrxPreviewPages::WriteObject(TfrxComponent& object, TfrxXMLItem& parent) {
    // An invisible object, or one not kept, is left out together with all its children.
    if (!object.Visible() || !(object.StorageFlags & kKeepInPreparedPages))
        return;
    TfrxXMLItem* item = parent.Add();
    TfrxComponent* source = object.SourceLink.Get();
    // A linked object is stored under its prepared name as a difference from its source copy:
    // BaseDiff before the final pass, a full difference for objects stored in full, and MakeDiff
    // otherwise. An unlinked object is stored under its class name with its full text.
    if (source && !object.PreparedName.empty()) {
        item->Name = object.PreparedName;
        if (!FinalPass())
            item->Text = object.BaseDiff(*source);
        else if (object.StorageFlags & kStoreFullText)
            item->Text = object.MakeFullDiff(source);
        else
            item->Text = object.MakeDiff(*source);
    } else {
        item->Name = object.ClassName();
        item->Text = object.MakeFullDiff(nullptr);
    }
    // xmlSize_ is a rough estimate of memory used, which OpenPage compares with MaxMemSize.
    xmlSize_ += sizeof(TfrxXMLItem) + item->Name.size() + item->Text.size() + 16;
    for (TfrxComponent* child : object.Objects())
        WriteObject(*child, *item);
}

void TfrxPreviewPages::CutObjects(int from) {
    TfrxXMLItem& page = CurrentPageItem();
    TfrxXMLItem& cut = Section(kCutted);
    // Moves the current page's objects, from index `from` onward, to the end of the cut section; a
    // negative `from` counts as 0. The loop ends only because each append takes the item off the
    // page.
    from = std::max(from, 0);
    while (page.Count() > from)
        cut.AppendItem(page.Items(from));
}

double TfrxPreviewPages::PasteObjects(std::optional<double> x, double y) {
    TfrxXMLItem& cut = Section(kCutted);
    if (cut.Count() == 0)
        return 0;
    TfrxXMLItem& page = CurrentPageItem();
    const Bounds first = StoredBounds(*cut.Items(0));
    // The first cut object lands at (x, y) and the rest keep their places relative to it; without
    // x, only the vertical move applies. The vertical move is returned: a first top of 900 and y
    // 40 give -860, so an object at 920 gets t="60".
    const double dx = x ? *x - first.Left : 0, dy = y - first.Top;
    while (cut.Count() > 0) {
        TfrxXMLItem* item = cut.Items(0);
        const Bounds b = StoredBounds(*item);
        // Later attributes win when the object is rebuilt.
        item->Text += " l=\"" + FloatToTemplateText(b.Left + dx) + "\" t=\"" +
                      FloatToTemplateText(b.Top + dy) + "\"";
        page.AppendItem(item);
    }
    return dy;
}

const ClassInfo* TfrxPreviewPages::StoredClass(const TfrxXMLItem& item) const {
    // An element named in the dictionary has its source's class. Otherwise its name is a class
    // name, and the result is null when no such class is registered.
    if (TfrxComponent* source = dictionary_.GetObject(item.Name))
        return &source->ClassType();
    const RegisteredClass* cls = FindComponentClass(item.Name);
    return cls ? cls->Info : nullptr;
}

TfrxPreviewPages::Bounds TfrxPreviewPages::StoredBounds(const TfrxXMLItem& item) const {
    Bounds b;
    // Bounds start from the source copy, and the element's own l/t/w/h or Left/Top/Width/Height
    // attributes then override them in order, so a position that PasteObjects appended wins.
    if (TfrxComponent* source = dictionary_.GetObject(item.Name))
        b = {source->Left(), source->Top(), source->Width(), source->Height()};
    ForEachAttribute(item.Text, [&](std::string_view name, std::string_view value) {
        double* target = nullptr;
        if (name == "l" || name == "Left")
            target = &b.Left;
        else if (name == "t" || name == "Top")
            target = &b.Top;
        else if (name == "w" || name == "Width")
            target = &b.Width;
        else if (name == "h" || name == "Height")
            target = &b.Height;
        if (target) {
            try {
                *target = TemplateTextToFloat(value);
            } catch (const Exception&) {
                // A broken number keeps the value before it.
            }
        }
    });
    return b;
}

bool TfrxPreviewPages::HasBand(const TfrxBand& band) const {
    // With no open page the answer is false. Reading the current page drops a stream that has
    // sealed it.
    TfrxXMLItem* page = PageItem(CurPage);
    if (!page)
        return false;
    const_cast<TfrxPreviewPages&>(*this).RunTouches(CurPage);
    // Page footers and column footers match any stored element of exactly the same class; other
    // bands match only their own prepared name.
    const bool anyOfClass =
        ObjectCast<const TfrxPageFooter>(&band) || ObjectCast<const TfrxColumnFooter>(&band);
    for (int i = 0; i < page->Count(); ++i) {
        const TfrxXMLItem& item = *page->Items(i);
        if (!band.PreparedName.empty() && item.Name == band.PreparedName)
            return true;
        if (anyOfClass && StoredClass(item) == &band.ClassType())
            return true;
    }
    return false;
}

double TfrxPreviewPages::LowestBandBottom() const {
    TfrxXMLItem* page = PageItem(CurPage);
    double lowest = 0;
    if (!page)
        return lowest;
    const_cast<TfrxPreviewPages&>(*this).RunTouches(CurPage);
    for (int i = 0; i < page->Count(); ++i) {
        const TfrxXMLItem& item = *page->Items(i);
        const ClassInfo* cls = StoredClass(item);
        // Page footers, overlays and non-bands are not counted, and an empty page, or no open
        // page, gives 0.
        if (!cls || !cls->InheritsFrom(TfrxBand::StaticClass()) ||
            cls->InheritsFrom(TfrxPageFooter::StaticClass()) ||
            cls->InheritsFrom(TfrxOverlay::StaticClass()))
            continue;
        const Bounds b = StoredBounds(item);
        lowest = std::max(lowest, b.Top + b.Height);
    }
    return lowest;
}

// Cuts the store back to the marks set by OpenPass. The rebuilt-page and base caches are cleared
// too, because the pages are about to change.
void TfrxPreviewPages::DropFirstPass() {
    // An export beside the run has been given no page of the first pass;
    // a pass that began after pages of an earlier run is another matter.
    if (streaming_ && (!streamItems_.empty() || passStartPage_ >= 0))
        DropStream();
    auto lock = StreamLock();
    pageCache_.clear();
    sourceBases_.clear();
    TfrxXMLItem& root = document_.Root();
    // A pass that began on an empty store deletes every section except anchors and logical
    // numbers, the outline included, so the outline's current pointer is reset.
    if (passStartPage_ < 0) {
        for (int i = root.Count(); i-- > 0;) {
            TfrxXMLItem* item = root.Items(i);
            if (item->Name != kAnchors && item->Name != kLogicalNumbers)
                delete item;
        }
        outline_.Reset();
    } else {
        TfrxXMLItem& pages = Section(kPreviewPages);
        // Otherwise the start page loses the objects written after the mark, and every later page
        // is deleted.
        if (TfrxXMLItem* start = PageItem(passStartPage_)) {
            document_.SwapIn(*start);
            while (start->Count() > passStartObjects_)
                delete start->Items(start->Count() - 1);
        }
        while (pages.Count() > passStartPage_ + 1)
            delete pages.Items(pages.Count() - 1);
    }
    CloseLogicalNumbering();
    // CurPage goes back to the page the pass started on, or -1 for an empty store.
    CurPage = passStartPage_;
    xmlSize_ = 0;
}

void TfrxPreviewPages::DropPass() {
    DropFirstPass();
    auto lock = StreamLock();
    TfrxXMLItem& root = document_.Root();
    // DropPass also trims anchors and logical numbers back to their counts at OpenPass, which
    // DropFirstPass leaves alone.
    for (auto [name, kept] :
         {std::pair{kAnchors, passStartAnchors_}, std::pair{kLogicalNumbers, passStartNumbers_}})
        if (int i = root.FindIndex(name); i >= 0) {
            TfrxXMLItem& section = *root.Items(i);
            while (section.Count() > kept)
                delete section.Items(section.Count() - 1);
        }
    logicalCounter_ = 0;
}

void TfrxPreviewPages::EndRun() {
    auto lock = StreamLock();
    pageCache_.clear();
    if (!streaming_)
        sourceBases_.clear(); // else the export beside the run still uses them
    // The design objects may be reloaded after the run; only the copies
    // stay, linked to nothing.
    std::vector<TfrxComponent*> stack;
    // The copies stay, but every link in either direction is cut, walking each source copy's whole
    // tree.
    for (auto& page : sourcePages_)
        stack.push_back(page.get());
    while (!stack.empty()) {
        TfrxComponent* copy = stack.back();
        stack.pop_back();
        if (TfrxComponent* design = copy->SourceLink.Get())
            design->SourceLink.Reset(nullptr);
        copy->SourceLink.Reset(nullptr);
        for (TfrxComponent* child : copy->Objects())
            stack.push_back(child);
    }
    // With the picture hook removed, pictures added later no longer reach this store.
    if (report_)
        report_->AddPreparedPicture = nullptr;
    if (lock.owns_lock())
        lock.unlock();
    Progress(0, -2);
}

void TfrxPreviewPages::SetSourcePageSize(TfrxReportPage& page, double height, double width) {
    if (streaming_ && sealed_ > 0)
        DropStream(); // pages handed over had the size before
    auto lock = StreamLock();
    // A page without a registered copy is left unchanged.
    auto* copy = ObjectCast<TfrxReportPage>(page.SourceLink.Get());
    if (!copy)
        return;
    // Page units are divided by fr01cm to give paper units. Note the parameter order: height comes
    // before width.
    copy->SetPaperWidth(width / fr01cm);
    copy->SetPaperHeight(height / fr01cm);
    copy->SetPaperSize(kCustomPaperSize);
}

// -- anchors

void TfrxPreviewPages::AddAnchor(const AnsiString& text) {
    TfrxXMLItem* item = Section(kAnchors).Add();
    item->Name = "item";
    item->SetAttribute("text", text);
    // The page is counted from 0 and top is CurY rounded; GetAnchorPage turns the page into a
    // count from 1.
    item->SetAttribute("page", IntText(CurPage));
    item->SetAttribute("top", IntText(std::lround(CurY())));
}

int TfrxPreviewPages::GetAnchorPage(const AnsiString& text) const {
    TfrxXMLItem& anchors = const_cast<TfrxPreviewPages&>(*this).Section(kAnchors);
    // Searches from the newest anchor and ignores case; no match gives page 1.
    for (int i = anchors.Count(); i-- > 0;)
        if (AnsiSameText(anchors.Items(i)->Attribute("text"), text))
            return IntAttribute(*anchors.Items(i), "page") + 1;
    return 1;
}

void TfrxPreviewPages::ShiftAnchors(int index, int newTop) {
    TfrxXMLItem& anchors = Section(kAnchors);
    // Anchors after `index` move to the next page, with their tops shifted as in ShiftItems so the
    // first lands at newTop. `index` is a value AnchorPosition returned, and -1 moves all anchors.
    const int first = std::max(index + 1, 0);
    if (first >= anchors.Count())
        return;
    const int delta = newTop - IntAttribute(*anchors.Items(first), "top");
    for (int i = first; i < anchors.Count(); ++i) {
        TfrxXMLItem& item = *anchors.Items(i);
        item.SetAttribute("page", IntText(IntAttribute(item, "page") + 1));
        item.SetAttribute("top", IntText(IntAttribute(item, "top") + delta));
    }
}

// Index of the last anchor, or -1 when there are none.
int TfrxPreviewPages::AnchorPosition() const {
    return const_cast<TfrxPreviewPages&>(*this).Section(kAnchors).Count() - 1;
}

// -- logical page numbers

void TfrxPreviewPages::CountLogicalPage() {
    // Entry i of the logical numbers belongs to page i, and its n is the page's number within its
    // group. On a double pass's final pass, the first pass's entries stay untouched.
    if (Engine && Engine->DoublePass && Engine->FinalPass)
        return; // the first pass's numbers stay
    ++logicalCounter_;
    TfrxXMLItem* item = Section(kLogicalNumbers).Add();
    item->Name = "page";
    item->SetAttribute("n", IntText(logicalCounter_));
}

void TfrxPreviewPages::CloseLogicalNumbering() {
    if (Engine && Engine->DoublePass && Engine->FinalPass)
        return;
    TfrxXMLItem& numbers = Section(kLogicalNumbers);
    // Walks back from the current page, writing the group's total t into each entry, and stops
    // after the entry with n = 1 or at the pass's start. A group numbered 1, 2, 3 gets t = 3 on
    // all three entries.
    for (int i = std::min(CurPage, numbers.Count() - 1); i > passStartPage_ && i >= 0; --i) {
        TfrxXMLItem& entry = *numbers.Items(i);
        entry.SetAttribute("t", IntText(logicalCounter_));
        if (entry.Attribute("n") == "1")
            break;
    }
    logicalCounter_ = 0;
}

int TfrxPreviewPages::LogicalPageNumber() const {
    TfrxXMLItem& numbers = const_cast<TfrxPreviewPages&>(*this).Section(kLogicalNumbers);
    // Without an entry for the current page, the number counts from FirstPage: CurPage 4 and
    // FirstPage 2 give 3.
    if (CurPage >= 0 && CurPage < numbers.Count())
        return IntAttribute(*numbers.Items(CurPage), "n");
    return CurPage - FirstPage + 1;
}

int TfrxPreviewPages::LogicalTotalPages() const {
    TfrxXMLItem& numbers = const_cast<TfrxPreviewPages&>(*this).Section(kLogicalNumbers);
    if (CurPage >= 0 && CurPage < numbers.Count())
        return IntAttribute(*numbers.Items(CurPage), "t");
    // Without an entry, the total is the engine's page total less FirstPage, or 0 less FirstPage
    // when there is no engine.
    return (Engine ? Engine->TotalPages : 0) - FirstPage;
}

int TfrxPreviewPages::StorePicture(TfrxPictureView& view) {
    auto lock = StreamLock();
    // An empty picture gets index 0, and BuildChild reads the image back by this index.
    view.ImageIndex = pictures_.Add(view.Picture);
    return view.ImageIndex;
}

int TfrxPreviewPages::Count() const {
    return const_cast<TfrxPreviewPages&>(*this).Section(kPreviewPages).Count();
}

int TfrxPreviewPages::CurPosition() const {
    TfrxXMLItem* page = PageItem(CurPage);
    return page ? page->Count() : 0;
}

// ---------------------------------------------------------------- reading

void TfrxPreviewPages::BuildChildren(const TfrxXMLItem& item, TfrxComponent& parent) {
    for (int i = 0; i < item.Count(); ++i)
        BuildChild(*item.Items(i), parent);
}

TfrxComponent* TfrxPreviewPages::BuildChild(const TfrxXMLItem& child, TfrxComponent& parent) {
    TfrxXMLSerializer serializer;
    TfrxComponent* object = nullptr;
    // An element named in the dictionary is rebuilt from its source; any other element is named by
    // its class and holds its full text.
    if (TfrxComponent* source = dictionary_.GetObject(child.Name)) {
        if (const SourceBase* base = BaseOf(*source)) {
            // The source's base text, prepared once, then the object's own
            // difference: what CreateFromText of the two texts joined gives.
            serializer.Owner = &parent;
            // Fast path: the compiled base attributes are applied first and the element's own
            // difference on top. BeingLoaded is set meanwhile, and Loaded is called afterwards.
            object = parent.Adopt(base->Class->Create());
            object->BeingLoaded = true;
            // A memo's difference always holds its text ("u"): the base
            // text would only be replaced. Values written here never hold
            // a '"'; a text with '-quoted values is not trusted for it.
            const std::string_view own = child.Text;
            const bool textFollows =
                own.find('\'') == std::string_view::npos &&
                (own.starts_with("u=\"") || own.find(" u=\"") != std::string_view::npos);
            base->Attributes.Apply(serializer, *object, textFollows);
            serializer.ApplyAttributes(child.Text, *object);
            serializer.Fixups.clear();
            object->BeingLoaded = false;
            object->Loaded();
        } else {
            // With no usable base, the source's base text and the difference are joined, and later
            // attributes override earlier ones.
            object = serializer.CreateFromText(&parent, source->BaseText + " " + child.Text, true);
        }
        // The rebuilt object takes the source's name.
        object->SetNameOfCopy(source->Name());
        // A picture stored without its image gets the image from the picture cache by its
        // ImageIndex.
        if (auto* picture = ObjectCast<TfrxPictureView>(object);
            picture && picture->Picture.Empty())
            pictures_.Get(picture->ImageIndex, picture->Picture);
    } else {
        object = serializer.CreateFromText(&parent, child.Name + " " + child.Text, true);
    }
    // When CreateFromText returns null, the element's children are not built.
    if (object)
        BuildChildren(child, *object);
    return object;
}

const TfrxPreviewPages::SourceBase* TfrxPreviewPages::BaseOf(TfrxComponent& source) {
    auto it = sourceBases_.find(&source);
    // The entry is checked against the text, so a changed base text or a new
    // object at a freed one's address is prepared again.
    if (it != sourceBases_.end() && it->second.Text == source.BaseText)
        return it->second.Class ? &it->second : nullptr;
    SourceBase base;
    base.Text = source.BaseText;
    // The base text's first word is a class name, and the rest is the attribute text, compiled
    // once for reuse.
    std::string_view text = TrimBlanks(base.Text);
    size_t blank = text.find(' ');
    const RegisteredClass* cls = FindComponentClass(text.substr(0, blank));
    // A report as a stored object, or a class the text does not name: the
    // general path.
    if (cls && cls->Info == &source.ClassType() && !ObjectCast<TfrxReport>(&source)) {
        // Only a class registered under that name and matching the source's own class takes the
        // fast path. In any other case the entry is cached without a class, which sends BuildChild
        // down the general path.
        base.Class = cls;
        base.Attributes = TfrxCompiledAttributes(
            blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1), source);
    }
    auto& entry = sourceBases_[&source] = std::move(base);
    return entry.Class ? &entry : nullptr;
}

std::unique_ptr<TfrxReportPage> TfrxPreviewPages::RebuildPageShell(int index,
                                                                   const TfrxXMLItem& item) {
    auto page = std::make_unique<TfrxReportPage>();
    TfrxXMLSerializer serializer;
    // An element named TfrxReportPage holds a page's full attributes itself. Any other name is
    // "page" plus a source index, so "page2" copies the attributes of source page 2.
    if (item.Name == "TfrxReportPage") {
        serializer.ApplyAttributes(item.Text, *page);
    } else {
        const AnsiString digits = item.Name.substr(std::min<size_t>(4, item.Name.size()));
        auto source = TryStrToInt64(digits);
        // A missing or out-of-range index throws, and the viewer or export sees the error.
        if (!source || *source < 0 || *source >= SourcePageCount())
            throw Exception("Prepared page " + IntText(index) + " names no source page");
        TfrxReportPage& src = SourcePage(static_cast<int>(*source));
        serializer.ApplyAttributes(serializer.AttributesOf(&src, "", nullptr), *page);
        page->SetName(src.Name());
    }
    return page;
}

std::unique_ptr<TfrxReportPage> TfrxPreviewPages::RebuildPage(int index, TfrxXMLItem& item,
                                                              bool* findable, int onlyBand) {
    const bool wasInMemory = item.InMemory;
    // The element is swapped in to be read. If it was out and the file cache is on, its memory
    // copy is dropped afterwards because it has not changed.
    document_.SwapIn(item);

    auto page = RebuildPageShell(index, item);
    // A negative onlyBand builds every element; otherwise only that one element is built, becoming
    // the page's first and only object, or nothing is built when the index is out of range.
    if (onlyBand < 0)
        BuildChildren(item, *page);
    else if (onlyBand < item.Count())
        BuildChild(*item.Items(onlyBand), *page);
    // Every element of the page became a band (a prepared file may name
    // classes this program does not know): band n is element n.
    if (findable)
        *findable = static_cast<int>(page->Objects().size()) == item.Count();
    // Alignment within a band depends on the band and its own objects only.
    page->ApplyChildAlignment();

    // Rebuilding only read the page: its copy in the swap file stands.
    if (!wasInMemory && report_ && report_->EngineOptions.UseFileCache)
        document_.DropUnchanged(item);
    return page;
}

TfrxReportPage* TfrxPreviewPages::BuildPage(int index) {
    TfrxXMLItem* item = PageItem(index);
    if (!item)
        return nullptr;
    // Outside a run, a cached page is moved to the front and returned. During a run pages change,
    // so each call rebuilds.
    if (!Running()) {
        for (auto it = pageCache_.begin(); it != pageCache_.end(); ++it)
            if (it->first == index) {
                pageCache_.splice(pageCache_.begin(), pageCache_, it);
                return pageCache_.front().second.get();
            }
    }
    std::unique_ptr<TfrxReportPage> page = RebuildPage(index, *item);

    // Keep only one rebuilt copy of each page, the newest first.
    pageCache_.remove_if([index](const auto& entry) { return entry.first == index; });
    // The cache holds at most PagesInCache pages (50 without a report), but never fewer than one,
    // and the oldest are evicted first. With the file cache on, an evicted page's element is
    // swapped out. The returned page stays valid until it is evicted or the cache is cleared.
    pageCache_.emplace_front(index, std::move(page));
    const int limit = report_ ? report_->PreviewOptions.PagesInCache : 50;
    while (pageCache_.size() > 1 && static_cast<int>(pageCache_.size()) > limit) {
        const int evicted = pageCache_.back().first;
        pageCache_.pop_back();
        if (report_ && report_->EngineOptions.UseFileCache)
            if (TfrxXMLItem* old = PageItem(evicted))
                document_.SwapOut(*old);
    }
    return pageCache_.front().second.get();
}

std::pair<int, int> TfrxPreviewPages::PagePixelSize(int index) {
    TfrxXMLItem* item = PageItem(index);
    if (!item)
        return {0, 0};
    TfrxReportPage* page = nullptr;
    // A page element that names a source copy takes that copy's size without a rebuild, while a
    // full-text page element is rebuilt. Unknown pages are 0 × 0, and sizes are page units
    // rounded.
    if (item->Name == "TfrxReportPage") {
        page = BuildPage(index);
    } else {
        auto source = TryStrToInt64(item->Name.substr(std::min<size_t>(4, item->Name.size())));
        if (source && *source >= 0 && *source < SourcePageCount())
            page = &SourcePage(static_cast<int>(*source));
    }
    if (!page)
        return {0, 0};
    return {static_cast<int>(std::lround(page->Width())),
            static_cast<int>(std::lround(page->Height()))};
}

bool TfrxPreviewPages::ExportTo(TfrxCustomExportFilter& filter) {
    filter.Report = report_;
    filter.Pages = this;
    // A cancelled options dialog exports nothing and returns false.
    if (filter.ShowDialog && filter.ShowOptionsDialog() != 1)
        return false;
    if (filter.CurPage)
        filter.PageNumbers = "1"; // no preview: its current page is the first
    bool result = true;
    std::vector<int> wanted;
    // A malformed page list throws from here, before the filter begins. An empty list exports
    // every page, and the numbers count from 1.
    wanted = ParsePageNumbers(filter.PageNumbers, Count());
    // A filter that declines to begin counts as done.
    if (!filter.BeginExport())
        return true;
    // Reservations left from an earlier export are discarded.
    reserved_.clear();
    if (filter.ShowProgress)
        Progress(1, -1);
    try {
        const int count = Count();
        for (int i = 0; i < count; ++i) {
            // Pages are rebuilt one at a time, in order. Any error stops the loop and is recorded
            // on the report, the result becomes a failure, and EndExport still runs.
            if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), i + 1) == wanted.end())
                continue;
            // Rebuilt here, not taken from the page cache: the export
            // needs to know whether its objects can be found again.
            TfrxXMLItem* item = PageItem(i);
            if (!item)
                continue;
            bool findable = false;
            std::unique_ptr<TfrxReportPage> page = RebuildPage(i, *item, &findable);
            if (filter.ShowProgress)
                Progress(1, i + 1);
            ExportPage(filter, *page, findable, i, count, false);
        }
        // Memos reserved on any page need the final count, so they are exported last.
        ExportReserved(filter, count);
    } catch (const Exception& e) {
        result = false;
        if (report_)
            report_->AddError(e.Message());
    } catch (const std::exception& e) {
        result = false;
        if (report_)
            report_->AddError(e.what());
    }
    if (filter.ShowProgress)
        Progress(1, -2);
    return EndExport(filter, result);
}

// Errors from the filter's own EndExport are recorded too, and any failure is then reported
// through the report.
bool TfrxPreviewPages::EndExport(TfrxCustomExportFilter& filter, bool result) {
    try {
        filter.EndExport();
    } catch (const Exception& e) {
        result = false;
        if (report_)
            report_->AddError(e.Message());
    }
    if (!result && report_)
        report_->ReportErrors();
    return result;
}

namespace {

// Where an exported page lies: its margins, the inner ones of a mirrored
// even page swapped.
void PlaceForExport(TfrxReportPage& page, int index) {
    // With mirrored margins, an odd index (an even page counted from 1) takes the right margin on
    // its left. Index 1 with LeftMargin 20 and RightMargin 10 places the page at 10 × fr01cm.
    const bool mirrored = page.MirrorMargins && index % 2 == 1;
    page.SetLeft((mirrored ? page.RightMargin : page.LeftMargin) * fr01cm);
    page.SetTop(page.TopMargin * fr01cm);
}

// A memo as the filter gets it: highlighted, its placeholders filled in
// and, laid out once as drawn, as wide as an AutoWidth memo's text.
void PrepareMemoForExport(TfrxCustomMemoView& memo, int pageCount) {
    // A highlighted memo is exported in its highlight's font.
    if (memo.Highlight.Active)
        memo.SetFont(memo.Highlight.Font);
    memo.TotalPages = pageCount;
    memo.CopyNo = 1;
    ResolveMemoPlaceholders(memo);
    ApplyAutoWidth(memo);
}

} // namespace

// Exports a rebuilt page to the filter: first a made-up background view, then each band followed
// by its direct views.
void TfrxPreviewPages::ExportPage(TfrxCustomExportFilter& filter, TfrxReportPage& page,
                                  bool findable, int i, int pageCount, bool streamed) {
    // BeginPage and EndPage are always paired; EndPage runs even when an exception leaves the
    // page.
    filter.BeginPage(page, i);
    try {
        PlaceForExport(page, i);
        {
            // The background covers the printable area with the page's colour, frame and back
            // picture, stretched without keeping its aspect ratio.
            TfrxPictureView background;
            background.SetName("_pagebackground");
            background.Color = page.Color();
            background.Frame.Assign(page.Frame());
            background.Picture.Assign(page.BackPicture());
            background.Stretched = true;
            background.KeepAspectRatio = false;
            background.SetBounds(page.Left(), page.Top(),
                                 page.Width() - (page.LeftMargin + page.RightMargin) * fr01cm,
                                 page.Height() - (page.TopMargin + page.BottomMargin) * fr01cm);
            filter.ExportView(background);
        }
        const auto& bands = page.Objects();
        for (size_t b = 0; b < bands.size(); ++b) {
            auto* band = ObjectCast<TfrxBand>(bands[b]);
            if (!band)
                continue;
            filter.ExportView(*band);
            // A band's objects come from its own element alone, so object
            // n of a band rebuilt on its own is object n here.
            const auto& objects = band->Objects();
            for (size_t o = 0; o < objects.size(); ++o) {
                auto* view = ObjectCast<TfrxView>(objects[o]);
                if (!view)
                    continue;
                if (auto* memo = ObjectCast<TfrxCustomMemoView>(view)) {
                    if (MemoNeedsPageCount(*memo)) {
                        // A memo showing the page count is reserved when the page's objects can be
                        // found again and the filter takes the reservation (ticket ≥ 0). Its page,
                        // band and object indices let ExportReserved rebuild it once the count is
                        // known.
                        const int ticket = findable ? filter.ReserveView(*memo) : -1;
                        if (ticket >= 0) {
                            reserved_.push_back(
                                {ticket, i, static_cast<int>(b), static_cast<int>(o)});
                            continue;
                        }
                        // While streaming the count is unknown (pageCount is 0), so a memo the
                        // filter won't reserve drops the stream, and the pages are exported again
                        // after the run.
                        if (streamed)
                            throw StreamDropped();
                    }
                    PrepareMemoForExport(*memo, pageCount);
                }
                filter.ExportView(*view);
            }
        }
    } catch (...) {
        filter.EndPage(page, i);
        throw;
    }
    filter.EndPage(page, i);
}

void TfrxPreviewPages::ExportReserved(TfrxCustomExportFilter& filter, int pageCount) {
    // The list is taken out first, so reserved_ is empty again even if an exception stops the
    // loop.
    std::vector<ReservedMemo> reserved = std::move(reserved_);
    reserved_.clear();
    std::unique_ptr<TfrxReportPage> page;
    int pageIndex = -1, bandIndex = -1;
    for (const ReservedMemo& r : reserved) {
        // Memos of one band come one after another: the band is built once.
        if (!page || r.Page != pageIndex || r.Band != bandIndex) {
            // Consecutive memos of one band share a single rebuild. Only that band is built, as
            // the page's sole object, and the memo is its object number r.Object.
            TfrxXMLItem* item = PageItem(r.Page);
            if (!item)
                throw Exception("Prepared page " + IntText(r.Page) + " is missing");
            page = RebuildPage(r.Page, *item, nullptr, r.Band);
            pageIndex = r.Page;
            bandIndex = r.Band;
            PlaceForExport(*page, r.Page);
        }
        TfrxCustomMemoView* memo = nullptr;
        if (!page->Objects().empty())
            if (auto* band = ObjectCast<TfrxBand>(page->Objects().front());
                band && r.Object >= 0 && r.Object < static_cast<int>(band->Objects().size()))
                memo =
                    ObjectCast<TfrxCustomMemoView>(band->Objects()[static_cast<size_t>(r.Object)]);
        // A missing page or memo throws, which fails the whole export.
        if (!memo)
            throw Exception("Prepared page " + IntText(r.Page) + " lost a memo it held");
        PrepareMemoForExport(*memo, pageCount);
        filter.ExportReserved(r.Ticket, *memo);
    }
}

// ---------------------------------------------------------------- exporting beside the run

std::unique_lock<std::mutex> TfrxPreviewPages::StreamLock() const {
    // Locks only while streaming; otherwise the lock is deferred, so callers check owns_lock
    // before unlocking.
    return streaming_ ? std::unique_lock<std::mutex>(streamMutex_)
                      : std::unique_lock<std::mutex>(streamMutex_, std::defer_lock);
}

void TfrxPreviewPages::RunTouches(int index) {
    // Touching a sealed page, one the export may already have taken, drops the stream.
    if (streaming_ && index < sealed_)
        DropStream();
}

void TfrxPreviewPages::DropStream() {
    // Taken after the export thread has rebuilt the page it holds: the run
    // may change pages from here on, the export takes none of them.
    std::lock_guard<std::mutex> lock(streamMutex_);
    // A second drop changes nothing. The notification ends the waits in OpenPage and StreamPages.
    if (!streamDropped_) {
        streamDropped_ = true;
        streamChanged_.notify_all();
    }
}

// Runs on the export thread and exports page i once the run has sealed it. It returns false when
// the stream is dropped, and true when every page has gone out or an error was stored in `error`.
bool TfrxPreviewPages::StreamPages(TfrxCustomExportFilter& filter,
                                   std::optional<AnsiString>& error) {
    // However the export ends, the run no longer waits for it.
    struct Done {
        TfrxPreviewPages& pages;
        // Setting streamDone_ on every exit releases a run that is waiting in OpenPage for an
        // export that has already ended.
        ~Done() {
            {
                std::lock_guard<std::mutex> lock(pages.streamMutex_);
                pages.streamDone_ = true;
            }
            pages.streamChanged_.notify_all();
        }
    } done{*this};
    try {
        // The fonts are opened while the run makes the first pages.
        FontService::Instance();
        for (int i = 0;; ++i) {
            std::unique_ptr<TfrxReportPage> page;
            bool findable = false;
            bool wake = false;
            {
                std::unique_lock<std::mutex> lock(streamMutex_);
                // Waits until page i is sealed, the run has ended, or the stream has been dropped.
                streamChanged_.wait(lock,
                                    [&] { return i < sealed_ || runEnded_ || streamDropped_; });
                if (streamDropped_)
                    return false;
                // Once the run has ended every page is sealed, so an index past the list means
                // that all pages went out.
                if (i >= static_cast<int>(streamItems_.size()))
                    return true; // the run is over and every page went out
                // The page is rebuilt under the lock so the run cannot change it meanwhile. taken_
                // then rises, and the run is woken once the backlog is at most 16.
                page = RebuildPage(i, *streamItems_[static_cast<size_t>(i)], &findable);
                taken_ = i + 1;
                wake = runWaits_ &&
                       static_cast<int>(streamItems_.size()) - taken_ <= kPagesAheadOfExport / 2;
            }
            // The notification, and the export itself, happen outside the lock, so the run can
            // keep writing pages.
            if (wake)
                streamChanged_.notify_all();
            if (filter.ShowProgress)
                Progress(1, i + 1);
            // pageCount is 0 because the total is unknown while the run goes on; memos that show
            // it are reserved or drop the stream.
            ExportPage(filter, *page, findable, i, 0, true);
        }
    } catch (const StreamDropped&) {
        // The caller then exports again from the finished pages.
        DropStream();
        return false;
    } catch (const Exception& e) {
        // The error is kept for the caller and true is returned, so the export ends as failed
        // rather than being redone.
        error = e.Message();
    } catch (const std::exception& e) {
        error = AnsiString(e.what());
    } catch (...) {
        // Anything else reaches the caller of RunAndExport, as it would
        // the caller of ExportTo.
        DropStream();
        // Any other exception is kept in foreign_, and RunAndExport rethrows it after the thread
        // has been joined.
        foreign_ = std::current_exception();
        return false;
    }
    return true;
}

// Runs the report with `run` while a second thread exports finished pages. It returns false only
// when the run fails, and `exported` receives the export's result.
bool TfrxPreviewPages::RunAndExport(const std::function<bool()>& run,
                                    TfrxCustomExportFilter& filter, bool& exported) {
    exported = false;
    // With one core, no report, a dialog, a current-page export or a page list, the report runs
    // first and ExportTo follows.
    const bool alone = std::thread::hardware_concurrency() < 2 || !report_ || filter.ShowDialog ||
                       filter.CurPage || !TrimBlanks(filter.PageNumbers).empty();
    if (alone) {
        if (!run())
            return false;
        exported = ExportTo(filter);
        return true;
    }
    filter.Report = report_;
    filter.Pages = this;
    if (!filter.BeginExport()) {
        exported = true; // as ExportTo: a filter that declines has nothing to do
        return run();
    }
    // The stream state is reset before the thread starts, so the thread sees no stale marks.
    streaming_ = true;
    runEnded_ = false;
    streamDropped_ = false;
    streamDone_ = false;
    taken_ = 0;
    sealed_ = 0;
    streamItems_.clear();
    reserved_.clear();
    std::optional<AnsiString> error;
    bool streamed = false;
    if (filter.ShowProgress)
        Progress(1, -1);
    std::thread exporter([&] { streamed = StreamPages(filter, error); });
    // Ends the stream: marks the run as ended and seals every page so the export takes the last
    // two as well. It then waits for the thread and clears the stream state, the source bases
    // included, since the export no longer needs them.
    auto endStream = [&] {
        {
            std::lock_guard<std::mutex> lock(streamMutex_);
            runEnded_ = true;
            sealed_ = static_cast<int>(streamItems_.size());
        }
        streamChanged_.notify_all();
        exporter.join();
        streaming_ = false;
        streamItems_.clear();
        sourceBases_.clear();
    };
    bool built = false;
    try {
        built = run();
    } catch (...) {
        // A run that throws drops the stream first, so the thread stops without taking unfinished
        // pages, and the exception is then passed on.
        DropStream();
        endStream();
        throw;
    }
    endStream();
    // An exception that came from outside the export's own error handling is rethrown here, after
    // the thread has ended.
    if (foreign_)
        std::rethrow_exception(std::exchange(foreign_, nullptr));
    if (filter.ShowProgress)
        Progress(1, -2);
    if (!built)
        return false;
    if (!streamed) { // dropped: exported again from the finished pages
        exported = ExportTo(filter);
        return true;
    }
    if (!error) {
        // The page count is known now: the memos that show it go out.
        try {
            ExportReserved(filter, Count());
        } catch (const Exception& e) {
            error = e.Message();
        } catch (const std::exception& e) {
            error = AnsiString(e.what());
        }
    }
    if (error && report_)
        report_->AddError(*error);
    // A stored error makes EndExport's result a failure, and the error is reported.
    exported = EndExport(filter, !error);
    return true;
}

// ---------------------------------------------------------------- saving and loading

void TfrxPreviewPages::AddStoredSections() {
    // Old stored sections are removed first, so saving twice does not duplicate them.
    RemoveStoredSections();
    if (report_) {
        // The report section holds one element, named by the report's class, with those
        // kReportAttributes values the report has.
        TfrxXMLItem* item = Section(kReport).Add();
        item->Name = report_->ClassName();
        for (const char* name : kReportAttributes) {
            auto [owner, prop] = FindPropPath(*report_, name);
            if (owner && prop)
                item->SetAttribute(name, VarToStr(prop->Get(*owner)));
        }
    }
    TfrxXMLItem& pages = Section(kSourcePages);
    for (auto& page : sourcePages_) {
        TfrxXMLItem* item = pages.Add();
        TfrxXMLSerializer serializer;
        serializer.Owner = page.get();
        serializer.WriteTree(*page, true, item);
        // The page's name is put in front of the tree's attributes.
        item->Text = " Name=\"" + EscapeText(page->Name()) + "\"" + item->Text;
    }
    TfrxXMLItem& dictionary = Section(kDictionary);
    // Each dictionary entry has the prepared name as its element name and the source as its "name"
    // attribute.
    for (const auto& [name, source] : dictionary_.Entries()) {
        TfrxXMLItem* item = dictionary.Add();
        item->Name = name;
        item->SetAttribute("name", source);
    }
    TfrxXMLItem& pictures = Section(kPictureCache);
    // Each stored picture is written as hex text, in cache order, so picture indices survive
    // loading.
    for (const std::string& bytes : pictures_.Streams()) {
        TfrxXMLItem* item = pictures.Add();
        item->Name = "item";
        item->SetAttribute("stream", HexOf(bytes));
    }
}

void TfrxPreviewPages::RemoveStoredSections() {
    TfrxXMLItem& root = document_.Root();
    // Every section under each name is removed, duplicates included.
    for (const char* name : {kReport, kSourcePages, kDictionary, kPictureCache})
        for (int i; (i = root.FindIndex(name)) >= 0;)
            delete root.Items(i);
}

void TfrxPreviewPages::SaveToStream(TStream& stream) {
    AddStoredSections();
    try {
        // The stored sections exist only while saving and are removed whether or not the save
        // throws.
        document_.SaveToStream(stream);
    } catch (...) {
        RemoveStoredSections();
        throw;
    }
    RemoveStoredSections();
}

void TfrxPreviewPages::ReadStoredSections() {
    TfrxXMLItem& root = document_.Root();
    // Only attributes that the stored text contains and the report can set are applied, each
    // passed through the serializer as a one-attribute text.
    if (int i = root.FindIndex(kReport); i >= 0 && report_ && root.Items(i)->Count() > 0) {
        TfrxXMLItem& item = *root.Items(i)->Items(0);
        for (const char* name : kReportAttributes) {
            auto [owner, prop] = FindPropPath(*report_, name);
            // The test is a substring search of the element's text, not an exact attribute match.
            if (!owner || !prop || !prop->Set || item.Text.find(name) == AnsiString::npos)
                continue;
            TfrxXMLSerializer serializer;
            serializer.ApplyAttributes(
                AnsiString(name) + "=\"" + EscapeText(item.Attribute(name)) + "\"", *report_);
        }
    }
    if (int i = root.FindIndex(kSourcePages); i >= 0) {
        TfrxXMLItem& pages = *root.Items(i);
        for (int p = 0; p < pages.Count(); ++p) {
            auto page = std::make_unique<TfrxReportPage>();
            TfrxXMLSerializer serializer;
            serializer.Owner = page.get();
            serializer.ReadTree(*page, pages.Items(p));
            sourcePages_.push_back(std::move(page));
        }
    }
    if (int i = root.FindIndex(kDictionary); i >= 0) {
        TfrxXMLItem& entries = *root.Items(i);
        for (int e = 0; e < entries.Count(); ++e) {
            const TfrxXMLItem& entry = *entries.Items(e);
            const AnsiString source = entry.Attribute("name");
            // "Page" + source page index + "." + object name
            const size_t dot = source.find('.');
            // "Page0.Memo1" gives source page 0 and object Memo1. A name not of that form, or one
            // naming no object, is skipped.
            auto index = dot == AnsiString::npos || source.rfind("Page", 0) != 0
                             ? std::nullopt
                             : TryStrToInt64(std::string_view(source).substr(4, dot - 4));
            TfrxComponent* object = nullptr;
            if (index && *index >= 0 && *index < SourcePageCount())
                object = SourcePage(static_cast<int>(*index)).FindObject(source.substr(dot + 1));
            if (!object)
                continue;
            dictionary_.Add(entry.Name, source, object);
            object->PreparedName = entry.Name;
            TfrxXMLSerializer serializer;
            // The base text is recomputed from the loaded object, the same way CopySourceTree
            // makes it.
            object->BaseText = (object->StorageFlags & kStoreFullText) ? object->ClassName()
                                                                       : serializer.TextOf(*object);
        }
    }
    if (int i = root.FindIndex(kPictureCache); i >= 0) {
        TfrxXMLItem& items = *root.Items(i);
        for (int k = 0; k < items.Count(); ++k)
            pictures_.AddStream(BytesOfHex(items.Items(k)->Attribute("stream")));
    }
    // The stored sections have only been read, so they are removed and the document keeps just the
    // run's sections.
    RemoveStoredSections();
}

void TfrxPreviewPages::LoadFromStream(TStream& stream) {
    // The loaded file replaces everything in the store, and its last page becomes current.
    ClearPages();
    document_.LoadFromStream(stream);
    // The root is named "preparedreport" whatever the file called it.
    document_.Root().Name = "preparedreport";
    ReadStoredSections();
    CurPage = Count() - 1;
}

void TfrxPreviewPages::SaveToFile(const AnsiString& fileName) {
    TFileStream stream(fileName, TFileStream::Mode::Create);
    SaveToStream(stream);
}

void TfrxPreviewPages::LoadFromFile(const AnsiString& fileName) {
    TFileStream stream(fileName, TFileStream::Mode::Read);
    LoadFromStream(stream);
}

} // namespace kanvo
