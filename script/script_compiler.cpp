// The PascalScript compiler: parses source text into the nodes of
// script_nodes.h, resolving names as it goes.
//
// Angle-bracket references: a "<" where an operand is expected (at the start
// of an expression, after an operator, "(", "[", "," or ":=") opens a
// reference that runs to the next ">" outside double quotes on the same line;
// it compiles as Get('text'). A "<" after an operand is the less-than operator.
#include "script/script.h"
#include "script/script_lexer.h"
#include "script/script_nodes.h"

#include "platform/code_page.h"

#include <set>

namespace kanvo {
namespace {

// Reports a runtime error at the position of the node that raised it; it never returns.
[[noreturn]] void RuntimeError(const AnsiString& message, ScriptPos pos) {
    throw EScriptError(message, pos);
}

// Member access needs a ScriptObject; a value holding no object, or an object that is not a
// ScriptObject, raises "Object expected" naming the member that was asked for.
ScriptObject* AsObject(const Variant& v, const AnsiString& member, ScriptPos pos) {
    auto* o = dynamic_cast<ScriptObject*>(v.ToObject());
    if (!o)
        RuntimeError("Object expected before '." + member + "'", pos);
    return o;
}

// A literal or a value fixed while compiling; macrofunction arguments are also held as ConstExprs
// containing their source text.
struct ConstExpr : Expr {
    Variant value;
    Variant Eval(Frame&) override { return value; }
};

// A local of the running routine. slot indexes the frame's slot pointers, where parameters come
// first, then a function's result, then locals, with and on-E slots in declaration order.
struct SlotExpr : Expr {
    int slot = 0;
    Variant Eval(Frame& f) override {
        // Without a slot array there is no routine frame to read from, so the read is reported as
        // a non-constant expression.
        if (!f.slots)
            RuntimeError("Constant expression expected", pos);
        return *f.slots[slot];
    }
    // Ref hands out the slot itself, so assignments and var arguments write straight into it.
    Variant* Ref(Frame& f) override { return f.slots[slot]; }
    bool Assignable() const override { return true; }
    void Assign(Frame& f, const Variant& v) override { *f.slots[slot] = v; }
};

// A local of an enclosing routine, read by a nested routine through the
// enclosing routine's running call.
struct OuterSlotExpr : Expr {
    const ScriptRoutine* routine = nullptr;
    int slot = 0;
    Variant* Ref(Frame&) override {
        // routine->active holds the running calls of the enclosing routine; when it is empty the
        // nested routine was reached without its enclosing routine running.
        if (routine->active.empty())
            RuntimeError("'" + routine->name + "' is not running", pos);
        // The latest running call is used, so under recursion of the enclosing routine the nested
        // routine sees the innermost call's locals.
        return routine->active.back()->slots[slot];
    }
    Variant Eval(Frame& f) override { return *Ref(f); }
    bool Assignable() const override { return true; }
    void Assign(Frame& f, const Variant& v) override { *Ref(f) = v; }
};

struct SetCtorExpr;

// A name: a variable, constant or object, or a call of a routine.
struct IdentExpr : Expr {
    // cell is set for a variable, constant or object, routine for a call; isArray marks arguments
    // written as [..] and hasArgs records that parentheses were written.
    AnsiString name;
    Variant* cell = nullptr;
    bool constant = false;
    const ScriptRoutine* routine = nullptr;
    std::vector<ExprPtr> args;
    std::vector<bool> isArray;
    bool hasArgs = false;

    Variant Eval(Frame& f) override {
        // Without a routine the name reads its cell; a cell still null at run time belongs to a
        // name that was tolerated while compiling (inside macro arguments or a with) and that no
        // with object claimed.
        if (!routine) {
            if (!cell)
                RuntimeError("Undeclared identifier: '" + name + "'", pos);
            return *cell;
        }
        const ScriptRoutine& r = *routine;
        // Arguments are evaluated left to right; a [..] argument becomes a ScriptArray held in
        // arrays only until this call returns, so a host method must not keep it.
        std::vector<Variant> vals;
        vals.reserve(r.params.size());
        std::vector<std::unique_ptr<ScriptArray>> arrays;
        for (size_t i = 0; i < args.size(); ++i) {
            if (isArray[i]) {
                arrays.push_back(std::make_unique<ScriptArray>());
                FillArray(*arrays.back(), *args[i], f);
                vals.emplace_back(static_cast<Object*>(arrays.back().get()));
            } else {
                vals.push_back(args[i]->Eval(f));
            }
        }
        // Missing trailing arguments take their defaults; a macrofunction gets the default's
        // source text, like its other arguments. For "procedure Inc(var X: Integer; N: Integer =
        // 1)" called as Inc(A), vals is [A, 1].
        for (size_t i = args.size(); i < r.params.size(); ++i)
            vals.push_back(r.macro ? Variant(r.params[i].defaultText) : r.params[i].defaultValue);
        Variant result = InvokeRoutine(r, vals, f.script);
        // Var arguments are copied back after the call: through Ref when the argument has storage,
        // otherwise through Assign, which reaches a property or indexed element. Macrofunction
        // arguments are texts and are never written back.
        for (size_t i = 0; i < args.size() && i < r.params.size(); ++i) {
            if (!r.params[i].byRef || r.macro)
                continue;
            if (Variant* ref = args[i]->Ref(f))
                *ref = vals[i];
            else if (args[i]->Assignable())
                args[i]->Assign(f, vals[i]);
        }
        return result;
    }
    static void FillArray(ScriptArray& a, Expr& e, Frame& f);
    // A routine call or a constant has no storage, so Ref is null for both and Assignable refuses
    // them as targets.
    Variant* Ref(Frame&) override { return routine || constant ? nullptr : cell; }
    bool Assignable() const override { return !routine && !constant; }
    void Assign(Frame&, const Variant& v) override { *cell = v; }
};

struct SetCtorExpr : Expr {
    std::vector<std::pair<ExprPtr, ExprPtr>> items; // value, or low..high
    // A set constructor has no value of its own; it is read only through Contains, FillArray or
    // SetMaskExpr.
    Variant Eval(Frame&) override { return Variant(); }
    // Items are evaluated again on every test and the first match wins; a range matches both ends
    // by VarCompare, so 5 in [1..3, 5] fails the range, then matches 5.
    bool Contains(Frame& f, const Variant& v) {
        for (auto& [lo, hi] : items) {
            if (!hi) {
                if (VarEquals(v, lo->Eval(f)))
                    return true;
            } else if (VarCompare(v, lo->Eval(f)) >= 0 && VarCompare(v, hi->Eval(f)) <= 0) {
                return true;
            }
        }
        return false;
    }
};

void IdentExpr::FillArray(ScriptArray& a, Expr& e, Frame& f) {
    // The cast holds because isArray is set only for arguments built by SetConstructor.
    auto& set = static_cast<SetCtorExpr&>(e);
    for (auto& [lo, hi] : set.items) {
        if (!hi) {
            a.Items.push_back(lo->Eval(f));
        } else {
            // A range adds each integer between its bounds, none when from > to; adding stops once
            // the array holds 100000 items, so [1..10000000] yields 100000 items.
            int64_t from = lo->Eval(f).ToInt64(), to = hi->Eval(f).ToInt64();
            for (int64_t k = from; k <= to && a.Items.size() < 100000; ++k)
                a.Items.emplace_back(k);
        }
    }
}

// "x in [..]" with a literal set: membership by comparing values, not by bit mask.
struct InExpr : Expr {
    ExprPtr value;
    std::unique_ptr<SetCtorExpr> set;
    Variant Eval(Frame& f) override { return Variant(set->Contains(f, value->Eval(f))); }
};

struct MemberExpr : Expr {
    ExprPtr object;
    AnsiString name;
    bool call = false;
    std::vector<ExprPtr> args;
    // Without parentheses a property is tried first, then a method of the same name with no
    // arguments; with parentheses only a method is tried.
    Variant Eval(Frame& f) override {
        ScriptObject* o = AsObject(object->Eval(f), name, pos);
        Variant result;
        if (!call && o->GetProperty(name, result))
            return result;
        std::vector<Variant> vals;
        for (auto& a : args)
            vals.push_back(a->Eval(f));
        if (o->CallMethod(name, vals, result))
            return result;
        RuntimeError("Unknown member '" + name + "' of " + o->ScriptClassName(), pos);
    }
    bool Assignable() const override { return !call; }
    // The object expression is evaluated again for the write; only a non-call member reaches here,
    // as Assignable tells.
    void Assign(Frame& f, const Variant& v) override {
        ScriptObject* o = AsObject(object->Eval(f), name, pos);
        if (!o->SetProperty(name, v))
            RuntimeError("Cannot assign to property '" + name + "' of " + o->ScriptClassName(),
                         pos);
    }
};

// Obj.Name[i] (member set) or X[i] (a text's character, or an object's
// default indexed property).
struct IndexExpr : Expr {
    ExprPtr base; // the object for a member, else the indexed value
    AnsiString member;
    bool isMember = false;
    std::vector<ExprPtr> index;

    std::vector<Variant> Indices(Frame& f) {
        std::vector<Variant> v;
        for (auto& e : index)
            v.push_back(e->Eval(f));
        return v;
    }
    Variant Eval(Frame& f) override {
        Variant b = base->Eval(f);
        // On text only the first index is used and it counts from 1: 'abc'[2] gives 'b', while 0
        // or 4 raise "String index out of range".
        if (!isMember && b.IsString()) {
            AnsiString text = b.ToAnsi();
            int64_t i = index[0]->Eval(f).ToInt64();
            if (i < 1 || i > static_cast<int64_t>(text.size()))
                RuntimeError("String index out of range: " + std::to_string(i), pos);
            return Variant(AnsiString(1, text[static_cast<size_t>(i - 1)]));
        }
        // For X[i] the member name is empty, which selects the object's default indexed property;
        // an array variable is reached this way.
        ScriptObject* o = AsObject(b, isMember ? member : "[]", pos);
        Variant result;
        if (!o->GetIndexed(member, Indices(f), result))
            RuntimeError("Unknown indexed property '" + member + "' of " + o->ScriptClassName(),
                         pos);
        return result;
    }
    // A plain X[i] := v needs X itself assignable, because a character write stores X's whole new
    // text back.
    bool Assignable() const override { return isMember || base->Assignable(); }
    void Assign(Frame& f, const Variant& v) override {
        if (!isMember) {
            Variant* ref = base->Ref(f);
            // An unassigned (empty) variable is taken as empty text, so every index is out of
            // range for it.
            if (ref && (ref->IsString() || ref->IsEmpty())) {
                AnsiString text = ref->ToAnsi();
                int64_t i = index[0]->Eval(f).ToInt64();
                if (i < 1 || i > static_cast<int64_t>(text.size()))
                    RuntimeError("String index out of range: " + std::to_string(i), pos);
                AnsiString c = v.ToAnsi();
                // An empty value puts a NUL byte at that character position; a longer one
                // contributes only its first character.
                text[static_cast<size_t>(i - 1)] = c.empty() ? '\0' : c[0];
                *ref = Variant(text);
                return;
            }
        }
        // Any other value goes to the object's SetIndexed, so A[i] := v on an array variable ends
        // here.
        ScriptObject* o = AsObject(base->Eval(f), member, pos);
        if (!o->SetIndexed(member, Indices(f), v))
            RuntimeError("Cannot assign to indexed property '" + member + "' of " +
                             o->ScriptClassName(),
                         pos);
    }
};

// A name inside "with X do": a member of X when X has one, else the outer meaning.
struct WithMemberExpr : Expr {
    int slot = 0;
    AnsiString name;
    bool call = false;
    std::vector<ExprPtr>* args = nullptr; // the arguments, held by the fallback call
    ExprPtr fallback;
    // The with object is asked first for a property, then for a method with the call's arguments;
    // when it has neither, the outer meaning of the name (a global, local or routine) is
    // evaluated.
    Variant Eval(Frame& f) override {
        auto* o = dynamic_cast<ScriptObject*>(f.slots[slot]->ToObject());
        Variant result;
        if (o) {
            if (!call && o->GetProperty(name, result))
                return result;
            std::vector<Variant> vals;
            if (args)
                for (auto& a : *args)
                    vals.push_back(a->Eval(f));
            if (o->CallMethod(name, vals, result))
                return result;
        }
        if (fallback)
            return fallback->Eval(f);
        RuntimeError("Undeclared identifier: '" + name + "'", pos);
    }
    // When the with object has a property of that name, Ref returns null so that an assignment
    // goes through Assign and reaches SetProperty; only otherwise is the fallback's storage handed
    // out.
    Variant* Ref(Frame& f) override {
        auto* o = dynamic_cast<ScriptObject*>(f.slots[slot]->ToObject());
        Variant probe;
        if (o && o->GetProperty(name, probe))
            return nullptr;
        return fallback ? fallback->Ref(f) : nullptr;
    }
    bool Assignable() const override { return !call; }
    void Assign(Frame& f, const Variant& v) override {
        auto* o = dynamic_cast<ScriptObject*>(f.slots[slot]->ToObject());
        if (o && o->SetProperty(name, v))
            return;
        if (fallback && fallback->Assignable())
            return fallback->Assign(f, v);
        RuntimeError("Cannot assign to '" + name + "'", pos);
    }
};

struct BinaryExpr : Expr {
    ScriptOp op;
    ExprPtr left, right;
    // And/Or short-circuit only when the left value is Boolean: False and X returns False without
    // evaluating X; for any other left value both sides go to VarBinary.
    Variant Eval(Frame& f) override {
        Variant a = left->Eval(f);
        if (a.Type() == VarType::Boolean) {
            if (op == ScriptOp::And && !a.ToBool())
                return a;
            if (op == ScriptOp::Or && a.ToBool())
                return a;
        }
        // Exceptions raised by VarBinary, such as a type mismatch, become EScriptError at the
        // operator's position; script errors already carry a position and pass unchanged.
        try {
            return VarBinary(op, a, right->Eval(f));
        } catch (const EScriptError&) {
            throw;
        } catch (const Exception& e) {
            RuntimeError(e.Message(), pos);
        }
    }
};

struct UnaryExpr : Expr {
    bool isNot = false;
    ExprPtr operand;
    Variant Eval(Frame& f) override {
        Variant v = operand->Eval(f);
        return isNot ? VarNot(v) : VarNeg(v);
    }
};

// Statements.

// Every statement and loop turn counts against the run's step limit.
inline void CountStep(Frame& f, ScriptPos pos) {
    // Counting happens only when the frame carries a step counter; with a limit of 1000 the 1001st
    // step raises the error.
    if (f.steps && ++*f.steps > f.stepLimit)
        RuntimeError("Script stopped: more than " + std::to_string(f.stepLimit) + " steps", pos);
}

inline bool StopNow(Frame& f, ScriptPos pos) {
    // A pending Terminate ends the run quietly with Flow::Stop before the statement starts;
    // otherwise the statement's position is recorded for error reports and then counted.
    if (*f.stop)
        return true;
    *f.pos = pos;
    CountStep(f, pos);
    return false;
}

struct BlockStmt : Stmt {
    // Non-owning pointers into the unit's statement list.
    std::vector<Stmt*> body;
    Flow Run(Frame& f) override {
        for (Stmt* s : body) {
            if (StopNow(f, s->pos))
                return Flow::Stop;
            Flow flow = s->Run(f);
            // Break, Continue, Exit and Stop leave the block at once and travel up to the loop or
            // routine that handles them.
            if (flow != Flow::Normal)
                return flow;
        }
        return Flow::Normal;
    }
};

struct AssignStmt : Stmt {
    Expr* target = nullptr;
    Expr* value = nullptr;
    Flow Run(Frame& f) override {
        Variant v = value->Eval(f);
        if (Variant* ref = target->Ref(f))
            *ref = std::move(v);
        else
            target->Assign(f, v);
        return Flow::Normal;
    }
};

struct ExprStmt : Stmt {
    Expr* expr = nullptr;
    Flow Run(Frame& f) override {
        expr->Eval(f);
        return Flow::Normal;
    }
};

bool Truth(const Variant& v, ScriptPos pos) {
    try {
        return v.ToBool();
    } catch (const Exception& e) {
        RuntimeError(e.Message(), pos);
    }
}

struct IfStmt : Stmt {
    Expr* cond = nullptr;
    Stmt* then = nullptr;
    Stmt* otherwise = nullptr;
    Flow Run(Frame& f) override {
        Stmt* s = Truth(cond->Eval(f), pos) ? then : otherwise;
        // Only the chosen branch is checked and counted; an empty branch or a missing else does
        // nothing.
        if (!s || StopNow(f, s->pos))
            return s ? Flow::Stop : Flow::Normal;
        return s->Run(f);
    }
};

// Runs a loop body once; tells the loop whether to go on.
inline bool LoopStep(Frame& f, Stmt* body, Flow& out) {
    // Each turn is counted even when the body is empty, so "while True do ;" still meets the step
    // limit or a Terminate.
    if (*f.stop) {
        out = Flow::Stop;
        return false;
    }
    CountStep(f, body ? body->pos : *f.pos);
    if (!body)
        return true;
    *f.pos = body->pos;
    Flow flow = body->Run(f);
    // Break ends only this loop and becomes normal flow; Continue falls through to true so the
    // loop goes on; Exit and Stop are passed upward.
    if (flow == Flow::Break) {
        out = Flow::Normal;
        return false;
    }
    if (flow == Flow::Exit || flow == Flow::Stop) {
        out = flow;
        return false;
    }
    return true;
}

struct WhileStmt : Stmt {
    Expr* cond = nullptr;
    Stmt* body = nullptr;
    Flow Run(Frame& f) override {
        Flow out = Flow::Normal;
        // The condition is tested before each turn, so the body may run zero times.
        while (Truth(cond->Eval(f), pos))
            if (!LoopStep(f, body, out))
                return out;
        return out;
    }
};

struct RepeatStmt : Stmt {
    Stmt* body = nullptr;
    Expr* cond = nullptr;
    Flow Run(Frame& f) override {
        Flow out = Flow::Normal;
        // The body runs at least once and the loop ends as soon as the condition is true.
        do {
            if (!LoopStep(f, body, out))
                return out;
        } while (!Truth(cond->Eval(f), pos));
        return out;
    }
};

struct ForStmt : Stmt {
    Expr* var = nullptr;
    Expr* from = nullptr;
    Expr* to = nullptr;
    bool down = false;
    Stmt* body = nullptr;
    Flow Run(Frame& f) override {
        // Both bounds are evaluated once before the first turn, so changing them in the body does
        // not change the count; "for i := 1 to 0" runs no turn.
        int64_t i = from->Eval(f).ToInt64(), last = to->Eval(f).ToInt64();
        Flow out = Flow::Normal;
        for (; down ? i >= last : i <= last; down ? --i : ++i) {
            // The counter is stored as a 32-bit Integer when it fits, otherwise as Int64.
            Variant v =
                (i >= INT32_MIN && i <= INT32_MAX) ? Variant(static_cast<int>(i)) : Variant(i);
            if (Variant* ref = var->Ref(f))
                *ref = v;
            else
                var->Assign(f, v);
            if (!LoopStep(f, body, out))
                return out;
        }
        return out;
    }
};

struct CaseStmt : Stmt {
    Expr* selector = nullptr;
    std::vector<std::pair<SetCtorExpr*, Stmt*>> branches;
    Stmt* otherwise = nullptr;
    Flow Run(Frame& f) override {
        Variant v = selector->Eval(f);
        // Branches are tried in source order and the first whose labels contain the selector runs;
        // a later branch with an overlapping label is never reached.
        for (auto& [labels, s] : branches)
            if (labels->Contains(f, v))
                return s ? s->Run(f) : Flow::Normal;
        return otherwise ? otherwise->Run(f) : Flow::Normal;
    }
};

struct WithStmt : Stmt {
    int slot = 0;
    Expr* object = nullptr;
    Stmt* body = nullptr;
    Flow Run(Frame& f) override {
        // The with object is evaluated once per run and stored in its slot; the WithMemberExprs of
        // the body read it from there rather than evaluating it again.
        Variant v = object->Eval(f);
        if (!dynamic_cast<ScriptObject*>(v.ToObject()))
            RuntimeError("Object expected after 'with'", pos);
        *f.slots[slot] = v;
        return body ? body->Run(f) : Flow::Normal;
    }
};

// The message of the exception whose handler is running on this thread, read by a bare raise and
// by ScriptExceptionMessage.
thread_local AnsiString currentExceptionMessage;

// E of "on E: Exception do": its Message and ClassName.
class ScriptExceptionObject : public ScriptObject {
public:
    ScriptExceptionObject(AnsiString message, AnsiString className)
        : message_(std::move(message)), className_(std::move(className)) {}
    AnsiString ScriptClassName() const override { return className_; }
    // Only Message and ClassName are answered, matched through the upper-cased key.
    bool GetProperty(std::string_view name, Variant& value) override {
        const AnsiString key = ScriptNameKey(name);
        if (key == "MESSAGE")
            value = Variant(message_);
        else if (key == "CLASSNAME")
            value = Variant(className_);
        else
            return false;
        return true;
    }

private:
    AnsiString message_, className_;
};

// One "on [E:] Type do statement" of an except block.
struct ExceptionHandler {
    int slot = -1;   // of E, or -1
    AnsiString type; // upper case
    Stmt* body = nullptr;
};

// Exception takes every caught exception; EConvertError and EScriptError take only their own
// classes, and any other type name in "on" takes nothing.
bool HandlerTakes(const AnsiString& type, const std::exception& e) {
    if (type == "EXCEPTION")
        return true;
    if (type == "ECONVERTERROR")
        return dynamic_cast<const EConvertError*>(&e) != nullptr;
    if (type == "ESCRIPTERROR")
        return dynamic_cast<const EScriptError*>(&e) != nullptr;
    return false;
}

// Every other exception, EScriptError included, is shown with the class name Exception.
AnsiString ExceptionClassName(const std::exception& e) {
    if (dynamic_cast<const EConvertError*>(&e))
        return "EConvertError";
    return "Exception";
}

struct TryStmt : Stmt {
    Stmt* body = nullptr;
    Stmt* handler = nullptr;
    bool finally = false;
    Flow Run(Frame& f) override {
        // try..finally: the finally part runs on both paths. On an exception its flow is ignored
        // and the exception continues; otherwise a non-normal flow from the finally part (Exit,
        // Break) wins over the body's flow.
        if (finally) {
            Flow flow;
            try {
                flow = body->Run(f);
            } catch (...) {
                handler->Run(f);
                throw;
            }
            Flow after = handler->Run(f);
            return after != Flow::Normal ? after : flow;
        }
        // try..except: with "on" handlers and no else part, an exception no handler takes is
        // rethrown unchanged; a bare except part catches every std::exception.
        AnsiString message, className = "Exception";
        const ExceptionHandler* taken = nullptr;
        try {
            return body->Run(f);
        } catch (const std::exception& e) {
            const auto* ours = dynamic_cast<const Exception*>(&e);
            message = ours ? ours->Message() : AnsiString(e.what());
            className = ExceptionClassName(e);
            if (!handlers.empty()) {
                for (const ExceptionHandler& h : handlers)
                    if (HandlerTakes(h.type, e)) {
                        taken = &h;
                        break;
                    }
                if (!taken && !handler)
                    throw;
            }
        }
        // The handler runs after the catch block has ended; Restore puts the outer message back
        // even when the handler throws, so in nested handlers a bare raise always sees the message
        // of its own handler.
        AnsiString saved = currentExceptionMessage;
        currentExceptionMessage = message;
        struct Restore {
            AnsiString& target;
            AnsiString value;
            ~Restore() { target = value; }
        } restore{currentExceptionMessage, saved};
        if (taken) {
            // The exception object lives on this stack frame, so E refers to it only while the
            // handler body runs.
            ScriptExceptionObject object(message, className);
            if (taken->slot >= 0)
                *f.slots[taken->slot] = Variant(static_cast<Object*>(&object));
            Flow flow = taken->body ? taken->body->Run(f) : Flow::Normal;
            if (taken->slot >= 0)
                *f.slots[taken->slot] = Variant();
            return flow;
        }
        return handler ? handler->Run(f) : Flow::Normal;
    }
    // "on … do" handlers; handler is then the else part (may be null).
    std::vector<ExceptionHandler> handlers;
};

// A set constructor used as a value: the bit mask of its members (0..31),
// the form sets take in properties (Font.Style := [fsBold, fsItalic]).
struct SetMaskExpr : Expr {
    std::unique_ptr<SetCtorExpr> set;
    Variant Eval(Frame& f) override {
        // Each member sets the bit of its number: [0, 2..3] gives 1 + 4 + 8 = 13; a member outside
        // 0..31 raises an error.
        int64_t mask = 0;
        auto add = [&](int64_t member) {
            if (member < 0 || member > 31)
                RuntimeError("Set member out of range: " + std::to_string(member), pos);
            mask |= int64_t{1} << member;
        };
        for (auto& [lo, hi] : set->items) {
            if (!hi) {
                add(lo->Eval(f).ToInt64());
                continue;
            }
            const int64_t to = hi->Eval(f).ToInt64();
            for (int64_t k = lo->Eval(f).ToInt64(); k <= to; ++k)
                add(k);
        }
        return Variant(mask);
    }
};

// "x in S" where S is a set held as its bit mask (Font.Style).
struct InMaskExpr : Expr {
    ExprPtr value, mask;
    Variant Eval(Frame& f) override {
        const int64_t member = value->Eval(f).ToInt64();
        const int64_t bits = mask->Eval(f).ToInt64();
        // A member outside 0..63 is simply not in the set; with mask 13, 2 in it gives (13 >> 2) &
        // 1 = 1, so True.
        return Variant(member >= 0 && member <= 63 && ((bits >> member) & 1) != 0);
    }
};

struct FlowStmt : Stmt {
    Flow flow = Flow::Normal;
    Expr* value = nullptr; // Exit(value)
    int resultSlot = -1;
    Flow Run(Frame& f) override {
        // Exit(value) stores the value in the function's result slot before leaving.
        if (value && resultSlot >= 0)
            *f.slots[resultSlot] = value->Eval(f);
        return flow;
    }
};

struct RaiseStmt : Stmt {
    Expr* value = nullptr;
    Flow Run(Frame& f) override {
        // A bare raise repeats the message of the handler currently running; either way the script
        // raises an EScriptError carrying that text.
        if (!value)
            RuntimeError(currentExceptionMessage.empty()
                             ? AnsiString("Re-raise outside an exception handler")
                             : currentExceptionMessage,
                         pos);
        RuntimeError(VarToStr(value->Eval(f)), pos);
    }
};

// ---------------------------------------------------------------- parser

const std::set<AnsiString>& Keywords() {
    // Upper-case reserved words that Identifier refuses as names; ON, OUT, FORWARD, BREAK,
    // CONTINUE and EXIT are not in this set and are recognised only where the parser expects them.
    static const std::set<AnsiString> k = {
        "AND",  "ARRAY", "BEGIN",  "CASE",    "CONST",        "DIV",      "DO",    "DOWNTO",
        "ELSE", "END",   "EXCEPT", "FINALLY", "FOR",          "FUNCTION", "IF",    "IN",
        "MOD",  "NOT",   "OF",     "OR",      "PROCEDURE",    "PROGRAM",  "RAISE", "REPEAT",
        "SHL",  "SHR",   "THEN",   "TO",      "TRY",          "TYPE",     "UNTIL", "USES",
        "VAR",  "WHILE", "WITH",   "XOR",     "MACROFUNCTION"};
    return k;
}

// Initial value of a variable by upper-cased type name; any other name, ARRAY and class types
// among them, starts as Null.
Variant DefaultOfType(const AnsiString& type) {
    static const std::set<AnsiString> ints = {"INTEGER",  "BYTE",     "WORD",
                                              "LONGINT",  "CARDINAL", "INT64",
                                              "SMALLINT", "SHORTINT", "LONGWORD"};
    static const std::set<AnsiString> floats = {"DOUBLE", "EXTENDED", "REAL", "SINGLE"};
    static const std::set<AnsiString> texts = {"STRING",      "ANSISTRING",   "WIDESTRING",
                                               "CHAR",        "ANSICHAR",     "WIDECHAR",
                                               "SHORTSTRING", "UNICODESTRING"};
    if (ints.count(type))
        return Variant(0);
    if (floats.count(type))
        return Variant(0.0);
    if (type == "CURRENCY")
        return Variant(Currency{});
    if (texts.count(type))
        return Variant("");
    if (type == "BOOLEAN")
        return Variant(false);
    if (type == "TDATETIME" || type == "TDATE" || type == "TTIME")
        return Variant::FromDate(0);
    return Variant();
}

// Maps the upper-cased names of one routine's parameters, result and locals to slot indices while
// its body is being compiled.
struct LocalScope {
    ScriptRoutine* routine = nullptr;
    std::unordered_map<AnsiString, int> slots;
    LocalScope* outer = nullptr; // the enclosing routine of a nested one
};

// Items of one array variable at most.
constexpr int64_t kMaxArrayItems = 1 << 22;

// One Parser compiles one text into one ScriptUnit. Nodes go into the unit as they are built; new
// declarations wait in pending_ and reach the script's symbol table only when Program completes,
// so a failing compile leaves the script's names untouched.
class Parser {
public:
    Parser(TfsScript& script, ScriptUnit& unit, const AnsiString& source)
        : script_(script), unit_(unit), lex_(source) {}

    void Program();
    ScriptRoutine* HostDeclaration(ScriptCallback callback);

private:
    // tokens
    void Next() {
        // prevEnd_ marks where the last consumed token ended; it cuts the source text of macro
        // arguments and parameter defaults.
        prevEnd_ = tok_.endOffset;
        tok_ = lex_.Next();
    }
    bool Is(const char* keywordOrSymbol) const {
        // Identifiers compare by their upper-cased form, so keywords match in any case; symbols
        // compare literally.
        if (tok_.kind == Tok::Ident)
            return tok_.upper == keywordOrSymbol;
        return tok_.kind == Tok::Symbol && tok_.text == keywordOrSymbol;
    }
    AnsiString Describe() const {
        if (tok_.kind == Tok::End)
            return "end of text";
        if (tok_.kind == Tok::String)
            return "'" + tok_.text + "'";
        return "'" + tok_.text + "'";
    }
    [[noreturn]] void Fail(const AnsiString& message) { throw EScriptError(message, tok_.pos); }
    void Expect(const char* what) {
        if (!Is(what))
            Fail("'" + AnsiLowerCase(what) + "' expected but " + Describe() + " found");
        Next();
    }
    AnsiString Identifier() {
        if (tok_.kind != Tok::Ident || Keywords().count(tok_.upper))
            Fail("Identifier expected but " + Describe() + " found");
        AnsiString name = tok_.text;
        Next();
        return name;
    }

    template <typename T>
    T* NewExpr(ScriptPos pos) {
        // Each new node is first owned by the unit's list; the raw pointer is returned for
        // building the tree.
        auto node = std::make_unique<T>();
        node->pos = pos;
        T* raw = node.get();
        unit_.exprs.push_back(std::move(node));
        return raw;
    }
    template <typename T>
    T* NewStmt(ScriptPos pos) {
        auto node = std::make_unique<T>();
        node->pos = pos;
        T* raw = node.get();
        unit_.stmts.push_back(std::move(node));
        return raw;
    }
    // Expressions are owned by the unit; nodes that hold children take an
    // ExprPtr, so ownership moves out of the unit list for those.
    ExprPtr Take(Expr* e) {
        // The search runs from the newest entry backwards; std::next(it).base() turns the reverse
        // iterator into the forward iterator of the same element. A pointer not in the list yields
        // null.
        for (auto it = unit_.exprs.rbegin(); it != unit_.exprs.rend(); ++it)
            if (it->get() == e) {
                ExprPtr owned = std::move(*it);
                unit_.exprs.erase(std::next(it).base());
                return owned;
            }
        return nullptr;
    }

    // declarations
    AnsiString TypeName();
    void VarSection(bool global);
    void ConstSection(bool global);
    void RoutineDeclaration();
    std::vector<ScriptParam> ParamList(bool host);
    void Declare(const AnsiString& name, Symbol symbol, ScriptPos pos);
    int NewSlot(const Variant& initial);
    // The value of an initialiser, constant or parameter default, computed
    // while compiling; any error in it is a compile error at its position.
    Variant CompileTimeValue();

    // names
    const Symbol* Lookup(const AnsiString& key) const;
    Expr* Name(const AnsiString& name, ScriptPos pos);
    void ResolveLate();
    void BindCall(IdentExpr* e);

    // expressions
    Expr* Expression();
    Expr* Simple();
    Expr* Term();
    Expr* Factor();
    Expr* Designator();
    void Arguments(IdentExpr* call);
    void Arguments(std::vector<ExprPtr>& args);
    std::unique_ptr<SetCtorExpr> SetConstructor();

    // statements
    Stmt* Statement();
    BlockStmt* Statements(std::initializer_list<const char*> until);
    bool AtAny(std::initializer_list<const char*> words) const {
        for (const char* w : words)
            if (Is(w))
                return true;
        return tok_.kind == Tok::End;
    }

    TfsScript& script_;
    ScriptUnit& unit_;
    ScriptLexer lex_;
    Token tok_;
    size_t prevEnd_ = 0;
    // Declarations of this text, kept apart from the script's table until the whole text has
    // compiled.
    SymbolTable pending_;
    LocalScope* local_ = nullptr;
    std::vector<int> withSlots_;
    // Above zero while macrofunction arguments are parsed; such arguments end as text, so unknown
    // names in them are not errors.
    int tolerant_ = 0; // inside macro arguments: unknown names are fine
    struct Late {
        // A name not yet declared where it is used; assigned records that it was the target of :=.
        IdentExpr* expr;
        bool tolerant;
        bool assigned;
    };
    std::vector<Late> late_;
    // Loops being parsed, so Break and Continue can be refused outside them.
    int loopDepth_ = 0;
    // Shared by Factor and Statement, so the limit of 500 counts nested expressions and statements
    // together.
    int nesting_ = 0;
    ScriptArrayShape lastArray_; // of the last array type read by TypeName
};

void Parser::Declare(const AnsiString& name, Symbol symbol, ScriptPos pos) {
    AnsiString key = ScriptNameKey(name);
    // Non-routine symbols arrive here only at global level; within one text a repeated name is an
    // error, while a name from an earlier compile is not in pending_ and is hidden instead.
    if ((local_ && symbol.kind != SymbolKind::Routine) || pending_.count(key))
        throw EScriptError("Identifier redeclared: '" + name + "'", pos);
    pending_[key] = symbol;
}

Variant Parser::CompileTimeValue() {
    ScriptPos at = tok_.pos;
    Expr* expr = Expression();
    // Locals read their declared defaults; nothing runs yet, so there is
    // nothing to stop or count.
    std::vector<Variant> store;
    std::vector<Variant*> slots;
    if (local_) {
        // With "const A = 2; B = A * 3;" inside a routine, A's slot default is 2 in this copy, so
        // B is computed as 6.
        store = local_->routine->slotDefaults;
        store.resize(static_cast<size_t>(local_->routine->slotCount));
        for (Variant& v : store)
            slots.push_back(&v);
    }
    bool stop = false;
    ScriptPos pos = at;
    Frame f{slots.data(), &script_, &stop, &pos};
    struct Evaluating {
        // Set while the expression runs and restored by the destructor, also when evaluation
        // throws.
        bool was = EvaluatingAtCompileTime();
        Evaluating() { EvaluatingAtCompileTime() = true; }
        ~Evaluating() { EvaluatingAtCompileTime() = was; }
    } evaluating;
    try {
        return expr->Eval(f);
    } catch (const EScriptError& e) {
        if (e.Pos().Line == 0)
            throw EScriptError(e.Message(), at);
        throw;
    } catch (const Exception& e) {
        throw EScriptError(e.Message(), at);
    } catch (const std::exception& e) {
        throw EScriptError(e.what(), at);
    }
}

// Slot numbers follow declaration order within the routine; the given value becomes that slot's
// starting value for every call.
int Parser::NewSlot(const Variant& initial) {
    ScriptRoutine* r = local_->routine;
    r->slotDefaults.push_back(initial);
    return r->slotCount++;
}

// Order of search: this text's pending declarations, then this script and each parent in turn,
// then the standard library scope, which is skipped when compiling the library scope itself.
const Symbol* Parser::Lookup(const AnsiString& key) const {
    auto it = pending_.find(key);
    if (it != pending_.end())
        return &it->second;
    for (const TfsScript* s = &script_; s; s = s->Parent()) {
        auto& table = s->Internals().symbols;
        auto found = table.find(key);
        if (found != table.end())
            return &found->second;
    }
    if (IsSystemScope(&script_))
        return nullptr;
    auto& system = ScriptSystemScope().Internals().symbols;
    auto found = system.find(key);
    return found != system.end() ? &found->second : nullptr;
}

AnsiString Parser::TypeName() {
    // array[1..3, 0..1] of Integer gives dims (1,3) and (0,1) with 3 * 2 = 6 items. Each dimension
    // alone is checked before it joins the product, which keeps the product well within int64.
    if (Is("ARRAY")) {
        Next();
        ScriptArrayShape shape;
        if (Is("[")) {
            Next();
            int64_t items = 1;
            for (;;) {
                auto bound = [this] {
                    ScriptPos at = tok_.pos;
                    Variant v = CompileTimeValue();
                    try {
                        return v.ToInt64();
                    } catch (const Exception& e) {
                        throw EScriptError(e.Message(), at);
                    }
                };
                const int64_t low = bound();
                Expect("..");
                const int64_t high = bound();
                if (high < low)
                    Fail("Upper bound of the array is below its lower bound");
                if (high - low >= kMaxArrayItems || (items *= high - low + 1) > kMaxArrayItems)
                    Fail("Array too large");
                shape.dims.emplace_back(low, high);
                if (!Is(","))
                    break;
                Next();
            }
            Expect("]");
        }
        Expect("OF");
        // "array of const" leaves the element default Null.
        if (Is("CONST")) {
            Next();
        } else {
            AnsiString element = TypeName();
            shape.element = DefaultOfType(element);
        }
        // TypeName returns only "ARRAY", so the shape travels in lastArray_; a caller must copy it
        // before the next TypeName call.
        lastArray_ = std::move(shape);
        return "ARRAY";
    }
    // Other type names come back as upper-cased keys for DefaultOfType; they are not checked
    // against any list.
    return ScriptNameKey(Identifier());
}

void Parser::VarSection(bool global) {
    Next();
    // The section runs while the next token is an identifier that is not a keyword; a keyword such
    // as begin ends it.
    while (tok_.kind == Tok::Ident && !Keywords().count(tok_.upper)) {
        std::vector<std::pair<AnsiString, ScriptPos>> names;
        names.emplace_back(tok_.text, tok_.pos);
        Identifier();
        while (Is(",")) {
            Next();
            names.emplace_back(tok_.text, tok_.pos);
            Identifier();
        }
        Expect(":");
        const AnsiString type = TypeName();
        const bool isArray = type == "ARRAY";
        const ScriptArrayShape shape = isArray ? lastArray_ : ScriptArrayShape{};
        Variant initial = DefaultOfType(type);
        // An initialiser applies to every name in the list: "var A, B: Integer = 5;" starts both
        // at 5.
        if (Is("=")) {
            Next();
            initial = CompileTimeValue();
        }
        Expect(";");
        for (auto& [name, pos] : names) {
            if (global) {
                // An array global gets a new ScriptArray built from the shape, which
                // MakeScriptArray keeps in unit_.arrays; the symbol points at the cell just added.
                unit_.cells.push_back(isArray ? MakeScriptArray(shape, unit_.arrays) : initial);
                Declare(name, Symbol{SymbolKind::Variable, &unit_.cells.back(), nullptr, false},
                        pos);
            } else {
                AnsiString key = ScriptNameKey(name);
                // Locals are checked against this routine's slots, parameters included, and never
                // enter pending_.
                if (local_->slots.count(key))
                    throw EScriptError("Identifier redeclared: '" + name + "'", pos);
                const int slot = NewSlot(initial);
                local_->slots[key] = slot;
                // An array local is recorded with its shape; its slot default stays Null.
                if (isArray)
                    local_->routine->arraySlots.emplace_back(slot, shape);
            }
        }
    }
}

void Parser::ConstSection(bool global) {
    Next();
    while (tok_.kind == Tok::Ident && !Keywords().count(tok_.upper)) {
        ScriptPos namePos = tok_.pos;
        AnsiString name = Identifier();
        // A typed constant's type is read and discarded; the value alone decides what is stored.
        if (Is(":")) {
            Next();
            TypeName();
        }
        Expect("=");
        Variant value = CompileTimeValue();
        Expect(";");
        if (global) {
            // A global constant is a cell flagged constant, which makes IdentExpr refuse it as an
            // assignment target.
            unit_.cells.push_back(value);
            Declare(name, Symbol{SymbolKind::Variable, &unit_.cells.back(), nullptr, true},
                    namePos);
        } else {
            AnsiString key = ScriptNameKey(name);
            if (local_->slots.count(key))
                Fail("Identifier redeclared: '" + name + "'");
            local_->slots[key] = NewSlot(value);
        }
    }
}

std::vector<ScriptParam> Parser::ParamList(bool host) {
    std::vector<ScriptParam> params;
    if (!Is("("))
        return params;
    Next();
    if (Is(")")) {
        Next();
        return params;
    }
    for (;;) {
        bool byRef = false;
        // var and out parameters are passed by reference; const is accepted and behaves like a
        // value parameter.
        if (Is("VAR") || Is("OUT")) {
            byRef = true;
            Next();
        } else if (Is("CONST")) {
            Next();
        }
        std::vector<AnsiString> names{Identifier()};
        while (Is(",")) {
            Next();
            names.push_back(Identifier());
        }
        if (Is(":")) {
            Next();
            TypeName();
        }
        ScriptParam p;
        p.byRef = byRef;
        if (Is("=")) {
            Next();
            // The default is kept both as a value and as its exact source text, which
            // macrofunctions receive: for "N: Integer = 1 + 1" defaultValue is 2 and defaultText
            // is "1 + 1".
            size_t start = tok_.offset;
            p.defaultValue = CompileTimeValue();
            p.hasDefault = true;
            p.defaultText = lex_.Source().substr(start, prevEnd_ - start);
        }
        for (auto& n : names) {
            ScriptParam q = p;
            q.name = n;
            params.push_back(q);
        }
        if (Is(";")) {
            Next();
            continue;
        }
        break;
    }
    (void)host;
    Expect(")");
    return params;
}

void Parser::RoutineDeclaration() {
    // A nested routine sees the locals of the routines around it; it is
    // known by its name in the whole unit.
    LocalScope* const enclosing = local_;
    bool isFunction = Is("FUNCTION");
    Next();
    ScriptPos namePos = tok_.pos;
    AnsiString name = Identifier();
    unit_.routines.emplace_back();
    ScriptRoutine* r = &unit_.routines.back();
    r->name = name;
    r->isFunction = isFunction;
    r->owner = &script_;
    r->params = ParamList(false);
    // For a function the parameters take slots 0..n-1 and the result slot n, before any local; the
    // temporary scope exists only because NewSlot works through local_.
    if (Is(":")) {
        Next();
        AnsiString type = TypeName();
        if (!isFunction)
            Fail("A procedure has no result type");
        r->slotDefaults.resize(r->params.size());
        r->slotCount = static_cast<int>(r->params.size());
        LocalScope tmp{r, {}};
        local_ = &tmp;
        r->resultSlot = NewSlot(DefaultOfType(type));
        local_ = enclosing;
    } else if (isFunction) {
        Fail("':' expected but " + Describe() + " found");
    }
    Expect(";");
    // The forward routine is removed again, so the name reaches pending_ only with the full
    // declaration that comes later.
    if (Is("FORWARD")) {
        // The body follows later; calls are bound at the end of the text.
        Next();
        Expect(";");
        unit_.routines.pop_back();
        return;
    }
    // Declared before its body is read, so the routine can call itself by name.
    Declare(name, Symbol{SymbolKind::Routine, nullptr, r, false}, namePos);
    // A procedure's slots start here: its parameters only, with locals to follow.
    if (r->slotCount == 0) {
        r->slotDefaults.resize(r->params.size());
        r->slotCount = static_cast<int>(r->params.size());
    }
    LocalScope scope{r, {}, enclosing};
    for (size_t i = 0; i < r->params.size(); ++i) {
        AnsiString key = ScriptNameKey(r->params[i].name);
        if (scope.slots.count(key))
            Fail("Identifier redeclared: '" + r->params[i].name + "'");
        scope.slots[key] = static_cast<int>(i);
    }
    // Inside a function, Result names the result slot.
    if (r->resultSlot >= 0)
        scope.slots["RESULT"] = r->resultSlot;
    local_ = &scope;
    for (;;) {
        if (Is("VAR"))
            VarSection(false);
        else if (Is("CONST"))
            ConstSection(false);
        else if (Is("PROCEDURE") || Is("FUNCTION")) {
            RoutineDeclaration();
            local_ = &scope;
        } else
            break;
    }
    if (!Is("BEGIN"))
        Fail("'begin' expected but " + Describe() + " found");
    Next();
    r->body = Statements({"END"});
    Expect("END");
    Expect(";");
    local_ = enclosing;
}

// The declaration must be the whole text, with an optional trailing ';'. The routine gets no body;
// host holds the callback, and a result type is read and discarded.
ScriptRoutine* Parser::HostDeclaration(ScriptCallback callback) {
    Next();
    bool macro = Is("MACROFUNCTION");
    bool isFunction = macro || Is("FUNCTION");
    if (!isFunction && !Is("PROCEDURE"))
        Fail("'function', 'procedure' or 'macrofunction' expected but " + Describe() + " found");
    Next();
    unit_.routines.emplace_back();
    ScriptRoutine* r = &unit_.routines.back();
    r->name = Identifier();
    r->isFunction = isFunction;
    r->macro = macro;
    r->owner = &script_;
    r->params = ParamList(true);
    r->host = std::move(callback);
    if (Is(":")) {
        Next();
        TypeName();
    }
    if (Is(";"))
        Next();
    if (tok_.kind != Tok::End)
        Fail("End of declaration expected but " + Describe() + " found");
    return r;
}

// Resolution order: a local slot, the function's own name as its result, a local of an enclosing
// routine, then a name of the script, its parents or the library; each open with then wraps the
// result.
Expr* Parser::Name(const AnsiString& name, ScriptPos pos) {
    AnsiString key = ScriptNameKey(name);
    Expr* inner = nullptr;
    bool followsCall = Is("(");
    if (local_) {
        auto it = local_->slots.find(key);
        // A local followed by '(' is skipped, so F(x) always means a routine call.
        if (it != local_->slots.end() && !followsCall) {
            auto* s = NewExpr<SlotExpr>(pos);
            s->slot = it->second;
            inner = s;
        } else if (local_->routine->resultSlot >= 0 &&
                   key == ScriptNameKey(local_->routine->name) && !followsCall &&
                   (Is(":=") || Is("["))) {
            auto* s = NewExpr<SlotExpr>(pos);
            s->slot = local_->routine->resultSlot;
            inner = s;
        } else if (!followsCall) {
            // Enclosing routines are searched innermost first.
            for (LocalScope* outer = local_->outer; outer && !inner; outer = outer->outer) {
                auto found = outer->slots.find(key);
                if (found == outer->slots.end())
                    continue;
                auto* o = NewExpr<OuterSlotExpr>(pos);
                o->routine = outer->routine;
                o->slot = found->second;
                inner = o;
            }
        }
    }
    if (!inner) {
        auto* id = NewExpr<IdentExpr>(pos);
        id->name = name;
        if (followsCall) {
            id->hasArgs = true;
            const Symbol* known = Lookup(key);
            // Macrofunction arguments are parsed only to find where they end, then replaced by
            // their source text: IIF(A > 1, 'x', 'y') passes the texts A > 1, 'x' and 'y'.
            bool macro = known && known->kind == SymbolKind::Routine && known->routine->macro;
            Next();
            if (!Is(")")) {
                for (;;) {
                    size_t start = tok_.offset;
                    if (macro)
                        ++tolerant_;
                    bool isSet = Is("[");
                    Expr* arg = isSet ? nullptr : Expression();
                    std::unique_ptr<SetCtorExpr> set;
                    if (isSet)
                        set = SetConstructor();
                    if (macro) {
                        --tolerant_;
                        auto* text = NewExpr<ConstExpr>(pos);
                        AnsiString source = lex_.Source().substr(start, prevEnd_ - start);
                        text->value = Variant(source);
                        id->args.push_back(Take(text));
                        id->isArray.push_back(false);
                    } else if (isSet) {
                        id->args.push_back(std::move(set));
                        id->isArray.push_back(true);
                    } else {
                        id->args.push_back(Take(arg));
                        id->isArray.push_back(false);
                    }
                    if (!Is(","))
                        break;
                    Next();
                }
            }
            Expect(")");
        }
        // A name not known yet is bound at the end of the text; inside macro arguments or a with
        // it may stay unknown without a compile error.
        const Symbol* s = Lookup(key);
        if (s) {
            if (s->kind == SymbolKind::Routine)
                id->routine = s->routine;
            else
                id->cell = s->cell, id->constant = s->constant;
            BindCall(id);
        } else {
            late_.push_back({id, tolerant_ > 0 || !withSlots_.empty(), false});
        }
        inner = id;
    }
    // Inside "with", the with objects come first, innermost last applied.
    for (int slot : withSlots_) {
        auto* w = NewExpr<WithMemberExpr>(pos);
        w->slot = slot;
        w->name = name;
        w->fallback = Take(inner);
        // The arguments are parsed once and shared, so the with object's method receives the same
        // expressions the outer call would use.
        if (auto* id = dynamic_cast<IdentExpr*>(w->fallback.get()); id && id->hasArgs) {
            // The with object's method gets the same arguments.
            w->call = true;
            w->args = &id->args;
        } else if (auto* outer = dynamic_cast<WithMemberExpr*>(w->fallback.get())) {
            w->call = outer->call;
            w->args = outer->args;
        }
        inner = w;
    }
    return inner;
}

// Checks a call against its routine: the argument count must lie between RequiredCount and the
// number of parameters, and each var parameter needs an assignable argument, except in a
// macrofunction; parentheses after a non-routine name are an error.
void Parser::BindCall(IdentExpr* e) {
    if (!e->routine) {
        if (e->hasArgs)
            throw EScriptError("'" + e->name + "' is not a procedure or function", e->pos);
        return;
    }
    const ScriptRoutine& r = *e->routine;
    if (e->args.size() > r.params.size())
        throw EScriptError("Too many actual parameters for '" + r.name + "'", e->pos);
    if (e->args.size() < r.RequiredCount())
        throw EScriptError("Not enough actual parameters for '" + r.name + "'", e->pos);
    for (size_t i = 0; i < e->args.size(); ++i)
        if (r.params[i].byRef && !r.macro && !e->args[i]->Assignable())
            throw EScriptError("Variable required for parameter '" + r.params[i].name + "' of '" +
                                   r.name + "'",
                               e->args[i]->pos);
}

// Runs after the whole text is read, when pending_ holds every declaration of it; a tolerated name
// still unknown stays unbound and fails only if it is evaluated without a with object answering
// it.
void Parser::ResolveLate() {
    for (auto& l : late_) {
        const Symbol* s = Lookup(ScriptNameKey(l.expr->name));
        if (!s) {
            if (l.tolerant) {
                continue;
            }
            throw EScriptError("Undeclared identifier: '" + l.expr->name + "'", l.expr->pos);
        }
        if (s->kind == SymbolKind::Routine)
            l.expr->routine = s->routine;
        else
            l.expr->cell = s->cell, l.expr->constant = s->constant;
        // While parsing, an unbound name looked assignable; now that it is bound, a routine or
        // constant used as a := target is refused.
        if (l.assigned && !l.expr->Assignable())
            throw EScriptError("Left side cannot be assigned to", l.expr->pos);
        BindCall(l.expr);
    }
}

// expressions

Expr* Parser::Expression() {
    // Three precedence levels as in Pascal, each left-associative: relational here, additive in
    // Simple, multiplicative in Term; "a < b < c" parses as (a < b) < c.
    Expr* left = Simple();
    for (;;) {
        ScriptOp op;
        ScriptPos pos = tok_.pos;
        if (Is("="))
            op = ScriptOp::Eq;
        else if (Is("<>"))
            op = ScriptOp::Ne;
        else if (Is("<"))
            op = ScriptOp::Lt;
        else if (Is(">"))
            op = ScriptOp::Gt;
        else if (Is("<="))
            op = ScriptOp::Le;
        else if (Is(">="))
            op = ScriptOp::Ge;
        else if (Is("IN")) {
            Next();
            // "x in S" without a literal set takes S as a bit mask, the form sets have in
            // properties.
            if (!Is("[")) {
                auto* in = NewExpr<InMaskExpr>(pos);
                in->value = Take(left);
                in->mask = Take(Simple());
                left = in;
                continue;
            }
            auto* in = NewExpr<InExpr>(pos);
            in->value = Take(left);
            in->set = SetConstructor();
            left = in;
            continue;
        } else
            return left;
        Next();
        auto* b = NewExpr<BinaryExpr>(pos);
        b->op = op;
        b->left = Take(left);
        b->right = Take(Simple());
        left = b;
    }
}

Expr* Parser::Simple() {
    Expr* left = Term();
    for (;;) {
        ScriptOp op;
        ScriptPos pos = tok_.pos;
        if (Is("+"))
            op = ScriptOp::Add;
        else if (Is("-"))
            op = ScriptOp::Sub;
        else if (Is("OR"))
            op = ScriptOp::Or;
        else if (Is("XOR"))
            op = ScriptOp::Xor;
        else
            return left;
        Next();
        auto* b = NewExpr<BinaryExpr>(pos);
        b->op = op;
        b->left = Take(left);
        b->right = Take(Term());
        left = b;
    }
}

Expr* Parser::Term() {
    Expr* left = Factor();
    for (;;) {
        ScriptOp op;
        ScriptPos pos = tok_.pos;
        if (Is("*"))
            op = ScriptOp::Mul;
        else if (Is("/"))
            op = ScriptOp::Divide;
        else if (Is("DIV"))
            op = ScriptOp::IntDiv;
        else if (Is("MOD"))
            op = ScriptOp::Mod;
        else if (Is("AND"))
            op = ScriptOp::And;
        else if (Is("SHL"))
            op = ScriptOp::Shl;
        else if (Is("SHR"))
            op = ScriptOp::Shr;
        else
            return left;
        Next();
        auto* b = NewExpr<BinaryExpr>(pos);
        b->op = op;
        b->left = Take(left);
        b->right = Take(Factor());
        left = b;
    }
}

Expr* Parser::Factor() {
    ScriptPos pos = tok_.pos;
    // Deeply nested source ends as an error before the machine stack does.
    struct Depth {
        explicit Depth(int& d) : d_(d) { ++d_; }
        ~Depth() { --d_; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
        int& d_;
    } depth(nesting_);
    if (nesting_ > 500)
        Fail("Expression nested too deeply");
    if (tok_.kind == Tok::Integer || tok_.kind == Tok::Float) {
        auto* c = NewExpr<ConstExpr>(pos);
        c->value = tok_.value;
        Next();
        return c;
    }
    if (tok_.kind == Tok::String) {
        auto* c = NewExpr<ConstExpr>(pos);
        c->value = Variant(tok_.text);
        Next();
        // A string literal may be indexed directly: 'abc'[2] is 'b'.
        if (!Is("["))
            return c;
        ScriptPos ipos = tok_.pos;
        Next();
        auto* ix = NewExpr<IndexExpr>(ipos);
        ix->base = Take(c);
        Arguments(ix->index);
        Expect("]");
        return ix;
    }
    if (Is("NOT") || Is("-") || Is("+")) {
        // Unary plus is dropped; unary minus and not apply to a single factor, so -a * b is (-a) *
        // b.
        bool isNot = Is("NOT"), plus = Is("+");
        Next();
        Expr* operand = Factor();
        if (plus)
            return operand;
        auto* u = NewExpr<UnaryExpr>(pos);
        u->isNot = isNot;
        u->operand = Take(operand);
        return u;
    }
    if (Is("(")) {
        Next();
        Expr* e = Expression();
        Expect(")");
        return e;
    }
    if (Is("[")) {
        auto* mask = NewExpr<SetMaskExpr>(pos);
        mask->set = SetConstructor();
        return mask;
    }
    // The '<' may reach the parser joined with the next character as '<>' or '<=', so those tokens
    // open a reference too when an operand is expected.
    if (Is("<") || Is("<>") || Is("<=")) {
        AnsiString text = lex_.AngleReference(tok_.offset, pos);
        // Setting endOffset to the token's start makes Next record it as the previous end;
        // prevEnd_ is then moved to the token after '>', so a macro argument's text includes the
        // whole reference.
        tok_.endOffset = tok_.offset; // the lexer now stands after '>'
        Next();
        prevEnd_ = tok_.offset;
        auto* id = NewExpr<IdentExpr>(pos);
        id->name = "Get";
        id->hasArgs = true;
        auto* arg = NewExpr<ConstExpr>(pos);
        arg->value = Variant(text);
        id->args.push_back(Take(arg));
        id->isArray.push_back(false);
        // A Get not known yet is bound with the late names at the end of the text.
        const Symbol* s = Lookup("GET");
        if (s && s->kind == SymbolKind::Routine) {
            id->routine = s->routine;
            BindCall(id);
        } else {
            late_.push_back({id, tolerant_ > 0, false});
        }
        return id;
    }
    if (tok_.kind == Tok::Ident && !Keywords().count(tok_.upper))
        return Designator();
    Fail("Expression expected but " + Describe() + " found");
}

// name { .member [(args)] | [index] }
Expr* Parser::Designator() {
    if (tok_.kind != Tok::Ident || Keywords().count(tok_.upper))
        return nullptr;
    ScriptPos pos = tok_.pos;
    AnsiString name = tok_.text;
    Next();
    Expr* e = Name(name, pos);
    for (;;) {
        if (Is(".")) {
            Next();
            ScriptPos mpos = tok_.pos;
            if (tok_.kind != Tok::Ident)
                Fail("Identifier expected but " + Describe() + " found");
            AnsiString member = tok_.text;
            Next();
            // Obj.Name[...] becomes one member-indexed access, so the object's named indexed
            // property receives all the indices at once.
            if (Is("[")) {
                Next();
                auto* ix = NewExpr<IndexExpr>(mpos);
                ix->base = Take(e);
                ix->member = member;
                ix->isMember = true;
                Arguments(ix->index);
                Expect("]");
                e = ix;
                continue;
            }
            auto* m = NewExpr<MemberExpr>(mpos);
            m->object = Take(e);
            m->name = member;
            // With parentheses only a method is called; without them MemberExpr still tries a
            // method when no property answers.
            if (Is("(")) {
                Next();
                m->call = true;
                if (!Is(")"))
                    Arguments(m->args);
                Expect(")");
            }
            e = m;
        } else if (Is("[")) {
            ScriptPos ipos = tok_.pos;
            Next();
            auto* ix = NewExpr<IndexExpr>(ipos);
            ix->base = Take(e);
            Arguments(ix->index);
            Expect("]");
            e = ix;
        } else {
            return e;
        }
    }
}

void Parser::Arguments(std::vector<ExprPtr>& args) {
    for (;;) {
        args.push_back(Take(Expression()));
        if (!Is(","))
            return;
        Next();
    }
}

std::unique_ptr<SetCtorExpr> Parser::SetConstructor() {
    auto set = std::make_unique<SetCtorExpr>();
    set->pos = tok_.pos;
    Expect("[");
    if (!Is("]")) {
        for (;;) {
            ExprPtr lo = Take(Expression()), hi;
            if (Is("..")) {
                Next();
                hi = Take(Expression());
            }
            set->items.emplace_back(std::move(lo), std::move(hi));
            if (!Is(","))
                break;
            Next();
        }
    }
    Expect("]");
    return set;
}

// statements

BlockStmt* Parser::Statements(std::initializer_list<const char*> until) {
    // Empty statements are allowed, so "begin ; ; end" gives an empty block; two statements
    // without ';' between them are an error unless a stop word follows.
    auto* block = NewStmt<BlockStmt>(tok_.pos);
    for (;;) {
        if (AtAny(until))
            return block;
        if (Stmt* s = Statement())
            block->body.push_back(s);
        if (Is(";")) {
            Next();
            continue;
        }
        if (!AtAny(until))
            Fail("';' expected but " + Describe() + " found");
    }
}

Stmt* Parser::Statement() {
    ScriptPos pos = tok_.pos;
    struct Depth {
        explicit Depth(int& d) : d_(d) { ++d_; }
        ~Depth() { --d_; }
        Depth(const Depth&) = delete;
        Depth& operator=(const Depth&) = delete;
        int& d_;
    } depth(nesting_);
    if (nesting_ > 500)
        Fail("Statements nested too deeply");
    // An empty statement before these words returns null; each caller accepts a null body.
    if (Is(";") || Is("END") || Is("UNTIL") || Is("EXCEPT") || Is("FINALLY") || Is("ELSE"))
        return nullptr;
    if (Is("BEGIN")) {
        Next();
        BlockStmt* b = Statements({"END"});
        Expect("END");
        return b;
    }
    if (Is("IF")) {
        Next();
        auto* s = NewStmt<IfStmt>(pos);
        s->cond = Expression();
        Expect("THEN");
        // An else binds to the nearest if, since the inner if's Statement consumes it first.
        s->then = Statement();
        if (Is("ELSE")) {
            Next();
            s->otherwise = Statement();
        }
        return s;
    }
    if (Is("WHILE")) {
        Next();
        auto* s = NewStmt<WhileStmt>(pos);
        s->cond = Expression();
        Expect("DO");
        // loopDepth_ counts loops being parsed, so Break inside a begin..end or an if within a
        // loop body is still accepted.
        ++loopDepth_;
        s->body = Statement();
        --loopDepth_;
        return s;
    }
    if (Is("REPEAT")) {
        Next();
        auto* s = NewStmt<RepeatStmt>(pos);
        ++loopDepth_;
        s->body = Statements({"UNTIL"});
        --loopDepth_;
        Expect("UNTIL");
        s->cond = Expression();
        return s;
    }
    if (Is("FOR")) {
        Next();
        auto* s = NewStmt<ForStmt>(pos);
        ScriptPos vpos = tok_.pos;
        AnsiString name = Identifier();
        s->var = Name(name, vpos);
        // The counter must be assignable: a known constant or routine is refused here, while a
        // name not bound yet passes.
        if (!s->var->Assignable())
            throw EScriptError("Left side cannot be assigned to", vpos);
        Expect(":=");
        s->from = Expression();
        if (Is("DOWNTO"))
            s->down = true;
        else if (!Is("TO"))
            Fail("'to' or 'downto' expected but " + Describe() + " found");
        Next();
        s->to = Expression();
        Expect("DO");
        ++loopDepth_;
        s->body = Statement();
        --loopDepth_;
        return s;
    }
    if (Is("CASE")) {
        Next();
        auto* s = NewStmt<CaseStmt>(pos);
        s->selector = Expression();
        Expect("OF");
        while (!Is("END") && !Is("ELSE")) {
            if (tok_.kind == Tok::End)
                Fail("'end' expected but end of text found");
            // Case labels reuse SetCtorExpr, so single labels and ranges match the same way set
            // membership does; the node goes straight into unit_.exprs because the branch keeps
            // only a raw pointer.
            auto labels = std::make_unique<SetCtorExpr>();
            for (;;) {
                ExprPtr lo = Take(Expression()), hi;
                if (Is("..")) {
                    Next();
                    hi = Take(Expression());
                }
                labels->items.emplace_back(std::move(lo), std::move(hi));
                if (!Is(","))
                    break;
                Next();
            }
            Expect(":");
            SetCtorExpr* raw = labels.get();
            unit_.exprs.push_back(std::move(labels));
            // A branch may have no statement; it then does nothing when chosen.
            s->branches.emplace_back(raw, Statement());
            if (Is(";"))
                Next();
        }
        if (Is("ELSE")) {
            Next();
            s->otherwise = Statements({"END"});
        }
        Expect("END");
        return s;
    }
    if (Is("WITH")) {
        Next();
        // The with object needs a slot in a routine; Program gives the main block a scope, so this
        // holds everywhere.
        if (!local_)
            Fail("Internal error: no scope for 'with'");
        std::vector<WithStmt*> chain;
        for (;;) {
            auto* s = NewStmt<WithStmt>(tok_.pos);
            s->object = Expression();
            // Each with object gets a fresh slot of the enclosing routine.
            s->slot = NewSlot(Variant());
            chain.push_back(s);
            if (!Is(","))
                break;
            Next();
        }
        Expect("DO");
        // Names in the body see these with objects only while the body is being parsed.
        for (auto* w : chain)
            withSlots_.push_back(w->slot);
        Stmt* body = Statement();
        for (size_t k = 0; k < chain.size(); ++k)
            withSlots_.pop_back();
        // "with A, B do S" becomes "with A do (with B do S)", so A is evaluated before B.
        for (size_t k = chain.size(); k-- > 0;) {
            chain[k]->body = body;
            body = chain[k];
        }
        return body;
    }
    if (Is("TRY")) {
        Next();
        auto* s = NewStmt<TryStmt>(pos);
        s->body = Statements({"EXCEPT", "FINALLY"});
        if (Is("FINALLY")) {
            s->finally = true;
        } else if (!Is("EXCEPT")) {
            Fail("'except' or 'finally' expected but " + Describe() + " found");
        }
        Next();
        if (!s->finally && Is("ON")) {
            while (Is("ON")) {
                Next();
                ExceptionHandler h;
                AnsiString name = Identifier();
                AnsiString saved;
                int previous = -1;
                // In "on E: EConvertError do", E gets a fresh slot visible only in that handler; a
                // local of the same name is hidden and restored afterwards. Without ':' the
                // identifier is the exception type.
                const AnsiString key = ScriptNameKey(name);
                if (Is(":")) {
                    Next();
                    h.type = ScriptNameKey(Identifier());
                    auto it = local_->slots.find(key);
                    if (it != local_->slots.end())
                        previous = it->second;
                    h.slot = NewSlot(Variant());
                    local_->slots[key] = h.slot;
                } else {
                    h.type = key;
                }
                Expect("DO");
                // An on-handler may have no statement before the next handler, else or end.
                if (!Is("ELSE") && !Is("END") && !Is(";") && !Is("ON"))
                    h.body = Statement();
                if (h.slot >= 0) {
                    if (previous >= 0)
                        local_->slots[key] = previous;
                    else
                        local_->slots.erase(key);
                }
                s->handlers.push_back(h);
                if (Is(";"))
                    Next();
            }
            if (Is("ELSE")) {
                Next();
                s->handler = Statements({"END"});
            }
        } else {
            // A plain except part, or the finally part, up to end.
            s->handler = Statements({"END"});
        }
        Expect("END");
        return s;
    }
    if (Is("BREAK") || Is("CONTINUE")) {
        if (loopDepth_ == 0)
            Fail("'" + tok_.text + "' outside a loop");
        auto* s = NewStmt<FlowStmt>(pos);
        s->flow = Is("BREAK") ? Flow::Break : Flow::Continue;
        Next();
        return s;
    }
    if (Is("EXIT")) {
        Next();
        auto* s = NewStmt<FlowStmt>(pos);
        s->flow = Flow::Exit;
        if (Is("(")) {
            Next();
            if (!Is(")")) {
                // Exit with a value is allowed only in a function and fills its result slot;
                // Exit() and a bare Exit only leave.
                if (!local_ || local_->routine->resultSlot < 0)
                    Fail("Exit with a value outside a function");
                s->value = Expression();
                s->resultSlot = local_->routine->resultSlot;
            }
            Expect(")");
        }
        return s;
    }
    if (Is("RAISE")) {
        Next();
        auto* s = NewStmt<RaiseStmt>(pos);
        // A bare raise ends at the next stop word.
        if (!AtAny({";", "END", "ELSE", "UNTIL", "EXCEPT", "FINALLY"}))
            s->value = Expression();
        return s;
    }
    if (tok_.kind == Tok::Ident && !Keywords().count(tok_.upper)) {
        // A designator is either the target of := or, standing alone, a call or expression whose
        // value is discarded.
        Expr* target = Designator();
        if (Is(":=")) {
            if (!target->Assignable())
                throw EScriptError("Left side cannot be assigned to", target->pos);
            // Marks the late name as an assignment target so ResolveLate can refuse it if it
            // proves to be a routine or constant.
            for (auto& l : late_)
                if (l.expr == target)
                    l.assigned = true;
            Next();
            auto* s = NewStmt<AssignStmt>(pos);
            s->target = target;
            s->value = Expression();
            return s;
        }
        auto* s = NewStmt<ExprStmt>(pos);
        s->expr = target;
        return s;
    }
    Fail("Statement expected but " + Describe() + " found");
}

void Parser::Program() {
    // An optional "program X;" header is read and a uses clause skipped; var, const and routine
    // sections follow in any order, then an optional main block ending in "end.".
    Next();
    if (Is("PROGRAM")) {
        Next();
        Identifier();
        Expect(";");
    }
    if (Is("USES")) {
        while (!Is(";") && tok_.kind != Tok::End)
            Next();
        Expect(";");
    }
    // The main routine is created first, so each unit's routines hold it plus one entry per
    // declared routine, which DeclaresRoutines relies on.
    unit_.routines.emplace_back();
    ScriptRoutine* main = &unit_.routines.back();
    main->name = "main";
    main->owner = &script_;
    unit_.main = main;
    for (;;) {
        if (Is("VAR"))
            VarSection(true);
        else if (Is("CONST"))
            ConstSection(true);
        else if (Is("PROCEDURE") || Is("FUNCTION"))
            RoutineDeclaration();
        else if (Is("TYPE"))
            Fail("Type declarations are not supported");
        else
            break;
    }
    // The main block gets its own scope so that with and on-E slots inside it belong to a routine.
    LocalScope scope{main, {}};
    local_ = &scope;
    if (Is("BEGIN")) {
        Next();
        main->body = Statements({"END"});
        Expect("END");
        Expect(".");
    } else if (tok_.kind != Tok::End) {
        Fail("'begin' expected but " + Describe() + " found");
    }
    local_ = nullptr;
    // Late names are bound only now, so a routine may call one declared further down the text.
    ResolveLate();
    // Bring the declarations in; they hide earlier ones of the same name.
    auto& table = script_.Internals().symbols;
    for (auto& [key, symbol] : pending_)
        table[key] = symbol;
}

} // namespace

// A fresh unit is filled; on a compile error it is dropped with all it holds, leaving earlier
// units, symbols and the main block as they were. On success the new main block replaces the old
// one, and the unit is kept because earlier declarations' users may still point into older units.
bool TfsScript::Compile() {
    errorPos_.clear();
    errorMsg_.clear();
    // The language name is compared ignoring ASCII letter case.
    if (!SameTextAscii(syntaxType_, "PascalScript")) {
        errorPos_ = "1:1";
        errorMsg_ = "Script language '" + syntaxType_ + "' is not supported";
        return false;
    }
    auto unit = std::make_unique<ScriptUnit>();
    try {
        Parser parser(*this, *unit, lines_);
        parser.Program();
    } catch (const EScriptError& e) {
        errorPos_ = e.Pos().Text();
        errorMsg_ = e.Message();
        return false;
    }
    impl_->main = unit->main;
    impl_->units.push_back(std::move(unit));
    return true;
}

bool TfsScript::MainHasStatements() const {
    // A text without a begin..end main block has no body, so the answer is false.
    auto* body = impl_->main ? dynamic_cast<BlockStmt*>(impl_->main->body) : nullptr;
    return body && !body->body.empty();
}

bool TfsScript::DeclaresRoutines() const {
    for (const auto& unit : impl_->units)
        if (unit->routines.size() > (unit->main ? 1u : 0u))
            return true;
    return false;
}

void TfsScript::AddMethod(std::string_view declaration, ScriptCallback callback) {
    AnsiString text(declaration);
    // The declaration is parsed into the script's shared added unit and registered at once,
    // replacing any earlier symbol of the name; a declaration that does not parse leaves the
    // EScriptError to the caller.
    Parser parser(*this, impl_->added, text);
    ScriptRoutine* r = parser.HostDeclaration(std::move(callback));
    impl_->symbols[ScriptNameKey(r->name)] = Symbol{SymbolKind::Routine, nullptr, r, false};
}

AnsiString ScriptExceptionMessage() {
    // The message of the exception whose handler is running on this thread; empty outside any
    // handler.
    return currentExceptionMessage;
}

} // namespace kanvo
