/*
 * Keeps the per-class tables of published properties and reaches object properties through them by
 * name. Each ClassInfo merges its base class's property list with its own and indexes the result
 * by upper-case name. FindPropPath walks dotted paths through sub-object properties. GetPropValue
 * and SetPropValue sit on top of FindPropPath and add checks for enumeration names and component
 * classes. The TPersistent script hooks go through the same table, so scripts and tools see the
 * same properties.
 */
#include "report/model/published.h"

#include "platform/code_page.h"
#include "platform/exception.h"

#include <algorithm>
#include <cctype>

namespace kanvo {

namespace {
// Both the byName_ keys and the lookup keys pass through here, so property lookup ignores the case
// of ASCII letters. Each byte goes through unsigned char first, because std::toupper must not
// receive a negative char value.
AnsiString UpperAscii(std::string_view s) {
    AnsiString out(s);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}
} // namespace

// The position of a name in ValueNames is its ordinal, and the first name that matches wins.
std::optional<int64_t> PropInfo::ValueOf(std::string_view name) const {
    for (size_t i = 0; i < ValueNames.size(); ++i)
        if (SameTextAscii(ValueNames[i], name))
            return static_cast<int64_t>(i);
    return std::nullopt;
}

// An ordinal outside the table gives its decimal text; for example, 5 against four names gives
// "5".
AnsiString PropInfo::NameOf(int64_t ordinal) const {
    if (ordinal >= 0 && static_cast<size_t>(ordinal) < ValueNames.size())
        return ValueNames[static_cast<size_t>(ordinal)];
    return std::to_string(ordinal);
}

// The merged list starts from the base class's pointers. A redeclared name (case ignored)
// overwrites its pointer in place, so it keeps the base's position; a new name is appended. The
// pointers point into own_ after the move, which is why copying a ClassInfo is deleted. byName_ is
// built last from the merged list, so an overriding entry is the one that is found.
ClassInfo::ClassInfo(AnsiString name, const ClassInfo* base, std::vector<PropInfo> own)
    : name_(std::move(name)), base_(base), own_(std::move(own)) {
    if (base_)
        all_ = base_->all_;
    for (const PropInfo& p : own_) {
        auto same = std::find_if(all_.begin(), all_.end(),
                                 [&](const PropInfo* q) { return SameTextAscii(q->Name, p.Name); });
        if (same != all_.end())
            *same = &p;
        else
            all_.push_back(&p);
    }
    for (const PropInfo* p : all_)
        byName_[UpperAscii(p->Name)] = p;
}

// Walks this class and then its bases, comparing names exactly with letter case significant,
// unlike FindProperty.
bool ClassInfo::InheritsFrom(std::string_view className) const {
    for (const ClassInfo* c = this; c; c = c->base_)
        if (c->name_.size() == className.size() && c->name_ == className)
            return true;
    return false;
}

const PropInfo* ClassInfo::FindProperty(std::string_view name) const {
    auto it = byName_.find(UpperAscii(name));
    return it == byName_.end() ? nullptr : it->second;
}

// Every part before a dot must be a SubObject whose value is a TPersistent. For
// "Frame.LeftLine.Width" the loop steps into Frame, then into LeftLine, and looks up Width there.
// Any failing step gives {nullptr, nullptr}.
std::pair<TPersistent*, const PropInfo*> FindPropPath(TPersistent& object, std::string_view path) {
    TPersistent* target = &object;
    for (;;) {
        size_t dot = path.find('.');
        if (dot == std::string_view::npos) {
            const PropInfo* p = target->ClassType().FindProperty(path);
            return {p ? target : nullptr, p};
        }
        const PropInfo* p = target->ClassType().FindProperty(path.substr(0, dot));
        if (!p || p->Kind != PropKind::SubObject)
            return {nullptr, nullptr};
        target = dynamic_cast<TPersistent*>(p->Get(*target).ToObject());
        if (!target)
            return {nullptr, nullptr};
        path = path.substr(dot + 1);
    }
}

Variant GetPropValue(const TPersistent& object, std::string_view name) {
    auto [target, prop] = FindPropPath(const_cast<TPersistent&>(object), name);
    if (!prop)
        throw Exception(Format("Property \"%s\" not found", {name}));
    return prop->Get(*target);
}

void SetPropValue(TPersistent& object, std::string_view name, const Variant& value) {
    auto [target, prop] = FindPropPath(object, name);
    if (!prop)
        throw Exception(Format("Property \"%s\" not found", {name}));
    if (!prop->Set)
        throw Exception(Format("Property \"%s\" is read-only", {name}));
    // An enumeration given as text is mapped through its value names with case ignored; for
    // PrintMode, "pmsplit" becomes ordinal 1.
    if (prop->Kind == PropKind::Enumeration && value.IsString()) {
        auto ordinal = prop->ValueOf(VarToStr(value));
        if (!ordinal)
            throw Exception(Format("Invalid property value %s", {VarToStr(value)}));
        prop->Set(*target, Variant(*ordinal));
        return;
    }
    // The class check runs only for a non-null object when a class name is set, so a null value
    // still clears the reference.
    if (prop->Kind == PropKind::Component && !prop->RefClassName.empty() && value.ToObject()) {
        auto* referenced = dynamic_cast<TPersistent*>(value.ToObject());
        if (!referenced || !referenced->ClassType().InheritsFrom(prop->RefClassName))
            throw Exception(Format("Invalid property value for %s", {name}));
    }
    prop->Set(*target, value);
}

AnsiString TPersistent::ScriptClassName() const {
    return ClassType().Name();
}

// Returns false both for an unknown name and for a property that has no getter.
bool TPersistent::GetProperty(std::string_view name, Variant& value) {
    const PropInfo* prop = ClassType().FindProperty(name);
    if (!prop || !prop->Get)
        return false;
    value = prop->Get(*this);
    return true;
}

// Only an unknown name returns false. A known read-only property reaches SetPropValue, which
// raises an exception.
bool TPersistent::SetProperty(std::string_view name, const Variant& value) {
    if (!ClassType().FindProperty(name))
        return false;
    SetPropValue(*this, name, value);
    return true;
}

} // namespace kanvo
