/*
 * Keeps every live report data source in one process-wide list and implements how each kind walks
 * rows and reads fields. Each TfrxDataSet adds itself to the list when constructed and removes
 * itself when destroyed, under one mutex that FindDataSetByUserName also takes for its scan. The
 * base class counts rows in RecNo and ends a walk through RangeEnd and RangeEndCount.
 * TfrxDBDataset drives a TZQuery: it opens it lazily through EnsureOpen, keeps a bookmark for
 * ranges tied to the current row, and rebuilds a field cache whenever the query opens or closes.
 * TfrxUserDataSet gets its values from a callback, and TfrxTableDataSet reads rows of a shared
 * text table by RecNo.
 */
#include "report/model/dataset.h"

#include "platform/code_page.h"
#include "report/model/report.h"
#include "report/model/resources.h"
#include "report/model/serializer.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

namespace kanvo {
namespace {

// The mutex is a function-local static, so it is built on first use. A data source built during
// static initialization can still register safely.
std::mutex& ListLock() {
    static std::mutex lock;
    return lock;
}
// The list holds raw pointers only. The constructor and destructor keep each entry alive exactly
// as long as its object, and every access must hold ListLock.
std::vector<TfrxDataSet*>& DataSetList() {
    static std::vector<TfrxDataSet*> list;
    return list;
}

} // namespace

// ---- TfrxDataSet ---------------------------------------------------------

TfrxDataSet::TfrxDataSet() {
    std::lock_guard guard(ListLock());
    DataSetList().push_back(this);
}

// Remove-erase drops every entry equal to this, so no pointer to a destroyed source stays in the
// list.
TfrxDataSet::~TfrxDataSet() {
    std::lock_guard guard(ListLock());
    auto& list = DataSetList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

// The description is built once, in a thread-safe static. The last argument of each entry matches
// the member's initial value in the header. UserName is read and written through SetUserName, so a
// blank name loaded from a template throws.
const ClassInfo& TfrxDataSet::StaticClass() {
    using T = TfrxDataSet;
    static const ClassInfo info = MakeClassInfo(
        ClassBuilder<T>("TfrxDataSet", &TfrxDialogComponent::StaticClass())
            .Bool("Enabled", prop::Field(&T::Enabled), prop::SetField(&T::Enabled), true)
            .Enum(
                "RangeBegin", {"rbFirst", "rbCurrent"},
                [](const T& o) { return static_cast<int64_t>(o.RangeBegin); },
                [](T& o, int64_t v) { o.RangeBegin = static_cast<TfrxRangeBegin>(v); }, 0)
            .Enum(
                "RangeEnd", {"reLast", "reCurrent", "reCount"},
                [](const T& o) { return static_cast<int64_t>(o.RangeEnd); },
                [](T& o, int64_t v) { o.RangeEnd = static_cast<TfrxRangeEnd>(v); }, 0)
            .Int("RangeEndCount", prop::Field(&T::RangeEndCount), prop::SetField(&T::RangeEndCount),
                 0)
            .Str("UserName", &T::UserName, &T::SetUserName)
            .Event("OnCheckEOF", &T::OnCheckEOF)
            .Event("OnFirst", &T::OnFirst)
            .Event("OnNext", &T::OnNext)
            .Event("OnPrior", &T::OnPrior));
    return info;
}

namespace {
// One counter shared by all data sources. Relaxed ordering is enough because only the count itself
// is read, not any memory ordered with it.
std::atomic<uint64_t> userNameEpoch{0};
} // namespace

uint64_t TfrxDataSet::UserNameEpoch() {
    return userNameEpoch.load(std::memory_order_relaxed);
}

// TrimBlanks makes an all-blank name like "   " fail too, while a valid name is stored with its
// spacing. The epoch grows even when the new name equals the old one.
void TfrxDataSet::SetUserName(const AnsiString& name) {
    if (TrimBlanks(name).empty())
        throw Exception(frxGet("prInvProp"));
    userName_ = name;
    userNameEpoch.fetch_add(1, std::memory_order_relaxed);
}

// The old name is read before SetName, so a UserName that was empty or tracked the component name
// follows the rename. Example: Name "DB1" with UserName "DB1" renamed to "Orders" leaves both
// "Orders", while a UserName "Customers" stays. The blank check of SetUserName is not applied
// here.
void TfrxDataSet::Rename(const AnsiString& name) {
    AnsiString old = Name();
    SetName(name);
    if (userName_.empty() || userName_ == old) {
        userName_ = name;
        userNameEpoch.fetch_add(1, std::memory_order_relaxed);
    }
}

// RecNo and the end flag are reset before OnFirst fires, so script handlers see RecNo 0.
void TfrxDataSet::First() {
    RecNo = 0;
    endFlag_ = false;
    Fire(OnFirst);
}

// With reCount, stepping past the last counted row pins RecNo to the last index and sets endFlag_
// instead of firing OnNext. Example: RangeEndCount 3 and RecNo 2 gives 3 >= 3, so RecNo goes back
// to 2 and endFlag_ is set. With RangeEndCount 0 the pinned RecNo is -1.
void TfrxDataSet::Next() {
    endFlag_ = false;
    ++RecNo;
    if (RangeEnd == TfrxRangeEnd::reCount && RecNo >= RangeEndCount) {
        RecNo = RangeEndCount - 1;
        endFlag_ = true;
        return;
    }
    Fire(OnNext);
}

// There is no lower bound, so RecNo can go negative; endFlag_ keeps its value.
void TfrxDataSet::Prior() {
    --RecNo;
    Fire(OnPrior);
}

// Only reCount ranges end here. For reLast and reCurrent this returns false, leaving the end to
// subclasses or to the script, which may change end through the reference. The hook runs only when
// the engine installed CheckEOF and a handler name is set.
bool TfrxDataSet::Eof() {
    bool end = RangeEnd == TfrxRangeEnd::reCount && (RecNo >= RangeEndCount || endFlag_);
    if (CheckEOF && !OnCheckEOF.empty())
        CheckEOF(*this, end);
    return end;
}

// The count is known only for a range that starts at the first row and is bounded by a count.
// Every other combination gives 0.
int TfrxDataSet::RecordCount() {
    return RangeBegin == TfrxRangeBegin::rbFirst && RangeEnd == TfrxRangeEnd::reCount
               ? RangeEndCount
               : 0;
}

// This is a linear, case-blind scan of GetFieldList. Subclasses may rebuild that list on each
// call; TfrxDBDataset sorts it every time.
bool TfrxDataSet::HasField(const AnsiString& name) {
    for (const auto& f : GetFieldList())
        if (AnsiSameText(f, name))
            return true;
    return false;
}

// Names are compared case-blind. Eof goes through the virtual override, so reading it from a
// script may run OnCheckEOF. Unknown names pass to the base class, and its result is returned.
bool TfrxDataSet::GetProperty(std::string_view name, Variant& value) {
    if (SameTextAscii(name, "RecNo"))
        value = Variant(RecNo);
    else if (SameTextAscii(name, "Eof"))
        value = Variant(Eof());
    else if (SameTextAscii(name, "RecordCount"))
        value = Variant(RecordCount());
    else
        return TfrxDialogComponent::GetProperty(name, value);
    return true;
}

// Both Value['x'] and indexed access with an empty name land here, and exactly one index is
// required. VarToStr turns the index into the field name, so a numeric index is looked up by its
// text.
bool TfrxDataSet::GetIndexed(std::string_view name, const std::vector<Variant>& index,
                             Variant& value) {
    if ((!name.empty() && !SameTextAscii(name, "Value")) || index.size() != 1)
        return TfrxDialogComponent::GetIndexed(name, index, value);
    value = Value(VarToStr(index[0]));
    return true;
}

// Any call with arguments goes to the base class, so First(1) is not taken as First.
bool TfrxDataSet::CallMethod(std::string_view name, std::vector<Variant>& args, Variant& result) {
    if (!args.empty())
        return TfrxDialogComponent::CallMethod(name, args, result);
    if (SameTextAscii(name, "First"))
        First();
    else if (SameTextAscii(name, "Next"))
        Next();
    else if (SameTextAscii(name, "Prior"))
        Prior();
    else
        return TfrxDialogComponent::CallMethod(name, args, result);
    return true;
}

// Fields is written as lines joined by CRLF. Reading goes through the wide-string round trip, so
// line breaking follows SplitWideLines.
const ClassInfo& TfrxUserDataSet::StaticClass() {
    using T = TfrxUserDataSet;
    static const ClassInfo info =
        MakeClassInfo(ClassBuilder<T>("TfrxUserDataSet", &TfrxDataSet::StaticClass())
                          .StrList(
                              "Fields",
                              [](const T& o) {
                                  AnsiString text;
                                  for (size_t i = 0; i < o.Fields.size(); ++i)
                                      text.append(i ? "\r\n" : "").append(o.Fields[i]);
                                  return text;
                              },
                              [](T& o, const AnsiString& text) {
                                  o.Fields.clear();
                                  for (const WideString& line : SplitWideLines(AnsiToWide(text)))
                                      o.Fields.push_back(WideToAnsi(line));
                              }));
    return info;
}

// A source with neither a row count nor an end script could never stop, so it reports the end at
// once. Example: reLast with no OnCheckEOF yields no rows.
bool TfrxUserDataSet::Eof() {
    if (RangeEnd != TfrxRangeEnd::reCount && OnCheckEOF.empty())
        return true;
    return TfrxDataSet::Eof();
}

// Without a callback, every field reads as Null.
Variant TfrxUserDataSet::Value(const AnsiString& name) {
    return OnGetValue ? OnGetValue(name) : Variant::Null();
}

// An empty name returns before the lock is taken. The lock covers the whole scan, and the first
// match in registration order wins. When owner is given, sources without a root report still
// match; only those of a different report are skipped.
TfrxDataSet* FindDataSetByUserName(std::string_view name, const TfrxReport* owner) {
    if (name.empty())
        return nullptr;
    std::lock_guard guard(ListLock());
    for (TfrxDataSet* ds : DataSetList()) {
        if (owner) {
            const TfrxReport* own = ds->RootReport();
            if (own && own != owner)
                continue;
        }
        if (AnsiSameText(ds->UserName(), name))
            return ds;
    }
    return nullptr;
}

// ---- TfrxCustomDBDataSet -------------------------------------------------

const ClassInfo& TfrxCustomDBDataSet::StaticClass() {
    using T = TfrxCustomDBDataSet;
    // The FieldAliases reader splits on CR, LF or a CRLF pair, which counts as one break. "a\r\n"
    // gives {"a"}, with no trailing empty entry, while "a\n\nb" gives {"a", "", "b"}. On the last
    // line end is npos, so substr takes the rest.
    static const ClassInfo info =
        MakeClassInfo(ClassBuilder<T>("TfrxCustomDBDataSet", &TfrxDataSet::StaticClass())
                          .Bool("CloseDataSource", prop::Field(&T::CloseDataSource),
                                prop::SetField(&T::CloseDataSource), false)
                          .StrList(
                              "FieldAliases",
                              [](const T& o) {
                                  AnsiString text;
                                  for (size_t i = 0; i < o.FieldAliases.size(); ++i)
                                      text += (i ? "\r\n" : "") + o.FieldAliases[i];
                                  return text;
                              },
                              [](T& o, const AnsiString& text) {
                                  o.FieldAliases.clear();
                                  size_t start = 0;
                                  while (start < text.size()) {
                                      size_t end = text.find_first_of("\r\n", start);
                                      o.FieldAliases.push_back(text.substr(start, end - start));
                                      if (end == AnsiString::npos)
                                          break;
                                      start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
                                  }
                              })
                          .Bool("OpenDataSource", prop::Field(&T::OpenDataSource),
                                prop::SetField(&T::OpenDataSource), true)
                          .Event("OnClose", &T::OnClose)
                          .Event("OnOpen", &T::OnOpen));
    return info;
}

// This is the reverse of the alias map: the first line whose part after '=' matches alias
// case-blind gives the part before it. "CUST_NO=Customer" maps "customer" to "CUST_NO". Lines
// without '=' are skipped, and an unmatched alias comes back unchanged, so plain column names pass
// through.
AnsiString TfrxCustomDBDataSet::FieldNameOf(const AnsiString& alias) const {
    for (const AnsiString& line : FieldAliases) {
        size_t eq = line.find('=');
        if (eq != AnsiString::npos && AnsiSameText(line.substr(eq + 1), alias))
            return line.substr(0, eq);
    }
    return alias;
}

// ---- TfrxDBDataset -------------------------------------------------------

const ClassInfo& TfrxDBDataset::StaticClass() {
    static const ClassInfo info = MakeClassInfo(
        ClassBuilder<TfrxDBDataset>("TfrxDBDataset", &TfrxCustomDBDataSet::StaticClass()));
    return info;
}

// A zero afterOpenHook_ means no listeners yet, so calling again before Finalize adds none. The
// after-open hook rebuilds the field cache. The before-close hook drops the bookmark, clears the
// cache and marks the source closed, so the next access reopens it through EnsureOpen.
void TfrxDBDataset::Initialize() {
    if (!DataSet)
        throw Exception(Format(frxGet("dbNotConn"), {Name()}));
    if (!afterOpenHook_) {
        afterOpenHook_ = DataSet->AddAfterOpen([this](TZQuery&) { RebuildFieldList(); });
        beforeCloseHook_ = DataSet->AddBeforeClose([this](TZQuery&) {
            bookmark_.reset();
            initialized_ = false;
            ClearFields();
        });
    }
    ownEnd_ = false;
    initialized_ = false;
}

// The cursor goes back to the saved bookmark before any close, which leaves the query on the row
// it had when opened. Both listener ids are zeroed, so a later Initialize attaches new ones.
void TfrxDBDataset::Finalize() {
    if (!DataSet)
        return;
    if (bookmark_) {
        DataSet->GotoBookmark(*bookmark_);
        bookmark_.reset();
    }
    if (CloseDataSource)
        Close();
    DataSet->RemoveListener(afterOpenHook_);
    DataSet->RemoveListener(beforeCloseHook_);
    afterOpenHook_ = beforeCloseHook_ = 0;
    initialized_ = false;
}

// initialized_ is set before DataSet->Open, so any call through EnsureOpen during opening returns
// at once. RebuildFieldList runs again explicitly for a query that was already active, when no
// after-open event fires. A bookmark is kept only when a range depends on the current row.
void TfrxDBDataset::Open() {
    if (initialized_)
        return;
    if (!DataSet)
        throw Exception(Format(frxGet("dbNotConn"), {Name()}));
    initialized_ = true;
    DataSet->Open();
    RebuildFieldList();
    if (RangeBegin == TfrxRangeBegin::rbCurrent || RangeEnd == TfrxRangeEnd::reCurrent)
        bookmark_ = DataSet->GetBookmark();
    else
        bookmark_.reset();
    Fire(OnOpen);
}

// OnClose fires before the state is reset. DataSet->Close also triggers the before-close hook,
// which repeats that reset and clears the field cache.
void TfrxDBDataset::Close() {
    Fire(OnClose);
    bookmark_.reset();
    initialized_ = false;
    if (DataSet)
        DataSet->Close();
}

// Keys are upper-cased for case-blind lookup. A value may be nullptr when an alias names a column
// FindField cannot find. An inactive query leaves the cache empty.
void TfrxDBDataset::RebuildFieldList() {
    ClearFields();
    if (!DataSet || !DataSet->Active())
        return;
    for (const AnsiString& name : GetFieldList())
        fields_.emplace(AnsiUpperCase(name), DataSet->FindField(FieldNameOf(name)));
}

// With aliases, the names are the alias parts. Lines without '=' and lines whose field part starts
// with '-' are skipped, so {"ID=Number", "-PWD=Secret", "Note"} gives {"Number"}. Without aliases,
// an active query gives its own column names and an inactive one gives none.
std::vector<AnsiString> TfrxDBDataset::GetFieldList() {
    std::vector<AnsiString> names;
    if (!FieldAliases.empty()) {
        for (const AnsiString& line : FieldAliases) {
            size_t eq = line.find('=');
            if (eq == AnsiString::npos || (eq > 0 && line[0] == '-'))
                continue;
            names.push_back(line.substr(eq + 1));
        }
    } else if (DataSet && DataSet->Active()) {
        for (size_t i = 0; i < DataSet->FieldCount(); ++i)
            names.push_back(DataSet->Field(i).FieldName());
    }
    // Sorted, duplicates (letter case ignored) dropped.
    std::sort(names.begin(), names.end(),
              [](const AnsiString& a, const AnsiString& b) { return AnsiCompareText(a, b) < 0; });
    // unique removes only neighbouring duplicates, so the case-blind sort must come first. Because
    // the sort is not stable, which spelling of a duplicate survives is not fixed.
    names.erase(
        std::unique(names.begin(), names.end(),
                    [](const AnsiString& a, const AnsiString& b) { return AnsiSameText(a, b); }),
        names.end());
    return names;
}

// For rbCurrent with a bookmark, the walk restarts at the row that was current when the source
// opened; otherwise it starts at the query's first row. The base First then resets RecNo and fires
// OnFirst.
void TfrxDBDataset::First() {
    EnsureOpen();
    if (RangeBegin == TfrxRangeBegin::rbCurrent && bookmark_)
        DataSet->GotoBookmark(*bookmark_);
    else
        DataSet->First();
    ownEnd_ = false;
    TfrxDataSet::First();
}

// For reCurrent, reaching the bookmarked row sets ownEnd_ without moving the cursor or firing
// OnNext. Example: opened on row 5 with rbFirst/reCurrent, a walk covers rows 1 to 5 and stops.
// The query moves before the base Next, so OnNext handlers see the new row.
void TfrxDBDataset::Next() {
    EnsureOpen();
    ownEnd_ = false;
    if (RangeEnd == TfrxRangeEnd::reCurrent && bookmark_ && DataSet->GetBookmark() == *bookmark_) {
        ownEnd_ = true;
        return;
    }
    DataSet->Next();
    TfrxDataSet::Next();
}

void TfrxDBDataset::Prior() {
    EnsureOpen();
    DataSet->Prior();
    TfrxDataSet::Prior();
}

// The walk ends when the base count is reached, the query is past its last row, or the bookmarked
// row was the last one. The base Eof may also run OnCheckEOF.
bool TfrxDBDataset::Eof() {
    EnsureOpen();
    bool end = TfrxDataSet::Eof();
    return end || DataSet->Eof() || ownEnd_;
}

// This counts visible field-list names, after hidden aliases and duplicates are removed, not the
// query's columns.
int TfrxDBDataset::FieldsCount() {
    EnsureOpen();
    return static_cast<int>(GetFieldList().size());
}

// The count comes from the query and ignores RangeBegin and RangeEnd.
int TfrxDBDataset::RecordCount() {
    EnsureOpen();
    return static_cast<int>(DataSet->RecordCount());
}

AnsiString TfrxDBDataset::NotFoundText(const AnsiString& name) const {
    return frxGet("dbFldNotFound") + " " + UserName() + ".\"" + name + "\"";
}

// The exact-spelling cache is checked first, then the upper-cased map. The cache stops growing at
// 32 entries, and lookups beyond it still work through the map. IsBlobField passes report as
// false, so probing a name logs no error. Without ReportLink no error is recorded.
TField* TfrxDBDataset::Lookup(const AnsiString& name, bool report) {
    for (const auto& [spelling, field] : spelled_)
        if (spelling == name)
            return field;
    auto it = fields_.find(AnsiUpperCase(name));
    // An alias that names a column the query lacks counts as unknown.
    if (it != fields_.end() && it->second) {
        if (spelled_.size() < 32)
            spelled_.emplace_back(name, it->second);
        return it->second;
    }
    if (report && ReportLink)
        ReportLink->AddError(ReportLink->CurrentObjectName + ": " + NotFoundText(name));
    return nullptr;
}

Variant TfrxDBDataset::Value(const AnsiString& name) {
    EnsureOpen();
    TField* field = Lookup(name, true);
    return field ? field->Value() : Variant::Null();
}

// An inactive query gives a placeholder such as Orders."Name". An empty cache falls back to the
// query's own FieldNamed lookup. A null blob shows "(Memo)" or "(Blob)", and one holding data
// shows "(MEMO)" or "(BLOB)".
AnsiString TfrxDBDataset::DisplayText(const AnsiString& name) {
    EnsureOpen();
    if (!DataSet->Active())
        return UserName() + ".\"" + name + "\"";
    if (fields_.empty())
        return DataSet->FieldNamed(name).AsText();
    TField* field = Lookup(name, true);
    if (!field)
        return NotFoundText(name);
    if (field->IsBlob()) {
        AnsiString kind = field->DataType() == TFieldType::ftMemo ? "(Memo)" : "(Blob)";
        return field->IsNull() ? kind : AnsiUpperCase(kind);
    }
    return field->AsText();
}

// This asks the query directly through FieldNameOf and bypasses the cache, so an unknown name gets
// width 10 with no error entry. Date-time fields are always 20 and large integers always 15,
// whatever the field's own width.
int TfrxDBDataset::DisplayWidth(const AnsiString& name) {
    EnsureOpen();
    TField* field = DataSet->FindField(FieldNameOf(name));
    if (!field)
        return 10;
    switch (field->DataType()) {
    case TFieldType::ftDateTime:
        return 20;
    case TFieldType::ftLargeint:
        return 15;
    default:
        return field->DisplayWidth() > 0 ? field->DisplayWidth() : 10;
    }
}

// Only string, memo and bytes count as text. Unknown names and every other type, booleans
// included, report numeric.
TfrxFieldType TfrxDBDataset::FieldType(const AnsiString& name) {
    EnsureOpen();
    TField* field = DataSet->FindField(FieldNameOf(name));
    if (!field)
        return TfrxFieldType::fftNumeric;
    switch (field->DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftMemo:
    case TFieldType::ftBytes:
        return TfrxFieldType::fftString;
    default:
        return TfrxFieldType::fftNumeric;
    }
}

bool TfrxDBDataset::IsBlobField(const AnsiString& name) {
    EnsureOpen();
    TField* field = Lookup(name, false);
    return field && field->IsBlob();
}

// Unknown, non-blob and null fields all give an empty string. Otherwise the raw content is copied
// into the returned string.
std::string TfrxDBDataset::CopyBlobTo(const AnsiString& name) {
    EnsureOpen();
    TField* field = Lookup(name, true);
    if (!field || !field->IsBlob() || field->IsNull())
        return {};
    return *field->Raw();
}

} // namespace kanvo

// ---- TfrxTableDataSet ----------------------------------------------------

namespace kanvo {

// The table is held by shared_ptr, so several sources can read one table.
TfrxTableDataSet::TfrxTableDataSet(std::shared_ptr<const TTextTable> table)
    : table_(std::move(table)) {}

const ClassInfo& TfrxTableDataSet::StaticClass() {
    static const ClassInfo info = MakeClassInfo(
        ClassBuilder<TfrxTableDataSet>("TfrxTableDataSet", &TfrxDataSet::StaticClass()));
    return info;
}

// RecNo is checked against the row count, and a negative RecNo, such as after Prior on row 0, also
// ends the walk. With 3 rows, RecNo 0 to 2 are rows and 3 is the end.
bool TfrxTableDataSet::Eof() {
    bool end = RecNo < 0 || static_cast<size_t>(RecNo) >= table_->RowCount();
    if (CheckEOF && !OnCheckEOF.empty())
        CheckEOF(*this, end);
    return end;
}

// Every call with an unknown name adds another error-list entry, so a missing field read on each
// row logs once per row.
int TfrxTableDataSet::Column(const AnsiString& name) {
    int column = table_->FieldIndex(name);
    if (column < 0 && ReportLink)
        ReportLink->AddError(ReportLink->CurrentObjectName + ": " + frxGet("dbFldNotFound") + " " +
                             UserName() + ".\"" + name + "\"");
    return column;
}

// Unknown names and a negative RecNo give Null.
Variant TfrxTableDataSet::Value(const AnsiString& name) {
    int column = Column(name);
    if (column < 0 || RecNo < 0)
        return Variant::Null();
    return table_->Value(static_cast<size_t>(RecNo), static_cast<size_t>(column));
}

AnsiString TfrxTableDataSet::DisplayText(const AnsiString& name) {
    return VarToStr(Value(name));
}

// This calls FieldIndex directly rather than Column, so an unknown name logs nothing and reports
// numeric.
TfrxFieldType TfrxTableDataSet::FieldType(const AnsiString& name) {
    int column = table_->FieldIndex(name);
    if (column >= 0 && table_->FieldTypes[static_cast<size_t>(column)] == TFieldType::ftString)
        return TfrxFieldType::fftString;
    if (column >= 0 && table_->FieldTypes[static_cast<size_t>(column)] == TFieldType::ftBoolean)
        return TfrxFieldType::fftBoolean;
    return TfrxFieldType::fftNumeric;
}

} // namespace kanvo
