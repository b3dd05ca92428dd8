// Hostile scripts: initialisers that fail while compiling, endless loops and
// runaway recursion end as script errors, never as a crash or a hang.
#include "script/script.h"

#include <gtest/gtest.h>

namespace kanvo {
namespace {

struct CompileCase {
    const char* source;
    const char* pos; // where the error is reported
};

TEST(ScriptLimits, FailingInitialisersAreCompileErrors) {
    const CompileCase cases[] = {
        {"var s: String = -'a';\nbegin end.", "1:17"},
        {"const C = 1 div 0;\nbegin end.", "1:13"},
        {"procedure P;\nvar x: Integer = -'b';\nbegin end;\nbegin end.", "2:18"},
        {"var a: Integer = StrToInt('x');\nbegin end.", "1:18"},
        {"procedure P(x: Integer = -'a');\nbegin end;\nbegin end.", "1:26"},
        {"var g: Integer;\nfunction F: Integer; begin g := 1; Result := 2; end;\n"
         "procedure P(x: Integer = F);\nbegin end;\nbegin end.",
         "3:26"},
    };
    for (const auto& c : cases) {
        TfsScript script;
        script.SetLines(c.source);
        EXPECT_FALSE(script.Compile()) << c.source;
        EXPECT_EQ(script.ErrorPos(), c.pos) << c.source;
        EXPECT_FALSE(script.ErrorMsg().empty()) << c.source;
    }
}

TEST(ScriptLimits, LocalInitialisersSeeEarlierLocals) {
    TfsScript script;
    script.SetLines("function F: Integer;\nvar a: Integer = 2; b: Integer = a + 1;\n"
                    "begin Result := b; end;\nbegin end.");
    ASSERT_TRUE(script.Compile()) << script.ErrorPos() << " " << script.ErrorMsg();
    EXPECT_EQ(script.CallFunction("F").ToInt64(), 3);
}

TEST(ScriptLimits, StepLimitEndsEndlessLoops) {
    const char* loops[] = {
        "begin while True do ; end.",
        "begin repeat until False; end.",
        "var i: Integer; begin for i := 1 to 2000000000 do ; end.",
        "var i: Integer; begin while True do begin i := i + 1; end; end.",
    };
    for (const char* source : loops) {
        TfsScript script;
        script.StepLimit = 10000;
        script.SetLines(source);
        ASSERT_TRUE(script.Compile()) << source;
        try {
            script.Execute();
            ADD_FAILURE() << "no stop: " << source;
        } catch (const EScriptError& e) {
            EXPECT_NE(e.Message().find("10000 steps"), AnsiString::npos) << e.Message();
        }
    }
}

TEST(ScriptLimits, StepCountStartsAfreshForEachRun) {
    TfsScript script;
    script.StepLimit = 1000;
    script.SetLines("var i, n: Integer; begin n := 0; for i := 1 to 600 do n := n + 1; end.");
    ASSERT_TRUE(script.Compile());
    EXPECT_NO_THROW(script.Execute());
    EXPECT_NO_THROW(script.Execute());
}

TEST(ScriptLimits, RunawayRecursionIsAScriptError) {
    TfsScript script;
    script.SetLines("procedure P; begin P; end;\nbegin P; end.");
    ASSERT_TRUE(script.Compile());
    EXPECT_THROW(script.Execute(), EScriptError);
}

} // namespace
} // namespace kanvo
