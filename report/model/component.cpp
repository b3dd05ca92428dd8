/*
 * Defines the behaviour of the report component tree: the font sub-object, non-owning references,
 * parent and child links, names, bounds, font inheritance, XML copying and prepared-page
 * difference text, plus the class registry of the template reader. A component owns its children
 * through raw pointers in objects_, and each child's destructor removes itself from that list.
 * References register themselves in their target's watchers_ set so the target can null them when
 * it dies. Font changes flow downward: a font edit fires OnChange, and FontChanged copies the font
 * into every child that still inherits it, which cascades further down. Loading and saving go
 * through TfrxXMLSerializer, owned by the root report when there is one.
 */
#include "report/model/component.h"

#include "platform/code_page.h"
#include "platform/exception.h"
#include "report/model/bands.h"
#include "report/model/pages.h"
#include "report/model/report.h"
#include "report/model/resources.h"
#include "report/model/serializer.h"
#include "report/model/stream.h"
#include "report/model/views.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <mutex>

namespace kanvo {

// ---------------------------------------------------------------- font

const ClassInfo& TfrxFont::StaticClass() {
    // The published property table of the font, read by the serializer; Style is written as a set
    // over the four style bits.
    static const ClassInfo info =
        MakeClassInfo(ClassBuilder<TfrxFont>("TFont", nullptr)
                          .Int("Charset", &TfrxFont::Charset, &TfrxFont::SetCharset)
                          .Int("Color", &TfrxFont::Color, &TfrxFont::SetColor)
                          .Int("Height", &TfrxFont::Height, &TfrxFont::SetHeight)
                          .Str("Name", &TfrxFont::Name, &TfrxFont::SetName)
                          .SetOf("Style", {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"},
                                 &TfrxFont::Style, &TfrxFont::SetStyle));
    return info;
}

void TfrxFont::SetName(const AnsiString& v) {
    name_ = v;
    Changed();
}
void TfrxFont::SetSize(int points) {
    size_ = points;
    Changed();
}
int TfrxFont::Height() const {
    // Converts points to pixels at 96 per inch and negates the result, so size 10 gives 10*96/72 =
    // 13.33, rounded to 13, returned as -13.
    return -static_cast<int>(std::lround(size_ * 96.0 / 72.0));
}
void TfrxFont::SetHeight(int64_t pixels) {
    // The sign is dropped, so -13 and 13 both give 13*72/96 = 9.75, rounded to 10 points; Height
    // then reports -13 again.
    size_ = static_cast<int>(std::lround(std::fabs(static_cast<double>(pixels)) * 72.0 / 96.0));
    Changed();
}
void TfrxFont::SetColor(int64_t v) {
    color_ = static_cast<int32_t>(v);
    Changed();
}
void TfrxFont::SetStyle(int64_t v) {
    // Masking with 15 keeps only the fsBold..fsStrikeOut bits; for example, 17 becomes 1 (bold).
    style_ = static_cast<int>(v & 15);
    Changed();
}
void TfrxFont::SetCharset(int64_t v) {
    // Keeps the low byte, so the charset is always 0..255.
    charset_ = static_cast<int>(v & 0xFF);
    Changed();
}
void TfrxFont::Assign(const TfrxFont& o) {
    name_ = o.name_;
    size_ = o.size_;
    color_ = o.color_;
    style_ = o.style_;
    charset_ = o.charset_;
    // Changed runs once after all fields are copied, so a listener sees the complete new font.
    Changed();
}
bool TfrxFont::Equals(const TfrxFont& o) const {
    return name_ == o.name_ && size_ == o.size_ && color_ == o.color_ && style_ == o.style_ &&
           charset_ == o.charset_;
}

// ---------------------------------------------------------------- references

void TfrxRefBase::Reset(TfrxComponent* target) {
    // Returning early on the same target avoids erasing and reinserting the reference in the
    // watcher set.
    if (target_ == target)
        return;
    if (target_)
        target_->watchers_.erase(this);
    target_ = target;
    if (target_)
        target_->watchers_.insert(this);
}

// ---------------------------------------------------------------- component

TfrxComponent::TfrxComponent() {
    // Every edit of the component's own font goes through FontChanged, which decides whether the
    // font is still inherited and pushes it to children.
    font_.OnChange = [this] { FontChanged(); };
}

TfrxComponent::~TfrxComponent() {
    // Detach runs first so the parent list no longer points at this object while its children are
    // deleted.
    Detach();
    Clear();
    // The set is swapped out before the callbacks run, so an OnCleared that resets other
    // references does not change the set being iterated.
    std::unordered_set<TfrxRefBase*> watchers;
    watchers.swap(watchers_);
    for (TfrxRefBase* w : watchers) {
        // target_ is nulled directly instead of through Reset, because Reset would erase the
        // reference from this dying component's set.
        w->target_ = nullptr;
        if (w->OnCleared) {
            // Exceptions from callbacks are swallowed because they would otherwise escape a
            // destructor.
            try {
                w->OnCleared();
            } catch (...) {
            }
        }
    }
}

const ClassInfo& TfrxComponent::StaticClass() {
    // Name is marked NotStored, so the serializer does not write it as an ordinary property; Tag
    // is written only when it differs from 0.
    static const ClassInfo info =
        MakeClassInfo(ClassBuilder<TfrxComponent>("TfrxComponent", nullptr)
                          .Str("Name", &TfrxComponent::Name, &TfrxComponent::SetName)
                          .NotStored()
                          .Int("Tag", &TfrxComponent::Tag, &TfrxComponent::SetTag, 0));
    return info;
}

TfrxComponent* TfrxComponent::Adopt(std::unique_ptr<TfrxComponent> child) {
    // Ownership passes from the unique_ptr to the parent's objects_ list; SetParent appends the
    // child as the last entry.
    TfrxComponent* raw = child.release();
    raw->SetParent(this);
    return raw;
}

AnsiString UpperAsciiName(std::string_view s) {
    AnsiString out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

namespace {
// An empty name counts as valid so that a component can be left unnamed; "_a1" is accepted and
// "1a" is rejected.
bool IsIdentifier(std::string_view s) {
    if (s.empty())
        return true;
    auto letter = [](unsigned char c) { return std::isalpha(c) || c == '_'; };
    if (!letter(static_cast<unsigned char>(s[0])))
        return false;
    return std::all_of(s.begin(), s.end(), [&](char c) {
        return letter(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c));
    });
}
} // namespace

void TfrxComponent::SetName(const AnsiString& name) {
    if (SameTextAscii(name, name_)) {
        return; // a change of letter case only is no rename
    }
    // Duplicate checks use the report's upper-case NameIndex when present and fall back to a
    // full-tree FindObject search otherwise.
    TfrxReport* report = RootReport();
    auto* index = report ? report->NameIndex : nullptr;
    if (!name.empty() && report) {
        TfrxComponent* other = nullptr;
        if (index) {
            auto it = index->find(UpperAsciiName(name));
            other = it == index->end() ? nullptr : it->second;
        } else {
            other = report->FindObject(name);
        }
        if (other && other != this)
            throw Exception(frxGet("prDupl"));
    }
    // All checks come before any index change, so a throw leaves both the index and name_
    // untouched.
    if (FromParentTemplate)
        throw Exception(AnsiString("Could not rename ")
                            .append(name_)
                            .append(", it was introduced in the ancestor report"));
    if (!IsIdentifier(name))
        throw Exception(Format("Component name \"%s\" is not a valid identifier", {name}));
    // The old key is removed only if it maps to this object. Empty names and the report itself are
    // never indexed.
    if (index) {
        auto it = index->find(UpperAsciiName(name_));
        if (it != index->end() && it->second == this)
            index->erase(it);
        if (!name.empty() && this != report)
            (*index)[UpperAsciiName(name)] = this;
    }
    name_ = name;
}

void TfrxComponent::Detach() {
    if (!parent_)
        return;
    auto& list = parent_->objects_;
    // Searched from the end: Clear removes the last child first.
    for (size_t i = list.size(); i-- > 0;) {
        if (list[i] == this) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    parent_ = nullptr;
}

void TfrxComponent::SetParent(TfrxComponent* parent) {
    // Re-parenting to the same parent leaves the list order as it is, but the inherited font is
    // still applied again below.
    if (parent != parent_) {
        Detach();
        if (parent)
            parent->objects_.push_back(this);
    }
    parent_ = parent;
    // Passing the current flag re-copies the new parent's font when this component inherits it.
    if (parent_)
        SetParentFont(parentFont_);
}

const std::vector<TfrxComponent*>& TfrxComponent::AllObjects() const {
    // The returned reference points to this member vector, so a later AllObjects call on the same
    // object overwrites the contents a caller holds.
    allObjects_.clear();
    std::vector<const TfrxComponent*> stack{this};
    // Depth-first with each child before its own children.
    std::function<void(const TfrxComponent*)> walk = [&](const TfrxComponent* c) {
        for (TfrxComponent* child : c->ChildList()) {
            allObjects_.push_back(child);
            walk(child);
        }
    };
    walk(this);
    return allObjects_;
}

TfrxComponent* TfrxComponent::FindObject(std::string_view name) const {
    for (TfrxComponent* c : AllObjects())
        if (SameTextAscii(c->Name(), name))
            return c;
    return nullptr;
}

TfrxReport* TfrxComponent::RootReport() const {
    // The walk starts at this object itself, so a report returns itself.
    for (const TfrxComponent* c = this; c; c = c->parent_)
        if (auto* r = ObjectCast<const TfrxReport>(c))
            return const_cast<TfrxReport*>(r);
    return nullptr;
}

TfrxPage* TfrxComponent::Page() const {
    for (const TfrxComponent* c = this; c; c = c->parent_)
        if (auto* p = ObjectCast<const TfrxPage>(c))
            return const_cast<TfrxPage*>(p);
    return nullptr;
}

void TfrxComponent::MoveChild(TfrxComponent* child, int index) {
    auto it = std::find(objects_.begin(), objects_.end(), child);
    if (it == objects_.end())
        return;
    objects_.erase(it);
    // The index is clamped after the erase: with three children, moving one to 10 puts it last
    // (position 2), and -1 puts it first.
    size_t at = std::min<size_t>(static_cast<size_t>(std::max(index, 0)), objects_.size());
    objects_.insert(objects_.begin() + static_cast<std::ptrdiff_t>(at), child);
}

void TfrxComponent::Clear() {
    // Each delete shrinks objects_ through the child's Detach, so the loop ends when the list is
    // empty.
    while (!objects_.empty())
        delete objects_.back(); // the destructor detaches it
}

void TfrxComponent::SetLeft(double v) {
    // Restrictions apply only to designer-created components. rfDontMove tests bit 1<<2 and
    // rfDontSize tests bit 1<<1.
    if (!(DesignerCreated && HasRestriction(TfrxRestriction::rfDontMove)))
        left_ = v;
}
void TfrxComponent::SetTop(double v) {
    if (!(DesignerCreated && HasRestriction(TfrxRestriction::rfDontMove)))
        top_ = v;
}
void TfrxComponent::SetWidth(double v) {
    if (!(DesignerCreated && HasRestriction(TfrxRestriction::rfDontSize)))
        width_ = v;
}
void TfrxComponent::SetHeight(double v) {
    if (!(DesignerCreated && HasRestriction(TfrxRestriction::rfDontSize)))
        height_ = v;
}
void TfrxComponent::SetBounds(double l, double t, double w, double h) {
    SetLeft(l);
    SetTop(t);
    SetWidth(w);
    SetHeight(h);
}

double TfrxComponent::AbsLeft() const {
    // Offsets accumulate up the chain but stop at a dialog page: a view at left 10 in a band at
    // left 20 on a page at left 0 gets 30.
    if (!parent_ || ObjectCast<TfrxDialogPage>(parent_))
        return left_;
    return left_ + parent_->AbsLeft();
}
double TfrxComponent::AbsTop() const {
    if (!parent_ || ObjectCast<TfrxDialogPage>(parent_))
        return top_;
    return top_ + parent_->AbsTop();
}

void TfrxComponent::FontChanged() {
    // A change that does not come from the parent (settingFont_ false) means the font was set
    // directly, so it stops being inherited.
    if (!settingFont_)
        parentFont_ = false;
    for (TfrxComponent* child : objects_) {
        if (child->parentFont_) {
            // With the flag set, the child's own FontChanged keeps its parentFont_ and passes the
            // font on to its inheriting children.
            child->settingFont_ = true;
            child->font_.Assign(font_);
            child->settingFont_ = false;
        }
    }
}

void TfrxComponent::SetFont(const TfrxFont& font) {
    font_.Assign(font);
    // Assign already cleared the flag through FontChanged; it is set here as well for the case
    // where the new font fires no change.
    parentFont_ = false;
}

void TfrxComponent::SetParentFont(bool v) {
    if (v && parent_) {
        // settingFont_ keeps FontChanged from clearing the flag while the parent's font is copied.
        // Without a parent, only the flag changes.
        settingFont_ = true;
        font_.Assign(parent_->font_);
        settingFont_ = false;
    }
    parentFont_ = v;
}

AnsiString TfrxComponent::NameStem() const {
    AnsiString stem = ClassName();
    // Removes the first "Tfrx" and the first "View", so TfrxMemoView gives the stem "Memo".
    if (auto at = stem.find("Tfrx"); at != AnsiString::npos)
        stem.erase(at, 4);
    if (auto at = stem.find("View"); at != AnsiString::npos)
        stem.erase(at, 4);
    return stem;
}

void TfrxComponent::AssignUniqueName() {
    // A copy is taken because AllObjects returns a shared member that any nested call would
    // refill.
    std::vector<TfrxComponent*> list;
    if (TfrxReport* report = RootReport())
        list = report->AllObjects();
    else if (parent_)
        list = parent_->AllObjects();
    AnsiString stem = NameStem();
    // Tries Memo1, Memo2 and so on, case-insensitively, ignoring this object itself. The result
    // goes straight into name_, so neither SetName's checks nor NameIndex run.
    for (int i = 1;; ++i) {
        AnsiString candidate = stem + std::to_string(i);
        bool taken = std::any_of(list.begin(), list.end(), [&](TfrxComponent* c) {
            return c != this && SameTextAscii(c->Name(), candidate);
        });
        if (!taken) {
            name_ = candidate;
            return;
        }
    }
}

void TfrxComponent::ApplyChildAlignment() {
    AlignChildViews(*this);
}

void TfrxComponent::Assign(const TfrxComponent& source) {
    TMemoryStream stream;
    // writeDefaults is true so that every property, including default values, overwrites ours.
    // LoadFromStream clears our children first, so Assign also removes them.
    const_cast<TfrxComponent&>(source).SaveToStream(stream, false, true);
    stream.Seek(0);
    LoadFromStream(stream);
}

void TfrxComponent::AssignWithChildren(const TfrxComponent& source) {
    TMemoryStream stream;
    const_cast<TfrxComponent&>(source).SaveToStream(stream, true, true);
    stream.Seek(0);
    LoadFromStream(stream);
}

namespace {
std::mutex& LoadLock() {
    static std::mutex m;
    return m;
}
} // namespace

// Existing children are removed before the tree is read. A report's current serializer is replaced
// for the duration of the read and restored afterwards, so nested loads see their own serializer.
void TfrxComponent::LoadFromStream(TStream& stream) {
    Clear();
    TfrxReport* report = RootReport();
    TfrxXMLSerializer serializer(&stream);
    serializer.Owner = report ? static_cast<TfrxComponent*>(report) : this;
    TfrxXMLSerializer* saved = report ? report->CurrentSerializer : nullptr;
    if (report)
        report->CurrentSerializer = &serializer;
    // Runs on both the normal and the exception path, so errors reach the report and the previous
    // serializer comes back either way.
    auto finish = [&] {
        if (report) {
            for (const AnsiString& e : serializer.Errors)
                report->AddError(e);
            report->CurrentSerializer = saved;
        }
    };
    try {
        // The single static mutex serializes loads across all reports, but only when the report
        // enables thread safety. The lock is released when the try block ends, before finish runs.
        std::unique_lock<std::mutex> lock(LoadLock(), std::defer_lock);
        if (report && report->EngineOptions.EnableThreadSafe)
            lock.lock();
        serializer.ReadTree(*this);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

void TfrxComponent::SaveToStream(TStream& stream, bool saveChildren, bool writeDefaults) {
    TfrxXMLSerializer serializer(&stream);
    TfrxReport* report = RootReport();
    serializer.Owner = report ? static_cast<TfrxComponent*>(report) : this;
    serializer.WriteDefaults = writeDefaults;
    if (report == this) {
        // Ancestor lookup exists only when saving the report itself. An empty name or the report's
        // own name maps to the whole template copy; any other name maps to the same-named object
        // in the copy, and none when there is no copy.
        serializer.OnGetAncestor = [report](const AnsiString& name) -> TfrxComponent* {
            TfrxReport* copy = report->ParentTemplateCopy.get();
            if (!copy)
                return nullptr;
            if (name.empty() || SameTextAscii(name, report->Name()))
                return copy;
            return copy->FindObject(name);
        };
    }
    serializer.WriteTree(*this, saveChildren);
}

namespace {
bool Differs(double a, double b) {
    // The tolerance ignores rounding noise: 10.00005 and 10 count as equal.
    return std::fabs(a - b) > 1e-4;
}
// Appends ` name="value"` to a difference.
void AddAttr(AnsiString& r, std::string_view name, std::string_view value) {
    r += ' ';
    r.append(name).append("=\"").append(value) += '"';
}
} // namespace

AnsiString TfrxComponent::BaseDiff(const TfrxComponent& s) const {
    AnsiString r;
    if (Differs(left_, s.left_))
        AddAttr(r, "l", FloatToTemplateText(left_));
    // Bands always write their top, even when it matches the source.
    if (ObjectCast<const TfrxBand>(this) || Differs(top_, s.top_))
        AddAttr(r, "t", FloatToTemplateText(top_));
    // Widths of auto-width memos are never written, since the memo sets them itself.
    if (!IsMemoAutoWidth() && Differs(width_, s.width_))
        AddAttr(r, "w", FloatToTemplateText(width_));
    if (Differs(height_, s.height_))
        AddAttr(r, "h", FloatToTemplateText(height_));
    if (visible_ != s.visible_)
        AddAttr(r, "Visible", ValueToAttributeText(Variant(visible_)));
    // Font attributes are written only when the font is not inherited.
    if (!parentFont_) {
        const TfrxFont& f = font_;
        const TfrxFont& g = s.font_;
        if (f.Name() != g.Name())
            AddAttr(r, "Font.Name", EscapeText(f.Name()));
        if (f.Size() != g.Size())
            AddAttr(r, "Font.Size", std::to_string(f.Size()));
        if (f.Color() != g.Color())
            AddAttr(r, "Font.Color", std::to_string(f.Color()));
        if (f.Style() != g.Style())
            AddAttr(r, "Font.Style", std::to_string(f.Style()));
        if (f.Charset() != g.Charset())
            AddAttr(r, "Font.Charset", std::to_string(f.Charset()));
    }
    if (parentFont_ != s.parentFont_)
        AddAttr(r, "ParentFont", ValueToAttributeText(Variant(parentFont_)));
    if (tag_ != s.tag_)
        AddAttr(r, "Tag", std::to_string(tag_));
    return r;
}

AnsiString TfrxComponent::MakeDiff(const TfrxComponent& source) {
    return BaseDiff(source);
}

AnsiString TfrxComponent::MakeFullDiff(const TfrxComponent* source) {
    TfrxXMLSerializer serializer;
    serializer.Owner = RootReport();
    AnsiString text = serializer.TextOf(*this);
    size_t blank = text.find(' ');
    // Keeps everything after the first space of the serializer's text, or nothing when there is no
    // space, then adds the base difference.
    text = blank == AnsiString::npos ? AnsiString() : text.substr(blank + 1);
    if (source)
        text.append(" ").append(BaseDiff(*source));
    return text;
}

// ---------------------------------------------------------------- report component

const ClassInfo& TfrxReportComponent::StaticClass() {
    static const ClassInfo info = MakeClassInfo(
        ClassBuilder<TfrxReportComponent>("TfrxReportComponent", &TfrxComponent::StaticClass())
            .Str("Description", &TfrxReportComponent::GetDescription,
                 &TfrxReportComponent::SetDescription));
    return info;
}

void TfrxReportComponent::PreparePrint() {
    // Stores the design bounds before a print so that CompletePrint can restore them after the
    // engine has moved or resized the component.
    SavedBounds = {Left(), Top(), Width(), Height()};
}

void TfrxReportComponent::CompletePrint() {
    // SavedBounds holds left, top, width, height in its four fields.
    SetBounds(SavedBounds.Left, SavedBounds.Top, SavedBounds.Right, SavedBounds.Bottom);
}

TfrxReportComponent::Rect TfrxReportComponent::AbsoluteBounds() const {
    // Right and Bottom are absolute positions: left plus width and top plus height.
    return {AbsLeft(), AbsTop(), AbsLeft() + Width(), AbsTop() + Height()};
}

TfrxDialogComponent::TfrxDialogComponent() {
    SetWidth(28);
    SetHeight(28);
    // Clears the kKeepInPreparedPages bit, which is set by default in StorageFlags.
    StorageFlags &= ~kKeepInPreparedPages;
}

const ClassInfo& TfrxDialogComponent::StaticClass() {
    static const ClassInfo info = MakeClassInfo(ClassBuilder<TfrxDialogComponent>(
        "TfrxDialogComponent", &TfrxReportComponent::StaticClass()));
    return info;
}

void TfrxDialogComponent::DefineBinaryProperties(TfrxBinaryWriter& writer) const {
    // Writes nothing for a component outside a report. Positions are stored rounded to whole
    // numbers.
    if (!RootReport())
        return;
    writer.WriteName("pLeft");
    writer.WriteInteger(std::lround(Left()));
    writer.WriteName("pTop");
    writer.WriteInteger(std::lround(Top()));
}

bool TfrxDialogComponent::ReadBinaryProperty(const AnsiString& name, TfrxBinaryReader& reader) {
    if (name == "pLeft") {
        SetLeft(static_cast<double>(reader.ReadInteger()));
        return true;
    }
    if (name == "pTop") {
        SetTop(static_cast<double>(reader.ReadInteger()));
        return true;
    }
    // Any other name gives false, leaving it unhandled here.
    return false;
}

// ---------------------------------------------------------------- registry

namespace {
std::map<AnsiString, RegisteredClass, std::less<>>& Registry() {
    // std::less<> allows lookups by string_view without building an AnsiString key.
    static std::map<AnsiString, RegisteredClass, std::less<>> registry;
    return registry;
}
} // namespace

void RegisterComponentClass(const ClassInfo& info, ComponentFactory factory) {
    // Registering the same name again replaces the earlier entry.
    Registry()[info.Name()] = RegisteredClass{&info, std::move(factory)};
}

const RegisteredClass* FindComponentClass(std::string_view name) {
    auto& r = Registry();
    // The map compares keys exactly, so the lookup is case-sensitive.
    auto it = r.find(name);
    return it == r.end() ? nullptr : &it->second;
}

const std::vector<AnsiString>& ReportClassNames() {
    static const std::vector<AnsiString> names = {
        "TfrxChild",          "TfrxColumnFooter",  "TfrxColumnHeader",  "TfrxCustomMemoView",
        "TfrxMasterData",     "TfrxDetailData",    "TfrxSubdetailData", "TfrxDataBand4",
        "TfrxDataBand5",      "TfrxDataBand6",     "TfrxDialogPage",    "TfrxFooter",
        "TfrxFrame",          "TfrxGroupFooter",   "TfrxGroupHeader",   "TfrxHeader",
        "TfrxHighlight",      "TfrxLineView",      "TfrxMemoView",      "TfrxOverlay",
        "TfrxPageFooter",     "TfrxPageHeader",    "TfrxPictureView",   "TfrxReport",
        "TfrxReportPage",     "TfrxReportSummary", "TfrxReportTitle",   "TfrxShapeView",
        "TfrxSubreport",      "TfrxSysMemoView",   "TfrxStyleItem",     "TfrxNullBand",
        "TfrxCustomLineView", "TfrxDataPage"};
    return names;
}

} // namespace kanvo
