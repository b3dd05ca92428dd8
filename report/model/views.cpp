/*
 * Publishes the property tables (ClassInfo) of the report's view classes: memos, lines, pictures,
 * shapes and subreports. Also implements their print-time behaviour, the attribute strings written
 * for prepared pages, and the placement of aligned children. Each table is built once per class
 * through ClassBuilder. Shared view and memo properties are added by name through ViewProp and
 * MemoProp, so each class picks its own publish order. While printing, PreparePrint saves design
 * values, FetchData fills in expanded text or data, MakeDiff emits what differs from a source
 * component, and CompletePrint restores the design values.
 */
#include "report/model/views.h"

#include "platform/code_page.h"
#include "platform/files.h"
#include "report/model/dataset.h"
#include "report/model/pages.h"
#include "report/model/report.h"
#include "report/model/resources.h"
#include "report/model/serializer.h"
#include "report/model/xml.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace kanvo {

// A name's position in each table is the ordinal of its enumerator. EnumOf casts a read ordinal
// straight to the enum after clamping it to the table's size, so each table's length bounds the
// ordinals that are accepted.
const std::vector<AnsiString> kAlignNames = {"baNone",  "baLeft",   "baRight", "baCenter",
                                             "baWidth", "baBottom", "baClient"};
const std::vector<AnsiString> kShiftModeNames = {"smDontShift", "smAlways", "smWhenOverlapped"};
const std::vector<AnsiString> kStretchModeNames = {"smDontStretch", "smActualHeight",
                                                   "smMaxHeight"};
const std::vector<AnsiString> kHAlignNames = {"haLeft", "haRight", "haCenter", "haBlock"};
const std::vector<AnsiString> kVAlignNames = {"vaTop", "vaBottom", "vaCenter"};
const std::vector<AnsiString> kShapeKindNames = {"skRectangle", "skRoundRectangle", "skEllipse",
                                                 "skTriangle",  "skDiamond",        "skDiagonal1",
                                                 "skDiagonal2"};
const std::vector<AnsiString> kFormatKindNames = {"fkText", "fkNumeric", "fkDateTime", "fkBoolean"};
const std::vector<AnsiString> kBrushStyleNames = {"bsSolid",    "bsClear",     "bsHorizontal",
                                                  "bsVertical", "bsFDiagonal", "bsBDiagonal",
                                                  "bsCross",    "bsDiagCross"};

namespace {
using prop::Field;
using prop::SetField;

// The names of the Restrictions set, which TfrxView publishes with default 0.
const std::vector<AnsiString> kRestrictionNames = {"rfDontModify", "rfDontSize", "rfDontMove",
                                                   "rfDontDelete", "rfDontEdit"};

// An enumeration value from an ordinal; out-of-range ordinals clamp.
template <typename E>
E EnumOf(int64_t v, const std::vector<AnsiString>& names) {
    // With the four kHAlignNames, for example, ordinal 9 gives the enumerator at 3 and −2 gives
    // the one at 0.
    return static_cast<E>(std::clamp<int64_t>(v, 0, static_cast<int64_t>(names.size()) - 1));
}
template <typename E>
int64_t Ord(E e) {
    return static_cast<int64_t>(e);
}

// An enumeration field of a view class, published by name.
template <typename T, typename Owner, typename E>
void EnumField(ClassBuilder<T>& b, const char* name, const std::vector<AnsiString>& names,
               E Owner::*field, int64_t def) {
    // The setter captures names by reference, so the table must outlive the ClassInfo being built.
    // Every caller here passes one of the namespace-scope tables.
    b.Enum(
        name, names, [field](const T& o) { return Ord(o.*field); },
        [field, &names](T& o, int64_t v) { o.*field = EnumOf<E>(v, names); }, def);
}
template <typename T, typename Owner>
void BoolField(ClassBuilder<T>& b, const char* name, bool Owner::*field, bool def) {
    b.Bool(
        name, [field](const T& o) { return o.*field; }, [field](T& o, bool v) { o.*field = v; },
        def);
}
template <typename T, typename Owner>
void IntField(ClassBuilder<T>& b, const char* name, int Owner::*field, int64_t def) {
    b.Int(
        name, [field](const T& o) { return o.*field; },
        [field](T& o, int64_t v) { o.*field = static_cast<int>(v); }, def);
}
template <typename T, typename Owner>
void StrField(ClassBuilder<T>& b, const char* name, AnsiString Owner::*field) {
    b.Str(
        name, [field](const T& o) { return o.*field; },
        [field](T& o, const AnsiString& v) { o.*field = v; });
}
// A float written only when it is not its usual value.
template <typename T, typename Owner>
void FloatField(ClassBuilder<T>& b, const char* name, double Owner::*field, double usual) {
    // The comparison is exact rather than through Differs, and b.Float gets no default. For
    // example, GapX at 2.0 is left out and at 2.00001 it is written.
    b.Float(
         name, [field](const T& o) { return o.*field; }, [field](T& o, double v) { o.*field = v; })
        .Stored([field, usual](const T& o) { return o.*field != usual; });
}

// The properties that several view classes publish, each class in its own
// order. Returns false for a name that is not one of them.
template <typename T>
bool ViewProp(ClassBuilder<T>& b, std::string_view name) {
    // Fields are reached through pointers to TfrxView members, so T must be TfrxView or derive
    // from it. Color defaults to clTransparent. DataSet is a reference limited to the class name
    // TfrxDataSet and is set through SetDataSet, which also records the name. Frame is published
    // as a nested object. b.template is required before Ref because b's type depends on T.
    if (name == "Cursor")
        IntField(b, "Cursor", &TfrxView::Cursor, 0);
    else if (name == "TagStr")
        StrField(b, "TagStr", &TfrxView::TagStr);
    else if (name == "URL")
        StrField(b, "URL", &TfrxView::URL);
    else if (name == "BrushStyle")
        EnumField(b, "BrushStyle", kBrushStyleNames, &TfrxView::BrushStyle, 0);
    else if (name == "Color")
        b.Int(
            "Color", [](const T& o) { return o.Color; },
            [](T& o, int64_t v) { o.Color = static_cast<int32_t>(v); }, clTransparent);
    else if (name == "DataField")
        StrField(b, "DataField", &TfrxView::DataField);
    else if (name == "DataSet")
        b.template Ref<TfrxComponent>(
            "DataSet", "TfrxDataSet", [](const T& o) { return o.DataSet(); },
            [](T& o, TfrxComponent* c) { o.SetDataSet(c); });
    else if (name == "DataSetName")
        b.Str(
            "DataSetName", [](const T& o) { return o.DataSetName(); },
            [](T& o, const AnsiString& v) { o.SetDataSetName(v); });
    else if (name == "Frame")
        b.Sub("Frame", &TfrxFrame::StaticClass(), [](const T& o) { return &o.Frame; });
    else
        return false;
    return true;
}

template <typename T>
void AddViewProps(ClassBuilder<T>& b, std::initializer_list<std::string_view> names) {
    // Names are added in list order, which becomes the publish order. Callers run inside a
    // function-local static's initializer, so a thrown logic_error leaves that static
    // uninitialized and the next StaticClass call tries again.
    for (std::string_view name : names)
        if (!ViewProp(b, name))
            throw std::logic_error("unknown view property " + std::string(name));
}

using MemoBuilder = ClassBuilder<TfrxCustomMemoView>;

bool MemoProp(MemoBuilder& b, std::string_view name) {
    using T = TfrxCustomMemoView;
    // Shared view names are tried first, so one list can mix them freely with memo-only names.
    if (ViewProp(b, name))
        return true;
    // ParentFont, Rotation and Style go through getter and setter member functions rather than
    // direct fields, so their setters run whenever the property is written.
    if (name == "StretchMode")
        EnumField(b, "StretchMode", kStretchModeNames, &TfrxStretcheable::StretchMode, 0);
    else if (name == "FirstParaBreak")
        BoolField(b, "FirstParaBreak", &T::FirstParaBreak, false);
    else if (name == "LastParaBreak")
        BoolField(b, "LastParaBreak", &T::LastParaBreak, false);
    else if (name == "AutoWidth")
        BoolField(b, "AutoWidth", &T::AutoWidth, false);
    else if (name == "AllowExpressions")
        BoolField(b, "AllowExpressions", &T::AllowExpressions, true);
    else if (name == "AllowHTMLTags")
        BoolField(b, "AllowHTMLTags", &T::AllowHTMLTags, false);
    else if (name == "CharSpacing")
        FloatField(b, "CharSpacing", &T::CharSpacing, 0);
    else if (name == "Clipped")
        BoolField(b, "Clipped", &T::Clipped, true);
    else if (name == "DisplayFormat")
        b.Sub("DisplayFormat", &TfrxFormat::StaticClass(),
              [](const T& o) { return &o.DisplayFormat; });
    else if (name == "ExpressionDelimiters")
        b.StrField("ExpressionDelimiters", &T::ExpressionDelimiters).Stored([](const T& o) {
            // Left out when equal to "[,]". Any other text, an empty one included, is written.
            return o.ExpressionDelimiters != "[,]";
        });
    else if (name == "FlowTo")
        b.Ref<TfrxCustomMemoView>(
            "FlowTo", "TfrxCustomMemoView", [](const T& o) { return o.FlowTo(); },
            [](T& o, TfrxCustomMemoView* m) { o.SetFlowTo(m); });
    else if (name == "Font")
        b.Sub("Font", &TfrxFont::StaticClass(), [](const T& o) {
             // Font is stored only while ParentFont is false, so a memo that follows its parent's
             // font writes no Font sub-object.
             return &o.Font();
         }).Stored([](const T& o) { return !o.ParentFont(); });
    else if (name == "GapX")
        FloatField(b, "GapX", &T::GapX, 2);
    else if (name == "GapY")
        FloatField(b, "GapY", &T::GapY, 1);
    else if (name == "HAlign")
        EnumField(b, "HAlign", kHAlignNames, &T::HAlign, 0);
    else if (name == "HideZeros")
        BoolField(b, "HideZeros", &T::HideZeros, false);
    else if (name == "Highlight")
        b.Sub("Highlight", &TfrxHighlight::StaticClass(), [](const T& o) {
             // Highlight is written only when its Condition holds more than blanks, whatever its
             // Active flag.
             return &o.Highlight;
         }).Stored([](const T& o) { return !TrimBlanks(o.Highlight.Condition).empty(); });
    else if (name == "LineSpacing")
        FloatField(b, "LineSpacing", &T::LineSpacing, 2);
    else if (name == "Memo")
        b.WideList(
            "Memo", [](const T& o) { return o.Text(); },
            [](T& o, const WideString& v) { o.SetText(v); });
    else if (name == "ParagraphGap")
        FloatField(b, "ParagraphGap", &T::ParagraphGap, 0);
    else if (name == "ParentFont")
        b.Bool("ParentFont", &T::ParentFont, &T::SetParentFont, true);
    else if (name == "Rotation")
        b.Int("Rotation", &T::Rotation, &T::SetRotation, 0);
    else if (name == "RTLReading")
        BoolField(b, "RTLReading", &T::RTLReading, false);
    else if (name == "Style")
        b.Str("Style", &T::Style, &T::SetStyle);
    else if (name == "SuppressRepeated")
        BoolField(b, "SuppressRepeated", &T::SuppressRepeated, false);
    else if (name == "Underlines")
        BoolField(b, "Underlines", &T::Underlines, false);
    else if (name == "WordBreak")
        BoolField(b, "WordBreak", &T::WordBreak, false);
    else if (name == "WordWrap")
        BoolField(b, "WordWrap", &T::WordWrap, true);
    else if (name == "Wysiwyg")
        BoolField(b, "Wysiwyg", &T::Wysiwyg, true);
    else if (name == "VAlign")
        EnumField(b, "VAlign", kVAlignNames, &T::VAlign, 0);
    else
        return false;
    return true;
}

ClassInfo MemoClass(const char* className, std::initializer_list<std::string_view> names) {
    // The parent table is TfrxCustomMemoView's, so the script-only Text, Lines and Value are
    // inherited. The names choose which published properties appear and in what order, and an
    // unknown one throws logic_error before any table is returned.
    MemoBuilder b(className, &TfrxCustomMemoView::StaticClass());
    for (std::string_view name : names)
        if (!MemoProp(b, name))
            throw std::logic_error("unknown memo property " + std::string(name));
    return MakeClassInfo(b);
}

// -- difference texts

bool Differs(double a, double b) {
    // Values count as different only beyond 0.0001: 1.00005 against 1.0 is equal, while 1.0002
    // against 1.0 differs.
    return std::fabs(a - b) > 1e-4;
}
// Appends ` name="value"` to a difference.
void AddAttr(AnsiString& r, std::string_view name, std::string_view value) {
    // For example, name Cursor with value 5 appends ` Cursor="5"`. The value is written raw, so
    // TagStr and URL are passed through EscapeText first.
    r += ' ';
    r.append(name).append("=\"").append(value) += '"';
}
AnsiString BoolText(bool v) {
    return ValueToAttributeText(Variant(v));
}
AnsiString IntText(int64_t v) {
    return std::to_string(v);
}

// Frame-wide attributes come first, then line attributes in Left, Top, Right, Bottom order.
// Example: when f.Color differs from g.Color, Frame.Color is written. A line whose color equals
// f.Color is then skipped even if g's line differs, while a line of another color is written as
// Frame.LeftLine.Color and so on.
AnsiString FrameDiff(const TfrxFrame& f, const TfrxFrame& g) {
    AnsiString r;
    // The three flags are kept so that the line loop knows which frame-wide values were emitted.
    const bool color = f.Color() != g.Color();
    const bool style = f.Style() != g.Style();
    const bool width = Differs(f.Width(), g.Width());
    if (color)
        AddAttr(r, "Frame.Color", IntText(f.Color()));
    if (f.DropShadow != g.DropShadow)
        AddAttr(r, "Frame.DropShadow", BoolText(f.DropShadow));
    if (f.ShadowColor != g.ShadowColor)
        AddAttr(r, "Frame.ShadowColor", IntText(f.ShadowColor));
    if (Differs(f.ShadowWidth, g.ShadowWidth))
        AddAttr(r, "Frame.ShadowWidth", FloatToTemplateText(f.ShadowWidth));
    if (style)
        AddAttr(r, "Frame.Style", IntText(Ord(f.Style())));
    if (f.Typ != g.Typ)
        AddAttr(r, "Frame.Typ", IntText(f.Typ));
    if (width)
        AddAttr(r, "Frame.Width", FloatToTemplateText(f.Width()));
    struct Side {
        const char* name;
        const TfrxFrameLine& mine;
        const TfrxFrameLine& theirs;
    };
    const Side sides[] = {{"LeftLine", f.LeftLine, g.LeftLine},
                          {"TopLine", f.TopLine, g.TopLine},
                          {"RightLine", f.RightLine, g.RightLine},
                          {"BottomLine", f.BottomLine, g.BottomLine}};
    for (const Side& s : sides) {
        // Named only when a line differs (every object of a page asks).
        auto name = [&](const char* property) {
            return AnsiString("Frame.").append(s.name).append(".").append(property);
        };
        // After a frame-wide value the line is compared with its own frame,
        // since applying that value has overwritten all four lines.
        if (color ? s.mine.Color != f.Color() : s.mine.Color != s.theirs.Color)
            AddAttr(r, name("Color"), IntText(s.mine.Color));
        if (style ? s.mine.Style != f.Style() : s.mine.Style != s.theirs.Style)
            AddAttr(r, name("Style"), IntText(Ord(s.mine.Style)));
        if (width ? Differs(s.mine.Width, f.Width()) : Differs(s.mine.Width, s.theirs.Width))
            AddAttr(r, name("Width"), FloatToTemplateText(s.mine.Width));
    }
    return r;
}

} // namespace

// ---------------------------------------------------------------- highlight, format

TfrxHighlight::TfrxHighlight() {
    Font.SetColor(255);
}

const ClassInfo& TfrxHighlight::StaticClass() {
    using T = TfrxHighlight;
    // The lambda runs once under C++11's thread-safe initialization of function-local statics. The
    // order of the calls below is the publish order.
    static const ClassInfo info = [] {
        ClassBuilder<T> b("TfrxHighlight", nullptr);
        BoolField(b, "Active", &T::Active, false);
        b.Sub("Font", &TfrxFont::StaticClass(), [](const T& o) { return &o.Font; });
        b.Int(
            "Color", [](const T& o) { return o.Color; },
            [](T& o, int64_t v) { o.Color = static_cast<int32_t>(v); }, clTransparent);
        StrField(b, "Condition", &T::Condition);
        return MakeClassInfo(b);
    }();
    return info;
}

void TfrxHighlight::Assign(const TfrxHighlight& other) {
    Active = other.Active;
    Font.Assign(other.Font);
    Color = other.Color;
    Condition = other.Condition;
}

const ClassInfo& TfrxFormat::StaticClass() {
    using T = TfrxFormat;
    static const ClassInfo info = [] {
        ClassBuilder<T> b("TfrxFormat", nullptr);
        StrField(b, "DecimalSeparator", &T::DecimalSeparator);
        StrField(b, "FormatStr", &T::FormatStr);
        EnumField(b, "Kind", kFormatKindNames, &T::Kind, 0);
        return MakeClassInfo(b);
    }();
    return info;
}

void TfrxFormat::Assign(const TfrxFormat& other) {
    DecimalSeparator = other.DecimalSeparator;
    FormatStr = other.FormatStr;
    Kind = other.Kind;
}

// ---------------------------------------------------------------- view

TfrxView::TfrxView() {
    // TfrxView sets kStoreFullText. The memo, line, picture and shape constructors clear it again.
    StorageFlags |= kStoreFullText;
    // When the link reports OnCleared, the remembered name is dropped as well, so DataSetName does
    // not fall back to the unlinked dataset's name.
    dataSet_.OnCleared = [this] { storedDataSetName_.clear(); };
}

const ClassInfo& TfrxView::StaticClass() {
    using T = TfrxView;
    static const ClassInfo info = [] {
        ClassBuilder<T> b("TfrxView", &TfrxReportComponent::StaticClass());
        EnumField(b, "Align", kAlignNames, &T::Align, 0);
        BoolField(b, "Printable", &T::Printable, true);
        // Default ordinal 1 is smAlways in kShiftModeNames. Left, Top, Width and Height pass
        // through their setters and carry no default.
        EnumField(b, "ShiftMode", kShiftModeNames, &T::ShiftMode, 1);
        b.Float("Left", &T::Left, &T::SetLeft);
        b.Float("Top", &T::Top, &T::SetTop);
        b.Float("Width", &T::Width, &T::SetWidth);
        b.Float("Height", &T::Height, &T::SetHeight);
        b.Int("GroupIndex", &T::GroupIndex, &T::SetGroupIndex, 0);
        b.SetOf("Restrictions", kRestrictionNames, &T::Restrictions, &T::SetRestrictions, 0);
        b.Bool("Visible", &T::Visible, &T::SetVisible, true);
        b.Event("OnAfterData", &T::OnAfterData);
        b.Event("OnAfterPrint", &T::OnAfterPrint);
        b.Event("OnBeforePrint", &T::OnBeforePrint);
        b.Event("OnPreviewClick", &T::OnPreviewClick);
        b.Event("OnPreviewDblClick", &T::OnPreviewDblClick);
        return MakeClassInfo(b);
    }();
    return info;
}

// The link and the remembered name change together, with the name taken from DataSetUserName of
// the new dataset.
void TfrxView::SetDataSet(TfrxComponent* dataSet) {
    dataSet_.Set(dataSet);
    storedDataSetName_ = DataSetUserName(dataSet);
}

// A live link wins. Without one, the name last stored by SetDataSetName or SetDataSet is returned,
// for example when no report could resolve the name.
AnsiString TfrxView::DataSetName() const {
    return dataSet_ ? DataSetUserName(dataSet_.Get()) : storedDataSetName_;
}

void TfrxView::SetDataSetName(const AnsiString& name) {
    storedDataSetName_ = name;
    // The name is kept even when there is no root report or no link matches it. In that case
    // dataSet_ is left as it was.
    if (TfrxReport* report = RootReport())
        if (TfrxComponent* found = report->FindDataSetLink(name))
            dataSet_.Set(found);
}

// The print hooks need this order: the design TagStr and URL are saved here, FetchData overwrites
// them with expanded text, and CompletePrint restores them.
void TfrxView::PreparePrint() {
    TfrxReportComponent::PreparePrint();
    savedTagStr_ = TagStr;
    savedURL_ = URL;
}

// Expands in place, so running it twice without CompletePrint in between expands text that was
// already expanded.
void TfrxView::FetchData() {
    TagStr = ExpandBracketed(TagStr);
    URL = ExpandBracketed(URL);
}

void TfrxView::CompletePrint() {
    TfrxReportComponent::CompletePrint();
    TagStr = savedTagStr_;
    URL = savedURL_;
}

// Text with no '[' returns at once without a report lookup. The expansion is the report's
// ExpandBracketedText hook; with no root report or no hook, the text comes back unchanged.
AnsiString TfrxView::ExpandBracketed(const AnsiString& text) {
    if (text.find('[') == AnsiString::npos)
        return text;
    TfrxReport* report = RootReport();
    if (!report || !report->ExpandBracketedText)
        return text;
    return report->ExpandBracketedText(*this, text);
}

// Starts from BaseDiff and appends view attributes in a fixed order, each only when it differs
// from s. Enumerations are written as ordinals, so BrushStyle bsClear is written as 1.
AnsiString TfrxView::ViewDiff(const TfrxView& s) const {
    AnsiString r = BaseDiff(s);
    if (BrushStyle != s.BrushStyle)
        AddAttr(r, "BrushStyle", IntText(Ord(BrushStyle)));
    if (Align != s.Align)
        AddAttr(r, "Align", IntText(Ord(Align)));
    if (Color != s.Color)
        AddAttr(r, "Color", IntText(Color));
    r += FrameDiff(Frame, s.Frame);
    if (Cursor != s.Cursor)
        AddAttr(r, "Cursor", IntText(Cursor));
    if (Printable != s.Printable)
        AddAttr(r, "Printable", BoolText(Printable));
    if (TagStr != s.TagStr)
        AddAttr(r, "TagStr", EscapeText(TagStr));
    if (URL != s.URL)
        AddAttr(r, "URL", EscapeText(URL));
    return r;
}

// A source that is not a TfrxView has no view fields to compare, so only the base attributes are
// written.
AnsiString TfrxView::MakeDiff(const TfrxComponent& source) {
    if (const auto* view = ObjectCast<const TfrxView>(&source))
        return ViewDiff(*view);
    return BaseDiff(source);
}

const ClassInfo& TfrxStretcheable::StaticClass() {
    // StretchMode is a TfrxStretcheable field, yet this table adds nothing. Each derived class
    // publishes StretchMode itself where it wants it.
    static const ClassInfo info =
        MakeClassInfo(ClassBuilder<TfrxStretcheable>("TfrxStretcheable", &TfrxView::StaticClass()));
    return info;
}

// ---------------------------------------------------------------- memo views

namespace {
// The layout is a plain pointer that nothing here deletes, so the caller keeps the object alive
// while it is installed. While it is nullptr, which is also the start value, memos report their
// current size instead of measuring.
TfrxMemoLayout*& InstalledMemoLayout() {
    static TfrxMemoLayout* layout = nullptr;
    return layout;
}
} // namespace

void SetMemoLayout(TfrxMemoLayout* layout) {
    InstalledMemoLayout() = layout;
}

TfrxMemoLayout* MemoLayout() {
    return InstalledMemoLayout();
}

void TfrxCustomMemoView::PreparePrint() {
    TfrxStretcheable::PreparePrint();
    // The design text is mostly the one saved for the previous row.
    if (!IsFieldBound() && !(savedLinesPlain_ && Memo == savedLines_)) {
        // Filled in place: the saved buffers serve every row.
        SavedText.clear();
        // savedLinesPlain_ stays true only while every line so far is free of CR, LF and U+2028.
        // After the first hit, later lines are still appended but no longer scanned. For Memo
        // {"a", "b"}, SavedText becomes "a\r\nb\r\n" and the flag stays true.
        savedLinesPlain_ = true;
        for (const WideString& line : Memo) {
            SavedText.append(line).append(u"\r\n");
            if (savedLinesPlain_)
                savedLinesPlain_ = std::none_of(line.begin(), line.end(), [](char16_t c) {
                    return c == u'\r' || c == u'\n' || c == u'\u2028';
                });
        }
        // The copy lets the next row's check be a vector comparison instead of a rebuild.
        savedLines_ = Memo;
    }
}

// Field-bound memos were not saved and are left alone. Plain lines are copied back one for one;
// otherwise SetText splits the saved joined text again.
void TfrxCustomMemoView::CompletePrint() {
    if (!IsFieldBound()) {
        if (savedLinesPlain_)
            Memo = savedLines_;
        else
            SetText(SavedText);
    }
    TfrxStretcheable::CompletePrint();
}

// CalcHeight, CalcWidth and FitPart each fall back to the current Height or Width when no layout
// is installed.
double TfrxCustomMemoView::CalcHeight() {
    TfrxMemoLayout* layout = MemoLayout();
    return layout ? layout->CalcHeight(*this) : Height();
}

double TfrxCustomMemoView::CalcWidth() {
    TfrxMemoLayout* layout = MemoLayout();
    return layout ? layout->CalcWidth(*this) : Width();
}

double TfrxCustomMemoView::FitPart() {
    TfrxMemoLayout* layout = MemoLayout();
    return layout ? layout->FitPart(*this) : Height();
}

// Starts splitting a memo: the whole text becomes RemainingText and both paragraph-break flags
// start false.
void TfrxCustomMemoView::ResetParts() {
    RemainingText = Text();
    FirstParaBreak = false;
    LastParaBreak = false;
}

// Moves the rest into the memo and empties RemainingText, so a later RemainingPartHeight answers
// 0.
void TfrxCustomMemoView::PlaceRemainingPart() {
    SetText(RemainingText);
    RemainingText.clear();
    LastParaBreak = false;
}

// Measures the rest by putting it into Memo for CalcHeight, then moves the placed lines back, even
// when CalcHeight throws. An empty rest answers 0 without measuring.
std::optional<double> TfrxCustomMemoView::RemainingPartHeight() {
    if (RemainingText.empty())
        return 0.0;
    std::vector<WideString> placed = std::move(Memo);
    SetText(RemainingText);
    double h = 0;
    try {
        h = CalcHeight();
    } catch (...) {
        Memo = std::move(placed);
        throw;
    }
    Memo = std::move(placed);
    return h;
}

TfrxCustomMemoView::TfrxCustomMemoView() {
    StorageFlags &= ~kStoreFullText;
}

const ClassInfo& TfrxCustomMemoView::StaticClass() {
    using T = TfrxCustomMemoView;
    // What scripts reach besides the published properties; never stored.
    static const ClassInfo info = MakeClassInfo(
        ClassBuilder<T>("TfrxCustomMemoView", &TfrxStretcheable::StaticClass())
            .VariantProp(
                "Text", [](const T& o) { return Variant(o.Text()); },
                [](T& o, const Variant& v) { o.SetText(v.ToWide()); })
            .NotStored()
            .Sub("Lines", &TfrxMemoLines::StaticClass(), [](const T& o) { return &o.Lines; })
            .NotStored()
            .VariantProp(
                "Value", [](const T& o) { return o.Value; },
                [](T& o, const Variant& v) { o.Value = v; })
            .NotStored());
    return info;
}

const ClassInfo& TfrxMemoLines::StaticClass() {
    using T = TfrxMemoLines;
    // Scripts see this helper under the class name TStrings. Its Text reads and writes the owning
    // memo's whole text through Text and SetText.
    static const ClassInfo info =
        MakeClassInfo(ClassBuilder<T>("TStrings", nullptr)
                          .VariantProp(
                              "Text", [](const T& o) { return Variant(o.Memo().Text()); },
                              [](T& o, const Variant& v) { o.Memo().SetText(v.ToWide()); }));
    return info;
}

bool TfrxMemoLines::GetProperty(std::string_view name, Variant& value) {
    if (SameTextAscii(name, "Count")) {
        value = Variant(static_cast<int64_t>(memo_.Memo.size()));
        return true;
    }
    return TPersistent::GetProperty(name, value);
}

WideString& TfrxMemoLines::Line(const std::vector<Variant>& index) const {
    // Only the first index value is used, and an empty index becomes −1, which fails the check.
    // With 3 lines, index 3 throws "List index out of bounds (3)". The returned reference points
    // into the memo's line vector.
    const int64_t i = index.empty() ? -1 : index.front().ToInt64();
    if (i < 0 || i >= static_cast<int64_t>(memo_.Memo.size()))
        throw Exception(Format("List index out of bounds (%d)", {i}));
    return memo_.Memo[static_cast<size_t>(i)];
}

bool TfrxMemoLines::GetIndexed(std::string_view name, const std::vector<Variant>& index,
                               Variant& value) {
    // Serves an empty name, as passed on by TfrxCustomMemoView, and Strings. Other names return
    // false.
    if (!name.empty() && !SameTextAscii(name, "Strings"))
        return false;
    value = Variant(Line(index));
    return true;
}

bool TfrxMemoLines::SetIndexed(std::string_view name, const std::vector<Variant>& index,
                               const Variant& value) {
    if (!name.empty() && !SameTextAscii(name, "Strings"))
        return false;
    Line(index) = value.ToWide();
    return true;
}

bool TfrxMemoLines::CallMethod(std::string_view name, std::vector<Variant>& args, Variant& result) {
    auto& lines = memo_.Memo;
    // Add returns the new line's index, for example 2 after adding to two lines. A wrong argument
    // count, such as Clear with arguments, returns false like an unknown name.
    if (SameTextAscii(name, "Add") && args.size() == 1) {
        lines.push_back(args[0].ToWide());
        result = Variant(static_cast<int64_t>(lines.size()) - 1);
    } else if (SameTextAscii(name, "Clear") && args.empty()) {
        lines.clear();
    } else if (SameTextAscii(name, "Delete") && args.size() == 1) {
        // Line is called here only for its bounds check: an out-of-range Delete throws before
        // erase runs.
        Line(args);
        lines.erase(lines.begin() + args[0].ToInt64());
    } else {
        return false;
    }
    return true;
}

bool TfrxCustomMemoView::GetProperty(std::string_view name, Variant& value) {
    if (SameTextAscii(name, "Memo")) {
        // Memo is exposed as the Lines helper, so scripts reach Count, Add, Clear, Delete and Text
        // through it.
        value = Variant(static_cast<Object*>(&Lines));
        return true;
    }
    return TfrxStretcheable::GetProperty(name, value);
}

bool TfrxCustomMemoView::GetIndexed(std::string_view name, const std::vector<Variant>& index,
                                    Variant& value) {
    // Indexed Lines and Memo both go to the helper with an empty name, which it accepts.
    if (SameTextAscii(name, "Lines") || SameTextAscii(name, "Memo"))
        return Lines.GetIndexed("", index, value);
    return TfrxStretcheable::GetIndexed(name, index, value);
}

bool TfrxCustomMemoView::SetIndexed(std::string_view name, const std::vector<Variant>& index,
                                    const Variant& value) {
    if (SameTextAscii(name, "Lines") || SameTextAscii(name, "Memo"))
        return Lines.SetIndexed("", index, value);
    return TfrxStretcheable::SetIndexed(name, index, value);
}

AnsiString TfrxCustomMemoView::DescriptionText() const {
    return frxGet("obText");
}

void TfrxCustomMemoView::SetStyle(const AnsiString& name) {
    // The name is kept whether or not a style applies. Color, font and frame are copied only when
    // a root report exists and its Styles holds the name; otherwise the memo's look is unchanged.
    style_ = name;
    TfrxReport* report = RootReport();
    if (!report)
        return;
    if (const TfrxStyleItem* style = report->Styles.Find(name)) {
        Color = style->Color;
        SetFont(style->Font);
        Frame.Assign(style->Frame);
    }
}

// Each line, the last included, gets a trailing CRLF, and the exact size is reserved first. For
// example, {"a", "bc"} gives "a\r\nbc\r\n", which is 7 characters, and an empty memo gives an
// empty text.
WideString TfrxCustomMemoView::Text() const {
    size_t size = 0;
    for (const WideString& line : Memo)
        size += line.size() + 2;
    WideString text;
    text.reserve(size);
    for (const WideString& line : Memo)
        text.append(line).append(u"\r\n");
    return text;
}

void TfrxCustomMemoView::SetText(const WideString& text) {
    SplitWideLinesInto(text, Memo);
}

// Adds up space taken by gaps, frame lines and shadow. The left line adds (Width−1)/2 and the
// right adds Width/2, so GapX 2 with a width-1 frame on both sides gives 4 + 0 + 0.5 = 4.5. InsetY
// applies the same rule with GapY and the top and bottom lines.
double TfrxCustomMemoView::InsetX() const {
    double inset = 2 * GapX;
    if (Frame.Typ & ftLeft)
        inset += (Frame.Width() - 1) / 2;
    if (Frame.Typ & ftRight)
        inset += Frame.Width() / 2;
    if (Frame.DropShadow)
        inset += Frame.ShadowWidth;
    return inset;
}

double TfrxCustomMemoView::InsetY() const {
    double inset = 2 * GapY;
    if (Frame.Typ & ftTop)
        inset += (Frame.Width() - 1) / 2;
    if (Frame.Typ & ftBottom)
        inset += Frame.Width() / 2;
    if (Frame.DropShadow)
        inset += Frame.ShadowWidth;
    return inset;
}

// A source that is not a memo gets the plain view diff. The text attribute u is written on every
// call. The paragraph-break flags are shifted at the end, so a second call for the same part gives
// different output.
AnsiString TfrxCustomMemoView::MakeDiff(const TfrxComponent& source) {
    const auto* s = ObjectCast<const TfrxCustomMemoView>(&source);
    if (!s)
        return TfrxView::MakeDiff(source);
    AnsiString r = ViewDiff(*s);
    if (AutoWidth != s->AutoWidth)
        AddAttr(r, "AutoWidth", BoolText(AutoWidth));
    if (Differs(CharSpacing, s->CharSpacing))
        AddAttr(r, "CharSpacing", FloatToTemplateText(CharSpacing));
    if (Differs(GapX, s->GapX))
        AddAttr(r, "GapX", FloatToTemplateText(GapX));
    if (Differs(GapY, s->GapY))
        AddAttr(r, "GapY", FloatToTemplateText(GapY));
    if (HAlign != s->HAlign)
        AddAttr(r, "HAlign", IntText(Ord(HAlign)));
    if (Highlight.Active != s->Highlight.Active)
        AddAttr(r, "Highlight.Active", BoolText(Highlight.Active));
    if (Differs(LineSpacing, s->LineSpacing))
        AddAttr(r, "LineSpacing", FloatToTemplateText(LineSpacing));
    // The text goes out without its final CRLF. A single line is used as it stands, while several
    // lines are joined by Text and cut by 2, so {"a", "b"} gives "a\r\nb". An empty memo gives
    // u="".
    WideString joined;
    std::u16string_view text;
    if (Memo.size() == 1) {
        text = Memo.front();
    } else if (Memo.size() > 1) {
        joined = Text();
        text = std::u16string_view(joined).substr(0, joined.size() - 2);
    }
    r += " u=\"";
    AppendEscapedText(r, WideToUtf8(text));
    r += '"';
    if (Differs(ParagraphGap, s->ParagraphGap))
        AddAttr(r, "ParagraphGap", FloatToTemplateText(ParagraphGap));
    if (Rotation() != s->Rotation())
        AddAttr(r, "Rotation", IntText(Rotation()));
    if (RTLReading != s->RTLReading)
        AddAttr(r, "RTLReading", BoolText(RTLReading));
    if (Underlines != s->Underlines)
        AddAttr(r, "Underlines", BoolText(Underlines));
    if (VAlign != s->VAlign)
        AddAttr(r, "VAlign", IntText(Ord(VAlign)));
    if (WordWrap != s->WordWrap)
        AddAttr(r, "WordWrap", BoolText(WordWrap));
    // The break flags are written only when set, as "1".
    if (FirstParaBreak)
        r += " FirstParaBreak=\"1\"";
    if (LastParaBreak)
        r += " LastParaBreak=\"1\"";
    // The next part of a split text starts where this one ended.
    FirstParaBreak = LastParaBreak;
    LastParaBreak = false;
    return r;
}

const ClassInfo& TfrxMemoView::StaticClass() {
    // The list is TfrxMemoView's publish order. Each name must be known to ViewProp or MemoProp,
    // or the first call throws logic_error.
    static const ClassInfo info =
        MemoClass("TfrxMemoView", {"StretchMode",   "FirstParaBreak",
                                   "LastParaBreak", "Cursor",
                                   "TagStr",        "URL",
                                   "AutoWidth",     "AllowExpressions",
                                   "AllowHTMLTags", "BrushStyle",
                                   "CharSpacing",   "Clipped",
                                   "Color",         "DataField",
                                   "DataSet",       "DataSetName",
                                   "DisplayFormat", "ExpressionDelimiters",
                                   "FlowTo",        "Font",
                                   "Frame",         "GapX",
                                   "GapY",          "HAlign",
                                   "HideZeros",     "Highlight",
                                   "LineSpacing",   "Memo",
                                   "ParagraphGap",  "ParentFont",
                                   "Rotation",      "RTLReading",
                                   "Style",         "SuppressRepeated",
                                   "Underlines",    "WordBreak",
                                   "WordWrap",      "Wysiwyg",
                                   "VAlign"});
    return info;
}

const ClassInfo& TfrxSysMemoView::StaticClass() {
    // The system memo publishes a shorter list, with no DataField, DataSet, DataSetName,
    // AllowExpressions, ExpressionDelimiters or FlowTo.
    static const ClassInfo info =
        MemoClass("TfrxSysMemoView", {"StretchMode", "FirstParaBreak", "LastParaBreak",
                                      "Cursor",      "TagStr",         "URL",
                                      "AutoWidth",   "BrushStyle",     "CharSpacing",
                                      "Color",       "DisplayFormat",  "Font",
                                      "Frame",       "GapX",           "GapY",
                                      "HAlign",      "HideZeros",      "Highlight",
                                      "Memo",        "ParentFont",     "Rotation",
                                      "RTLReading",  "Style",          "SuppressRepeated",
                                      "VAlign",      "WordWrap"});
    return info;
}

AnsiString TfrxSysMemoView::DescriptionText() const {
    return frxGet("obSysText");
}

// ---------------------------------------------------------------- lines

TfrxCustomLineView::TfrxCustomLineView() {
    StorageFlags &= ~kStoreFullText;
}

const ClassInfo& TfrxCustomLineView::StaticClass() {
    static const ClassInfo info = MakeClassInfo(
        ClassBuilder<TfrxCustomLineView>("TfrxCustomLineView", &TfrxStretcheable::StaticClass()));
    return info;
}

AnsiString TfrxCustomLineView::DescriptionText() const {
    return frxGet("obLine");
}

const ClassInfo& TfrxLineView::StaticClass() {
    using T = TfrxCustomLineView;
    static const ClassInfo info = [] {
        // Built on T = TfrxCustomLineView, where the arrow and Diagonal fields live. AddViewProps
        // is called with single names so that TagStr and Frame sit at their places among the line
        // fields.
        ClassBuilder<T> b("TfrxLineView", &TfrxCustomLineView::StaticClass());
        EnumField(b, "StretchMode", kStretchModeNames, &TfrxStretcheable::StretchMode, 0);
        AddViewProps(b, {"TagStr"});
        BoolField(b, "ArrowEnd", &T::ArrowEnd, false);
        IntField(b, "ArrowLength", &T::ArrowLength, 20);
        BoolField(b, "ArrowSolid", &T::ArrowSolid, false);
        BoolField(b, "ArrowStart", &T::ArrowStart, false);
        IntField(b, "ArrowWidth", &T::ArrowWidth, 5);
        AddViewProps(b, {"Frame"});
        BoolField(b, "Diagonal", &T::Diagonal, false);
        return MakeClassInfo(b);
    }();
    return info;
}

// ---------------------------------------------------------------- pictures

TfrxPictureView::TfrxPictureView() {
    StorageFlags &= ~kStoreFullText;
    Color = 16777215; // white
    // Every Picture change goes through PictureWasChanged, which flags it for MakeDiff and resizes
    // the view when AutoSize is on.
    Picture.OnChange = [this] { PictureWasChanged(); };
}

const ClassInfo& TfrxPictureView::StaticClass() {
    using T = TfrxPictureView;
    static const ClassInfo info = [] {
        ClassBuilder<T> b("TfrxPictureView", &TfrxView::StaticClass());
        AddViewProps(b, {"Cursor"});
        b.Bool("AutoSize", &T::AutoSize, &T::SetAutoSize, false);
        BoolField(b, "Center", &T::Center, false);
        AddViewProps(b, {"DataField", "DataSet", "DataSetName", "Frame"});
        StrField(b, "FileLink", &T::FileLink);
        IntField(b, "ImageIndex", &T::ImageIndex, 0);
        // This Stored call follows ImageIndex, writing it only while StoreImageIndex is set.
        // Picture likewise depends on StorePicture.
        b.Stored([](const T& o) { return o.StoreImageIndex; });
        BoolField(b, "KeepAspectRatio", &T::KeepAspectRatio, true);
        b.Sub("Picture", &TPicture::StaticClass(), [](const T& o) {
             return &o.Picture;
         }).Stored([](const T& o) { return o.StorePicture; });
        BoolField(b, "Stretched", &T::Stretched, true);
        AddViewProps(b, {"TagStr", "URL"});
        b.Bool(
            "HightQuality", [](const T& o) { return o.HightQuality; },
            [](T& o, bool v) { o.HightQuality = v; });
        return MakeClassInfo(b);
    }();
    return info;
}

AnsiString TfrxPictureView::DescriptionText() const {
    return frxGet("obPicture");
}

// Turning AutoSize on resizes at once from the current picture. Turning it off keeps the present
// bounds.
void TfrxPictureView::SetAutoSize(bool v) {
    autoSize_ = v;
    if (v)
        PictureWasChanged();
}

void TfrxPictureView::PictureWasChanged() {
    // PictureChanged stays set until MakeDiff hands the picture to the report.
    PictureChanged = true;
    // A graphic whose header gives no size leaves the bounds alone rather
    // than collapsing the view to nothing.
    if (autoSize_ && !Picture.Empty() && Picture.Width() > 0 && Picture.Height() > 0) {
        SetWidth(Picture.Width());
        SetHeight(Picture.Height());
    }
}

bool TfrxPictureView::LoadPictureFromStream(std::string_view bytes) {
    return Picture.LoadFromStream(bytes);
}

// FileLink takes precedence: its expanded path is loaded, and a missing or unreadable file leaves
// the picture empty. Only without a FileLink is a blob field of the linked TfrxDataSet loaded;
// with neither, the picture keeps what it had.
void TfrxPictureView::FetchData() {
    TfrxView::FetchData();
    if (!FileLink.empty()) {
        const AnsiString path = ExpandBracketed(FileLink);
        if (!FileExists(path)) {
            Picture.Clear();
            return;
        }
        try {
            Picture.LoadFromFile(path);
        } catch (const Exception&) {
            // A file that holds no readable picture prints as an empty one.
            Picture.Clear();
        }
        return;
    }
    auto* ds = ObjectCast<TfrxDataSet>(DataSet());
    if (ds && !DataField.empty() && ds->IsBlobField(DataField))
        LoadPictureFromStream(ds->CopyBlobTo(DataField));
}

AnsiString TfrxPictureView::MakeDiff(const TfrxComponent& source) {
    // The picture is offered once per change. PictureChanged is cleared even when there is no
    // AddPreparedPicture hook, and ImageIndex then keeps its earlier value.
    if (PictureChanged) {
        TfrxReport* report = RootReport();
        if (report && report->AddPreparedPicture)
            ImageIndex = report->AddPreparedPicture(Picture);
        PictureChanged = false;
    }
    AnsiString r(" ");
    r += TfrxView::MakeDiff(source);
    // ImageIndex is appended on every call, whether or not it differs from the source.
    AddAttr(r, "ImageIndex", IntText(ImageIndex));
    return r;
}

// ---------------------------------------------------------------- shapes

TfrxShapeView::TfrxShapeView() {
    StorageFlags &= ~kStoreFullText;
}

const ClassInfo& TfrxShapeView::StaticClass() {
    using T = TfrxShapeView;
    static const ClassInfo info = [] {
        ClassBuilder<T> b("TfrxShapeView", &TfrxView::StaticClass());
        AddViewProps(b, {"BrushStyle", "Color", "Cursor"});
        IntField(b, "Curve", &T::Curve, 0);
        AddViewProps(b, {"Frame"});
        EnumField(b, "Shape", kShapeKindNames, &T::Shape, 0);
        AddViewProps(b, {"TagStr", "URL"});
        return MakeClassInfo(b);
    }();
    return info;
}

AnsiString TfrxShapeView::DescriptionText() const {
    return frxGet("obShape");
}

AnsiString TfrxShapeView::MakeDiff(const TfrxComponent& source) {
    AnsiString r = TfrxView::MakeDiff(source);
    // Shape is compared only when the source is also a shape; otherwise only the view attributes
    // are written.
    if (const auto* s = ObjectCast<const TfrxShapeView>(&source); s && Shape != s->Shape)
        AddAttr(r, "Shape", IntText(Ord(Shape)));
    return r;
}

// ---------------------------------------------------------------- subreport

TfrxSubreport::TfrxSubreport() {
    // Subreports clear kKeepInPreparedPages, get a frame on all four sides and a Tahoma font of
    // size 8, and set their own Color.
    StorageFlags &= ~kKeepInPreparedPages;
    Frame.Typ = ftLeft | ftRight | ftTop | ftBottom;
    Font().SetName("Tahoma");
    Font().SetSize(8);
    Color = 12632256; // silver
}

const ClassInfo& TfrxSubreport::StaticClass() {
    using T = TfrxSubreport;
    static const ClassInfo info = [] {
        ClassBuilder<T> b("TfrxSubreport", &TfrxView::StaticClass());
        // Page is a reference limited to TfrxReportPage objects, read and written through Page and
        // SetPage over page_.
        b.Ref<TfrxReportPage>("Page", "TfrxReportPage", &T::Page, &T::SetPage);
        BoolField(b, "PrintOnParent", &T::PrintOnParent, false);
        return MakeClassInfo(b);
    }();
    return info;
}

AnsiString TfrxSubreport::DescriptionText() const {
    return frxGet("obSubRep");
}

TfrxReportPage* TfrxSubreport::Page() const {
    return page_.Get();
}

void TfrxSubreport::SetPage(TfrxReportPage* page) {
    page_.Set(page);
}

// ---------------------------------------------------------------- alignment

namespace {

// Orders views by Left: negative positions first, by growing distance from 0.
AnsiString AlignSortKey(double left) {
    char buffer[64];
    // %9.2f pads to nine characters, so string order follows numeric order while |left| is below
    // 1,000,000. For example, 12.5 gives "1    12.50" and −3 gives "0     3.00".
    std::snprintf(buffer, sizeof buffer, "%c%9.2f", left >= 0 ? '1' : '0', std::fabs(left));
    return buffer;
}

bool OverlapsVertically(const TfrxView& v, const TfrxView& c) {
    const double top = v.AbsTop(), bottom = top + v.Height();
    const double ctop = c.AbsTop(), cbottom = ctop + c.Height();
    // Edges that touch within 0.0001 do not overlap, so views spanning 0–10 and 10–20 share no
    // height. AbsTop compares absolute positions.
    return !(ctop >= bottom - 0.0001 || cbottom - 0.0001 <= top);
}

// The nearest view left (step +1) or right (step −1) of sorted[i] that
// shares some height with it, or nullptr for the parent's edge.
const TfrxView* Neighbour(const std::vector<TfrxView*>& sorted, size_t i, int step) {
    const TfrxView& v = *sorted[i];
    const bool width = v.Align == TfrxAlign::baWidth;
    // The scan starts at i itself, which is skipped, and walks toward smaller keys for step +1 and
    // larger keys for step −1. The first hit is returned, so the nearest in sort order wins.
    for (ptrdiff_t j = static_cast<ptrdiff_t>(i);
         j >= 0 && j < static_cast<ptrdiff_t>(sorted.size()); j -= step) {
        const TfrxView& c = *sorted[static_cast<size_t>(j)];
        if (&c == &v || !OverlapsVertically(v, c))
            continue;
        // On the left scan, a baWidth view ignores views that start right of it. On the right
        // scan, it ignores views that end before its right edge.
        if (width && step > 0 && c.Left() > v.Left())
            continue;
        if (width && step < 0 && c.Left() + c.Width() < v.Left() + v.Width())
            continue;
        return &c;
    }
    return nullptr;
}

} // namespace

void AlignChildViews(TfrxComponent& parent) {
    // Works in three passes. First, baLeft and baWidth views, in rising Left order, snap to the
    // right edge of the nearest overlapping view on their left, or to 0. Then baRight views move,
    // and baWidth views stretch, to the nearest such edge on their right, or to the parent's
    // width. Last, center, bottom and client views are placed against the parent alone.
    std::vector<std::pair<AnsiString, TfrxView*>> keyed;
    for (TfrxComponent* c : parent.Objects())
        if (auto* v = ObjectCast<TfrxView>(c))
            keyed.emplace_back(AlignSortKey(v->Left()), v);
    if (keyed.empty())
        return;
    // Sorted only once, so moves made by the first pass do not reorder the second. stable_sort
    // keeps Objects order among equal keys.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TfrxView*> sorted;
    sorted.reserve(keyed.size());
    for (auto& k : keyed)
        sorted.push_back(k.second);

    // Worked example with parent width 100 and three overlapping views: A baLeft at 5 with width
    // 20, C baWidth at 20 with width 10, and B baRight at 60 with width 30. Pass one gives A Left
    // 0 and C Left 20. Pass two gives B Left 70 and C Width 70 − 20 = 50.
    for (size_t i = 0; i < sorted.size(); ++i) {
        TfrxView& v = *sorted[i];
        if (v.Align != TfrxAlign::baLeft && v.Align != TfrxAlign::baWidth)
            continue;
        const TfrxView* n = Neighbour(sorted, i, +1);
        v.SetLeft(n ? n->Left() + n->Width() : 0);
    }
    for (size_t i = sorted.size(); i-- > 0;) {
        TfrxView& v = *sorted[i];
        if (v.Align != TfrxAlign::baRight && v.Align != TfrxAlign::baWidth)
            continue;
        const TfrxView* n = Neighbour(sorted, i, -1);
        const double edge = n ? n->Left() : parent.Width();
        if (v.Align == TfrxAlign::baRight)
            v.SetLeft(edge - v.Width());
        else
            v.SetWidth(edge - v.Left());
    }
    // Runs in Objects order against the parent only; baClient fills the parent from 0, 0.
    for (TfrxComponent* c : parent.Objects()) {
        auto* v = ObjectCast<TfrxView>(c);
        if (!v)
            continue;
        switch (v->Align) {
        case TfrxAlign::baCenter:
            v->SetLeft((parent.Width() - v->Width()) / 2);
            break;
        case TfrxAlign::baBottom:
            v->SetTop(parent.Height() - v->Height());
            break;
        case TfrxAlign::baClient:
            v->SetBounds(0, 0, parent.Width(), parent.Height());
            break;
        default:
            break;
        }
    }
}

void RegisterViewClasses() {
    // The static's initializer runs the registrations once and later calls do nothing. If a
    // registration throws, the next call tries all of them again.
    static bool done = [] {
        RegisterComponentClass<TfrxCustomMemoView>();
        RegisterComponentClass<TfrxMemoView>();
        RegisterComponentClass<TfrxSysMemoView>();
        RegisterComponentClass<TfrxCustomLineView>();
        RegisterComponentClass<TfrxLineView>();
        RegisterComponentClass<TfrxPictureView>();
        RegisterComponentClass<TfrxShapeView>();
        RegisterComponentClass<TfrxSubreport>();
        return true;
    }();
    (void)done;
}

} // namespace kanvo
