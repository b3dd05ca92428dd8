/*
 * Keeps an ordered list of named variables with variant values, and turns each one into an
 * attribute string and back through TfrxXMLSerializer. Names are matched with AnsiSameText. Set
 * updates the first match or appends a new variable, and Get answers Null for a name that is not
 * present. frxGlobalVariables gives one list that the whole process shares.
 */
#include "report/model/variables.h"

#include "platform/code_page.h"
#include "report/model/serializer.h"

namespace kanvo {

const ClassInfo& TfrxVariable::StaticClass() {
    using T = TfrxVariable;
    static const ClassInfo info =
        MakeClassInfo(ClassBuilder<T>("TfrxVariable", nullptr)
                          .StrField("Name", &T::Name)
                          .VariantProp(
                              "Value", [](const T& o) { return o.Value; },
                              [](T& o, const Variant& v) { o.Value = v; })
                          // A variable without value (a category heading, or
                          // one the host fills) keeps no Value attribute, so
                          // that it stays apart from an empty expression.
                          .Stored([](const T& o) { return !o.Value.IsNull(); }));
    return info;
}

TfrxVariable& TfrxVariables::Add() {
    items_.push_back(std::make_unique<TfrxVariable>());
    return *items_.back();
}

// A linear scan that returns the first match, so a duplicate name added through Add is never
// reached by name.
int TfrxVariables::IndexOf(std::string_view name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (AnsiSameText(items_[i]->Name, name))
            return static_cast<int>(i);
    return -1;
}

Variant TfrxVariables::Get(std::string_view name) const {
    int i = IndexOf(name);
    return i < 0 ? Variant::Null() : items_[static_cast<size_t>(i)]->Value;
}

// Updates the variable in place when the name exists and otherwise appends one, so Set itself
// never creates a duplicate name.
void TfrxVariables::Set(std::string_view name, const Variant& value) {
    int i = IndexOf(name);
    if (i >= 0) {
        items_[static_cast<size_t>(i)]->Value = value;
        return;
    }
    TfrxVariable& v = Add();
    v.Name = AnsiString(name);
    v.Value = value;
}

std::vector<AnsiString> TfrxVariables::Entries() const {
    TfrxXMLSerializer attributes;
    std::vector<AnsiString> entries;
    for (const auto& item : items_)
        entries.push_back(attributes.AttributesOf(item.get(), "", nullptr));
    return entries;
}

void TfrxVariables::ReadEntries(const std::vector<AnsiString>& entries) {
    // Clearing first makes the entries replace the list instead of extending it. Each entry then
    // fills a freshly added variable.
    Clear();
    TfrxXMLSerializer attributes;
    for (const AnsiString& entry : entries)
        attributes.ApplyAttributes(entry, Add());
}

TfrxVariables& frxGlobalVariables() {
    static TfrxVariables variables;
    return variables;
}

} // namespace kanvo
