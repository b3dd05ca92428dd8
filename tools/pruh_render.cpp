// pruh render: a template run against real data — MariaDB queries, CSV and
// JSON files — exported to PDF and, on request, to page PNGs; pruh info:
// what a PDF or a template holds.
#include "data/text_table.h"
#include "data/zconnection.h"
#include "pdf/pdf_export.h"
#include "pdf/pdf_raster.h"
#include "pdf/pdf_summary.h"
#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format_settings.h"
#include "platform/graphics/canvas.h"
#include "report/engine/engine.h"
#include "report/engine/page_drawing.h"
#include "report/model/dataset.h"
#include "report/model/report.h"
#include "report/rich/rich_view.h"
#include "tools/pruh_commands.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace kanvo::pruh {
namespace {

constexpr const char* kRenderUsage =
    "TEMPLATE -o OUT.pdf [--data NAME=SOURCE]... [--mysql DSN --sql NAME=SELECT...]...\n"
    "        [--encoding cp1250] [--var NAME=EXPR]... [--pages 2-3,7] [--png DIR [--dpi N]]\n"
    "        [--embed-fonts] [--user-password P] [--owner-password P] [--locale cs_CZ]\n"
    "        [--prepared FILE]\n"
    "    or: pruh render --from-prepared FILE -o OUT.pdf [--pages ...] [--png DIR ...] ...";

constexpr const char* kRenderSummary =
    "run a report template against data and write a PDF (and page PNGs).\n"
    "      SOURCE is mysql://user:pass@host:port/db?sql=SELECT..., a .csv file (RFC 4180, the\n"
    "      first row names the fields; UTF-8 unless --encoding names a code page) or a .json\n"
    "      file (an array of objects); integers, decimals and ISO 8601 dates are recognised.\n"
    "      Errors go to standard error, one per line. Exit status: 0 done, 1 the report had\n"
    "      errors (load, data, run or export), 2 wrong usage";

// An error of the command line (exit status 2).
struct UsageProblem : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Prints a text of the process code page as UTF-8 lines on standard error.
void PrintError(const AnsiString& text) {
    std::string utf8 = AnsiToUtf8(text);
    size_t start = 0;
    while (start <= utf8.size()) {
        size_t end = utf8.find_first_of("\r\n", start);
        std::string line = utf8.substr(start, end == std::string::npos ? end : end - start);
        if (!line.empty())
            std::fprintf(stderr, "%s\n", line.c_str());
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

int PercentValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        int hi = 0, lo = 0;
        if (s[i] == '%' && i + 2 < s.size() && (hi = PercentValue(s[i + 1])) >= 0 &&
            (lo = PercentValue(s[i + 2])) >= 0) {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// mysql://user[:password]@host[:port]/database[?sql=statement]
struct MysqlDsn {
    std::string user, password, host, database, sql;
    int port = 3306;
};

MysqlDsn ParseDsn(const std::string& text) {
    const std::string scheme = "mysql://";
    auto bad = [&](const std::string& why) {
        std::string shown = text;
        // The password stays off the screen.
        size_t at = shown.find('@'), colon = shown.find(':', scheme.size());
        if (at != std::string::npos && colon != std::string::npos && colon < at)
            shown = shown.substr(0, colon + 1) + "***" + shown.substr(at);
        return UsageProblem("bad database address \"" + shown + "\": " + why +
                            " (mysql://user:password@host:port/database?sql=SELECT ...)");
    };
    if (text.rfind(scheme, 0) != 0)
        throw bad("it must start with mysql://");
    MysqlDsn dsn;
    std::string rest = text.substr(scheme.size());
    size_t q = rest.find('?');
    std::string query = q == std::string::npos ? "" : rest.substr(q + 1);
    rest = rest.substr(0, q);
    size_t at = rest.rfind('@');
    if (at == std::string::npos)
        throw bad("no user");
    std::string logon = rest.substr(0, at);
    size_t colon = logon.find(':');
    dsn.user = PercentDecode(logon.substr(0, colon));
    if (colon != std::string::npos)
        dsn.password = PercentDecode(logon.substr(colon + 1));
    if (dsn.user.empty())
        throw bad("no user");
    rest = rest.substr(at + 1);
    size_t slash = rest.find('/');
    if (slash == std::string::npos || slash + 1 == rest.size())
        throw bad("no database");
    dsn.database = PercentDecode(rest.substr(slash + 1));
    std::string hostPort = rest.substr(0, slash);
    size_t portColon = hostPort.rfind(':');
    dsn.host = hostPort.substr(0, portColon);
    if (portColon != std::string::npos) {
        std::string port = hostPort.substr(portColon + 1);
        char* end = nullptr;
        long p = std::strtol(port.c_str(), &end, 10);
        if (port.empty() || *end || p <= 0 || p > 65535)
            throw bad("bad port \"" + port + "\"");
        dsn.port = static_cast<int>(p);
    }
    if (dsn.host.empty())
        throw bad("no host");
    for (size_t start = 0; start < query.size();) {
        size_t amp = query.find('&', start);
        std::string part = query.substr(start, amp == std::string::npos ? amp : amp - start);
        if (part.rfind("sql=", 0) == 0)
            dsn.sql = PercentDecode(part.substr(4));
        else if (!part.empty())
            throw bad("unknown option \"" + part + "\"");
        if (amp == std::string::npos)
            break;
        start = amp + 1;
    }
    return dsn;
}

struct RenderOptions {
    std::string templatePath, output, fromPrepared, prepared, png, pages, locale;
    std::string userPassword, ownerPassword;
    int dpi = 96;
    int codePage = 65001;
    bool embedFonts = false;
    std::vector<std::pair<std::string, std::string>> data; // name, source
    std::string mysql;
    std::vector<std::pair<std::string, std::string>> sql; // name, statement
    std::vector<std::pair<std::string, std::string>> vars;
};

std::pair<std::string, std::string> SplitAssignment(const std::string& option,
                                                    const std::string& text) {
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0)
        throw UsageProblem(option + " wants NAME=VALUE, not \"" + text + "\"");
    return {text.substr(0, eq), text.substr(eq + 1)};
}

RenderOptions ParseRenderArgs(const std::vector<std::string>& args) {
    RenderOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw UsageProblem(a + " needs a value");
            return args[++i];
        };
        if (a == "-o" || a == "--output") {
            o.output = value();
        } else if (a == "--data") {
            o.data.push_back(SplitAssignment(a, value()));
        } else if (a == "--mysql") {
            o.mysql = value();
        } else if (a == "--sql") {
            o.sql.push_back(SplitAssignment(a, value()));
        } else if (a == "--encoding") {
            o.codePage = TextFileCodePage(value());
            if (!o.codePage)
                throw UsageProblem("unknown encoding \"" + args[i] + "\" (utf-8, cp1250, ...)");
        } else if (a == "--var") {
            o.vars.push_back(SplitAssignment(a, value()));
        } else if (a == "--pages") {
            o.pages = value();
        } else if (a == "--png") {
            o.png = value();
        } else if (a == "--dpi") {
            const std::string& v = value();
            char* end = nullptr;
            long dpi = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end || dpi < 10 || dpi > 1200)
                throw UsageProblem("--dpi wants a number from 10 to 1200");
            o.dpi = static_cast<int>(dpi);
        } else if (a == "--embed-fonts") {
            o.embedFonts = true;
        } else if (a == "--user-password") {
            o.userPassword = value();
        } else if (a == "--owner-password") {
            o.ownerPassword = value();
        } else if (a == "--locale") {
            o.locale = value();
        } else if (a == "--prepared") {
            o.prepared = value();
        } else if (a == "--from-prepared") {
            o.fromPrepared = value();
        } else if (!a.empty() && a[0] != '-' && o.templatePath.empty()) {
            o.templatePath = a;
        } else {
            throw UsageProblem("unknown option \"" + a + "\"");
        }
    }
    if (o.templatePath.empty() == o.fromPrepared.empty())
        throw UsageProblem("give a TEMPLATE or --from-prepared FILE");
    if (o.output.empty() && o.png.empty() && o.prepared.empty())
        throw UsageProblem("say where the report goes: -o OUT.pdf, --png DIR or --prepared FILE");
    if (!o.sql.empty() && o.mysql.empty())
        throw UsageProblem("--sql needs --mysql DSN");
    if (!o.fromPrepared.empty() && (!o.data.empty() || !o.sql.empty() || !o.vars.empty()))
        throw UsageProblem("a prepared report takes no data or variables");
    if (!o.pages.empty()) {
        for (char c : o.pages)
            if (!(c >= '0' && c <= '9') && c != ',' && c != '-' && c != ' ')
                throw UsageProblem("--pages wants numbers and ranges such as 2-3,7");
    }
    return o;
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && SameTextAscii(s.substr(s.size() - tail.size()), tail);
}

// The data sources of one render, named as the template names them.
class DataSources {
public:
    void AddMysql(const std::string& name, const MysqlDsn& dsn) {
        std::string key = dsn.user + "\n" + dsn.password + "\n" + dsn.host + "\n" +
                          std::to_string(dsn.port) + "\n" + dsn.database;
        auto& connection = connections_[key];
        if (!connection) {
            connection = std::make_unique<TZConnection>();
            connection->HostName = dsn.host;
            connection->Port = dsn.port;
            connection->User = dsn.user;
            connection->Password = dsn.password;
            connection->Database = dsn.database;
        }
        if (dsn.sql.empty())
            throw UsageProblem("the data source " + name + " has no statement (?sql=SELECT ...)");
        auto query = std::make_unique<TZQuery>(*connection, Utf8ToAnsi(name));
        query->SQL = {Utf8ToAnsi(dsn.sql)};
        // Report data is only read: the rows go to a spool, not to memory.
        query->SpoolRows = true;
        query->Open();
        auto ds = std::make_unique<TfrxDBDataset>();
        ds->DataSet = query.get();
        ds->SetUserName(Utf8ToAnsi(name));
        queries_.push_back(std::move(query));
        Add(name, std::move(ds));
    }
    void AddTable(const std::string& name, TTextTable table) {
        auto ds = std::make_unique<TfrxTableDataSet>(
            std::make_shared<const TTextTable>(std::move(table)));
        ds->SetUserName(Utf8ToAnsi(name));
        Add(name, std::move(ds));
    }
    const std::vector<std::string>& Names() const { return names_; }
    // Lists every data source in the report's dataset list (expressions
    // find data sources only there).
    void ListIn(TfrxReport& report) {
        for (auto& ds : sets_)
            if (!report.DataSets.Find(ds->UserName()))
                report.DataSets.Add().DataSet.Set(ds.get());
    }

private:
    void Add(const std::string& name, std::unique_ptr<TfrxDataSet> ds) {
        for (const auto& n : names_)
            if (SameTextAscii(n, name))
                throw UsageProblem("the data source " + name + " is given twice");
        names_.push_back(name);
        sets_.push_back(std::move(ds));
    }
    std::map<std::string, std::unique_ptr<TZConnection>> connections_;
    std::vector<std::unique_ptr<TZQuery>> queries_;
    std::vector<std::unique_ptr<TfrxDataSet>> sets_;
    std::vector<std::string> names_;
};

void OpenDataSources(const RenderOptions& o, DataSources& sources) {
    for (const auto& [name, source] : o.data) {
        if (source.rfind("mysql://", 0) == 0)
            sources.AddMysql(name, ParseDsn(source));
        else if (EndsWithNoCase(source, ".csv"))
            sources.AddTable(name, ReadCsvTable(Utf8ToAnsi(source), o.codePage));
        else if (EndsWithNoCase(source, ".json"))
            sources.AddTable(name, ReadJsonTable(Utf8ToAnsi(source)));
        else
            throw UsageProblem("--data " + name + "=" + source +
                               ": a source is mysql://..., a .csv or a .json file");
    }
    if (!o.mysql.empty()) {
        MysqlDsn dsn = ParseDsn(o.mysql);
        if (!dsn.sql.empty())
            throw UsageProblem("--mysql takes no ?sql=; give each statement with --sql NAME=...");
        for (const auto& [name, statement] : o.sql) {
            dsn.sql = statement;
            sources.AddMysql(name, dsn);
        }
    }
}

// The data source names a loaded template refers to, in order of appearance.
std::vector<AnsiString> TemplateDataSetNames(TfrxReport& report) {
    std::vector<AnsiString> names;
    auto add = [&](const AnsiString& n) {
        if (n.empty())
            return;
        for (const auto& have : names)
            if (AnsiSameText(have, n))
                return;
        names.push_back(n);
    };
    for (int i = 0; i < report.DataSets.Count(); ++i)
        add(report.DataSets.Items(i).DataSetName());
    std::function<void(TfrxComponent&)> walk = [&](TfrxComponent& c) {
        if (auto* band = dynamic_cast<TfrxDataBand*>(&c))
            add(band->DataSetName());
        else if (auto* page = dynamic_cast<TfrxReportPage*>(&c))
            add(page->DataSetName());
        else if (auto* view = dynamic_cast<TfrxView*>(&c))
            add(view->DataSetName());
        for (TfrxComponent* child : c.Objects())
            walk(*child);
    };
    walk(report);
    return names;
}

// A progress line on a terminal: pages laid out, pages exported, rate.
class ProgressLine {
public:
    explicit ProgressLine(bool shown) : shown_(shown) {}
    ~ProgressLine() { Finish(); }
    // Called by the run and by the export beside it.
    void Step(int kind, int step) {
        if (!shown_ || step < 0)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        (kind == 0 ? laidOut_ : exported_) = step;
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        double seconds = std::chrono::duration<double>(now - start_).count();
        std::fprintf(stderr, "\r%d pages laid out, %d exported, %.0f pages/s   ", laidOut_,
                     exported_, seconds > 0 ? (laidOut_ + exported_) / seconds : 0.0);
        std::fflush(stderr);
        drawn_ = true;
    }
    void Finish() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (drawn_)
            std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }

private:
    bool shown_;
    std::mutex mutex_;
    bool drawn_ = false;
    int laidOut_ = 0, exported_ = 0;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

bool PrintReportErrors(const TfrxReport& report) {
    for (const AnsiString& e : report.Errors)
        PrintError(e);
    return !report.Errors.empty();
}

void WritePngs(const RenderOptions& o, TfrxPreviewPages& pages) {
    const AnsiString folder = Utf8ToAnsi(o.png);
    if (!ForceDirectories(folder))
        throw Exception("cannot create the folder " + folder);
    std::vector<int> wanted = ParsePageNumbers(o.pages, pages.Count());
    std::set<int> want(wanted.begin(), wanted.end());
    const double scale = o.dpi / 96.0;
    for (int i = 0; i < pages.Count(); ++i) {
        if (!want.empty() && !want.count(i + 1))
            continue;
        auto [w, h] = pages.PagePixelSize(i);
        auto bitmap = Bitmap::Create(std::max(1, static_cast<int>(w * scale)),
                                     std::max(1, static_cast<int>(h * scale)));
        {
            CairoCanvas canvas(*bitmap);
            DrawPreparedPage(*pages.BuildPage(i), canvas, scale, 0, 0, pages.Count(),
                             PaintPreviewView);
            canvas.Finish();
        }
        char name[32];
        std::snprintf(name, sizeof name, "page-%04d.png", i + 1);
        bitmap->SavePng(folder + kPathDelim + name);
    }
}

int Render(const std::vector<std::string>& args) {
    RenderOptions o;
    try {
        o = ParseRenderArgs(args);
    } catch (const UsageProblem& e) {
        std::fprintf(stderr, "pruh render: %s\n", e.what());
        return UsageError("render");
    }
    try {
        if (!o.locale.empty())
            SetProcessFormatSettings(FormatSettings::ForLocale(o.locale));
        RegisterRichClasses();
        DataSources sources;
        TfrxReport report;
        report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
        TfrxReportRun run(report);
        ProgressLine progress(StandardErrorIsTerminal());
        run.PreparedPages().OnProgress = [&](int kind, int step) { progress.Step(kind, step); };

        if (!o.fromPrepared.empty()) {
            run.PreparedPages().LoadFromFile(Utf8ToAnsi(o.fromPrepared));
        } else {
            OpenDataSources(o, sources);
            report.LoadFromFile(Utf8ToAnsi(o.templatePath), true);
            if (PrintReportErrors(report))
                return 1;
            std::vector<AnsiString> used = TemplateDataSetNames(report);
            for (const std::string& name : sources.Names()) {
                bool found = false;
                for (const auto& u : used)
                    found = found || AnsiSameText(u, Utf8ToAnsi(name));
                if (!found) {
                    AnsiString list;
                    for (const auto& u : used)
                        list += (list.empty() ? "" : ", ") + u;
                    PrintError("the template uses no data source \"" + Utf8ToAnsi(name) +
                               "\" (it uses: " + (list.empty() ? AnsiString("none") : list) + ")");
                    return 2;
                }
            }
            sources.ListIn(report);
            // Finished pages go to a temporary file each time about a
            // megabyte of them has gathered, so memory stays flat however
            // long the report is.
            report.EngineOptions.UseFileCache = true;
            report.EngineOptions.MaxMemSize = 1;
            for (const auto& [name, expr] : o.vars)
                report.Variables.Set(Utf8ToAnsi(name), Variant(Utf8ToAnsi(expr)));
        }
        TfrxPreviewPages& pages = run.PreparedPages();
        TfrxPDFExport pdf;
        pdf.ShowDialog = false;
        pdf.OverwritePrompt = false;
        pdf.ShowProgress = true;
        pdf.UseFileCache = true;
        pdf.EmbeddedFonts = o.embedFonts;
        pdf.UserPassword = o.userPassword;
        pdf.OwnerPassword = o.ownerPassword;
        pdf.PageNumbers = o.pages;
        pdf.FileName = Utf8ToAnsi(o.output);
        // A template's pages go to the PDF while the report is made.
        bool written = false;
        bool built = true;
        if (o.fromPrepared.empty()) {
            auto build = [&] { return run.BuildReport(); };
            built = o.output.empty() ? build() : pages.RunAndExport(build, pdf, written);
        } else if (!o.output.empty()) {
            written = pages.ExportTo(pdf);
        }
        if (!built) {
            progress.Finish();
            if (!PrintReportErrors(report))
                PrintError("the report produced no pages");
            return 1;
        }
        if (!o.prepared.empty() && o.fromPrepared.empty())
            pages.SaveToFile(Utf8ToAnsi(o.prepared));
        if (!o.output.empty()) {
            progress.Finish();
            if (PrintReportErrors(report) || !written || pdf.FileNames.empty()) {
                if (report.Errors.empty())
                    PrintError("the PDF was not written");
                return 1;
            }
        }
        if (!o.png.empty())
            WritePngs(o, pages);
        progress.Finish();
        return 0;
    } catch (const UsageProblem& e) {
        std::fprintf(stderr, "pruh render: %s\n", e.what());
        return 2;
    } catch (const Exception& e) {
        PrintError(e.Message());
        return 1;
    } catch (const std::exception& e) {
        PrintError(e.what());
        return 1;
    }
}

PruhCommand render{"render", kRenderUsage, kRenderSummary, Render};

// -- pruh info ----------------------------------------------------------------

int PdfInfo(const std::string& bytes) {
    const PdfSummary summary = SummarizePdf(bytes);
    std::printf("pages: %d\n", summary.PageCount);
    if (!summary.Title.empty())
        std::printf("title: %s\n", summary.Title.c_str());
    if (!summary.Outline.empty()) {
        std::printf("outline:\n");
        for (const PdfSummary::OutlineItem& item : summary.Outline)
            std::printf("  %*s%s\n", item.Depth * 2, "", item.Title.c_str());
    }
    return 0;
}

int TemplateInfo(const std::string& path) {
    RegisterRichClasses();
    TfrxReport report;
    report.EngineOptions.NewSilentMode = TfrxSilentMode::simSilent;
    report.LoadFromFile(Utf8ToAnsi(path), true);
    int pages = 0;
    for (int i = 0; i < report.PageCount(); ++i)
        if (dynamic_cast<TfrxReportPage*>(report.Pages(i)))
            ++pages;
    std::printf("template pages: %d\n", pages);
    std::printf("data sources:\n");
    for (const AnsiString& n : TemplateDataSetNames(report))
        std::printf("  %s\n", AnsiToUtf8(n).c_str());
    std::printf("variables:\n");
    for (int i = 0; i < report.Variables.Count(); ++i) {
        const TfrxVariable& v = report.Variables.Items(i);
        std::printf("  %s = %s\n", AnsiToUtf8(v.Name).c_str(),
                    AnsiToUtf8(VarToStr(v.Value)).c_str());
    }
    return PrintReportErrors(report) ? 1 : 0;
}

PruhCommand info{"info", "OUT.pdf|TEMPLATE",
                 "a PDF's page count, title and outline, or a template's pages, data sources "
                 "and variables",
                 [](const std::vector<std::string>& args) {
                     if (args.size() != 1)
                         return UsageError("info");
                     try {
                         std::string bytes = ReadFileBytes(Utf8ToAnsi(args[0]));
                         if (bytes.rfind("%PDF", 0) == 0)
                             return PdfInfo(bytes);
                         return TemplateInfo(args[0]);
                     } catch (const Exception& e) {
                         PrintError(e.Message());
                         return 1;
                     }
                 }};

} // namespace
} // namespace kanvo::pruh
