/*
 * Builds the reflection metadata for every band kind and implements the band behaviour declared in
 * bands.h. Each StaticClass builds its ClassInfo once, in a function-local static. That ClassInfo
 * lists the published properties with getters, setters and defaults, and chains to the parent
 * ClassInfo, so every kind inherits TfrxBand's list. RegisterBandClasses passes all these classes
 * to RegisterComponentClass in one pass. Data bands add a column layout, a row count backed by a
 * lazily built user dataset, and linking a dataset by name through the root report; drill-down
 * group headers write their line count into their diff.
 */
#include "report/model/bands.h"

#include "platform/exception.h"
#include "report/model/dataset.h"
#include "report/model/report.h"
#include "report/model/resources.h"

#include <algorithm>
#include <limits>

namespace kanvo {

namespace {
using prop::Field;
using prop::SetField;

// Element names of the Restrictions set property, in the order handed to SetOf; their default
// value is 0.
const std::vector<AnsiString> kRestrictionNames = {"rfDontModify", "rfDontSize", "rfDontMove",
                                                   "rfDontDelete", "rfDontEdit"};

// The extra properties a band kind publishes, in stored order.
template <typename T>
ClassBuilder<T>& AllowSplitProp(ClassBuilder<T>& b) {
    // The getter and setter bind TfrxBand's own member, so the helper fits any band kind T; the
    // default is false.
    return b.Bool("AllowSplit", Field<TfrxBand>(&TfrxBand::AllowSplit),
                  SetField<TfrxBand>(&TfrxBand::AllowSplit), false);
}
template <typename T>
ClassBuilder<T>& ChildProp(ClassBuilder<T>& b) {
    // The setter goes through SetChild, so a value read from a template also gets the
    // circular-chain check and can throw.
    return b.template Ref<TfrxChild>(
        "Child", "TfrxChild", [](const T& o) { return o.Child(); },
        [](T& o, TfrxChild* c) { o.SetChild(c); });
}
template <typename T>
ClassBuilder<T>& BoolProp(ClassBuilder<T>& b, const char* name, bool TfrxBand::*field) {
    // Binds a bool member of TfrxBand for any kind T, with default false.
    return b.Bool(name, Field<TfrxBand>(field), SetField<TfrxBand>(field), false);
}
} // namespace

// ---------------------------------------------------------------- TfrxBand

TfrxBand::TfrxBand() {
    // A new band starts 20 units high.
    SetHeight(20);
}

const ClassInfo& TfrxBand::StaticClass() {
    using T = TfrxBand;
    // Font is written only while ParentFont is false; ParentFont and Visible default to true.
    static const ClassInfo info = MakeClassInfo(
        ClassBuilder<T>("TfrxBand", &TfrxReportComponent::StaticClass())
            .Sub("Font", &TfrxFont::StaticClass(), [](const T& o) { return &o.Font(); })
            .Stored([](const T& o) { return !o.ParentFont(); })
            .Float("Height", &T::Height, &T::SetHeight)
            .Float("Left", &T::Left, &T::SetLeft)
            .Bool("ParentFont", &T::ParentFont, &T::SetParentFont, true)
            .SetOf("Restrictions", kRestrictionNames, &T::Restrictions, &T::SetRestrictions, 0)
            .Float("Top", &T::Top, &T::SetTop)
            .Bool("Vertical", Field(&T::Vertical), SetField(&T::Vertical), false)
            .Bool("Visible", &T::Visible, &T::SetVisible, true)
            .Float("Width", &T::Width, &T::SetWidth)
            .Event("OnAfterCalcHeight", &T::OnAfterCalcHeight)
            .Event("OnAfterPrint", &T::OnAfterPrint)
            .Event("OnBeforePrint", &T::OnBeforePrint));
    return info;
}

AnsiString TfrxBand::DescriptionText() const {
    // The text comes from the resource table under a fixed key, not from the band's name.
    return frxGet("obBand");
}

TfrxChild* TfrxBand::Child() const {
    // Non-owning pointer; null when no child is set.
    return child_.Get();
}

void TfrxBand::SetChild(TfrxChild* child) {
    // Walks the chain that starts at the new child, following each band's Child(). If this band
    // appears, the call throws before child_ changes. For example, if B's child is C and
    // C.SetChild(B) is called, the walk visits B, then C, which is this band. A null child skips
    // the loop and clears the link.
    for (TfrxBand* b = child; b; b = b->Child())
        if (b == this)
            throw Exception("Circular child reference is not allowed");
    child_.Set(child);
}

int TfrxBand::BandNumber() const {
    // The order sets the returned numbers: the data band variants take 6 to 11, TfrxChild takes 14
    // and TfrxOverlay takes 17.
    static const char* const kKinds[] = {
        "TfrxReportTitle",   "TfrxReportSummary", "TfrxPageHeader", "TfrxPageFooter",
        "TfrxHeader",        "TfrxFooter",        "TfrxMasterData", "TfrxDetailData",
        "TfrxSubdetailData", "TfrxDataBand4",     "TfrxDataBand5",  "TfrxDataBand6",
        "TfrxGroupHeader",   "TfrxGroupFooter",   "TfrxChild",      "TfrxColumnHeader",
        "TfrxColumnFooter",  "TfrxOverlay"};
    // TfrxReportTitle also gives 0, so 0 alone does not tell a title apart from an unlisted class.
    int number = 0;
    // There is no break, so the last name that InheritsFrom accepts wins; a TfrxMasterData gives
    // 6.
    for (int i = 0; i < static_cast<int>(std::size(kKinds)); ++i)
        if (ClassType().InheritsFrom(std::string_view(kKinds[i])))
            number = i;
    return number;
}

const ClassInfo& TfrxNullBand::StaticClass() {
    // Adds no properties of its own and publishes only TfrxBand's list.
    static const ClassInfo info =
        MakeClassInfo(ClassBuilder<TfrxNullBand>("TfrxNullBand", &TfrxBand::StaticClass()));
    return info;
}

// ---------------------------------------------------------------- band kinds

namespace {
// AllowSplit, Child, KeepChild, PrintChildIfInvisible, StartNewPage, Stretched
template <typename T>
const ClassInfo& TitleLike(const char* name) {
    // Each instantiation of the template has its own static, so every T builds once and keeps the
    // name from its first call.
    static const ClassInfo info = [name] {
        ClassBuilder<T> b(name, &TfrxBand::StaticClass());
        AllowSplitProp(b);
        ChildProp(b);
        BoolProp(b, "KeepChild", &TfrxBand::KeepChild);
        BoolProp(b, "PrintChildIfInvisible", &TfrxBand::PrintChildIfInvisible);
        BoolProp(b, "StartNewPage", &TfrxBand::StartNewPage);
        BoolProp(b, "Stretched", &TfrxBand::Stretched);
        return MakeClassInfo(b);
    }();
    return info;
}
} // namespace

const ClassInfo& TfrxReportTitle::StaticClass() {
    return TitleLike<TfrxReportTitle>("TfrxReportTitle");
}
const ClassInfo& TfrxReportSummary::StaticClass() {
    return TitleLike<TfrxReportSummary>("TfrxReportSummary");
}
const ClassInfo& TfrxChild::StaticClass() {
    return TitleLike<TfrxChild>("TfrxChild");
}

// Page headers publish no AllowSplit, KeepChild or StartNewPage, and PrintOnFirstPage defaults to
// true here.
const ClassInfo& TfrxPageHeader::StaticClass() {
    using T = TfrxPageHeader;
    static const ClassInfo info = [] {
        ClassBuilder<T> b("TfrxPageHeader", &TfrxBand::StaticClass());
        ChildProp(b);
        BoolProp(b, "PrintChildIfInvisible", &TfrxBand::PrintChildIfInvisible);
        b.Bool("PrintOnFirstPage", Field(&T::PrintOnFirstPage), SetField(&T::PrintOnFirstPage),
               true);
        BoolProp(b, "Stretched", &TfrxBand::Stretched);
        return MakeClassInfo(b);
    }();
    return info;
}

const ClassInfo& TfrxPageFooter::StaticClass() {
    using T = TfrxPageFooter;
    // A page footer publishes no Child; both page flags default to true.
    static const ClassInfo info =
        MakeClassInfo(ClassBuilder<T>("TfrxPageFooter", &TfrxBand::StaticClass())
                          .Bool("PrintOnFirstPage", Field(&T::PrintOnFirstPage),
                                SetField(&T::PrintOnFirstPage), true)
                          .Bool("PrintOnLastPage", Field(&T::PrintOnLastPage),
                                SetField(&T::PrintOnLastPage), true));
    return info;
}

const ClassInfo& TfrxHeader::StaticClass() {
    using T = TfrxHeader;
    static const ClassInfo info = [] {
        ClassBuilder<T> b("TfrxHeader", &TfrxBand::StaticClass());
        AllowSplitProp(b);
        ChildProp(b);
        BoolProp(b, "KeepChild", &TfrxBand::KeepChild);
        BoolProp(b, "PrintChildIfInvisible", &TfrxBand::PrintChildIfInvisible);
        // Lambdas reach the member that TfrxHeader declares itself; it defaults to false.
        b.Bool(
            "ReprintOnNewPage", [](const T& o) { return o.ReprintOnNewPage; },
            [](T& o, bool v) { o.ReprintOnNewPage = v; }, false);
        BoolProp(b, "StartNewPage", &TfrxBand::StartNewPage);
        BoolProp(b, "Stretched", &TfrxBand::Stretched);
        return MakeClassInfo(b);
    }();
    return info;
}

const ClassInfo& TfrxFooter::StaticClass() {
    using T = TfrxFooter;
    static const ClassInfo info = [] {
        ClassBuilder<T> b("TfrxFooter", &TfrxBand::StaticClass());
        AllowSplitProp(b);
        ChildProp(b);
        BoolProp(b, "KeepChild", &TfrxBand::KeepChild);
        BoolProp(b, "PrintChildIfInvisible", &TfrxBand::PrintChildIfInvisible);
        BoolProp(b, "Stretched", &TfrxBand::Stretched);
        return MakeClassInfo(b);
    }();
    return info;
}

const ClassInfo& TfrxGroupFooter::StaticClass() {
    using T = TfrxGroupFooter;
    static const ClassInfo info = [] {
        ClassBuilder<T> b("TfrxGroupFooter", &TfrxBand::StaticClass());
        AllowSplitProp(b);
        ChildProp(b);
        b.Bool("HideIfSingleDataRecord", Field(&T::HideIfSingleDataRecord),
               SetField(&T::HideIfSingleDataRecord), false);
        BoolProp(b, "KeepChild", &TfrxBand::KeepChild);
        BoolProp(b, "PrintChildIfInvisible", &TfrxBand::PrintChildIfInvisible);
        BoolProp(b, "Stretched", &TfrxBand::Stretched);
        return MakeClassInfo(b);
    }();
    return info;
}

// Column headers publish only Child and Stretched beyond the base list.
const ClassInfo& TfrxColumnHeader::StaticClass() {
    using T = TfrxColumnHeader;
    static const ClassInfo info = [] {
        ClassBuilder<T> b("TfrxColumnHeader", &TfrxBand::StaticClass());
        ChildProp(b);
        BoolProp(b, "Stretched", &TfrxBand::Stretched);
        return MakeClassInfo(b);
    }();
    return info;
}

const ClassInfo& TfrxColumnFooter::StaticClass() {
    // A column footer adds nothing beyond TfrxBand's properties.
    static const ClassInfo info =
        MakeClassInfo(ClassBuilder<TfrxColumnFooter>("TfrxColumnFooter", &TfrxBand::StaticClass()));
    return info;
}

const ClassInfo& TfrxOverlay::StaticClass() {
    using T = TfrxOverlay;
    static const ClassInfo info = MakeClassInfo(
        ClassBuilder<T>("TfrxOverlay", &TfrxBand::StaticClass())
            .Bool("PrintOnTop", Field(&T::PrintOnTop), SetField(&T::PrintOnTop), false));
    return info;
}

const ClassInfo& TfrxGroupHeader::StaticClass() {
    using T = TfrxGroupHeader;
    static const ClassInfo info = [] {
        ClassBuilder<T> b("TfrxGroupHeader", &TfrxBand::StaticClass());
        AllowSplitProp(b);
        ChildProp(b);
        // Condition is published as a plain string field, without a separate setter.
        b.StrField("Condition", &T::Condition);
        b.Bool("DrillDown", Field(&T::DrillDown), SetField(&T::DrillDown), false);
        b.Bool("ExpandDrillDown", Field(&T::ExpandDrillDown), SetField(&T::ExpandDrillDown), false);
        BoolProp(b, "KeepChild", &TfrxBand::KeepChild);
        b.Bool("KeepTogether", Field(&T::KeepTogether), SetField(&T::KeepTogether), false);
        b.Bool("ReprintOnNewPage", Field(&T::ReprintOnNewPage), SetField(&T::ReprintOnNewPage),
               false);
        b.Str(
            "OutlineText", [](const T& o) { return o.OutlineText; },
            [](T& o, const AnsiString& v) { o.OutlineText = v; });
        BoolProp(b, "PrintChildIfInvisible", &TfrxBand::PrintChildIfInvisible);
        b.Bool("ResetPageNumbers", Field(&T::ResetPageNumbers), SetField(&T::ResetPageNumbers),
               false);
        b.Bool("ShowFooterIfDrillDown", Field(&T::ShowFooterIfDrillDown),
               SetField(&T::ShowFooterIfDrillDown), false);
        BoolProp(b, "StartNewPage", &TfrxBand::StartNewPage);
        BoolProp(b, "Stretched", &TfrxBand::Stretched);
        return MakeClassInfo(b);
    }();
    return info;
}

// ---------------------------------------------------------------- data bands

const ClassInfo& TfrxDataBand::StaticClass() {
    using T = TfrxDataBand;
    static const ClassInfo info = [] {
        ClassBuilder<T> b("TfrxDataBand", &TfrxBand::StaticClass());
        AllowSplitProp(b);
        ChildProp(b);
        // Loading goes through SetColumns, so a template value above kMaxColumns throws instead of
        // being stored.
        b.Int("Columns", Field(&T::Columns), &T::SetColumns, 0);
        b.Float("ColumnWidth", Field(&T::ColumnWidth), SetField(&T::ColumnWidth));
        b.Float("ColumnGap", Field(&T::ColumnGap), SetField(&T::ColumnGap));
        // Stored as a generic component reference but published under the type name TfrxDataSet.
        b.template Ref<TfrxComponent>(
            "DataSet", "TfrxDataSet", [](const T& o) { return o.DataSet.Get(); },
            [](T& o, TfrxComponent* c) { o.DataSet.Set(c); });
        // The getter prefers the linked dataset's name; the setter keeps the text and tries to
        // resolve it.
        b.Str("DataSetName", &T::DataSetName, &T::SetDataSetName);
        b.Bool("FooterAfterEach", Field(&T::FooterAfterEach), SetField(&T::FooterAfterEach), false);
        BoolProp(b, "KeepChild", &TfrxBand::KeepChild);
        b.Bool("KeepFooter", Field(&T::KeepFooter), SetField(&T::KeepFooter), false);
        b.Bool("KeepHeader", Field(&T::KeepHeader), SetField(&T::KeepHeader), false);
        b.Bool("KeepTogether", Field(&T::KeepTogether), SetField(&T::KeepTogether), false);
        b.Str(
            "OutlineText", [](const T& o) { return o.OutlineText; },
            [](T& o, const AnsiString& v) { o.OutlineText = v; });
        BoolProp(b, "PrintChildIfInvisible", &TfrxBand::PrintChildIfInvisible);
        b.Bool("PrintIfDetailEmpty", Field(&T::PrintIfDetailEmpty),
               SetField(&T::PrintIfDetailEmpty), false);
        // Goes through SetRowCount, so the bound and the sync with the virtual dataset also apply
        // on load.
        b.Int("RowCount", &T::RowCount, &T::SetRowCount);
        BoolProp(b, "StartNewPage", &TfrxBand::StartNewPage);
        BoolProp(b, "Stretched", &TfrxBand::Stretched);
        b.Event("OnMasterDetail", &T::OnMasterDetail);
        return MakeClassInfo(b);
    }();
    return info;
}

AnsiString TfrxDataBand::DataSetName() const {
    // With a linked dataset, its user name overrides StoredDataSetName.
    return DataSet ? DataSetUserName(DataSet.Get()) : StoredDataSetName;
}

void TfrxDataBand::SetDataSetName(const AnsiString& name) {
    // The text is kept even when nothing resolves, so a band without a link still reports the name
    // it was given.
    StoredDataSetName = name;
    // Without a root report, or when FindDataSetLink returns null, DataSet keeps its current link.
    if (TfrxReport* report = RootReport())
        if (TfrxComponent* found = report->FindDataSetLink(name))
            DataSet.Set(found);
}

// Defined here, where dataset.h makes TfrxUserDataSet complete, because unique_ptr needs the full
// type to destroy it.
TfrxDataBand::TfrxDataBand() = default;
TfrxDataBand::~TfrxDataBand() = default;

void TfrxDataBand::SetColumns(int64_t count) {
    // Only the upper bound is checked; the message adds the resource text, the property name and
    // the number.
    if (count > kMaxColumns)
        throw Exception(frxGet("prInvProp") + " Columns = " + std::to_string(count));
    // Values below INT32_MIN are raised to INT32_MIN; zero and other negatives pass unchanged.
    Columns = static_cast<int>(std::max<int64_t>(count, INT32_MIN));
}

void TfrxDataBand::SetRowCount(int64_t v) {
    // 10000000 is accepted and 10000001 throws, leaving rowCount_ unchanged.
    if (v > kMaxRowCount)
        throw Exception(frxGet("prInvProp") + " RowCount = " + std::to_string(v));
    // Negatives become 0, so -5 stores 0.
    rowCount_ = static_cast<int>(std::clamp<int64_t>(v, 0, std::numeric_limits<int>::max()));
    // An already built virtual dataset is kept in step, so it yields the new number of empty
    // records.
    if (virtualDataSet_)
        virtualDataSet_->RangeEndCount = rowCount_;
}

TfrxUserDataSet& TfrxDataBand::VirtualDataSet() {
    // Built on first use only, then limited by count (reCount).
    if (!virtualDataSet_) {
        virtualDataSet_ = std::make_unique<TfrxUserDataSet>();
        virtualDataSet_->RangeEnd = TfrxRangeEnd::reCount;
    }
    // Refreshed on every call, so the dataset always matches the current RowCount.
    virtualDataSet_->RangeEndCount = rowCount_;
    return *virtualDataSet_;
}

void TfrxDataBand::SetCurColumn(int column) {
    // Out-of-range values fall back to 1. With Columns 0, every column becomes 1.
    if (column > Columns || column < 1)
        column = 1;
    curColumn_ = column;
    // With ColumnWidth 100 and ColumnGap 10, column 3 puts Left at 2 * 110 = 220; column 1 puts it
    // at 0.
    SetLeft((column - 1) * (ColumnWidth + ColumnGap));
}

// Each data band variant adds no properties; it differs from the others only in name and
// BandNumber.
#define KANVO_DATA_BAND(Name)                                                                      \
    const ClassInfo& Name::StaticClass() {                                                         \
        static const ClassInfo info =                                                              \
            MakeClassInfo(ClassBuilder<Name>(#Name, &TfrxDataBand::StaticClass()));                \
        return info;                                                                               \
    }
KANVO_DATA_BAND(TfrxMasterData)
KANVO_DATA_BAND(TfrxDetailData)
KANVO_DATA_BAND(TfrxSubdetailData)
KANVO_DATA_BAND(TfrxDataBand4)
KANVO_DATA_BAND(TfrxDataBand5)
KANVO_DATA_BAND(TfrxDataBand6)
#undef KANVO_DATA_BAND

void RegisterBandClasses() {
    // A function-local static is initialized only once, so later calls register nothing again.
    static bool done = [] {
        RegisterComponentClass<TfrxNullBand>();
        RegisterComponentClass<TfrxReportTitle>();
        RegisterComponentClass<TfrxReportSummary>();
        RegisterComponentClass<TfrxPageHeader>();
        RegisterComponentClass<TfrxPageFooter>();
        RegisterComponentClass<TfrxHeader>();
        RegisterComponentClass<TfrxFooter>();
        RegisterComponentClass<TfrxMasterData>();
        RegisterComponentClass<TfrxDetailData>();
        RegisterComponentClass<TfrxSubdetailData>();
        RegisterComponentClass<TfrxDataBand4>();
        RegisterComponentClass<TfrxDataBand5>();
        RegisterComponentClass<TfrxDataBand6>();
        RegisterComponentClass<TfrxGroupHeader>();
        RegisterComponentClass<TfrxGroupFooter>();
        RegisterComponentClass<TfrxChild>();
        RegisterComponentClass<TfrxColumnHeader>();
        RegisterComponentClass<TfrxColumnFooter>();
        RegisterComponentClass<TfrxOverlay>();
        return true;
    }();
    (void)done;
}

AnsiString TfrxGroupHeader::MakeDiff(const TfrxComponent& source) {
    // The base diff comes first; drill-down headers append their engine-counted line number, so
    // LineCount 7 adds Tag="7".
    AnsiString diff = BaseDiff(source);
    if (DrillDown)
        diff += " Tag=\"" + std::to_string(LineCount) + "\"";
    return diff;
}

AnsiString DrillDownKey(const AnsiString& headerName, int line) {
    return headerName + "." + std::to_string(line);
}

} // namespace kanvo
