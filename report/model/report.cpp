/*
 * Implements the report model: the property tables of the option sets, the report's data set list
 * with its name-lookup cache, the page tables, and TfrxReport itself. Loading goes through
 * LoadFromFile and LoadFromStream into the component reader, which calls back ReadBinaryProperty
 * for the data set, variable and style lists. SetParentReport runs during a read and can load a
 * parent template into the same object. After the read, LoadFromStream adds a data page if the
 * template has none, restores the runtime options the template must not change, checks the
 * password and reports errors. Saving encodes the password and detaches Preview only for the
 * duration of the write. The error box and the password prompt are process-wide hooks, and the
 * chain of parent templates is kept per thread.
 */
#include "report/model/report.h"

#include "report/model/dataset.h"
#include "report/model/pages.h"
#include "report/model/views.h"

#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "report/model/resources.h"
#include "report/model/serializer.h"
#include "report/model/stream.h"

#include <algorithm>
#include <cstdio>

namespace kanvo {

namespace {
// A function-local static, so the default exists before any setter runs. The default prints
// "caption: text" to stderr. A caller may install an empty function, which is why ReportErrors
// tests it before calling.
ReportErrorBox& ErrorBox() {
    static ReportErrorBox box = [](const AnsiString& caption, const AnsiString& text) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    };
    return box;
}
// Empty by default; with no prompt, a template that has a password fails to load.
ReportPasswordPrompt& PasswordPrompt() {
    static ReportPasswordPrompt prompt;
    return prompt;
}
} // namespace

void SetReportErrorBox(ReportErrorBox box) {
    ErrorBox() = std::move(box);
}
void SetReportPasswordPrompt(ReportPasswordPrompt prompt) {
    PasswordPrompt() = std::move(prompt);
}

// Encoding subtracts 10 from each byte modulo 256 and decoding adds 10 back, so
// DecodeReportPassword(EncodeReportPassword(s)) == s. SaveToStream writes the encoded form, and
// LoadFromStream decodes right after the read.
AnsiString EncodeReportPassword(const AnsiString& plain) {
    AnsiString s = plain;
    for (char& c : s)
        c = static_cast<char>(static_cast<unsigned char>(c) - 10);
    return s;
}
AnsiString DecodeReportPassword(const AnsiString& stored) {
    AnsiString s = stored;
    for (char& c : s)
        c = static_cast<char>(static_cast<unsigned char>(c) + 10);
    return s;
}

namespace {
using prop::Field;
using prop::SetField;
template <typename T>
auto SetStr(AnsiString T::*member) {
    return [member](T& o, const AnsiString& v) { o.*member = v; };
}
AnsiString JoinList(const std::vector<AnsiString>& l) {
    return JoinLines(l);
}
} // namespace

// ---------------------------------------------------------------- option sets

const ClassInfo& TfrxEngineOptions::StaticClass() {
    using T = TfrxEngineOptions;
    // The last argument of each Bool or Int is its default; a value equal to it is treated as the
    // default when the template is written. SilentMode goes through an accessor pair, while the
    // other entries are plain fields.
    static const ClassInfo info = MakeClassInfo(
        ClassBuilder<T>("TfrxEngineOptions", nullptr)
            .Bool("ConvertNulls", Field(&T::ConvertNulls), SetField(&T::ConvertNulls), true)
            .Bool("DoublePass", Field(&T::DoublePass), SetField(&T::DoublePass), false)
            .Int("MaxMemSize", Field(&T::MaxMemSize), SetField(&T::MaxMemSize), 10)
            .Bool("PrintIfEmpty", Field(&T::PrintIfEmpty), SetField(&T::PrintIfEmpty), true)
            .Bool("SilentMode", &T::SilentMode, &T::SetSilentMode, false)
            .Enum(
                "NewSilentMode", {"simMessageBoxes", "simSilent", "simReThrow"},
                [](const T& o) { return static_cast<int64_t>(o.NewSilentMode); },
                [](T& o, int64_t v) {
                    // Out-of-range ordinals are clamped rather than refused: 7 becomes simReThrow
                    // (2) and -1 becomes simMessageBoxes (0).
                    o.NewSilentMode = static_cast<TfrxSilentMode>(std::clamp<int64_t>(v, 0, 2));
                },
                0)
            .StrField("TempDir", &T::TempDir)
            .Bool("UseFileCache", Field(&T::UseFileCache), SetField(&T::UseFileCache), false));
    return info;
}

// EnableThreadSafe is not copied here, so LoadFromStream copies it by hand next to each Assign.
void TfrxEngineOptions::Assign(const TfrxEngineOptions& o) {
    ConvertNulls = o.ConvertNulls;
    DoublePass = o.DoublePass;
    MaxMemSize = o.MaxMemSize;
    PrintIfEmpty = o.PrintIfEmpty;
    NewSilentMode = o.NewSilentMode;
    TempDir = o.TempDir;
    UseFileCache = o.UseFileCache;
}

const ClassInfo& TfrxPreviewOptions::StaticClass() {
    using T = TfrxPreviewOptions;
    // The setter keeps only the low 16 bits; the 15 member names cover bits 0 to 14.
    static const ClassInfo info = MakeClassInfo(
        ClassBuilder<T>("TfrxPreviewOptions", nullptr)
            .Bool("AllowEdit", Field(&T::AllowEdit), SetField(&T::AllowEdit), true)
            .SetOf("Buttons",
                   {"pbPrint", "pbLoad", "pbSave", "pbExport", "pbZoom", "pbFind", "pbOutline",
                    "pbPageSetup", "pbTools", "pbEdit", "pbNavigator", "pbExportQuick", "pbNoClose",
                    "pbNoFullScreen", "pbNoEmail"},
                   Field(&T::Buttons),
                   [](T& o, int64_t v) { o.Buttons = static_cast<int>(v & 0xFFFF); })
            .Bool("DoubleBuffered", Field(&T::DoubleBuffered), SetField(&T::DoubleBuffered), true)
            .Bool("Maximized", Field(&T::Maximized), SetField(&T::Maximized), true)
            .Bool("MDIChild", Field(&T::MDIChild), SetField(&T::MDIChild), false)
            .Bool("Modal", Field(&T::Modal), SetField(&T::Modal), true)
            .Bool("OutlineExpand", Field(&T::OutlineExpand), SetField(&T::OutlineExpand), true)
            .Bool("OutlineVisible", Field(&T::OutlineVisible), SetField(&T::OutlineVisible), false)
            .Int("OutlineWidth", Field(&T::OutlineWidth), SetField(&T::OutlineWidth), 120)
            .Int("PagesInCache", Field(&T::PagesInCache), SetField(&T::PagesInCache), 50)
            .Bool("ThumbnailVisible", Field(&T::ThumbnailVisible), SetField(&T::ThumbnailVisible),
                  false)
            .Bool("ShowCaptions", Field(&T::ShowCaptions), SetField(&T::ShowCaptions), false)
            .Float("Zoom", Field(&T::Zoom), SetField(&T::Zoom))
            .Enum(
                "ZoomMode", {"zmDefault", "zmWholePage", "zmPageWidth", "zmManyPages"},
                Field(&T::ZoomMode),
                [](T& o, int64_t v) {
                    // Values are clamped into the four zoom modes, 0 to 3.
                    o.ZoomMode = static_cast<int>(std::clamp<int64_t>(v, 0, 3));
                },
                0));
    return info;
}

// Only the outline fields and PagesInCache are reset. These are the same fields that
// LoadFromStream takes from the template; the others keep their runtime values.
void TfrxPreviewOptions::Clear() {
    OutlineExpand = true;
    OutlineVisible = false;
    OutlineWidth = 120;
    PagesInCache = 50;
    ThumbnailVisible = false;
}

const ClassInfo& TfrxPrintOptions::StaticClass() {
    using T = TfrxPrintOptions;
    static const ClassInfo info = MakeClassInfo(
        ClassBuilder<T>("TfrxPrintOptions", nullptr)
            .Int("Copies", Field(&T::Copies), SetField(&T::Copies), 1)
            .Bool("Collate", Field(&T::Collate), SetField(&T::Collate), true)
            .StrField("PageNumbers", &T::PageNumbers)
            .StrField("Printer", &T::Printer)
            .Enum(
                "PrintMode", {"pmDefault", "pmSplit", "pmJoin", "pmScale"}, Field(&T::PrintMode),
                [](T& o, int64_t v) {
                    o.PrintMode = static_cast<int>(std::clamp<int64_t>(v, 0, 3));
                },
                0)
            .Int("PrintOnSheet", Field(&T::PrintOnSheet), SetField(&T::PrintOnSheet))
            .Enum(
                "PrintPages", {"ppAll", "ppOdd", "ppEven"}, Field(&T::PrintPages),
                [](T& o, int64_t v) {
                    o.PrintPages = static_cast<int>(std::clamp<int64_t>(v, 0, 2));
                },
                0)
            .Bool("Reverse", Field(&T::Reverse), SetField(&T::Reverse), false)
            .Bool("ShowDialog", Field(&T::ShowDialog), SetField(&T::ShowDialog), true));
    return info;
}

// Printer is set to the localized default-printer text rather than left empty.
void TfrxPrintOptions::Clear() {
    Copies = 1;
    Collate = true;
    PageNumbers.clear();
    Printer = frxGet("prDefault");
    PrintMode = 0;
    PrintOnSheet = 0;
    PrintPages = 0;
    Reverse = false;
    ShowDialog = true;
}

const ClassInfo& TfrxReportOptions::StaticClass() {
    using T = TfrxReportOptions;
    // CreateDate and LastChange are date-time values carried as Float, that is, as a Variant
    // double.
    static const ClassInfo info = MakeClassInfo(
        ClassBuilder<T>("TfrxReportOptions", nullptr)
            .StrField("Author", &T::Author)
            .Bool("Compressed", Field(&T::Compressed), SetField(&T::Compressed), false)
            .StrField("ConnectionName", &T::ConnectionName)
            .Float("CreateDate", Field(&T::CreateDate), SetField(&T::CreateDate))
            .StrList(
                "Description", [](const T& o) { return JoinList(o.Description); },
                [](T& o, const AnsiString& v) { o.Description = SplitLines(v); })
            .StrField("InitString", &T::InitString)
            .StrField("Name", &T::Name)
            .Float("LastChange", Field(&T::LastChange), SetField(&T::LastChange))
            .StrField("Password", &T::Password)
            .StrField("VersionBuild", &T::VersionBuild)
            .StrField("VersionMajor", &T::VersionMajor)
            .StrField("VersionMinor", &T::VersionMinor)
            .StrField("VersionRelease", &T::VersionRelease));
    return info;
}

void TfrxReportOptions::Clear() {
    Author.clear();
    Compressed = false;
    ConnectionName.clear();
    // Both stamps get the same moment.
    CreateDate = LastChange = Now();
    Description.clear();
    InitString.clear();
    Name.clear();
    Password.clear();
    VersionBuild.clear();
    VersionMajor.clear();
    VersionMinor.clear();
    VersionRelease.clear();
}

// ---------------------------------------------------------------- datasets

AnsiString DataSetUserName(const TfrxComponent* ds) {
    // The name comes from a TfrxDataSet's UserName if the component is one, else from a published
    // UserName property, else from the component Name. A null component gives an empty name.
    if (!ds)
        return "";
    if (const auto* dataSet = ObjectCast<const TfrxDataSet>(ds))
        return dataSet->UserName(); // every lookup of a field asks: no table walk
    if (ds->ClassType().FindProperty("UserName"))
        return VarToStr(GetPropValue(*ds, "UserName"));
    return ds->Name();
}

namespace {
// Searches only the report's own data set list; a null report or an empty name gives nullptr.
TfrxComponent* FindDataSetByUserName(TfrxReport* report, std::string_view name) {
    if (!report || name.empty())
        return nullptr;
    if (auto* item = report->DataSets.Find(name))
        return item->DataSet.Get();
    return nullptr;
}
} // namespace

const ClassInfo& TfrxDataSetItem::StaticClass() {
    using T = TfrxDataSetItem;
    // The DataSet reference names no class, so SetPropValue accepts any component here.
    static const ClassInfo info =
        MakeClassInfo(ClassBuilder<T>("TfrxDataSetItem", nullptr)
                          .Ref<TfrxComponent>(
                              "DataSet", nullptr, [](const T& o) { return o.DataSet.Get(); },
                              [](T& o, TfrxComponent* c) { o.DataSet.Set(c); })
                          .Str("DataSetName", &T::DataSetName, &T::SetDataSetName));
    return info;
}

// While linked, the data set's current user name wins over the stored text, so a rename shows
// through.
AnsiString TfrxDataSetItem::DataSetName() const {
    return DataSet ? DataSetUserName(DataSet.Get()) : StoredDataSetName;
}

// The text is always stored. A link is made only when the item has none yet and belongs to a
// report that finds the name; otherwise the name waits in StoredDataSetName.
void TfrxDataSetItem::SetDataSetName(const AnsiString& name) {
    StoredDataSetName = name;
    if (!DataSet && Report)
        if (TfrxComponent* found = Report->FindDataSetLink(name))
            DataSet.Set(found);
}

// Setting Report here lets a later SetDataSetName on the item resolve its link.
TfrxDataSetItem& TfrxReportDataSets::Add() {
    items_.push_back(std::make_unique<TfrxDataSetItem>());
    items_.back()->Report = report_;
    return *items_.back();
}

// Compares by pointer identity and returns the first item linked to that component.
TfrxDataSetItem* TfrxReportDataSets::Find(const TfrxComponent* dataSet) {
    for (auto& i : items_)
        if (i->DataSet.Get() == dataSet)
            return i.get();
    return nullptr;
}

// Remembers up to 32 recent name answers, nullptr misses included, while HitsStand holds. When the
// cache is stale, the item list is recorded again first. A cached name is answered without
// comparing names.
TfrxDataSetItem* TfrxReportDataSets::Find(std::string_view userName) {
    if (HitsStand()) {
        for (const NameHit& hit : hits_)
            if (hit.Name == userName)
                return hit.Item;
    } else {
        hits_.clear();
        hitTargets_.clear();
        // Recording the epoch means a later rename of any data set's user name invalidates every
        // answer kept here.
        hitEpoch_ = TfrxDataSet::UserNameEpoch();
        for (auto& i : items_) {
            const TfrxComponent* component = i->DataSet.Get();
            // Other components' names are not watched: no answers are kept.
            if (component && !ObjectCast<const TfrxDataSet>(component)) {
                // Emptying the targets makes their count differ from the item count, so nothing is
                // cached and HitsStand fails until the list is recorded again.
                hitTargets_.clear();
                return FindByName(userName);
            }
            hitTargets_.emplace_back(i.get(), component);
        }
    }
    TfrxDataSetItem* item = FindByName(userName);
    // Answers are stored only while every item is recorded. After 32 names, new names are still
    // looked up but no longer remembered.
    if (hitTargets_.size() == items_.size() && hits_.size() < 32)
        hits_.push_back({AnsiString(userName), item});
    return item;
}

// The answers stand only if the same items are in the same order, each still linked to the same
// component, and no user name has changed since they were kept.
bool TfrxReportDataSets::HitsStand() const {
    if (hitTargets_.size() != items_.size() || hitEpoch_ != TfrxDataSet::UserNameEpoch())
        return false;
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() != hitTargets_[i].first ||
            items_[i]->DataSet.Get() != hitTargets_[i].second)
            return false;
    return true;
}

// Returns the first linked item whose user name matches with case ignored; items with no link are
// skipped.
TfrxDataSetItem* TfrxReportDataSets::FindByName(std::string_view userName) {
    for (auto& i : items_) {
        const TfrxComponent* component = i->DataSet.Get();
        if (!component)
            continue;
        // Every field reference asks: a data set's own name is compared in place.
        const auto* dataSet = ObjectCast<const TfrxDataSet>(component);
        if (dataSet ? AnsiSameText(dataSet->UserName(), userName)
                    : AnsiSameText(DataSetUserName(component), userName))
            return i.get();
    }
    return nullptr;
}

// ReportLink is set before Initialize, so the data set can reach its report during initialization.
// Linked components that are not TfrxDataSet are skipped.
void TfrxReportDataSets::Initialize() {
    for (auto& i : items_)
        if (auto* ds = ObjectCast<TfrxDataSet>(i->DataSet.Get())) {
            ds->ReportLink = report_;
            ds->Initialize();
        }
}

void TfrxReportDataSets::Finalize() {
    for (auto& i : items_)
        if (auto* ds = ObjectCast<TfrxDataSet>(i->DataSet.Get()))
            ds->Finalize();
}

// Looks in the report's data set list first, then among the registered host components by Name
// with case ignored, and then falls back to the user-name search.
TfrxComponent* TfrxReport::FindDataSetLink(std::string_view name) {
    if (TfrxDataSetItem* item = DataSets.Find(name))
        return item->DataSet.Get();
    if (TfrxComponent* host = FindHostComponent(name))
        return host;
    return FindDataSetByUserName(name, this);
}

// Returns nullptr both for an unknown alias and for an item linked to something that is not a
// TfrxDataSet.
TfrxDataSet* TfrxReport::GetDataset(std::string_view alias) {
    TfrxDataSetItem* item = DataSets.Find(alias);
    return item ? ObjectCast<TfrxDataSet>(item->DataSet.Get()) : nullptr;
}

// ---------------------------------------------------------------- pages

const ClassInfo& TfrxPage::StaticClass() {
    using T = TfrxPage;
    // Font is written only when the page does not take its font from its parent.
    static const ClassInfo info = MakeClassInfo(
        ClassBuilder<T>("TfrxPage", &TfrxComponent::StaticClass())
            .Sub("Font", &TfrxFont::StaticClass(), [](const T& o) { return &o.Font(); })
            .Stored([](const T& o) { return !o.ParentFont(); })
            .Bool("Visible", &T::Visible, &T::SetVisible, true));
    return info;
}

TfrxDataPage::TfrxDataPage() {
    SetWidth(1000);
    SetHeight(1000);
}

const ClassInfo& TfrxDataPage::StaticClass() {
    using T = TfrxDataPage;
    static const ClassInfo info =
        MakeClassInfo(ClassBuilder<T>("TfrxDataPage", &TfrxPage::StaticClass())
                          .Float("Height", &T::Height, &T::SetHeight)
                          .Float("Left", &T::Left, &T::SetLeft)
                          .Float("Top", &T::Top, &T::SetTop)
                          .Float("Width", &T::Width, &T::SetWidth));
    return info;
}

AnsiString TfrxDataPage::DescriptionText() const {
    return frxGet("obDataPage");
}

// ---------------------------------------------------------------- report

void RegisterReportModelClasses() {
    // The lambda runs once per process, when the first report is constructed; later calls find
    // done already set.
    static bool done = [] {
        RegisterComponentClass<TfrxReport>();
        RegisterComponentClass<TfrxDataPage>();
        RegisterPageClasses();
        RegisterViewClasses();
        RegisterComponentClass<TfrxUserDataSet>();
        return true;
    }();
    (void)done;
}

TfrxReport::TfrxReport() {
    RegisterReportModelClasses();
    // The style hooks are set before Clear, because Clear calls ReadStyles({}) to empty Styles.
    ReadStyles = [this](const std::vector<AnsiString>& entries) { Styles.ReadEntries(entries); };
    WriteStyles = [this] { return Styles.Entries(); };
    Clear();
}

// Handles only Variables with exactly one index; Variables['x'] reads the variable named x. Any
// other name or index count goes to the base class.
bool TfrxReport::GetIndexed(std::string_view name, const std::vector<Variant>& index,
                            Variant& value) {
    if (!SameTextAscii(name, "Variables") || index.size() != 1)
        return TfrxComponent::GetIndexed(name, index, value);
    value = Variables.Get(VarToStr(index[0]));
    return true;
}

// Terminated has no entry in the property table, so scripts reach it through this override.
bool TfrxReport::GetProperty(std::string_view name, Variant& value) {
    if (SameTextAscii(name, "Terminated")) {
        value = Variant(Terminated);
        return true;
    }
    return TfrxComponent::GetProperty(name, value);
}

bool TfrxReport::SetProperty(std::string_view name, const Variant& value) {
    if (SameTextAscii(name, "Terminated")) {
        Terminated = value.ToBool();
        return true;
    }
    return TfrxComponent::SetProperty(name, value);
}

// Calc needs the Calculate hook, which is set only while the report runs; otherwise it raises.
// GetDataset gives a null object when the alias is unknown or its item is not linked to a
// TfrxDataSet.
bool TfrxReport::CallMethod(std::string_view name, std::vector<Variant>& args, Variant& result) {
    if (SameTextAscii(name, "Calc") && args.size() == 1) {
        if (!Calculate)
            throw Exception("Report.Calc is available only while the report runs");
        result = Calculate(VarToStr(args[0]));
        return true;
    }
    if (SameTextAscii(name, "GetDataset") && args.size() == 1) {
        result = Variant(static_cast<Object*>(GetDataset(VarToStr(args[0]))));
        return true;
    }
    return TfrxComponent::CallMethod(name, args, result);
}

bool TfrxReport::SetIndexed(std::string_view name, const std::vector<Variant>& index,
                            const Variant& value) {
    if (!SameTextAscii(name, "Variables") || index.size() != 1)
        return TfrxComponent::SetIndexed(name, index, value);
    Variables.Set(VarToStr(index[0]), value);
    return true;
}

// Clear runs before the parent copy is dropped, and Clear itself resets that copy through
// SetParentReport("").
TfrxReport::~TfrxReport() {
    Clear();
    ParentTemplateCopy.reset();
}

// Through SetPropValue, the DataSet reference accepts only a TfrxDataSet descendant. Preview is
// never written to a template.
const ClassInfo& TfrxReport::StaticClass() {
    using T = TfrxReport;
    auto dsGet = [](const T& o) { return o.DataSet.Get(); };
    auto dsSet = [](T& o, TfrxComponent* c) { o.DataSet.Set(c); };
    static const ClassInfo info = MakeClassInfo(
        ClassBuilder<T>("TfrxReport", &TfrxComponent::StaticClass())
            .Str("Version", &T::Version, &T::SetVersion)
            .Str("ParentReport", &T::ParentReport, &T::SetParentReport)
            .Ref<TfrxComponent>("DataSet", "TfrxDataSet", dsGet, dsSet)
            .Str("DataSetName", &T::DataSetName, &T::SetDataSetName)
            .Bool("DotMatrixReport", Field(&T::DotMatrixReport), SetField(&T::DotMatrixReport))
            .Sub("EngineOptions", &TfrxEngineOptions::StaticClass(),
                 [](const T& o) { return &o.EngineOptions; })
            .StrField("IniFile", &T::IniFile)
            .Bool("OldStyleProgress", Field(&T::OldStyleProgress), SetField(&T::OldStyleProgress),
                  false)
            .Ref<TfrxComponent>(
                "Preview", nullptr, [](const T& o) { return o.Preview.Get(); },
                [](T& o, TfrxComponent* c) { o.Preview.Set(c); })
            .NotStored()
            .Sub("PreviewOptions", &TfrxPreviewOptions::StaticClass(),
                 [](const T& o) { return &o.PreviewOptions; })
            .Sub("PrintOptions", &TfrxPrintOptions::StaticClass(),
                 [](const T& o) { return &o.PrintOptions; })
            .Sub("ReportOptions", &TfrxReportOptions::StaticClass(),
                 [](const T& o) { return &o.ReportOptions; })
            .StrField("ScriptLanguage", &T::ScriptLanguage)
            .StrList(
                "ScriptText", [](const T& o) { return JoinList(o.ScriptText); },
                [](T& o, const AnsiString& v) { o.ScriptText = SplitLines(v); })
            .Bool("ShowProgress", Field(&T::ShowProgress), SetField(&T::ShowProgress), true)
            .Bool("StoreInDFM", Field(&T::StoreInDFM), SetField(&T::StoreInDFM), true)
            .Event("OnRunDialogs", &T::OnRunDialogs)
            .Event("OnStartReport", &T::OnStartReport)
            .Event("OnStopReport", &T::OnStopReport)
            .Event("OnReportPrint", &T::OnReportPrint));
    return info;
}

AnsiString TfrxReport::DescriptionText() const {
    return frxGet("obReport");
}

// Works like the data set item: a linked data set's current user name wins over the stored text.
AnsiString TfrxReport::DataSetName() const {
    return DataSet ? DataSetUserName(DataSet.Get()) : dataSetName_;
}

// The text is always stored. The link changes only when the report's list has a data set with that
// user name, so an unmatched name leaves the old link in place.
void TfrxReport::SetDataSetName(const AnsiString& v) {
    dataSetName_ = v;
    if (TfrxComponent* ds = FindDataSetByUserName(this, v))
        DataSet.Set(ds);
}

// at() throws std::out_of_range for a bad index. A child at that index that is not a page gives
// nullptr.
TfrxPage* TfrxReport::Pages(int i) const {
    return ObjectCast<TfrxPage>(Objects().at(static_cast<size_t>(i)));
}

// Skips null and the component already registered under its name. A different component with the
// same name is still added, but FindHostComponent keeps returning the first one.
void TfrxReport::AddHostComponent(TfrxComponent* component) {
    if (!component || FindHostComponent(component->Name()) == component)
        return;
    auto ref = std::make_unique<TfrxComponentRef<TfrxComponent>>();
    ref->Set(component);
    hosts_.push_back(std::move(ref));
}

TfrxComponent* TfrxReport::FindHostComponent(std::string_view name) const {
    for (const auto& ref : hosts_)
        if (ref->Get() && SameTextAscii(ref->Get()->Name(), name))
            return ref->Get();
    return nullptr;
}

// Errors is a std::set, so the text is sorted, holds no duplicates, and has CR LF between entries
// but none at the end.
AnsiString TfrxReport::ErrorText() const {
    AnsiString text;
    for (const AnsiString& e : Errors) {
        if (!text.empty())
            text += "\r\n";
        text += e;
    }
    return text;
}

namespace {

// The parent templates being read on this thread, outermost first.
std::vector<AnsiString>& ParentsBeingRead() {
    // Thread-local, so loads running on different threads do not see each other's chains.
    static thread_local std::vector<AnsiString> reading;
    return reading;
}

} // namespace

// During a template read, this loads the named parent into this same object and then snapshots it;
// the child template's own objects are read in on top afterwards.
void TfrxReport::SetParentReport(const AnsiString& value) {
    parentReport_ = value;
    ParentTemplateCopy.reset();
    // An empty name unmarks the report and every object as coming from a parent.
    if (value.empty()) {
        FromParentTemplate = false;
        for (TfrxComponent* c : AllObjects())
            c->FromParentTemplate = false;
        return;
    }
    // Outside a read, only the name is recorded.
    if (!BeingLoaded)
        return; // only a template read loads the parent
    // The parents being read: a template met again (itself, or templates
    // naming each other) or a chain too long ends with an error.
    std::vector<AnsiString>& reading = ParentsBeingRead();
    // A name already on the stack, or a stack that has reached kMaxParentDepth entries, adds
    // erParentLoop and loads nothing.
    if (reading.size() >= kMaxParentDepth ||
        std::find(reading.begin(), reading.end(), value) != reading.end()) {
        AddError(Format(frxGet("erParentLoop"), {value}));
        return;
    }
    reading.push_back(value);
    // The destructor pops the entry even when the load throws.
    struct Leave {
        ~Leave() { ParentsBeingRead().pop_back(); }
    } leave;
    // Saved because the nested load clears the report. LoadFromStream also empties Errors, so the
    // earlier errors are merged back afterwards.
    AnsiString savedFile = LoadedFileName;
    TfrxXMLSerializer* savedSerializer = CurrentSerializer;
    std::set<AnsiString> savedErrors = Errors;
    if (OnLoadTemplate) {
        OnLoadTemplate(*this, value);
    } else {
        AnsiString path = value;
        // A path not starting with the path delimiter and without a drive colon as its second
        // character is taken as relative. It resolves against "." when designing, else against the
        // executable's folder; "base.fr3" run from /opt/app/run becomes /opt/app/base.fr3. A
        // one-character name is used as it is.
        if (path.size() > 1 && path[0] != kPathDelim && path[1] != ':') {
            AnsiString folder = Designing ? AnsiString(".") : ExecutablePath();
            if (!Designing) {
                auto slash = folder.rfind(kPathDelim);
                folder = slash == AnsiString::npos ? AnsiString(".") : folder.substr(0, slash);
            }
            path = folder + kPathDelim + path;
        }
        // The nested LoadFromFile may change BeingLoaded, and the child read still needs the value
        // it had before.
        bool wasLoading = BeingLoaded;
        LoadFromFile(path);
        BeingLoaded = wasLoading;
    }
    for (const AnsiString& e : Errors)
        savedErrors.insert(e);
    Errors = savedErrors;
    LoadedFileName = savedFile;
    // The index is rebuilt from the parent's objects, now held in this report, with upper-case
    // names as keys.
    if (NameIndex) {
        // The reader of the child template finds the parent's objects by name.
        NameIndex->clear();
        for (TfrxComponent* c : AllObjects())
            if (!c->Name().empty())
                NameIndex->emplace(UpperAsciiName(c->Name()), c);
    }
    // The snapshot copies the parent's content, and its report pages get paper code 256, the
    // kCustomPaperSize of the page model.
    ParentTemplateCopy = std::make_unique<TfrxReport>();
    ParentTemplateCopy->AssignWithChildren(*this);
    for (TfrxComponent* c : ParentTemplateCopy->AllObjects())
        if (c->ClassType().InheritsFrom("TfrxReportPage") &&
            c->ClassType().FindProperty("PaperSize"))
            SetPropValue(*c, "PaperSize", Variant(256));
    FromParentTemplate = true;
    for (TfrxComponent* c : AllObjects())
        c->FromParentTemplate = true;
    // Set again because the nested load's Clear called SetParentReport(""), which emptied it.
    parentReport_ = value;
    // Restores the serializer that ReadBinaryProperty of the child read uses to apply data set
    // attributes.
    CurrentSerializer = savedSerializer;
}

void TfrxReport::Clear() {
    TfrxComponent::Clear();
    DataSets.Clear();
    Variables.Clear();
    StyleEntries.clear();
    if (ReadStyles)
        ReadStyles({});
    ListsAsElements = false;
    StylesElementText.clear();
    HostPosition.clear();
    EngineOptions.Clear();
    PreviewOptions.Clear();
    PrintOptions.Clear();
    ReportOptions.Clear();
    DataSet.Set(nullptr);
    dataSetName_.clear();
    DotMatrixReport = false;
    LoadFailed = false;
    SetParentReport("");
    ScriptLanguage = "PascalScript";
    ScriptText = {"begin", "", "end."};
    SystemVariableNames = {"Date",        "Time", "Page",  "Page#",    "TotalPages",
                           "TotalPages#", "Line", "Line#", "CopyName#"};
    OnRunDialogs.clear();
    OnStartReport.clear();
    OnStopReport.clear();
}

// Returns whether the file existed. With a missing file and failIfMissing false, the report is
// left cleared and LoadedFileName empty. LoadedFileName is set only after LoadFromStream returns,
// and that method turns read errors into entries in Errors.
bool TfrxReport::LoadFromFile(const AnsiString& fileName, bool failIfMissing) {
    Clear();
    LoadedFileName.clear();
    bool exists = FileExists(fileName);
    if (exists || failIfMissing) {
        TFileStream stream(fileName, TFileStream::Mode::Read);
        LoadFromStream(stream);
        LoadedFileName = fileName;
    }
    return exists;
}

void TfrxReport::SaveToFile(const AnsiString& fileName) {
    TFileStream stream(fileName, TFileStream::Mode::Create);
    SaveToStream(stream, true, false);
}

// Does nothing when there are no errors; otherwise the errors go to the message box, are dropped,
// or are raised, depending on NewSilentMode.
void TfrxReport::ReportErrors() {
    if (Errors.empty())
        return;
    AnsiString text = frxGet("clErrors") + "\r\n" + ErrorText();
    switch (EngineOptions.NewSilentMode) {
    case TfrxSilentMode::simMessageBoxes:
        if (ErrorBox())
            ErrorBox()(frxGet("mbError"), text);
        break;
    case TfrxSilentMode::simSilent:
        break;
    case TfrxSilentMode::simReThrow:
        throw Exception(text);
    }
}

// While a read is running (reading_ > 0), old items go to retired_ instead of being freed, because
// references resolved later in the read may still point at them.
void TfrxReportDataSets::Clear() {
    if (reading_ > 0)
        for (auto& item : items_)
            retired_.push_back(std::move(item));
    items_.clear();
}

void TfrxReport::LoadFromStream(TStream& stream) {
    // Data set items cleared during the read (the list read twice, or a
    // parent template read in between) are freed once the outermost read
    // has resolved its references.
    struct Reading {
        TfrxReportDataSets& sets;
        explicit Reading(TfrxReportDataSets& s) : sets(s) { ++sets.reading_; }
        ~Reading() {
            if (--sets.reading_ == 0)
                sets.retired_.clear();
        }
        Reading(const Reading&) = delete;
        Reading& operator=(const Reading&) = delete;
    } reading(DataSets);
    Errors.clear();
    LoadFailed = false;
    TfrxEngineOptions engine;
    engine.Assign(EngineOptions);
    engine.EnableThreadSafe = EngineOptions.EnableThreadSafe;
    TfrxPreviewOptions preview = PreviewOptions;
    AnsiString iniFile = IniFile;
    TfrxComponent* previewRef = Preview.Get();
    bool oldStyle = OldStyleProgress, showProgress = ShowProgress, storeInDfm = StoreInDFM;

    // These are the bytes left to read; min keeps the subtraction from wrapping, so Size 100 with
    // Position 120 gives 0.
    const uint64_t size = stream.Size() - std::min(stream.Size(), stream.Position());
    // A read failure becomes an entry in Errors plus LoadFailed. The method goes on, so partial
    // contents still get a data page and the restored options.
    try {
        if (size > kMaxTemplateBytes)
            throw Exception(Format(frxGet("erTemplateTooBig"),
                                   {std::to_string(size), std::to_string(kMaxTemplateBytes)}));
        TfrxComponent::LoadFromStream(stream);
    } catch (const Exception& e) {
        AddError(e.Message());
        LoadFailed = true;
    } catch (const std::exception& e) {
        AddError(e.what());
        LoadFailed = true;
    }

    // Every report has a data page; older templates keep their data
    // components elsewhere, and those move onto the new page.
    const auto& all = AllObjects();
    bool hasDataPage = std::any_of(all.begin(), all.end(), [](TfrxComponent* c) {
        return ObjectCast<TfrxDataPage>(c) != nullptr;
    });
    if (!hasDataPage) {
        std::vector<TfrxComponent*> dialogs;
        for (TfrxComponent* c : AllObjects())
            if (ObjectCast<TfrxDialogComponent>(c))
                dialogs.push_back(c);
        // The page is named "Data" only when no object already has that name; otherwise it gets a
        // unique name.
        bool dataTaken = FindObject("Data") != nullptr;
        auto* page = Create<TfrxDataPage>(this);
        if (dataTaken)
            page->AssignUniqueName();
        else
            page->SetName("Data");
        // Index 0 makes the data page the report's first child.
        MoveChild(page, 0);
        // Moved dialog components are lined up at top 20 and left 60, 124, 188 and so on.
        double left = 60;
        for (TfrxComponent* c : dialogs) {
            c->SetParent(page);
            c->SetTop(20);
            c->SetLeft(left);
            left += 64;
        }
    }

    // The template supplies only ConvertNulls and DoublePass; every other engine option gets its
    // value from before the load.
    bool convertNulls = EngineOptions.ConvertNulls, doublePass = EngineOptions.DoublePass;
    EngineOptions.Assign(engine);
    EngineOptions.EnableThreadSafe = engine.EnableThreadSafe;
    EngineOptions.ConvertNulls = convertNulls;
    EngineOptions.DoublePass = doublePass;
    // The template supplies only the outline fields and PagesInCache of the preview options, the
    // same fields that PreviewOptions.Clear resets.
    TfrxPreviewOptions loaded = PreviewOptions;
    PreviewOptions = preview;
    PreviewOptions.OutlineVisible = loaded.OutlineVisible;
    PreviewOptions.OutlineWidth = loaded.OutlineWidth;
    PreviewOptions.OutlineExpand = loaded.OutlineExpand;
    PreviewOptions.PagesInCache = loaded.PagesInCache;
    IniFile = iniFile;
    Preview.Set(previewRef);
    OldStyleProgress = oldStyle;
    ShowProgress = showProgress;
    StoreInDFM = storeInDfm;
    ReportOptions.Password = DecodeReportPassword(ReportOptions.Password);

    // No prompt appears when reloading, in thread-safe mode, without a password, or when this
    // object already accepted the same password.
    if (!Reloading && !EngineOptions.EnableThreadSafe && !ReportOptions.Password.empty() &&
        ReportOptions.Password != acceptedPassword_) {
        std::optional<AnsiString> typed;
        if (PasswordPrompt())
            typed = PasswordPrompt()(*this);
        // No prompt hook, a cancelled prompt (no value) and a wrong password are handled alike:
        // the error is reported at once, and the report is cleared and marked failed.
        if (!typed || *typed != ReportOptions.Password) {
            AddError(frxGet("Invalid password"));
            ReportErrors();
            Clear();
            LoadFailed = true;
            return;
        }
        // Remembered, so a later load of the same template into this object does not ask again.
        acceptedPassword_ = *typed;
    }
    // A parent template's errors join the list of the template naming it,
    // which reports them once, in its host's way.
    if (ParentsBeingRead().empty())
        ReportErrors();
}

// Only the written copy carries the encoded password and no Preview. Both values are restored
// whether the write succeeds or throws, and an exception is rethrown.
void TfrxReport::SaveToStream(TStream& stream, bool saveChildren, bool writeDefaults) {
    AnsiString password = ReportOptions.Password;
    TfrxComponent* preview = Preview.Get();
    ReportOptions.Password = EncodeReportPassword(password);
    Preview.Set(nullptr);
    try {
        TfrxComponent::SaveToStream(stream, saveChildren, writeDefaults);
    } catch (...) {
        ReportOptions.Password = password;
        Preview.Set(preview);
        throw;
    }
    ReportOptions.Password = password;
    Preview.Set(preview);
}

// One attribute text per data set item, in list order. This is the form ReadBinaryProperty applies
// back to the items when the template is read.
std::vector<AnsiString> TfrxReport::DataSetEntries() const {
    TfrxXMLSerializer attributes;
    attributes.Owner = const_cast<TfrxReport*>(this);
    std::vector<AnsiString> entries;
    for (int i = 0; i < DataSets.Count(); ++i)
        entries.push_back(attributes.AttributesOf(&DataSets.Items(i), "", nullptr));
    return entries;
}

// HostPosition pairs are always written, even when the lists go out as child elements instead.
void TfrxReport::DefineBinaryProperties(TfrxBinaryWriter& writer) const {
    for (const auto& [name, value] : HostPosition) {
        writer.WriteName(name);
        writer.WriteInteger(value);
    }
    if (ListsAsElements)
        return; // the serializer writes them as child elements
    // Each entry is wrapped in a list of its own, so every collection is a list of one-string
    // lists.
    auto writeList = [&](const char* name, const std::vector<AnsiString>& entries) {
        writer.WriteName(name);
        writer.WriteListBegin();
        for (const AnsiString& e : entries) {
            writer.WriteListBegin();
            writer.WriteLString(e);
            writer.WriteListEnd();
        }
        writer.WriteListEnd();
    };
    writeList("Datasets", DataSetEntries());
    writeList("Variables", Variables.Entries());
    // The constructor points WriteStyles at Styles.Entries(); StyleEntries is used only when that
    // hook is empty.
    writeList("Style", WriteStyles ? WriteStyles() : StyleEntries);
}

// Before the list is replaced, the pending fixups of the old items are dropped. The new items get
// their attributes through the current serializer or, failing that, through the reader's.
bool TfrxReport::ReadBinaryProperty(const AnsiString& name, TfrxBinaryReader& reader) {
    if (name == "Datasets") {
        if (TfrxXMLSerializer* s = CurrentSerializer ? CurrentSerializer : reader.Serializer)
            s->DropDataSetFixups(*this);
        DataSets.Clear();
        for (const AnsiString& entry : reader.ReadCollection()) {
            TfrxDataSetItem& item = DataSets.Add();
            // Its references are resolved with the rest of the template.
            if (TfrxXMLSerializer* s = CurrentSerializer ? CurrentSerializer : reader.Serializer)
                s->ApplyAttributes(entry, item);
        }
        return true;
    }
    if (name == "Variables") {
        Variables.ReadEntries(reader.ReadCollection());
        return true;
    }
    if (name == "Style") {
        StyleEntries = reader.ReadCollection();
        if (ReadStyles)
            ReadStyles(StyleEntries);
        return true;
    }
    // Only integer values are recorded; any other value is skipped, so the read stays in step.
    if (name == "Left" || name == "Top") {
        // The designer position of the host component.
        const uint8_t type = reader.PeekType();
        if (type == vaInt8 || type == vaInt16 || type == vaInt32 || type == vaInt64)
            HostPosition.emplace_back(name, reader.ReadInteger());
        else
            reader.SkipValue();
        return true;
    }
    // False tells the reader the name is not one of ours, and the reader skips its value.
    return false;
}

} // namespace kanvo
