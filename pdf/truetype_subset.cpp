/*
 * Builds a standalone TrueType font from a plain font file or one face of a collection. It keeps
 * the outlines of the requested glyphs, glyph 0 and every component they pull in. Every read goes
 * through the bounds-checked Reader, so an offset outside the file raises Exception.
 * SubsetTrueType reads the table directory, closes the glyph set over composites, rebuilds glyf
 * and loca, zeroes the metrics of dropped glyphs and writes a new directory. The last step patches
 * head's checksum adjustment over the finished bytes, so it must follow every other write.
 */
#include "pdf/truetype_subset.h"

#include "platform/exception.h"

#include <algorithm>
#include <map>

namespace kanvo {
namespace {

// Big-endian reads at absolute offsets; it holds a reference, so the vector must outlive it.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& data) : data_(data) {}
    uint32_t U8(size_t at) const {
        Check(at, 1);
        return data_[at];
    }
    uint32_t U16(size_t at) const {
        Check(at, 2);
        return static_cast<uint32_t>(data_[at] << 8 | data_[at + 1]);
    }
    uint32_t U32(size_t at) const { return U16(at) << 16 | U16(at + 2); }
    std::string Bytes(size_t at, size_t length) const {
        Check(at, length);
        return std::string(reinterpret_cast<const char*>(data_.data() + at), length);
    }
    // Tests length against the room left after `at` rather than computing at + length, so a huge
    // offset cannot wrap around; with 10 bytes, at 8 and length 4 fails because 4 > 2.
    void Check(size_t at, size_t length) const {
        if (at > data_.size() || length > data_.size() - at)
            throw Exception("The font file is damaged.");
    }

private:
    const std::vector<uint8_t>& data_;
};

void Put16(std::string& s, size_t at, uint32_t v) {
    s[at] = static_cast<char>(v >> 8);
    s[at + 1] = static_cast<char>(v);
}

void Append16(std::string& s, uint32_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
}

void Append32(std::string& s, uint32_t v) {
    Append16(s, v >> 16);
    Append16(s, v & 0xFFFF);
}

// Sums big-endian 32-bit words modulo 2^32, padding a short last word with zeros on the right:
// "abc" counts as 0x61626300.
uint32_t CheckSum(const std::string& table) {
    uint32_t sum = 0;
    for (size_t i = 0; i < table.size(); i += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4; ++k)
            word = word << 8 | (i + k < table.size() ? static_cast<uint8_t>(table[i + k]) : 0);
        sum += word;
    }
    return sum;
}

} // namespace

std::string SubsetTrueType(const std::vector<uint8_t>& file, int faceIndex,
                           const std::set<unsigned>& glyphs) {
    const Reader r(file);
    size_t base = 0;
    // A collection has its face count at byte 8 and one 32-bit offset per face from byte 12; table
    // offsets in a face's directory are still counted from the start of the file.
    if (r.Bytes(0, 4) == "ttcf") {
        const uint32_t count = r.U32(8);
        if (faceIndex < 0 || static_cast<uint32_t>(faceIndex) >= count)
            throw Exception("The font file is damaged.");
        base = r.U32(12 + 4 * static_cast<size_t>(faceIndex));
    }
    // A 12-byte header with the table count at byte 4 is followed by 16-byte entries of tag,
    // checksum, offset and length; for a repeated tag the later entry wins.
    const uint32_t numTables = r.U16(base + 4);
    std::map<std::string, std::pair<size_t, size_t>> tables; // tag -> offset, length
    for (uint32_t i = 0; i < numTables; ++i) {
        const size_t entry = base + 12 + 16 * static_cast<size_t>(i);
        const size_t offset = r.U32(entry + 8), length = r.U32(entry + 12);
        r.Check(offset, length);
        tables[r.Bytes(entry, 4)] = {offset, length};
    }
    for (const char* needed : {"head", "hhea", "maxp", "hmtx", "loca", "glyf"})
        if (!tables.count(needed))
            throw Exception("The font has no TrueType outlines.");
    auto table = [&](const char* tag) {
        const auto& [offset, length] = tables[tag];
        return r.Bytes(offset, length);
    };
    std::string head = table("head"), hhea = table("hhea"), maxp = table("maxp");
    // These are the smallest sizes holding the fields used below: head's loca format at 50 and
    // checksum adjustment at 8, hhea's count of long metrics at 34, and maxp's glyph count at 4.
    if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6)
        throw Exception("The font file is damaged.");
    const size_t glyfOffset = tables["glyf"].first, glyfLength = tables["glyf"].second;
    const size_t locaOffset = tables["loca"].first;
    const bool longLoca = r.U16(tables["head"].first + 50) != 0;
    const unsigned numGlyphs = r.U16(tables["maxp"].first + 4);
    // loca has numGlyphs + 1 entries; with 100 glyphs in the short format it needs 202 bytes.
    r.Check(locaOffset, (numGlyphs + 1) * (longLoca ? 4u : 2u));
    // Short loca stores half the byte offset, so entries 10 and 25 give bytes 20 to 50 of glyf,
    // length 30; the result is an absolute file offset and a length.
    auto glyphRange = [&](unsigned g) -> std::pair<size_t, size_t> {
        size_t a, b;
        if (longLoca) {
            a = r.U32(locaOffset + 4 * g);
            b = r.U32(locaOffset + 4 * g + 4);
        } else {
            a = 2 * static_cast<size_t>(r.U16(locaOffset + 2 * g));
            b = 2 * static_cast<size_t>(r.U16(locaOffset + 2 * g + 2));
        }
        if (b < a || b > glyfLength)
            throw Exception("The font file is damaged.");
        return {glyfOffset + a, b - a};
    };

    // The closure over composite glyphs' components.
    std::set<unsigned> keep{0};
    std::vector<unsigned> todo;
    // Glyph numbers the font does not have are dropped without error.
    for (unsigned g : glyphs)
        if (g < numGlyphs)
            todo.push_back(g);
    while (!todo.empty()) {
        const unsigned g = todo.back();
        todo.pop_back();
        // Glyph 0 is already in keep, so the g != 0 test still lets its components be examined;
        // any other glyph seen before is skipped, which also ends component cycles.
        if (!keep.insert(g).second && g != 0)
            continue;
        const auto [at, length] = glyphRange(g);
        if (length < 10 || static_cast<int16_t>(r.U16(at)) >= 0)
            continue;
        size_t p = at + 10;
        // Each record is flags and glyph index, 2 or 4 bytes of arguments (flag 0x1), then an
        // optional scale of 2, 4 or 8 bytes (0x8, 0x40, 0x80); flag 0x20 says another record
        // follows. The guard stops after 1000 records.
        for (int guard = 0; guard < 1000; ++guard) {
            const uint32_t flags = r.U16(p);
            const unsigned component = r.U16(p + 2);
            if (component < numGlyphs && !keep.count(component))
                todo.push_back(component);
            p += 4 + ((flags & 0x1) ? 4 : 2);
            if (flags & 0x8)
                p += 2;
            else if (flags & 0x40)
                p += 4;
            else if (flags & 0x80)
                p += 8;
            if (!(flags & 0x20))
                break;
        }
    }

    std::string glyf, loca;
    // A dropped glyph repeats the current offset, giving it zero length. Padding keeps offsets
    // aligned: a 10-byte glyph adds 2 zero bytes and the next starts at 12.
    for (unsigned g = 0; g < numGlyphs; ++g) {
        Append32(loca, static_cast<uint32_t>(glyf.size()));
        if (!keep.count(g))
            continue;
        const auto [at, length] = glyphRange(g);
        glyf += r.Bytes(at, length);
        glyf.append((4 - glyf.size() % 4) % 4, '\0');
    }
    Append32(loca, static_cast<uint32_t>(glyf.size()));

    // Advances of the glyphs that are not kept become 0: the table keeps its
    // shape and compresses to almost nothing.
    std::string hmtx = table("hmtx");
    // Only the first numberOfHMetrics entries are 4-byte advance and side-bearing pairs; later
    // side-bearing-only entries stay as they are.
    const unsigned metrics = std::min<unsigned>(r.U16(tables["hhea"].first + 34), numGlyphs);
    for (unsigned g = 0; g < metrics && 4 * g + 4 <= hmtx.size(); ++g)
        if (!keep.count(g)) {
            Put16(hmtx, 4 * g, 0);
            Put16(hmtx, 4 * g + 2, 0);
        }

    // Format 1 matches the 32-bit loca built above.
    Put16(head, 50, 1); // long loca offsets
    Put16(head, 8, 0);  // checksum adjustment, recomputed below
    Put16(head, 10, 0);

    // std::map keeps tables sorted by tag bytes, the order the directory must list them in; tables
    // not named here are left out.
    std::map<std::string, std::string> out{{"head", head}, {"hhea", hhea}, {"maxp", maxp},
                                           {"hmtx", hmtx}, {"loca", loca}, {"glyf", glyf}};
    for (const char* hinting : {"cvt ", "fpgm", "prep"})
        if (tables.count(hinting))
            out[hinting] = table(hinting);

    // Header fields come from the largest power of two not above the table count; with 9 tables:
    // 128, 3 and 16.
    const uint32_t n = static_cast<uint32_t>(out.size());
    uint32_t power = 1, log2 = 0;
    while (power * 2 <= n)
        power *= 2, ++log2;
    std::string font;
    Append32(font, 0x00010000);
    Append16(font, n);
    Append16(font, power * 16);
    Append16(font, log2);
    Append16(font, n * 16 - power * 16);
    size_t offset = 12 + 16 * static_cast<size_t>(n);
    std::string body;
    for (const auto& [tag, data] : out) {
        font += tag;
        Append32(font, CheckSum(data));
        Append32(font, static_cast<uint32_t>(offset + body.size()));
        Append32(font, static_cast<uint32_t>(data.size()));
        body += data;
        body.append((4 - body.size() % 4) % 4, '\0');
    }
    font += body;
    // The whole-font sum is taken with head's adjustment zero; the adjustment makes the total come
    // out to 0xB1B0AFBA.
    const uint32_t adjustment = 0xB1B0AFBAu - CheckSum(font);
    // head's position is the sum of the padded sizes of the tables sorted before it, the order the
    // loop above wrote them.
    const size_t headAt = offset + [&] {
        size_t at = 0;
        for (const auto& [tag, data] : out) {
            if (tag == "head")
                break;
            at += (data.size() + 3) / 4 * 4;
        }
        return at;
    }();
    Put16(font, headAt + 8, adjustment >> 16);
    Put16(font, headAt + 10, adjustment & 0xFFFF);
    return font;
}

} // namespace kanvo
