/*
 * Evaluates report expressions. TfrxReportExpressions answers a plain name through a fixed order:
 * dataset field, system variable, host hook, report variables, global variables, then the report
 * script. Anything else is compiled by TfrxExpressionCache into a one-function wrapper in the
 * report's script language, cached by the expression's upper-cased text. PrepareScript must run
 * before any Calc: it resets the cache, exposes the named objects, Report, Engine, Outline and the
 * built-in functions to the script, and compiles the report's own script text. Calc tracks nesting
 * depth and turns every failure into one report error plus an EExpressionError.
 */
#include "report/engine/expressions.h"

#include "platform/code_page.h"
#include "report/model/bands.h"
#include "report/model/dataset.h"
#include "report/model/resources.h"
#include "report/model/views.h"

namespace kanvo {

namespace {

// Letter case never changes a text's length, so texts of different lengths
// are told apart without converting them.
bool SameName(const AnsiString& a, const AnsiString& b) {
    return a.size() == b.size() && AnsiSameText(a, b);
}

// The index of the variable called name, or -1.
int IndexOfVariable(const TfrxVariables& list, const AnsiString& name) {
    // Linear search where the first match wins, so a later variable with a duplicate name is never
    // found.
    for (int i = 0; i < list.Count(); ++i)
        if (SameName(list.Items(i).Name, name))
            return i;
    return -1;
}

AnsiString ExprErrorText(const AnsiString& expr, const AnsiString& message) {
    return frxGet("clExprError") + " '" + expr + "': " + message;
}

// The text of an expression that is one angle-bracket reference and nothing
// else ("<DS.\"price\">"), read as the script's compiler reads it: up to the
// first ">" outside double quotes, on one line.
std::optional<std::string_view> LoneAngleReference(std::string_view expr) {
    // At least three characters are needed, so "<>" is rejected and "<x>" yields "x".
    if (expr.size() < 3 || expr.front() != '<' || expr.back() != '>')
        return std::nullopt;
    bool quoted = false;
    for (size_t k = 1; k < expr.size(); ++k) {
        const char c = expr[k];
        if (c == '\n' || c == '\r')
            return std::nullopt;
        // Toggling on quotes lets a quoted ">" pass: for <DS."a>b"> only the final ">" closes,
        // giving DS."a>b". In "<a> + <b>" the first closing ">" is not the last character, so
        // there is no lone reference.
        if (c == '"')
            quoted = !quoted;
        else if (c == '>' && !quoted)
            return k == expr.size() - 1 ? std::optional(expr.substr(1, k - 1)) : std::nullopt;
    }
    return std::nullopt;
}

// True when script is scope or one of its parents; such a scope must not
// become the parent of script.
bool InChain(const TfsScript* scope, const TfsScript* script) {
    // A null scope returns false; otherwise the walk follows Parent() up to the root.
    for (const TfsScript* s = scope; s; s = s->Parent())
        if (s == script)
            return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------- cache

void TfrxExpressionCache::Clear() {
    // Entries and the compiled script are cleared together, so no cached routine outlives the
    // script it came from.
    items_.clear();
    script_.Clear();
}

std::optional<AnsiString> TfrxExpressionCache::WrapperSource(const AnsiString& language, int n,
                                                             const AnsiString& expr) {
    // Every wrapper is a complete program with one parameterless function named from n. The
    // language match ignores case, and an unknown language yields nullopt, which Evaluate reports
    // as unsupported.
    AnsiString name = "fr3f" + std::to_string(n);
    if (AnsiSameText(language, "PascalScript"))
        return "function " + name + ": Variant; begin Result := " + expr + " end; begin end.";
    if (AnsiSameText(language, "C++Script"))
        return "Variant " + name + "() { return " + expr + "; } {}";
    if (AnsiSameText(language, "BasicScript"))
        return "function " + name + "\r\nreturn " + expr + "\r\nend function";
    if (AnsiSameText(language, "JScript"))
        return "function " + name + "() { return " + expr + "; }";
    return std::nullopt;
}

void TfrxExpressionCache::EnterScope(TfsScript* scope) {
    // An expression evaluated from inside a wrapper (IIF) keeps the scope
    // the wrappers already have.
    if (scope && !InChain(scope, &script_))
        script_.SetParent(scope);
}

Variant TfrxExpressionCache::Evaluate(const AnsiString& expr, TfsScript* scope,
                                      std::optional<AnsiString>& error) {
    EnterScope(scope);
    // The upper-cased key lets "a+b" and "A+B" share one compiled wrapper.
    AnsiString key = AnsiUpperCase(expr);
    auto it = items_.find(key);
    if (it == items_.end()) {
        int n = Count();
        std::optional<AnsiString> source = WrapperSource(language_, n, expr);
        if (!source) {
            error = ExprErrorText(expr, "Script language '" + language_ + "' is not supported");
            return Variant::Null();
        }
        script_.SetSyntaxType(language_);
        // The wrapper becomes the script's whole text; the routine found right after compiling is
        // what later calls reuse.
        script_.SetLines(*source);
        // A failed compile caches nothing, so the same expression compiles and reports again on
        // its next use.
        if (!script_.Compile()) {
            error = ExprErrorText(expr, script_.ErrorMsg());
            return Variant::Null();
        }
        Entry entry;
        entry.name = "fr3f" + std::to_string(n);
        entry.routine = script_.FindFunction(entry.name);
        it = items_.emplace(std::move(key), std::move(entry)).first;
    }
    std::vector<Variant> none;
    return script_.Call(it->second.routine, none);
}

AnsiString TfrxExpressionCache::FunctionName(const AnsiString& expr) const {
    auto it = items_.find(AnsiUpperCase(expr));
    // Empty for an expression that was never compiled.
    return it == items_.end() ? AnsiString() : it->second.name;
}

// ---------------------------------------------------------------- report

TfrxReportExpressions::TfrxReportExpressions(TfrxReport& report) : report_(report) {}

bool TfrxReportExpressions::PrepareScript(Object* engine, Object* outline) {
    cache_.Clear();
    cache_.SetLanguage(report_.ScriptLanguage);
    script_.Clear();

    // Every picture view is flagged changed, and objects with an empty name are left out of the
    // script.
    for (TfrxComponent* object : report_.AllObjects()) {
        if (auto* picture = ObjectCast<TfrxPictureView>(object))
            picture->PictureChanged = true;
        if (!object->Name().empty())
            script_.AddObject(object->Name(), object);
    }
    script_.AddObject("Report", &report_);
    // Engine and Outline are optional and are exposed only when given.
    if (engine)
        script_.AddObject("Engine", engine);
    if (outline)
        script_.AddObject("Outline", outline);
    script_.AddVariable("Value", "Variant", Variant::Null());

    // Each built-in takes its arguments by position; args.at throws std::out_of_range when fewer
    // arrive.
    script_.AddMethod("function Get(Name: String): Variant",
                      [this](const AnsiString&, std::vector<Variant>& args) {
                          return Get(VarToStr(args.at(0)));
                      });
    script_.AddMethod("procedure Set(Name: String; Value: Variant)",
                      [this](const AnsiString&, std::vector<Variant>& args) {
                          Set(VarToStr(args.at(0)), args.at(1));
                          return Variant();
                      });
    script_.AddMethod("macrofunction IIF(Expr: Boolean; TrueValue, FalseValue: Variant): Variant",
                      [this](const AnsiString&, std::vector<Variant>& args) {
                          // IIF hands its arguments on as text and calls Calc on them, so only the
                          // chosen branch is evaluated.
                          return IIF(VarToStr(args.at(0)), VarToStr(args.at(1)),
                                     VarToStr(args.at(2)));
                      });
    script_.AddMethod("function Calc(Expr: String): Variant",
                      [this](const AnsiString&, std::vector<Variant>& args) {
                          return Calc(VarToStr(args.at(0)));
                      });
    script_.AddMethod("function GetDataset(Alias: String): Variant",
                      [this](const AnsiString&, std::vector<Variant>& args) {
                          return Variant(
                              static_cast<Object*>(report_.GetDataset(VarToStr(args.at(0)))));
                      });
    auto aggregate = [this](const AnsiString& name, std::vector<Variant>& args) {
        return CallAggregate(name, args);
    };
    // SUM, AVG, MIN and MAX take the expression first; COUNT has none, which CallAggregate handles
    // by shifting its argument index.
    for (const char* name : {"SUM", "AVG", "MIN", "MAX"})
        script_.AddMethod(AnsiString("macrofunction ") + name +
                              "(Expr: Variant; Band: Variant = 0; Flags: Integer = 0): Variant",
                          aggregate);
    script_.AddMethod("macrofunction COUNT(Band: Variant = 0; Flags: Integer = 0): Variant",
                      aggregate);

    AnsiString text;
    // Lines are joined with CRLF and carry no trailing separator.
    for (size_t i = 0; i < report_.ScriptText.size(); ++i) {
        if (i)
            text += "\r\n";
        text += report_.ScriptText[i];
    }
    script_.SetLines(text);
    script_.SetSyntaxType(report_.ScriptLanguage);
    // Reset before compiling, so a failed compile leaves it false.
    scriptRunsNothing_ = false;
    if (script_.Compile()) {
        // Only the report's text is compiled so far.
        scriptRunsNothing_ = !script_.MainHasStatements() && !script_.DeclaresRoutines();
        return true;
    }
    report_.AddError(Format(frxGet("clScrError"), {script_.ErrorPos(), script_.ErrorMsg()}));
    return false;
}

void TfrxReportExpressions::Fail(const AnsiString& text) {
    AnsiString line =
        report_.CurrentObjectName.empty() ? text : report_.CurrentObjectName + ": " + text;
    report_.AddError(line);
    // The error is recorded first, then thrown; an outer Calc rethrows EExpressionError unchanged,
    // so the report lists it only once.
    throw EExpressionError(line);
}

Variant TfrxReportExpressions::Calc(const AnsiString& expr, TfsScript* script) {
    // A null script means the report's own script.
    if (!script)
        script = &script_;
    // The guard raises depth_ on entry and lowers it on every exit, throws included. The check
    // follows the increment, so the call at depth kMaxCalcDepth + 1 fails.
    struct Nesting {
        explicit Nesting(int& d) : depth(++d) {}
        ~Nesting() { --depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        int& depth;
    } nesting(depth_);
    if (depth_ > kMaxCalcDepth)
        Fail(ExprErrorText(expr, "Expressions nested too deeply"));

    std::optional<AnsiString> error;
    Variant result;
    try {
        // Plain names such as DS."price" or a report variable are answered here without compiling
        // anything.
        if (std::optional<Variant> value = LookupValue(expr))
            return *value;
        // A lone reference compiles to a call of Get with its text: asked
        // directly, without a trip through the script.
        if (std::optional<std::string_view> inner = AnsiSameText(cache_.Language(), "PascalScript")
                                                        ? LoneAngleReference(expr)
                                                        : std::nullopt) {
            cache_.EnterScope(script);
            return Get(AnsiString(*inner));
        }
        result = cache_.Evaluate(expr, script, error);
    } catch (const EExpressionError&) {
        throw; // reported by the Calc that raised it
    } catch (const Exception& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = AnsiString(e.what());
    }
    if (error)
        Fail(*error);
    return result;
}

std::optional<Variant> TfrxReportExpressions::SystemVariable(const AnsiString& name) {
    const std::vector<AnsiString>& names = report_.SystemVariableNames;
    // The name's position in SystemVariableNames picks the case, so that list's order fixes each
    // meaning. An unknown name reaches the default and yields nullopt.
    size_t index = 0;
    while (index < names.size() && !SameName(names[index], name))
        ++index;
    switch (index) {
    case 0:
        return Variant::FromDate(run_->StartDate());
    case 1:
        return Variant::FromDate(run_->StartTime());
    case 2:
        return Variant(run_->LogicalPageNo());
    case 3:
        // The zero-based page index is shown one-based: index 0 prints 1.
        return Variant(run_->CurrentPageIndex() + 1);
    case 4:
        return Variant(run_->LogicalTotalPages());
    case 5:
        return Variant(run_->TotalPages());
    case 6:
        return Variant(run_->Line());
    case 7:
        return Variant(run_->LineThrough());
    case 8:
        return frxGlobalVariables().Get("CopyName0");
    default:
        return std::nullopt;
    }
}

std::optional<Variant> TfrxReportExpressions::LookupValue(const AnsiString& name) {
    // 1. A dataset field: alias."field".
    size_t quote = name.find(".\"");
    if (quote != AnsiString::npos) {
        AnsiString field = name.substr(quote + 2);
        if (!field.empty())
            field.pop_back();
        if (!field.empty())
            if (TfrxDataSet* dataSet = report_.GetDataset(name.substr(0, quote))) {
                Variant value = dataSet->Value(field);
                // With ConvertNulls, a null numeric field becomes 0, a null string field "" and a
                // null boolean field false; other field types stay null.
                if (value.IsNull() && report_.EngineOptions.ConvertNulls)
                    switch (dataSet->FieldType(field)) {
                    case TfrxFieldType::fftNumeric:
                        return Variant(0);
                    case TfrxFieldType::fftString:
                        return Variant(AnsiString());
                    case TfrxFieldType::fftBoolean:
                        return Variant(false);
                    }
                return value;
            }
    }

    // 2. System variables.
    if (std::optional<Variant> value = SystemVariable(name))
        return value;

    // 3. The host.
    if (OnGetValue) {
        Variant value;
        OnGetValue(name, value);
        // Only a non-empty answer counts, so the host can leave names it doesn't know to the steps
        // below.
        if (!value.IsEmpty())
            return value;
    }

    // 4. Report variables; a one-line text is an expression.
    int index = IndexOfVariable(report_.Variables, name);
    if (index >= 0) {
        Variant value = report_.Variables.Items(index).Value;
        // Non-string values come back as they are and multi-line text is returned as text; only
        // one-line text is evaluated.
        if (!value.IsString())
            return value;
        AnsiString text = value.Type() == VarType::String ? value.AnsiValue() : value.ToAnsi();
        if (text.find("\r\n") != AnsiString::npos)
            return value;
        AnsiString key = AnsiUpperCase(name);
        // evaluating_ holds the upper-cased names of variables being evaluated. With A = "B" and B
        // = "A", Calc("B") reaches A again and throws; Calc then reports that exception through
        // Fail.
        for (const AnsiString& busy : evaluating_)
            if (busy == key)
                throw Exception(ExprErrorText(text, "Variable '" + name + "' refers to itself"));
        evaluating_.push_back(key);
        // The guard removes the name on every exit, throws included, so a failed variable can be
        // evaluated again later.
        struct Pop {
            std::vector<AnsiString>& list;
            ~Pop() { list.pop_back(); }
        } pop{evaluating_};
        return Calc(text);
    }

    // 5. Global variables.
    index = IndexOfVariable(frxGlobalVariables(), name);
    if (index >= 0)
        return frxGlobalVariables().Items(index).Value;

    // 6. A variable, object or function of the report script.
    return script_.Find(name);
}

Variant TfrxReportExpressions::Get(const AnsiString& name) {
    if (std::optional<Variant> value = LookupValue(name))
        return *value;
    // A name still unresolved may be an aggregate written as text, such as "SUM(<x>)"; its head is
    // trimmed and compared without case before Calc computes it.
    size_t paren = name.find('(');
    if (paren != AnsiString::npos) {
        AnsiString head = AnsiUpperCase(AnsiString(TrimBlanks(name.substr(0, paren))));
        if (head == "SUM" || head == "MIN" || head == "MAX" || head == "AVG" || head == "COUNT")
            return Calc(name);
    }
    // Anything else records an error without throwing and yields an empty Variant, so the run goes
    // on.
    report_.AddError(frxGet("clUnknownVar") + " " + name);
    return Variant();
}

void TfrxReportExpressions::Set(const AnsiString& name, const Variant& value) {
    // Writes report variables only; later lookups see the value at step 4 unless a field, system
    // variable or host answer matches first.
    report_.Variables.Set(name, value);
}

Variant TfrxReportExpressions::IIF(const AnsiString& condition, const AnsiString& whenTrue,
                                   const AnsiString& whenFalse) {
    TfsScript* scope = CallingScript();
    // Only a condition equal to true by VarEquals picks whenTrue; false, null and anything else
    // evaluate whenFalse.
    if (VarEquals(Calc(condition, scope), Variant(true)))
        return Calc(whenTrue, scope);
    return Calc(whenFalse, scope);
}

Variant TfrxReportExpressions::CallAggregate(const AnsiString& name, std::vector<Variant>& args) {
    bool count = SameTextAscii(name, "COUNT");
    // COUNT's arguments are (Band, Flags) and the others' are (Expr, Band, Flags); fewer than
    // needed yields null.
    size_t first = count ? 0 : 1;
    if (args.size() < first + 2)
        return Variant::Null();
    AnsiString expr = count ? AnsiString() : VarToStr(args[0]);
    AnsiString bandText = AnsiString(TrimBlanks(VarToStr(args[first])));
    AnsiString flagsText = AnsiString(TrimBlanks(VarToStr(args[first + 1])));
    TfrxBand* band = nullptr;
    int flags = 0;
    // Band and flag texts are evaluated as expressions. An empty text leaves a null band and flags
    // 0, and a result that is not a band also leaves the band null.
    if (!bandText.empty())
        band = dynamic_cast<TfrxBand*>(Calc(bandText).ToObject());
    if (!flagsText.empty())
        flags = Calc(flagsText).ToInt32();
    // Without the hook the result is null, though the band and flags were already evaluated.
    if (!Aggregate)
        return Variant::Null();
    return Aggregate(AnsiUpperCase(name), expr, band, flags);
}

} // namespace kanvo
