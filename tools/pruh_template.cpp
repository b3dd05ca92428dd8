// pruh subcommands of the report model: XML documents and templates.
#include "platform/exception.h"
#include "report/model/dataset.h"
#include "report/model/report.h"
#include "report/model/serializer.h"
#include "report/model/xml.h"
#include "report/rich/rich_view.h"
#include "tools/pruh_commands.h"

#include <cstdio>
#include <functional>

namespace kanvo::pruh {
namespace {

// Exactly two arguments are accepted: the input path, then the output path.
PruhCommand xmlCopy{"xml-copy", "IN OUT",
                    "load an XML document and save it again (byte for byte for our subset)",
                    [](const std::vector<std::string>& args) {
                        if (args.size() != 2)
                            return UsageError("xml-copy");
                        try {
                            TfrxXMLDocument doc;
                            doc.LoadFromFile(args[0]);
                            // Our writer indents whenever the input had line breaks.
                            TFileStream probe(args[0], TFileStream::Mode::Read);
                            std::string head(4096, '\0');
                            // Shrinking to the count actually read keeps the zero padding out of
                            // the search. For example, a 100-byte file leaves head 100 bytes long.
                            head.resize(probe.Read(head.data(), head.size()));
                            doc.Indented = head.find('\n') != std::string::npos;
                            doc.SaveToFile(args[1]);
                        } catch (const Exception& e) {
                            PrintMessage(e.Message());
                            return 1;
                        }
                        return 0;
                    }};

// Stand-ins for the two data sources the kanvo form puts next to its report,
// so that templates referring to them keep those references when pruh
// writes them again.
struct HostDataSources {
    // Each data set gets the same text as Name and UserName, so a template can refer to it by
    // either.
    HostDataSources() {
        for (auto [ds, name] : {std::pair{&company, "frxDBDataset1"}, {&order, "frxDBDataset2"}}) {
            ds->SetName(name);
            ds->SetUserName(name);
        }
    }
    void AddTo(TfrxReport& report) {
        report.AddHostComponent(&company);
        report.AddHostComponent(&order);
    }
    TfrxUserDataSet company, order;
};

// Loads a template without message boxes; its error list goes to stderr.
void LoadReportedSilently(TfrxReport& report, const std::string& path) {
    RegisterRichClasses();
    // Being static, one pair of data sets lives for the whole process. It is added to every report
    // loaded through here and outlives each report. RegisterRichClasses runs first, so rich-text
    // classes in the template are known when it loads.
    static HostDataSources hosts;
    hosts.AddTo(report);
    // Silent mode is set before LoadFromFile, so load problems collect in report.Errors, printed
    // below, instead of appearing as message boxes.
    report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    report.LoadFromFile(path, true);
    for (const AnsiString& e : report.Errors)
        PrintMessage(e);
}

PruhCommand templateCopy{
    "template-copy", "IN OUT",
    "load a report template and save it again; load errors go to standard error",
    [](const std::vector<std::string>& args) {
        if (args.size() != 2)
            return UsageError("template-copy");
        try {
            TfrxReport report;
            LoadReportedSilently(report, args[0]);
            // The silent mode is pruh's own choice, not part of the template.
            report.EngineOptions.NewSilentMode = TfrxSilentMode::simMessageBoxes;
            report.SaveToFile(args[1]);
            // The copy is written even when loading reported errors; the exit code 1 is what
            // signals them.
            return report.Errors.empty() ? 0 : 1;
        } catch (const Exception& e) {
            PrintMessage(e.Message());
            return 1;
        }
    }};

PruhCommand templateTree{
    "template-tree", "IN",
    "print the loaded component tree: class, name, parent, left, top, width, height",
    [](const std::vector<std::string>& args) {
        if (args.size() != 1)
            return UsageError("template-tree");
        try {
            TfrxReport report;
            LoadReportedSilently(report, args[0]);
            // The lambda is held in a std::function so that it can call itself for each child.
            std::function<void(const TfrxComponent&, int)> print = [&](const TfrxComponent& c,
                                                                       int depth) {
                // The report itself, having no parent, shows "-". A parent with an empty name is
                // shown by its class name instead.
                AnsiString parent = c.Parent() ? c.Parent()->Name() : AnsiString("-");
                if (parent.empty())
                    parent = c.Parent()->ClassName();
                // Each depth level indents two spaces, and an unnamed component prints "-".
                // Geometry is printed with FloatToTemplateText.
                std::printf("%*s%s %s %s %s %s %s %s\n", depth * 2, "", c.ClassName().c_str(),
                            c.Name().empty() ? "-" : c.Name().c_str(), parent.c_str(),
                            FloatToTemplateText(c.Left()).c_str(),
                            FloatToTemplateText(c.Top()).c_str(),
                            FloatToTemplateText(c.Width()).c_str(),
                            FloatToTemplateText(c.Height()).c_str());
                for (const TfrxComponent* child : c.Objects())
                    print(*child, depth + 1);
            };
            print(report, 0);
            // The whole tree is printed even when there were load errors; only the exit code
            // reports them.
            return report.Errors.empty() ? 0 : 1;
        } catch (const Exception& e) {
            PrintMessage(e.Message());
            return 1;
        }
    }};

} // namespace
} // namespace kanvo::pruh
