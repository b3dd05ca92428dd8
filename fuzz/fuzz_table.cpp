// The text-table readers of `pruh render --data` over arbitrary bytes: the
// first byte picks CSV in UTF-8, CSV in code page 1250 or JSON; every value
// of the table is then read and written as text, as a report would.
#include "data/text_table.h"
#include "fuzz/fuzz_common.h"
#include "platform/variant.h"

using namespace kanvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string_view bytes = fuzz::Bytes(data + 1, size - 1);
    try {
        TTextTable table;
        switch (data[0] % 3) {
        case 0:
            table = ParseCsvTable(bytes, 65001, "fuzz.csv");
            break;
        case 1:
            table = ParseCsvTable(bytes, 1250, "fuzz.csv");
            break;
        default:
            table = ParseJsonTable(bytes, "fuzz.json");
            break;
        }
        size_t length = 0;
        for (size_t row = 0; row <= table.RowCount(); ++row) // one row past the end: Null
            for (size_t column = 0; column <= table.FieldNames.size(); ++column)
                length += table.Value(row, column).ToAnsi().size();
        (void)table.FieldIndex("a");
        if (length == SIZE_MAX)
            return 1;
    } catch (const Exception&) {
    }
    return 0;
}
