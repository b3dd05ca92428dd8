// INI reading and writing over arbitrary text. The first line names the
// section and the second the key; the rest is the file.
#include "fuzz/fuzz_common.h"
#include "platform/ini_file.h"

using namespace kanvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in = fuzz::Bytes(data, size);
    auto line = [&in]() {
        size_t end = in.find('\n');
        std::string_view l = in.substr(0, end);
        in.remove_prefix(end == std::string_view::npos ? in.size() : end + 1);
        return l;
    };
    std::string_view section = line();
    std::string_view key = line();
    AnsiString value = IniFile::ReadFromText(in, section, key, "default");
    if (value.size() > IniFile::kMaxValueLength)
        __builtin_trap();
    std::string written = IniFile::WriteToText(in, section, key, "value");
    (void)IniFile::ReadFromText(written, section, key, "");
    (void)IniTextToInt(value, 0);
    return 0;
}
