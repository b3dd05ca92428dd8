// The compiled form of a script: expression and statement nodes with every
// name resolved, and the routines that own them. Internal to the script layer.
#pragma once

#include "script/script.h"
#include "script/script_binding.h"
#include "script/variant_ops.h"

#include <deque>
#include <memory>
#include <unordered_map>

namespace kanvo {

class TfsScript;

// The run-time frame of one routine call.
struct Frame {
    Variant** slots = nullptr;
    TfsScript* script = nullptr; // owner of the routine being run
    bool* stop = nullptr;
    ScriptPos* pos = nullptr;
    uint64_t* steps = nullptr; // the owner's step count; null: not counted
    uint64_t stepLimit = 0;
};

struct Expr {
    ScriptPos pos;
    virtual ~Expr() = default;
    virtual Variant Eval(Frame& f) = 0;
    // Storage of the value when it is a plain variable, else nullptr.
    virtual Variant* Ref(Frame&) { return nullptr; }
    virtual bool Assignable() const { return false; }
    virtual void Assign(Frame&, const Variant&) {}
};
using ExprPtr = std::unique_ptr<Expr>;

enum class Flow { Normal, Break, Continue, Exit, Stop };

// True while the compiler computes an initialiser or default: script
// routines may not run then (their names may not be bound yet), host ones may.
bool& EvaluatingAtCompileTime();

struct Stmt {
    ScriptPos pos;
    virtual ~Stmt() = default;
    virtual Flow Run(Frame& f) = 0;
};
using StmtPtr = std::unique_ptr<Stmt>;

struct ScriptParam {
    AnsiString name;
    bool byRef = false;
    bool hasDefault = false;
    Variant defaultValue;   // for a host method
    AnsiString defaultText; // its source text (a macrofunction's default)
};

// The shape of an array variable: array[a..b, c..d] of T gives two
// dimensions; array of T none (sized later by SetLength).
struct ScriptArrayShape {
    std::vector<std::pair<int64_t, int64_t>> dims; // low, high
    Variant element;                               // initial value of an item
};

// A new array of that shape (nested arrays for more dimensions); owner keeps them.
Variant MakeScriptArray(const ScriptArrayShape& shape,
                        std::vector<std::unique_ptr<ScriptArray>>& owner, size_t dim = 0);
// Sets an array made by MakeScriptArray back to its initial state.
void ResetScriptArray(const Variant& array, const ScriptArrayShape& shape,
                      std::vector<std::unique_ptr<ScriptArray>>& owner, size_t dim = 0);

struct ScriptRoutine {
    AnsiString name;
    std::vector<ScriptParam> params;
    bool isFunction = false;
    bool macro = false;
    ScriptCallback host;  // a host method when set
    Stmt* body = nullptr; // a script routine
    int slotCount = 0;
    int resultSlot = -1;
    std::vector<Variant> slotDefaults; // initial values of the locals
    // Locals that are arrays: each call gets them in their initial state.
    std::vector<std::pair<int, ScriptArrayShape>> arraySlots;
    // The arrays of those locals by call depth, made once and set back to
    // their initial state by every call at that depth. They live as long as
    // the routine, so an array that leaves its call (a result, a global
    // holding it) never points at freed memory.
    struct LocalArrays {
        std::vector<std::unique_ptr<ScriptArray>> owned;
        std::vector<Variant> tops; // one per array slot
    };
    mutable std::deque<LocalArrays> arrayPool;
    // The frames of the calls running now, innermost last: nested routines
    // reach the locals of their enclosing routine through them.
    mutable std::vector<Frame*> active;
    TfsScript* owner = nullptr;
    size_t RequiredCount() const {
        size_t n = 0;
        for (auto& p : params)
            if (!p.hasDefault)
                ++n;
        return n;
    }
};

enum class SymbolKind { Variable, Routine };

struct Symbol {
    SymbolKind kind = SymbolKind::Variable;
    Variant* cell = nullptr; // variable, constant or object
    ScriptRoutine* routine = nullptr;
    bool constant = false;
};

using SymbolTable = std::unordered_map<AnsiString, Symbol>;

// One compiled source text: owns its nodes, routines and variables.
struct ScriptUnit {
    std::vector<ExprPtr> exprs;
    std::vector<StmtPtr> stmts;
    std::deque<ScriptRoutine> routines;
    std::deque<Variant> cells;
    std::vector<std::unique_ptr<ScriptArray>> arrays; // of the global array variables
    ScriptRoutine* main = nullptr;
};

struct TfsScript::Impl {
    SymbolTable symbols;
    std::vector<std::unique_ptr<ScriptUnit>> units; // compiled, and the added names
    ScriptUnit added;                               // objects, variables, host methods
    ScriptRoutine* main = nullptr;
};

// Runs a routine with arguments already evaluated; refs[i] (may be null)
// receives the value of a var parameter afterwards.
Variant InvokeRoutine(const ScriptRoutine& r, std::vector<Variant>& args, TfsScript* caller);

// The message of the exception being handled by the innermost except block.
AnsiString ScriptExceptionMessage();

bool IsSystemScope(const TfsScript* script);
// The script whose code calls a host method right now (for ShowMessage).
TfsScript* CurrentScript();
class ScopedCurrentScript {
public:
    explicit ScopedCurrentScript(TfsScript* script);
    ~ScopedCurrentScript();
    ScopedCurrentScript(const ScopedCurrentScript&) = delete;
    ScopedCurrentScript& operator=(const ScopedCurrentScript&) = delete;

private:
    TfsScript* saved_;
};

} // namespace kanvo
