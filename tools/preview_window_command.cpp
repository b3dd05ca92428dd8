// pruh-preview: a template's run shown in the preview window. A program of
// its own (pruh's "preview" hands over to it), as it is the only one that
// needs the GUI libraries.
#include "data/text_table.h"
#include "pdf/preview_actions.h"
#include "platform/code_page.h"
#include "platform/gui/preview_window.h"
#include "tools/pruh_commands.h"
#include "tools/pruh_template_run.h"

#include <memory>
#include <string>
#include <vector>

namespace kanvo::pruh {
namespace {

PruhCommand preview{
    "preview", "TEMPLATE [--data NAME=FILE.csv]...",
    "run a report template (the kanvo form's data sources stand in without rows; --data adds a "
    "data source from a UTF-8 CSV file) and show its pages in the preview window; exit status 2 "
    "without a display",
    [](const std::vector<std::string>& args) {
        if (args.empty())
            return UsageError("preview");
        std::vector<std::pair<std::string, std::string>> data;
        for (size_t i = 1; i < args.size(); ++i) {
            const size_t eq = i + 1 < args.size() ? args[i + 1].find('=') : std::string::npos;
            if (args[i] != "--data" || eq == std::string::npos || eq == 0)
                return UsageError("preview");
            data.emplace_back(args[i + 1].substr(0, eq), args[i + 1].substr(eq + 1));
            ++i;
        }
        try {
            std::vector<std::unique_ptr<TfrxTableDataSet>> tables;
            for (const auto& [name, file] : data) {
                tables.push_back(std::make_unique<TfrxTableDataSet>(
                    std::make_shared<const TTextTable>(ReadCsvTable(file))));
                tables.back()->SetUserName(Utf8ToAnsi(name));
            }
            TemplateRun t(args[0]);
            if (t.report.LoadFailed) // a template that could not be read is no report
                return 1;
            for (auto& table : tables)
                if (!t.report.DataSets.Find(table->UserName()))
                    t.report.DataSets.Add().DataSet.Set(table.get());
            bool shown = false;
            t.run.OnShowPreview = [&](TfrxReportRun& r, const std::function<bool()>& build) {
                // Quick export writes into the working folder.
                shown = ShowPreviewWindow(PreviewOfReport(r, "", build));
            };
            if (!t.run.ShowReport(true)) {
                t.PrintErrors();
                return 1;
            }
            return shown ? 0 : 2;
        } catch (const std::exception& e) {
            PrintMessage(e.what());
            return 1;
        }
    }};

} // namespace
} // namespace kanvo::pruh
