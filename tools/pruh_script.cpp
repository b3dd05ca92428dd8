// pruh script-eval and script-run: the script engine from the command line.
#include "platform/code_page.h"
#include "platform/files.h"
#include "script/script.h"
#include "tools/pruh_commands.h"

#include <cstdio>

namespace kanvo::pruh {
namespace {

// Get outside a report knows the names a report gives without data: Date and
// Time; anything else is an unknown variable.
void AddCommandLineNames(TfsScript& script) {
    // Get reads only its first argument, and the name comparison uses SameTextAscii. Any other
    // name, including an empty one, makes the call throw.
    script.AddMethod(
        "function Get(Name: String): Variant", [](const AnsiString&, std::vector<Variant>& a) {
            AnsiString name = VarToStr(a[0]);
            if (SameTextAscii(name, "Date"))
                return Variant::FromDate(Today());
            if (SameTextAscii(name, "Time")) {
                TDateTime now = Now();
                // Casting to int64_t drops the fraction, so subtracting it leaves only the time of
                // day. For example, 45000.75 minus 45000 gives 0.75, which is 18:00.
                return Variant::FromDate(now - static_cast<double>(static_cast<int64_t>(now)));
            }
            throw Exception("Unknown variable: " + name);
        });
    // Value is declared as a Null Variant, so scripts that mention it compile; nothing in this
    // file assigns it afterwards.
    script.AddVariable("Value", "Variant", Variant::Null());
    // This hook is how messages reach the console, as script-run's help promises. fwrite with the
    // text's size writes its full length, not just up to a zero byte.
    script.SetMessageHook([](const AnsiString& text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
    });
}

void PrintValue(const Variant& v) {
    // A Null value prints as the word Null rather than whatever VarToStr would give for it.
    AnsiString text = v.IsNull() ? AnsiString("Null") : VarToStr(v);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

PruhCommand scriptEval{"script-eval", "'EXPR'", "print the value of a PascalScript expression",
                       [](const std::vector<std::string>& args) {
                           // The expression must arrive as exactly one argument, so the caller
                           // quotes it as a single shell word.
                           if (args.size() != 1)
                               return UsageError("script-eval");
                           TfsScript script;
                           AddCommandLineNames(script);
                           // The expression becomes a function body with an empty main block. For
                           // example, 1+2 becomes "function fr3f0: Variant; begin Result := 1+2
                           // end; begin end.". Compile error positions therefore refer to this
                           // wrapped text, not to the argument alone.
                           script.SetLines("function fr3f0: Variant; begin Result := " + args[0] +
                                           " end; begin end.");
                           if (!script.Compile()) {
                               std::fprintf(stderr, "Error at %s: %s\n", script.ErrorPos().c_str(),
                                            script.ErrorMsg().c_str());
                               return 1;
                           }
                           try {
                               // The function is called directly, because the main block does
                               // nothing; errors raised while evaluating go to stderr with exit
                               // code 1.
                               PrintValue(script.CallFunction("fr3f0"));
                           } catch (const std::exception& e) {
                               std::fprintf(stderr, "Error: %s\n", e.what());
                               return 1;
                           }
                           return 0;
                       }};

PruhCommand scriptRun{
    "script-run", "FILE", "run the main block of a PascalScript file; ShowMessage prints",
    [](const std::vector<std::string>& args) {
        if (args.size() != 1)
            return UsageError("script-run");
        TfsScript script;
        AddCommandLineNames(script);
        try {
            // A file that cannot be read is reported through PrintMessage, not with the "Error at"
            // format used for compile errors.
            script.SetLines(ReadFileBytes(args[0]));
        } catch (const std::exception& e) {
            PrintMessage(e.what());
            return 1;
        }
        if (!script.Compile()) {
            std::fprintf(stderr, "Error at %s: %s\n", script.ErrorPos().c_str(),
                         script.ErrorMsg().c_str());
            return 1;
        }
        try {
            script.Execute();
        } catch (const EScriptError& e) {
            // Errors of the script itself know their place.
            ScriptPos pos = e.Pos().Line > 0 ? e.Pos() : script.RuntimeErrorPos();
            // A line of 0 means the error carries no place of its own, so the engine's runtime
            // position is used instead.
            std::fprintf(stderr, "Runtime error at %s: %s\n", pos.Text().c_str(), e.what());
            return 1;
        } catch (const std::exception& e) {
            // Any other exception has no position of its own, so it is always placed at the
            // engine's runtime position.
            std::fprintf(stderr, "Runtime error at %s: %s\n",
                         script.RuntimeErrorPos().Text().c_str(), e.what());
            return 1;
        }
        return 0;
    }};

} // namespace
} // namespace kanvo::pruh
