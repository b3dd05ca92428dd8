// kanvo: produces the contract for the order named in the job file.
#include "app/application.h"
#include "app/form1.h"
#include "app/text_helpers.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/format_settings.h"
#include "platform/gui/message_box.h"
#include "report/model/report.h"

#include <vector>

int main(int argc, char** argv) {
    using namespace kanvo;
    std::vector<AnsiString> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(Utf8ToAnsi(argv[i]));
    // Formats follow the environment's locale; where it names none (unset,
    // C, POSIX), Czech settings stand, as for the users the job is made for.
    SetProcessFormatSettings(FormatSettings::FromEnvironment("cs_CZ"));
    TApplication application(ExecutablePath(), std::move(args));
    // The report's own messages (its error list after a load or a run) use
    // the same error box as the job; without a display every message is one
    // "kanvo: <message>" on standard error, the job's and the report's alike.
    SetReportErrorBox([&application](const AnsiString& caption, const AnsiString& text) {
        ShowErrorBox(GuiAvailable() ? caption : application.Title(), text);
    });
    return RunProgram(application, ProgramFolder());
}
