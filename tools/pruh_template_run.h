// A template run with stand-ins for the kanvo form's data sources, shared by
// the pruh commands that run a template as the job would.
#pragma once

#include "platform/exception.h"
#include "report/engine/engine.h"
#include "report/model/dataset.h"
#include "report/rich/rich_view.h"
#include "tools/pruh_commands.h"

#include <string>

namespace kanvo::pruh {

// Runs a template with stand-ins for the kanvo form's data sources (no rows).
struct TemplateRun {
    explicit TemplateRun(const std::string& path) {
        RegisterRichClasses();
        for (auto [ds, name] : {std::pair{&company, "frxDBDataset1"}, {&order, "frxDBDataset2"}}) {
            ds->SetName(name);
            ds->SetUserName(name);
            ds->RangeEnd = TfrxRangeEnd::reCount;
            report.AddHostComponent(ds);
        }
        report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        report.LoadFromFile(path, true);
        // The load errors (classes we do not have, attributes that do not
        // apply); the run clears the list for its own.
        PrintErrors();
    }
    // Makes the pages; false (the errors printed) when the template could not
    // be read, which is no report, or the run failed.
    bool Build() {
        if (report.LoadFailed)
            return false;
        if (!run.BuildReport()) {
            PrintErrors();
            return false;
        }
        return true;
    }
    void PrintErrors() const {
        for (const AnsiString& e : report.Errors)
            PrintMessage(e);
    }
    TfrxUserDataSet company, order;
    TfrxReport report;
    TfrxReportRun run{report};
};

} // namespace kanvo::pruh
