/*
 * Finds the SUM, AVG, MIN, MAX and COUNT calls in the expressions printed by a report's bands and
 * adds up their values row by row while the report runs. Registration walks each page's band tree
 * (masters, details, footers, group footers, child chains and the summary), pulls the expressions
 * out of each memo or stretchable object, and scans them left to right. Report variables are
 * looked into in place, and each call found becomes an item bound to a data band and to the band
 * that prints it. At run time the engine feeds rows into the items whose data band matches, resets
 * them with their printing band, and can set aside or undo rows for kept blocks and moved rows. It
 * then reads a result back by matching band, function, expression and flags.
 */
#include "report/engine/aggregates.h"

#include "platform/code_page.h"
#include "platform/format_settings.h"
#include "report/engine/expressions.h"
#include "report/engine/memo_text.h"
#include "script/variant_ops.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

namespace kanvo {

namespace {

// How deep report variables may hold further variables before the scan stops
// looking into them: as deep as Calc evaluates them.
constexpr int kMaxVariableDepth = TfrxReportExpressions::kMaxCalcDepth;
// A child chain longer than this is not a band layout but a fault.
constexpr int kMaxChainLength = 10000;

// Any byte from 0x80 up counts as a letter, so names written in the process code page stay whole
// names.
bool IsIdentStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u >= 0x80;
}

bool IsIdentChar(char c) {
    return IsIdentStart(c) || (c >= '0' && c <= '9');
}

bool IsQuote(char c) {
    return c == '\'' || c == '"';
}

// The index after the literal that opens at `at`; the text's end when it
// never closes.
size_t SkipQuoted(std::string_view text, size_t at) {
    // The same quote character closes the literal. A doubled quote such as 'it''s' reads as one
    // literal closing at the second quote and a new one opening right after it, so the walk stays
    // in step.
    const size_t close = text.find(text[at], at + 1);
    return close == std::string_view::npos ? text.size() : close + 1;
}

// The ")" that closes the "(" at `at`, outside literals; npos when the
// parentheses never balance.
size_t MatchingParen(std::string_view text, size_t at) {
    // `at` must hold the "(", which raises the depth to 1. In "SUM((a+b)*2)" with at 3 the depth
    // goes 1, 2, 1, 0 and the ")" at 11 is returned. Parentheses inside literals do not count.
    int depth = 0;
    for (size_t i = at; i < text.size();) {
        const char c = text[i];
        if (IsQuote(c)) {
            i = SkipQuoted(text, i);
            continue;
        }
        if (c == '(')
            ++depth;
        else if (c == ')' && --depth == 0)
            return i;
        ++i;
    }
    return std::string_view::npos;
}

// The ">" after the "<" at `at`, outside literals, or npos.
size_t ClosingAngle(std::string_view text, size_t at) {
    // There is no nesting: the first ">" outside a literal closes the bracket.
    for (size_t i = at + 1; i < text.size();) {
        if (IsQuote(text[i])) {
            i = SkipQuoted(text, i);
            continue;
        }
        if (text[i] == '>')
            return i;
        ++i;
    }
    return std::string_view::npos;
}

// The arguments of a call, split at the commas outside literals and
// parentheses, each trimmed. An empty argument list is one empty argument.
std::vector<AnsiString> SplitArguments(std::string_view inner) {
    // "f(a,b), Band1, 1" gives "f(a,b)", "Band1" and "1". A trailing comma leaves an empty last
    // argument.
    std::vector<AnsiString> args;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < inner.size();) {
        const char c = inner[i];
        if (IsQuote(c)) {
            i = SkipQuoted(inner, i);
            continue;
        }
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == ',' && depth == 0) {
            args.emplace_back(TrimBlanks(inner.substr(start, i - start)));
            start = i + 1;
        }
        ++i;
    }
    args.emplace_back(TrimBlanks(inner.substr(std::min(start, inner.size()))));
    return args;
}

// Matches regardless of ASCII case. Any other name is no aggregate.
std::optional<TfrxAggregateFunction> AggregateNamed(std::string_view name) {
    if (SameTextAscii(name, "SUM"))
        return TfrxAggregateFunction::agSum;
    if (SameTextAscii(name, "AVG"))
        return TfrxAggregateFunction::agAvg;
    if (SameTextAscii(name, "MIN"))
        return TfrxAggregateFunction::agMin;
    if (SameTextAscii(name, "MAX"))
        return TfrxAggregateFunction::agMax;
    if (SameTextAscii(name, "COUNT"))
        return TfrxAggregateFunction::agCount;
    return std::nullopt;
}

TfrxBand* NearestBand(TfrxComponent& object) {
    // Starts at the parent, so a band passed in never finds itself. The result is null when no
    // ancestor is a band.
    for (TfrxComponent* c = object.Parent(); c; c = c->Parent())
        if (auto* band = ObjectCast<TfrxBand>(c))
            return band;
    return nullptr;
}

} // namespace

TfrxAggregateFunction AggregateFunctionOf(std::string_view name) {
    // Blanks are trimmed first, so " sum " is agSum. Unknown names fall back to agCount.
    auto function = AggregateNamed(TrimBlanks(name));
    return function ? *function : TfrxAggregateFunction::agCount;
}

// ---------------------------------------------------------------- item

Variant TfrxAggregateItem::Result(int column) const {
    // Column 0 is the overall total. Columns 1 to kMaxColumn are read only once AccumulateRow has
    // sized Columns; until then, and for any other column, the result is 0.
    const TfrxAggregateTotal* total = nullptr;
    if (column == 0)
        total = &Total;
    else if (column > 0 && column <= TfrxAggregateList::kMaxColumn && !Columns.empty())
        total = &Columns[static_cast<size_t>(column)];
    else
        return Variant(0);
    Variant value;
    switch (Function) {
    case TfrxAggregateFunction::agAvg:
        // AVG's Count only includes non-Null rows. For example, rows 4, Null and 8 give Value 12
        // and Count 2, so the result is 6.
        value = total->Count > 0 && !total->Value.IsNull()
                    ? VarBinary(ScriptOp::Divide, total->Value, Variant(total->Count))
                    : Variant::Null();
        break;
    case TfrxAggregateFunction::agCount:
        value = Variant(total->Count);
        break;
    default:
        value = total->Value;
        break;
    }
    // A Null result, such as MIN over no rows, reads as 0.
    return value.IsNull() ? Variant(0) : value;
}

namespace {

// Folds a non-Null value into a current value by the function.
void Fold(TfrxAggregateFunction function, Variant& current, const Variant& value) {
    // The first non-Null value is taken as it stands. After that, SUM and AVG add, while MIN and
    // MAX keep the smaller or larger value by VarCompare.
    if (current.IsNull()) {
        current = value;
        return;
    }
    switch (function) {
    case TfrxAggregateFunction::agSum:
    case TfrxAggregateFunction::agAvg:
        current = VarBinary(ScriptOp::Add, current, value);
        break;
    case TfrxAggregateFunction::agMin:
        if (VarCompare(value, current) < 0)
            current = value;
        break;
    case TfrxAggregateFunction::agMax:
        if (VarCompare(value, current) > 0)
            current = value;
        break;
    case TfrxAggregateFunction::agCount:
        break;
    }
}

} // namespace

void TfrxAggregateItem::AddRow(TfrxAggregateTotal& total, const Variant& value) const {
    // Every row counts, even a Null one, except a Null row for AVG. COUNT only counts and never
    // touches Value.
    if (Function != TfrxAggregateFunction::agAvg || !value.IsNull())
        ++total.Count;
    if (!value.IsNull() && Function != TfrxAggregateFunction::agCount)
        Fold(Function, total.Value, value);
}

void TfrxAggregateItem::Merge(TfrxAggregateTotal& total, const TfrxAggregateTotal& other) const {
    // Adding counts and folding values gives the same totals as if the other rows had been added
    // one by one; for AVG the merged sum is divided by the merged count.
    total.Count += other.Count;
    if (!other.Value.IsNull() && Function != TfrxAggregateFunction::agCount)
        Fold(Function, total.Value, other.Value);
}

// Temporary, LastRowValue and Dropped are left as they are; ClearValues clears those too.
void TfrxAggregateItem::ResetValues() {
    Total = {};
    Previous = {};
    HasLastRow = false;
    if (!Columns.empty())
        Columns.clear();
}

// ---------------------------------------------------------------- registration

struct TfrxAggregateList::ScanContext {
    // MemoName is the object whose expression is being scanned. ParentBand is the band that prints
    // the result, and DefaultBand is the data band taken when a call names none.
    AnsiString MemoName;
    TfrxBand* ParentBand = nullptr;
    TfrxBand* DefaultBand = nullptr;
    // Upper-case names of the variables already looked into for this
    // expression: each is looked into once, so a variable that holds itself
    // (or a cycle of them) ends the walk.
    std::unordered_set<AnsiString> Expanded;
    // The current nesting of variable expansions, capped at kMaxVariableDepth.
    int Depth = 0;
};

TfrxAggregateList::TfrxAggregateList(TfrxReport& report) : report_(report) {}

void TfrxAggregateList::Clear() {
    items_.clear();
    keeping_ = false;
}

// Each master band registers its own subtree. The page footer, column footer and summary chain
// count over the first master band, and without any master none of them is registered.
void TfrxAggregateList::AddPage(const TfrxAggregatePageBands& bands) {
    for (const TfrxAggregateBandNode& master : bands.Masters)
        AddNode(master);
    if (bands.Masters.empty())
        return;
    TfrxBand* first = bands.Masters.front().Band;
    if (bands.PageFooter)
        AddBand(*bands.PageFooter, first);
    if (bands.ColumnFooter)
        AddBand(*bands.ColumnFooter, first);
    AddChain(bands.ReportSummary, first);
}

void TfrxAggregateList::AddNode(const TfrxAggregateBandNode& node) {
    // Footers and group footers of a node count over the node's band unless a call names another.
    // A vertical band's own objects also count over that band itself.
    AddChain(node.Footer, node.Band);
    for (TfrxBand* footer : node.GroupFooters)
        AddChain(footer, node.Band);
    if (node.Band && node.Band->Vertical)
        AddBand(*node.Band, node.Band);
    for (const TfrxAggregateBandNode& detail : node.Details)
        AddNode(detail);
}

void TfrxAggregateList::AddChain(TfrxBand* band, TfrxBand* defaultBand) {
    // `seen` ends a chain whose Child links loop back, and kMaxChainLength ends one that runs on.
    std::unordered_set<TfrxBand*> seen;
    for (int n = 0; band && n < kMaxChainLength && seen.insert(band).second; ++n) {
        AddBand(*band, defaultBand);
        band = band->Child();
    }
}

void TfrxAggregateList::AddBand(TfrxBand& band, TfrxBand* defaultBand) {
    // Memos go through AddMemo. Other stretchable objects are registered only when they give
    // expression text and have a band above them.
    const std::vector<TfrxComponent*> objects = band.AllObjects();
    for (TfrxComponent* object : objects)
        if (auto* memo = ObjectCast<TfrxCustomMemoView>(object)) {
            AddMemo(*memo, defaultBand);
        } else if (auto* other = ObjectCast<TfrxStretcheable>(object)) {
            WideString text;
            AnsiString delimiters;
            if (other->ExpressionText(text, delimiters))
                if (TfrxBand* parent = NearestBand(*other))
                    AddText(text, delimiters, other->Name(), parent, defaultBand);
        }
}

void TfrxAggregateList::AddMemo(TfrxCustomMemoView& memo, TfrxBand* defaultBand) {
    // Objects that disallow expressions, or have no opening delimiter, hold no aggregates.
    if (!memo.AllowExpressions)
        return;
    const ExpressionDelimiterPair delimiters = SplitExpressionDelimiters(memo.ExpressionDelimiters);
    if (delimiters.Open.empty())
        return;
    // When the ParentBandOf hook is set it chooses the printing band; otherwise the nearest
    // enclosing band is used.
    TfrxBand* parent = ParentBandOf ? ParentBandOf(memo) : NearestBand(memo);
    if (!parent)
        return;
    AddText(memo.Text(), memo.ExpressionDelimiters, memo.Name(), parent, defaultBand);
}

void TfrxAggregateList::AddText(const WideString& text, const AnsiString& expressionDelimiters,
                                const AnsiString& objectName, TfrxBand* parent,
                                TfrxBand* defaultBand) {
    const ExpressionDelimiterPair delimiters = SplitExpressionDelimiters(expressionDelimiters);
    if (delimiters.Open.empty())
        return;
    const WideString open = AnsiToWide(delimiters.Open);
    const WideString close = AnsiToWide(delimiters.Close);
    const std::u16string_view view(text);
    size_t i = 0;
    while (i < view.size()) {
        const size_t next = view.find(open, i);
        if (next == std::u16string_view::npos)
            break;
        // An opening delimiter with no match is passed over by one character. A matched one has
        // its display format stripped before its expression is scanned.
        BracketMatch<char16_t> match = ScanBrackets<char16_t>(view, open, close, next);
        if (!match.Found) {
            i = next + 1;
            continue;
        }
        const InlineFormat parsed = ParseInlineFormat(match.Expression);
        AddExpression(WideToAnsi(parsed.Expression), objectName, parent, defaultBand);
        // Jumps past the whole bracket, but always moves on by at least one character so the loop
        // ends.
        i = std::max(match.SpanStart + match.SpanLength, next + 1);
    }
}

void TfrxAggregateList::AddExpression(std::string_view expression, const AnsiString& memoName,
                                      TfrxBand* parentBand, TfrxBand* defaultBand) {
    // Each expression gets a fresh context, so the same variable is looked into again in every
    // expression that uses it.
    ScanContext context;
    context.MemoName = memoName;
    context.ParentBand = parentBand;
    context.DefaultBand = defaultBand;
    Scan(expression, context);
}

// One left-to-right walk: literals are skipped, aggregate calls registered
// (their arguments are the row expression, not looked into further), and
// report variables, bare or in angle brackets, looked into in their place.
// Everything else, parentheses and angle brackets included, is walked
// through, so nested parts are found without recursion.
void TfrxAggregateList::Scan(std::string_view text, ScanContext& context) {
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (IsQuote(c)) {
            i = SkipQuoted(text, i);
            continue;
        }
        // "<Name>" is expanded only when Name is a report variable. Otherwise the "<" is read as
        // an operator and walked past, so "a < b" scans as usual.
        if (c == '<') {
            const size_t close = ClosingAngle(text, i);
            if (close != std::string_view::npos) {
                const std::string_view inside = TrimBlanks(text.substr(i + 1, close - i - 1));
                if (!inside.empty() && report_.Variables.IndexOf(inside) >= 0) {
                    ExpandVariable(inside, context);
                    i = close + 1;
                    continue;
                }
            }
            ++i;
            continue;
        }
        // A number such as 1e5 is consumed whole, so its letters are not read as a name.
        if (c >= '0' && c <= '9') {
            while (i < n && IsIdentChar(text[i]))
                ++i;
            continue;
        }
        if (!IsIdentStart(c)) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < n && IsIdentChar(text[i]))
            ++i;
        const std::string_view name = text.substr(start, i - start);
        // A member (Report.Name) is no variable and no aggregate.
        size_t before = start;
        // Blanks between a dot and a name are skipped, so "Report . Sum" is also a member; the
        // continue skips both the aggregate and the variable checks.
        while (before > 0 && static_cast<unsigned char>(text[before - 1]) <= ' ')
            --before;
        if (before > 0 && text[before - 1] == '.')
            continue;
        // In "SUM(<Price> * 2, MasterData1)" one SUM item is registered and the walk resumes after
        // the ")", so Price inside it is not expanded. Without a "(" or a balancing ")" the name
        // falls through to the variable check.
        if (auto function = AggregateNamed(name)) {
            size_t paren = i;
            while (paren < n && static_cast<unsigned char>(text[paren]) <= ' ')
                ++paren;
            if (paren < n && text[paren] == '(') {
                const size_t close = MatchingParen(text, paren);
                if (close != std::string_view::npos) {
                    AddCall(*function, TrimBlanks(text.substr(start, close + 1 - start)),
                            SplitArguments(text.substr(paren + 1, close - paren - 1)), context);
                    i = close + 1;
                    continue;
                }
            }
        }
        if (report_.Variables.IndexOf(name) >= 0)
            ExpandVariable(name, context);
    }
}

void TfrxAggregateList::ExpandVariable(std::string_view name, ScanContext& context) {
    // Names are kept in upper case, so Total and TOTAL are the same variable and each is expanded
    // once per expression. The variable's value, turned to text, is scanned as expression text in
    // its place.
    if (context.Depth >= kMaxVariableDepth)
        return;
    if (!context.Expanded.insert(AnsiUpperCase(name)).second)
        return;
    const AnsiString value = VarToStr(report_.Variables.Get(name));
    ++context.Depth;
    Scan(value, context);
    --context.Depth;
}

void TfrxAggregateList::AddCall(TfrxAggregateFunction function, std::string_view callText,
                                const std::vector<AnsiString>& args, const ScanContext& context) {
    // COUNT's first argument is the band name. For the other functions the first argument is the
    // row expression, followed by the band name and then the flags.
    const bool count = function == TfrxAggregateFunction::agCount;
    const size_t first = count ? 0 : 1;
    auto arg = [&](size_t index) { return index < args.size() ? args[index] : AnsiString(); };
    const AnsiString bandName = arg(first);
    const AnsiString flagsText = arg(first + 1);

    int64_t flags = 0;
    if (!flagsText.empty()) {
        std::optional<int64_t> parsed = TryStrToInt64(flagsText);
        // Flags that are not an integer raise EConvertError, ending the registration.
        if (!parsed)
            throw EConvertError("'" + flagsText + "' is not a valid integer value");
        flags = *parsed;
    }

    // A band name that is not found, or not a band, leaves the default band, which may be null.
    TfrxBand* dataBand = context.DefaultBand;
    if (!bandName.empty())
        if (auto* named = ObjectCast<TfrxBand>(report_.FindObject(bandName)))
            dataBand = named;

    auto item = std::make_unique<TfrxAggregateItem>();
    item->Function = function;
    item->Expression = count ? AnsiString() : arg(0);
    item->DataBand = dataBand;
    item->ParentBand = context.ParentBand;
    item->IsPageFooter = ObjectCast<TfrxPageFooter>(context.ParentBand) != nullptr;
    item->CountInvisible = (flags & kAggregateCountInvisible) != 0;
    item->RunningTotal = (flags & kAggregateRunningTotal) != 0;
    item->FullText = AnsiString(callText);
    item->MemoName = context.MemoName;
    // The same call in two objects registers two items; Find answers with the first one.
    items_.push_back(std::move(item));
}

// ---------------------------------------------------------------- the run

Variant TfrxAggregateList::RowValue(const TfrxAggregateItem& item) {
    // COUNT needs no row value. Without Calc every value is Null, so SUM, MIN and MAX read 0 and
    // AVG counts nothing.
    if (item.Function == TfrxAggregateFunction::agCount || !Calc)
        return Variant::Null();
    struct NameGuard {
        AnsiString& name;
        AnsiString saved;
        ~NameGuard() { name = std::move(saved); }
    } guard{report_.CurrentObjectName, report_.CurrentObjectName};
    report_.CurrentObjectName = item.MemoName;
    Variant value = Calc(item.Expression);
    // A boolean becomes 1 or 0, so SUM of a condition counts the rows where it is true.
    if (value.Type() == VarType::Boolean)
        return Variant(value.ToBool() ? 1 : 0);
    return value;
}

void TfrxAggregateList::AccumulateRow(TfrxBand* dataBand, int column) {
    // A null band, or a column outside 0 to kMaxColumn, adds nothing.
    if (!dataBand || column < 0 || column > kMaxColumn)
        return;
    const bool visible = dataBand->Visible();
    for (auto& owned : items_) {
        TfrxAggregateItem& item = *owned;
        if (item.DataBand != dataBand)
            continue;
        // Rows of a hidden band only count for items with CountInvisible.
        if (!visible && !item.CountInvisible) {
            if (column == 0)
                item.HasLastRow = false; // nothing to take back for this row
            continue;
        }
        const Variant value = RowValue(item);
        if (column > 0) {
            // Sized once to kMaxColumn + 1 slots, so the column number indexes directly and slot 0
            // stays unused.
            if (item.Columns.empty())
                item.Columns.resize(static_cast<size_t>(kMaxColumn) + 1);
            item.AddRow(item.Columns[static_cast<size_t>(column)], value);
        } else if (item.IsPageFooter && keeping_) {
            item.AddRow(item.Temporary, value);
            item.HasLastRow = false; // the row moves with the kept block
        } else {
            // Previous and LastRowValue are what DropLastValue and RestoreLastValue need to take
            // back this one row or add it again.
            item.Previous = item.Total;
            item.LastRowValue = value;
            item.HasLastRow = true;
            item.Dropped = false;
            item.AddRow(item.Total, value);
        }
    }
}

// Running totals survive the reset of their printing band and keep growing.
void TfrxAggregateList::Reset(TfrxBand* parentBand) {
    if (!parentBand)
        return;
    for (auto& item : items_)
        if (item->ParentBand == parentBand && !item->RunningTotal)
            item->ResetValues();
}

// Clears every value and the keep state as well, ready for a fresh run.
void TfrxAggregateList::ClearValues() {
    for (auto& item : items_) {
        item->ResetValues();
        item->Temporary = {};
        item->LastRowValue = Variant();
        item->Dropped = false;
    }
    keeping_ = false;
}

void TfrxAggregateList::StartKeep() {
    // A second StartKeep inside a keep is ignored, so rows already set aside stay.
    if (keeping_)
        return;
    keeping_ = true;
    for (auto& item : items_)
        item->Temporary = {};
}

// Only page footer items collected into Temporary, so only they merge; the others just have it
// emptied.
void TfrxAggregateList::EndKeep() {
    if (!keeping_)
        return;
    for (auto& item : items_) {
        if (item->IsPageFooter)
            item->Merge(item->Total, item->Temporary);
        item->Temporary = {};
    }
    keeping_ = false;
}

void TfrxAggregateList::KeepBlockMoved() {
    // The old page's footer is printed and reset by now, so joining the
    // block's rows starts the new page's totals with them (and a running
    // total goes on growing).
    EndKeep();
}

void TfrxAggregateList::DropLastValue(TfrxBand* dataBand) {
    // Undoes only the last overall row, and only once, since HasLastRow is then cleared. Column
    // totals and kept rows are not taken back.
    for (auto& item : items_) {
        if (item->DataBand != dataBand || !item->HasLastRow)
            continue;
        item->Total = item->Previous;
        item->HasLastRow = false;
        item->Dropped = true;
    }
}

// Adds back the row that DropLastValue took, only after a drop.
void TfrxAggregateList::RestoreLastValue(TfrxBand* dataBand) {
    for (auto& item : items_) {
        if (item->DataBand != dataBand || !item->Dropped)
            continue;
        item->Previous = item->Total;
        item->AddRow(item->Total, item->LastRowValue);
        item->HasLastRow = true;
        item->Dropped = false;
    }
}

// An item matches on its printing band, its function (an unknown name means COUNT), its data band
// when `band` is given, both flag bits, and its trimmed expression without regard to case. For
// example, "sum" with " <Price> " finds the item from "SUM(<Price>)".
const TfrxAggregateItem* TfrxAggregateList::Find(TfrxBand* currentBand, const AnsiString& name,
                                                 const AnsiString& expression, TfrxBand* band,
                                                 int flags) const {
    const TfrxAggregateFunction function = AggregateFunctionOf(name);
    const std::string_view wanted = TrimBlanks(expression);
    const bool countInvisible = (flags & kAggregateCountInvisible) != 0;
    const bool runningTotal = (flags & kAggregateRunningTotal) != 0;
    for (const auto& item : items_) {
        if (item->ParentBand != currentBand || item->Function != function)
            continue;
        if (band && item->DataBand != band)
            continue;
        if (item->CountInvisible != countInvisible || item->RunningTotal != runningTotal)
            continue;
        const std::string_view own = TrimBlanks(item->Expression);
        if (own.size() == wanted.size() && AnsiSameText(own, wanted))
            return item.get();
    }
    return nullptr;
}

// Null when no item matches; otherwise the item's result for the column.
Variant TfrxAggregateList::AggregateValue(TfrxBand* currentBand, int column, const AnsiString& name,
                                          const AnsiString& expression, TfrxBand* band,
                                          int flags) const {
    const TfrxAggregateItem* item = Find(currentBand, name, expression, band, flags);
    return item ? item->Result(column) : Variant::Null();
}

} // namespace kanvo
