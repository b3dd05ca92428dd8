// Running compiled code: the routine call and the TfsScript operations.
#include "script/script.h"
#include "script/script_nodes.h"

#include <algorithm>
#include <cstdint>

namespace kanvo {

// Runs compiled script routines and implements the public TfsScript operations on top of that. The
// public entries (Execute, Call, CallFunction, Find) open an EntryGuard and pass already evaluated
// arguments to InvokeRoutine. InvokeRoutine either hands the call to a host callback, with the
// caller recorded as the current script, or builds a Frame of slot pointers and runs the routine's
// body. Name lookups walk from a script up through its parents, so a name in a nearer scope hides
// the same name further out. ScriptRunner gives these free functions access to the script's
// run-time fields: stop flag, position, entry depth and step count.
struct ScriptRunner {
    // Stop, Pos and Steps return pointers so that a Frame can hold them for a whole call and read
    // or update the script's own fields directly.
    static bool* Stop(TfsScript* s) { return &s->terminated_; }
    static ScriptPos* Pos(TfsScript* s) { return &s->runtimePos_; }
    static int& Depth(TfsScript* s) { return s->depth_; }
    static uint64_t* Steps(TfsScript* s) { return &s->steps_; }
};

namespace {

// Marks an outermost entry into a script: the stop request is cleared.
class EntryGuard {
public:
    // Depth counts nested entries into this script, and only the step from 0 to 1 resets the stop
    // flag and step count. If Execute enters at depth 0, state is reset. If a host method it
    // reaches then calls CallFunction on the same script, that entry is at depth 1, so a pending
    // stop request and the steps already used are kept.
    explicit EntryGuard(TfsScript* s) : s_(s) {
        if (ScriptRunner::Depth(s_)++ == 0) {
            *ScriptRunner::Stop(s_) = false;
            *ScriptRunner::Steps(s_) = 0;
        }
    }
    // Runs during exception unwinding too, so Depth goes back to its value before the entry
    // however the call ends.
    ~EntryGuard() { --ScriptRunner::Depth(s_); }
    EntryGuard(const EntryGuard&) = delete;
    EntryGuard& operator=(const EntryGuard&) = delete;

private:
    TfsScript* s_;
};

// Looks in s first, then in each parent in turn, and the first table holding the key wins; nullptr
// when no scope has it. The key must already be in the upper-case form that ScriptNameKey
// produces.
const Symbol* FindSymbol(const TfsScript* s, const AnsiString& key) {
    for (; s; s = s->Parent()) {
        auto& table = s->Internals().symbols;
        auto it = table.find(key);
        if (it != table.end())
            return &it->second;
    }
    return nullptr;
}

// The symbol a name stands for. The upper-case key is built in a buffer kept
// per thread: the host asks for names on every row, and the lookup never
// comes back here before it is done with the key.
const Symbol* FindSymbolNamed(const TfsScript* s, std::string_view name) {
    // ScriptNameKeyInto overwrites this buffer on every call, so the key is only valid until the
    // next FindSymbolNamed call on the same thread.
    static thread_local AnsiString key;
    ScriptNameKeyInto(name, key);
    return FindSymbol(s, key);
}

} // namespace

// Being per thread, a compilation in progress on one thread does not make script routine calls on
// another thread fail.
bool& EvaluatingAtCompileTime() {
    static thread_local bool evaluating = false;
    return evaluating;
}

// Every array is pushed into owner before it is filled, so owner always holds the outer array
// before its inner ones. For dims {(1,2),(0,1)} with element 0, the result is an outer array with
// Low 1 and two items, each a new array with Low 0 holding two zeros. That makes three entries in
// owner.
Variant MakeScriptArray(const ScriptArrayShape& shape,
                        std::vector<std::unique_ptr<ScriptArray>>& owner, size_t dim) {
    owner.push_back(std::make_unique<ScriptArray>());
    ScriptArray* array = owner.back().get();
    // With no dimensions left, as in the `array of T` shape, the array stays empty. A range whose
    // high is below its low also gives zero items.
    if (dim < shape.dims.size()) {
        const auto [low, high] = shape.dims[dim];
        array->Low = low;
        for (int64_t i = low; i <= high; ++i)
            array->Items.push_back(dim + 1 < shape.dims.size()
                                       ? MakeScriptArray(shape, owner, dim + 1)
                                       : shape.element);
    }
    // The Variant carries only the raw pointer, and the array lives as long as the owner vector
    // keeps it.
    return Variant(static_cast<Object*>(array));
}

namespace {
// Linear search over owner that matches by pointer identity. A value holding no object, or an
// object that is not one of these arrays, gives false.
bool IsOwned(const Variant& value, const std::vector<std::unique_ptr<ScriptArray>>& owner) {
    const Object* object = value.ToObject();
    return object && std::any_of(owner.begin(), owner.end(),
                                 [object](const auto& a) { return a.get() == object; });
}
} // namespace

// Brings a pooled array back to the shape's initial state in place, so the Variants already
// pointing at it stay valid.
void ResetScriptArray(const Variant& value, const ScriptArrayShape& shape,
                      std::vector<std::unique_ptr<ScriptArray>>& owner, size_t dim) {
    auto* array = dynamic_cast<ScriptArray*>(value.ToObject());
    // A value that is not a ScriptArray is left untouched.
    if (!array)
        return;
    // With no dimensions at this level, as for a dynamic array, the items are dropped. Any length
    // a previous call set with SetLength does not carry over.
    if (dim >= shape.dims.size()) {
        array->Items.clear();
        return;
    }
    const auto [low, high] = shape.dims[dim];
    array->Low = low;
    // Resizing keeps the first items and cuts or pads the rest. For example, 10 items from an
    // earlier SetLength become 3 for the range 1..3. The loop below then overwrites every item.
    array->Items.resize(static_cast<size_t>(high - low + 1));
    for (Variant& item : array->Items) {
        // Items of the last dimension get the element value. Items that are still pooled
        // sub-arrays are reset recursively, and any other value stored there is replaced by a
        // freshly made sub-array.
        if (dim + 1 >= shape.dims.size())
            item = shape.element;
        else if (IsOwned(item, owner)) // not an array the script put there
            ResetScriptArray(item, shape, owner, dim + 1);
        else
            item = MakeScriptArray(shape, owner, dim + 1);
    }
}

// args must already hold one value per parameter, which Call ensures by adding defaults. Parameter
// slots point straight into args, so what the routine assigns to a parameter is found in args
// afterwards.
Variant InvokeRoutine(const ScriptRoutine& r, std::vector<Variant>& args, TfsScript* caller) {
    if (r.host) {
        // The caller is restored on return or throw, so host methods such as ShowMessage find the
        // script whose code called them.
        ScopedCurrentScript current(caller);
        return r.host(r.name, args);
    }
    // Only script routines are refused here; host routines have already run above, even at compile
    // time.
    if (EvaluatingAtCompileTime())
        throw EScriptError("Constant expression expected", {});
    // Runaway recursion ends as an error before the machine stack does: at
    // 2000 nested calls, or once the nested calls have used a megabyte of the
    // machine stack (frames are larger in instrumented builds, and threads
    // may have small stacks).
    constexpr std::uintptr_t kMaxScriptStack = 1 << 20;
    // Both values are per thread and shared by every routine. stackBase is taken at the outermost
    // call, and used is the distance from it, which assumes a downward-growing stack. On an
    // upward-growing stack used stays 0 and only the count of 2000 applies.
    static thread_local int nesting = 0;
    static thread_local std::uintptr_t stackBase = 0;
    char marker = 0;
    const auto here = reinterpret_cast<std::uintptr_t>(&marker);
    if (nesting == 0)
        stackBase = here;
    // If the outermost marker sat at 5,000,000 and this one sits at 3,900,000, used is 1,100,000,
    // which is above 1,048,576 (1 << 20), so the call throws.
    const std::uintptr_t used = stackBase > here ? stackBase - here : 0;
    if (nesting >= 2000 || used > kMaxScriptStack)
        throw EScriptError("Stack overflow: calls of '" + r.name + "' nested too deeply", {});
    // Created only after the checks pass, and it decrements on any exit, including an exception
    // from the body.
    struct Nest {
        Nest() { ++nesting; }
        ~Nest() { --nesting; }
        Nest(const Nest&) = delete;
        Nest& operator=(const Nest&) = delete;
    } nest;
    TfsScript* owner = r.owner;
    // The guard is for the routine's owner, not the caller: calling another script's routine
    // counts as an entry into that script and may reset its stop flag and step count.
    EntryGuard guard(owner);
    // Up to 8 slots live on the machine stack, and larger routines use the two vectors. store and
    // ptr are indexed alike: ptr[i] is where slot i lives, and store[i] is only used for slots
    // that are not parameters.
    constexpr int kInline = 8;
    Variant inlineStore[kInline];
    Variant* inlinePtr[kInline];
    std::vector<Variant> heapStore;
    std::vector<Variant*> heapPtr;
    Variant* store = inlineStore;
    Variant** ptr = inlinePtr;
    if (r.slotCount > kInline) {
        heapStore.resize(static_cast<size_t>(r.slotCount));
        heapPtr.resize(static_cast<size_t>(r.slotCount));
        store = heapStore.data();
        ptr = heapPtr.data();
    }
    size_t params = r.params.size();
    // Slots below params.size() alias args. The remaining slots copy their initial values from
    // slotDefaults, which must therefore hold at least slotCount values.
    for (int i = 0; i < r.slotCount; ++i) {
        size_t k = static_cast<size_t>(i);
        if (k < params) {
            ptr[i] = &args[k];
        } else {
            store[i] = r.slotDefaults[k];
            ptr[i] = &store[i];
        }
    }
    // depth is the number of calls of this routine running right now. A recursive call at depth 2
    // uses arrayPool[2], so it does not reset arrays an outer call still uses. Because the pool is
    // a deque, growing it from a nested call does not move the arrays entry that this call is
    // holding.
    if (!r.arraySlots.empty()) {
        const size_t depth = r.active.size();
        // The first call at a new depth creates the pool entry; later calls at that depth reuse
        // it.
        if (r.arrayPool.size() <= depth)
            r.arrayPool.resize(depth + 1);
        ScriptRoutine::LocalArrays& arrays = r.arrayPool[depth];
        for (size_t i = 0; i < r.arraySlots.size(); ++i) {
            const auto& [slot, shape] = r.arraySlots[i];
            // The first call at this depth creates the arrays, and later calls reset the same
            // arrays in place.
            if (i < arrays.tops.size())
                ResetScriptArray(arrays.tops[i], shape, arrays.owned);
            else
                arrays.tops.push_back(MakeScriptArray(shape, arrays.owned));
            // The slot gets a Variant pointing at the pooled array, so the array outlives this
            // call.
            store[slot] = arrays.tops[i];
        }
    }
    // steps is null when StepLimit is 0, which turns step counting off for the frame.
    Frame f{ptr,
            owner,
            ScriptRunner::Stop(owner),
            ScriptRunner::Pos(owner),
            owner->StepLimit ? ScriptRunner::Steps(owner) : nullptr,
            owner->StepLimit};
    // Pushing the frame makes it reachable for nested routines and raises active.size(), the depth
    // the next call of this routine uses for its arrays. It is popped on every exit.
    struct Active {
        Active(const ScriptRoutine& r, Frame* f) : routine(r) { routine.active.push_back(f); }
        ~Active() { routine.active.pop_back(); }
        Active(const Active&) = delete;
        Active& operator=(const Active&) = delete;
        const ScriptRoutine& routine;
    } active(r, &f);
    // A routine without a body just returns its result slot's default. The Flow the body returns
    // is not looked at here.
    if (r.body)
        r.body->Run(f);
    // The result is copied out before the slot storage is destroyed. A procedure, with resultSlot
    // -1, gives an Empty Variant.
    return r.resultSlot >= 0 ? *ptr[r.resultSlot] : Variant();
}

TfsScript::TfsScript(TfsScript* parent) : parent_(parent), impl_(std::make_unique<Impl>()) {}
TfsScript::~TfsScript() = default;

// Names added with AddObject, AddVariable or AddConst are dropped along with the compiled code and
// must be added again. The parent link is kept.
void TfsScript::Clear() {
    impl_ = std::make_unique<Impl>();
    lines_.clear();
    errorPos_.clear();
    errorMsg_.clear();
    terminated_ = false;
}

// cells is a deque, so adding a cell keeps earlier cells at their addresses, which the symbol
// pointers rely on. Adding a name again repoints its symbol to the new cell, and the old cell
// stays in the deque.
void TfsScript::AddObject(std::string_view name, Object* object) {
    impl_->added.cells.emplace_back(object);
    impl_->symbols[ScriptNameKey(name)] =
        Symbol{SymbolKind::Variable, &impl_->added.cells.back(), nullptr, false};
}

// The type name is ignored; the variable takes the type of its value.
void TfsScript::AddVariable(std::string_view name, std::string_view, const Variant& value) {
    impl_->added.cells.push_back(value);
    impl_->symbols[ScriptNameKey(name)] =
        Symbol{SymbolKind::Variable, &impl_->added.cells.back(), nullptr, false};
}

// Stored like a variable but marked constant, so Variable() refuses to return it for writing.
void TfsScript::AddConst(std::string_view name, const Variant& value) {
    impl_->added.cells.push_back(value);
    impl_->symbols[ScriptNameKey(name)] =
        Symbol{SymbolKind::Variable, &impl_->added.cells.back(), nullptr, true};
}

// Does nothing when no main routine has been compiled.
void TfsScript::Execute() {
    if (!impl_->main)
        return;
    std::vector<Variant> none;
    EntryGuard guard(this);
    InvokeRoutine(*impl_->main, none, this);
}

// Returns a routine only. A variable of that name, including one in a nearer scope that hides an
// outer routine, gives nullptr.
const ScriptRoutine* TfsScript::FindFunction(std::string_view name) const {
    const Symbol* s = FindSymbolNamed(this, name);
    return s && s->kind == SymbolKind::Routine ? s->routine : nullptr;
}

// A null routine gives Null, not Empty.
Variant TfsScript::Call(const ScriptRoutine* routine, std::vector<Variant>& args) {
    if (!routine)
        return Variant::Null();
    EntryGuard guard(this);
    // Missing arguments take their defaults; extra ones are an error.
    if (args.size() > routine->params.size())
        throw EScriptError("Too many actual parameters for '" + routine->name + "'", {});
    // For params (A, B = 5) and args [1], the loop pushes 5 to give [1, 5]. After the call, args
    // is cut back to [1], so the caller sees only its own arguments, updated through any var
    // parameters. A macro routine receives the default's source text instead of its value.
    size_t given = args.size();
    for (size_t i = given; i < routine->params.size(); ++i) {
        const ScriptParam& p = routine->params[i];
        if (!p.hasDefault)
            throw EScriptError("Not enough actual parameters for '" + routine->name + "'", {});
        args.push_back(routine->macro ? Variant(p.defaultText) : p.defaultValue);
    }
    Variant result = InvokeRoutine(*routine, args, this);
    // Skipped when the routine throws, so args may then still hold the added defaults.
    args.resize(given);
    return result;
}

Variant TfsScript::CallFunction(std::string_view name, std::vector<Variant>& args) {
    return Call(FindFunction(name), args);
}

Variant TfsScript::CallFunction(std::string_view name) {
    std::vector<Variant> none;
    return CallFunction(name, none);
}

// Returns nullopt when no scope knows the name, and a copy of the value for a variable, constant
// or object.
std::optional<Variant> TfsScript::Find(std::string_view name) {
    const Symbol* s = FindSymbolNamed(this, name);
    if (!s)
        return std::nullopt;
    // A routine is called with no arguments and its result is returned, so this throws if the
    // routine has required parameters.
    if (s->kind == SymbolKind::Routine) {
        std::vector<Variant> none;
        return Call(s->routine, none);
    }
    return *s->cell;
}

// Gives a pointer for writing, or nullptr for constants, routines and unknown names. The pointer
// stays valid only while this script's cells do, which Clear ends.
Variant* TfsScript::Variable(std::string_view name) {
    const Symbol* s = FindSymbolNamed(this, name);
    return s && s->kind == SymbolKind::Variable && !s->constant ? s->cell : nullptr;
}

// The nearest script in the parent chain that has a hook shows the message. With no hook anywhere,
// the message is dropped.
void TfsScript::ShowMessage(const AnsiString& text) {
    for (TfsScript* s = this; s; s = s->parent_)
        if (s->messageHook_) {
            s->messageHook_(text);
            return;
        }
}

} // namespace kanvo
