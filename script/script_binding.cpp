/*
 * Turns every script name into an upper-cased key before any lookup, so Font, FONT and font reach
 * the same member. The base ScriptObject answers false to every operation, which the interpreter
 * reports as an unknown member. ScriptObjectAdapter keeps properties, indexed properties and
 * methods in three maps under those keys and calls the registered function it finds. ScriptArray
 * serves Count and its items, shifts script indices by Low, and passes any further indices on to
 * the array it finds as an item.
 */
#include "script/script_binding.h"

namespace kanvo {

// Only the bytes a..z change; any byte outside them, including code-page letters above 127, stays
// as it is, so such names match only in the same case.
void ScriptNameKeyInto(std::string_view name, AnsiString& key) {
    key.assign(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

AnsiString ScriptNameKey(std::string_view name) {
    AnsiString key;
    ScriptNameKeyInto(name, key);
    return key;
}

// Each default leaves the output untouched and returns false, which means that no member of that
// name exists.
bool ScriptObject::GetProperty(std::string_view, Variant&) {
    return false;
}
bool ScriptObject::SetProperty(std::string_view, const Variant&) {
    return false;
}
bool ScriptObject::GetIndexed(std::string_view, const std::vector<Variant>&, Variant&) {
    return false;
}
bool ScriptObject::SetIndexed(std::string_view, const std::vector<Variant>&, const Variant&) {
    return false;
}
bool ScriptObject::CallMethod(std::string_view, std::vector<Variant>&, Variant&) {
    return false;
}

ScriptObjectAdapter::ScriptObjectAdapter(AnsiString className) : className_(std::move(className)) {}

// Defining a name a second time replaces the earlier entry under the same key.
void ScriptObjectAdapter::DefineProperty(std::string_view name, Getter get, Setter set) {
    properties_[ScriptNameKey(name)] = Property{std::move(get), std::move(set)};
}
void ScriptObjectAdapter::DefineIndexed(std::string_view name, IndexedGetter get,
                                        IndexedSetter set) {
    indexed_[ScriptNameKey(name)] = Indexed{std::move(get), std::move(set)};
}
void ScriptObjectAdapter::DefineMethod(std::string_view name, Method method) {
    methods_[ScriptNameKey(name)] = std::move(method);
}

bool ScriptObjectAdapter::GetProperty(std::string_view name, Variant& value) {
    auto it = properties_.find(ScriptNameKey(name));
    // A property defined without a getter counts as absent for reading, so a write-only property
    // reads as an unknown member; SetProperty treats a missing setter the same way.
    if (it == properties_.end() || !it->second.get)
        return false;
    value = it->second.get();
    return true;
}
bool ScriptObjectAdapter::SetProperty(std::string_view name, const Variant& value) {
    auto it = properties_.find(ScriptNameKey(name));
    if (it == properties_.end() || !it->second.set)
        return false;
    it->second.set(value);
    return true;
}
bool ScriptObjectAdapter::GetIndexed(std::string_view name, const std::vector<Variant>& index,
                                     Variant& value) {
    auto it = indexed_.find(ScriptNameKey(name));
    if (it == indexed_.end() || !it->second.get)
        return false;
    value = it->second.get(index);
    return true;
}
bool ScriptObjectAdapter::SetIndexed(std::string_view name, const std::vector<Variant>& index,
                                     const Variant& value) {
    auto it = indexed_.find(ScriptNameKey(name));
    if (it == indexed_.end() || !it->second.set)
        return false;
    it->second.set(index, value);
    return true;
}
bool ScriptObjectAdapter::CallMethod(std::string_view name, std::vector<Variant>& args,
                                     Variant& result) {
    auto it = methods_.find(ScriptNameKey(name));
    if (it == methods_.end())
        return false;
    // args is passed by reference, so changes the method makes to it are what the caller writes
    // back into var arguments.
    result = it->second(args);
    return true;
}

bool ScriptArray::GetProperty(std::string_view name, Variant& value) {
    // Count is read-only, since SetProperty is not overridden and the base refuses every write.
    if (ScriptNameKey(name) != "COUNT")
        return false;
    value = Variant(static_cast<int>(Items.size()));
    return true;
}
Variant& ScriptArray::Item(const Variant& index) {
    // Low maps script indices to vector positions: with Low 1 and three items, index 3 goes to
    // position 2 and index 4 to position 3, which is out of range; the message shows the script
    // index (i + Low).
    const int64_t i = index.ToInt64() - Low;
    if (i < 0 || i >= static_cast<int64_t>(Items.size()))
        throw Exception("Array index out of bounds (" + std::to_string(i + Low) + ")");
    return Items[static_cast<size_t>(i)];
}

bool ScriptArray::GetIndexed(std::string_view name, const std::vector<Variant>& index,
                             Variant& value) {
    // Both the default indexed property (empty name) and Items reach the items.
    if (!name.empty() && ScriptNameKey(name) != "ITEMS")
        return false;
    if (index.empty())
        return false;
    Variant item = Item(index[0]);
    if (index.size() == 1) {
        value = item;
        return true;
    }
    auto* inner = dynamic_cast<ScriptObject*>(item.ToObject());
    return inner && inner->GetIndexed("", {index.begin() + 1, index.end()}, value);
}

bool ScriptArray::SetIndexed(std::string_view name, const std::vector<Variant>& index,
                             const Variant& value) {
    if (!name.empty() && ScriptNameKey(name) != "ITEMS")
        return false;
    if (index.empty())
        return false;
    // Taken by reference so that a single-index write lands directly in Items.
    Variant& item = Item(index[0]);
    if (index.size() == 1) {
        item = value;
        return true;
    }
    auto* inner = dynamic_cast<ScriptObject*>(item.ToObject());
    return inner && inner->SetIndexed("", {index.begin() + 1, index.end()}, value);
}

} // namespace kanvo
