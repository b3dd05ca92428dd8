/*
 * Writes the PDF document. Each page's content bytes go through a PdfPageCache that ends them as
 * numbered segments, deflated on a worker thread when it can and kept in memory or in a temporary
 * file, while TfrxPDFFile collects pages, fonts, outline settings and security values. TfrxPDFPage
 * splits a page into parts so that a reserved part can be filled after later content, under its
 * recorded graphics state. SaveToStream runs last: it numbers and writes the catalog, info, PDF/A
 * objects, outline, fonts, then pages with content streams read back from the cache, resources and
 * the page tree, and ends with the cross-reference table and trailer. PrepareSecurity must run
 * before a save, since FileID and the keys feed every encrypted string and stream.
 */
#include "pdf/pdf_file.h"

#include "pdf/pdf_unicode_font.h"
#include "pdf/rc4.h"
#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/files.h"

#include <limits>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <random>
#include <unistd.h>

namespace kanvo {
namespace {

// Fixed 32 bytes used by PadPassword and in the U value below; only their exact bytes matter.
constexpr unsigned char kPadding[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Cuts the password to 32 bytes and fills it up to 32 from kPadding, so an empty password becomes
// kPadding itself and a 40-byte one loses its last 8 bytes.
std::string PadPassword(const std::string& password) {
    std::string padded = password.substr(0, 32);
    padded.append(reinterpret_cast<const char*>(kPadding), 32 - padded.size());
    return padded;
}

std::string DigestBytes(const Md5Digest& digest) {
    return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// XORs every key byte with value; it gives the keys of the 19 extra RC4 passes, key ^ 1 through
// key ^ 19.
std::string XorKey(const std::string& key, int value) {
    std::string out = key;
    for (char& c : out)
        c = static_cast<char>(static_cast<unsigned char>(c) ^ value);
    return out;
}

// Turns pairs of hex digits into bytes, e.g. "0A1F" into 0x0A 0x1F; an odd trailing digit is
// dropped.
std::string HexBytes(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::strtol(hex.substr(i, 2).c_str(), nullptr, 16));
    return out;
}

// Cross-reference offsets take exactly ten digits: 1234 becomes "0000001234"; longer numbers are
// left as they are.
std::string OffsetText(int64_t offset) {
    std::string digits = std::to_string(offset);
    if (digits.size() < 10)
        digits.insert(0, 10 - digits.size(), '0');
    return digits;
}

} // namespace

// One-shot deflate of the whole buffer; compressBound sizes the output so one call always fits,
// and the result is trimmed to its real size.
std::string Deflate(const std::string& data, int level) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                       reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                       level);
    if (rc != Z_OK)
        throw Exception(Format("Compression error %d", {rc}));
    out.resize(size);
    return out;
}

// ready records a successful deflateInit, so the destructor only ends a stream that was started.
struct PdfDeflater::State {
    z_stream stream{};
    bool ready = false;
};

PdfDeflater::PdfDeflater(int level) : state_(std::make_unique<State>()) {
    if (deflateInit(&state_->stream, level) != Z_OK)
        throw Exception("Compression error: cannot start zlib");
    state_->ready = true;
}

PdfDeflater::~PdfDeflater() {
    if (state_->ready)
        deflateEnd(&state_->stream);
}

// One z_stream is reused for every page: deflateReset clears the previous page, and an output
// sized by deflateBound lets a single Z_FINISH call end the stream, so any other result is an
// error.
void PdfDeflater::Deflate(std::string_view data, std::string& out) {
    z_stream& z = state_->stream;
    // avail_in and avail_out are uInt; staying under half its range keeps the input and
    // deflateBound's slightly larger output within it.
    if (data.size() > std::numeric_limits<uInt>::max() / 2)
        throw Exception("Compression error: a stream of " + std::to_string(data.size()) + " bytes");
    if (deflateReset(&z) != Z_OK)
        throw Exception("Compression error: cannot reset zlib");
    out.resize(deflateBound(&z, static_cast<uLong>(data.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    if (rc != Z_STREAM_END)
        throw Exception(Format("Compression error %d", {rc}));
    out.resize(out.size() - z.avail_out);
}

// Needs the exact uncompressed size (a segment's Raw); output of any other length counts as an
// error, as does any zlib failure.
std::string Inflate(const std::string& data, int64_t size) {
    std::string out(static_cast<size_t>(size), '\0');
    uLongf length = static_cast<uLongf>(size);
    int rc =
        uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                   reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
    if (rc != Z_OK || length != static_cast<uLongf>(size))
        throw Exception(Format("Compression error %d", {rc}));
    return out;
}

// Writes value rounded to hundredths with always two decimals and a "." point: 3.14159 gives
// "3.14", -2 gives "-2.00", 0.5 gives "0.50", and -0.004 rounds to 0 and gives "0.00" with no
// sign.
void AppendNumber(std::string& out, double value) {
    // A view far off the page, or a number broken input made infinite, still
    // gives a number a reader takes.
    if (!std::isfinite(value))
        value = 0;
    // The clamp keeps value * 100 within long long (1e17 against about 9.2e18).
    value = std::clamp(value, -1e15, 1e15);
    // Integer arithmetic keeps the locale out of it.
    const long long hundredths = std::llround(value * 100.0);
    const bool negative = hundredths < 0;
    unsigned long long magnitude = negative ? static_cast<unsigned long long>(-hundredths)
                                            : static_cast<unsigned long long>(hundredths);
    // Digits are built backwards from the buffer's end: two decimals, the point, then at least one
    // integer digit and the sign.
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
    *--p = '.';
    do {
        *--p = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--p = '-';
    out.append(p, static_cast<size_t>(end - p));
}

std::string FormatNumber(double value) {
    std::string text;
    AppendNumber(text, value);
    return text;
}

// Escapes only the bytes that would break a literal string (line ends, parentheses, backslash);
// every other byte, encrypted binary included, passes unchanged.
std::string EscapeLiteral(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '(':
            out += "\\(";
            break;
        case ')':
            out += "\\)";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A random 128-bit identifier as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper-case hex, with
// the version 4 and variant bits of a random UUID set; the engine is seeded once per process from
// random_device.
std::string NewGuidText() {
    static std::random_device device;
    static std::mt19937_64 engine(device() ^ (uint64_t{device()} << 32));
    uint8_t b[16];
    for (int i = 0; i < 16; i += 8) {
        uint64_t r = engine();
        for (int j = 0; j < 8; ++j)
            b[i + j] = static_cast<uint8_t>(r >> (8 * j));
    }
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = "{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += kHex[b[i] >> 4];
        text += kHex[b[i] & 15];
    }
    return text + "}";
}

// Turns "3, 5-7, 9-" with total 10 into 3 5 6 7 9 10: spaces are ignored, "a-" runs to total, "-b"
// starts at 1, numbers outside 1..total are dropped, a reversed "7-5" gives nothing, and order and
// duplicates stay as written; an empty range gives no pages.
std::vector<int> ParsePageRange(const AnsiString& range, int total) {
    std::vector<int> pages;
    size_t pos = 0;
    while (pos <= range.size()) {
        size_t comma = range.find(',', pos);
        std::string item =
            range.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        item.erase(std::remove(item.begin(), item.end(), ' '), item.end());
        if (!item.empty()) {
            size_t dash = item.find('-');
            int first = std::atoi(item.substr(0, dash).c_str());
            int last = dash == std::string::npos ? first
                       : dash + 1 == item.size() ? total
                                                 : std::atoi(item.substr(dash + 1).c_str());
            if (dash == 0)
                first = 1;
            for (int p = std::max(first, 1); p <= std::min(last, total); ++p)
                pages.push_back(p);
        }
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return pages;
}

// --- page cache ---

namespace {

// Pages waiting for the worker; past this the writer waits too, so a fast
// writer cannot pile a long report up in memory.
constexpr size_t kMaxQueuedPages = 4;
constexpr size_t kMaxQueuedBytes = size_t{16} << 20;

} // namespace

// With useFile the file is opened at once and fileAfterPages_ is 0; without it, 0 means memory
// only. The worker thread is used only when more than one hardware thread is reported.
PdfPageCache::PdfPageCache(bool useFile, const AnsiString& folder, size_t fileAfterPages)
    : folder_(folder), fileAfterPages_(useFile ? 0 : fileAfterPages),
      workerAllowed_(std::thread::hardware_concurrency() > 1) {
    if (useFile)
        OpenFile();
}

// Creates a unique "frXXXXXX" file in folder_ or the temporary folder; if fdopen fails, the
// descriptor is closed and the file deleted before the error is thrown.
void PdfPageCache::OpenFile() {
    AnsiString dir = folder_.empty() ? TempFolder() : folder_;
    if (dir.back() != kPathDelim)
        dir += kPathDelim;
    std::string pattern = NativePath(dir) + "frXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        throw EFileError(Format("Cannot create file \"%s\". %s",
                                {FromNativePath(name.data()), SystemErrorMessage(errno)}));
    const AnsiString fileName = FromNativePath(name.data());
    file_ = fdopen(fd, "w+b");
    if (file_ == nullptr) {
        int error = errno;
        close(fd);
        DeleteFile(fileName);
        throw EFileError(
            Format("Cannot create file \"%s\". %s", {fileName, SystemErrorMessage(error)}));
    }
    fileName_ = fileName;
}

PdfPageCache::~PdfPageCache() {
    // The worker is stopped first, so no store writes to the file while it is being closed; the
    // temporary file is then deleted.
    StopWorker();
    if (file_ != nullptr) {
        std::fclose(file_);
        DeleteFile(fileName_);
    }
}

void PdfPageCache::StopWorker() {
    // Work returns only once the queue is empty, so stopping still stores every queued page.
    if (!worker_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    worker_.join();
}

void PdfPageCache::Write(std::string_view bytes) {
    // All page bytes collect in page_, the unended page, until EndPage.
    page_.append(bytes);
}

size_t PdfPageCache::EndPage(bool deflate) {
    // The returned segment number is the page's index in segments_; the first page ended gives 0.
    Job job{std::move(page_), 0, deflate};
    page_.clear();
    // A buffer of up to 4 MiB capacity sizes the next page's buffer to this page's size.
    if (job.bytes.capacity() <= (1u << 22))
        page_.reserve(job.bytes.size()); // the next page is much like this one
    const bool queued = deflate && workerAllowed_;
    // Storing here while the worker still holds queued pages would put this page's bytes before
    // theirs; draining first keeps stored order equal to segment order.
    if (!queued)
        Drain(); // a page stored here follows the queued ones
    std::unique_lock lock(mutex_);
    if (queued) {
        // The writer waits while 4 pages or 16 MiB are queued, and gives up at once on a worker
        // failure.
        changed_.wait(lock, [&] {
            return (queue_.size() < kMaxQueuedPages && queuedBytes_ < kMaxQueuedBytes) || failure_;
        });
        if (failure_)
            std::rethrow_exception(failure_);
    }
    const size_t segment = segments_.size();
    job.segment = segment;
    // Offset and Stored stay 0 until StoreJob runs; readers see final values only after Drain.
    segments_.push_back(Segment{0, 0, static_cast<int64_t>(job.bytes.size()), deflate});
    if (!queued) {
        lock.unlock();
        StoreJob(job);
        return segment;
    }
    queuedBytes_ += job.bytes.size();
    queue_.push_back(std::move(job));
    // The worker is started on the first queued page.
    if (!worker_.joinable())
        worker_ = std::thread([this] { Work(); });
    lock.unlock();
    changed_.notify_all();
    return segment;
}

// Deflates (when asked) and stores one ended page, recording where it went.
void PdfPageCache::StoreJob(Job& job) {
    std::string packed;
    if (job.deflate)
        deflater_.Deflate(job.bytes, packed);
    const std::string& stored = job.deflate ? packed : job.bytes;
    // Only one thread stores at a time (the writer drains the worker before storing itself), so
    // size_, the file and deflater_ need no lock; segments_ is updated under it because EndPage
    // may grow the vector meanwhile.
    const int64_t offset = size_;
    Store(stored);
    std::lock_guard lock(mutex_);
    segments_[job.segment].Offset = offset;
    segments_[job.segment].Stored = static_cast<int64_t>(stored.size());
}

void PdfPageCache::Work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopping, nothing left
        Job job = std::move(queue_.front());
        queue_.pop_front();
        // busy_ lets Drain see a page still being stored after the queue has emptied.
        busy_ = true;
        lock.unlock();
        std::exception_ptr error;
        try {
            StoreJob(job);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        busy_ = false;
        // The bytes of the page just taken are counted out whether or not it failed, so after a
        // failure queuedBytes_ returns to 0 and a waiting EndPage wakes to the error.
        queuedBytes_ -= job.bytes.size();
        if (error && !failure_)
            failure_ = error;
        if (failure_) {
            // Nothing after a failed page is stored; the writer learns of it.
            for (const Job& dropped : queue_)
                queuedBytes_ -= dropped.bytes.size();
            queue_.clear();
        }
        changed_.notify_all();
    }
}

// Waits until every queued page is stored; raises the worker's error.
void PdfPageCache::Drain() {
    // Without a worker nothing is ever queued, so there is nothing to wait for.
    if (!worker_.joinable())
        return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
    // The failure stays set, so every later Drain, EndPage, Read and SegmentOf raises it again.
    if (failure_)
        std::rethrow_exception(failure_);
}

const PdfPageCache::Segment& PdfPageCache::SegmentOf(size_t page) {
    Drain();
    if (page >= segments_.size())
        throw Exception("Page cache read out of bounds");
    return segments_[page];
}

int64_t PdfPageCache::Size() {
    Drain();
    // Includes the unended page, so a Read may reach into page_.
    return size_ + static_cast<int64_t>(page_.size());
}

void PdfPageCache::Store(std::string_view bytes) {
    // Once fileAfterPages_ pages are stored in memory, the next store moves everything to a new
    // temporary file: with 200, the 201st page triggers it, and the first 200 keep their offsets
    // at the file's start.
    if (file_ == nullptr && fileAfterPages_ > 0 && storedPages_ >= fileAfterPages_) {
        // The pages so far go first, as they lay in memory.
        OpenFile();
        if (std::fwrite(memory_.data(), 1, memory_.size(), file_) != memory_.size())
            throw EFileError(Format("Unable to write to %s", {fileName_}));
        // Swapping with an empty string releases the memory, which clear() would keep.
        std::string().swap(memory_);
        atEnd_ = true;
    }
    ++storedPages_;
    if (file_ == nullptr) {
        memory_.append(bytes);
    } else {
        // Writes follow each other at the end; only a read in between moves
        // the file position (a seek would also flush the buffer every time).
        if (!atEnd_) {
            if (fseeko(file_, 0, SEEK_END) != 0)
                throw EFileError(Format("Unable to write to %s", {fileName_}));
            atEnd_ = true;
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
            throw EFileError(Format("Unable to write to %s", {fileName_}));
    }
    size_ += static_cast<int64_t>(bytes.size());
}

std::string PdfPageCache::Read(int64_t position, int64_t length) {
    Drain();
    // A range may end inside page_: with size_ 100 and 20 bytes in page_, Read(90, 25) takes
    // stored bytes 90 to 99 and bytes 0 to 14 of page_.
    if (position < 0 || length < 0 || position + length > Size())
        throw Exception("Page cache read out of bounds");
    // The stored part, then whatever lies in the current page.
    const int64_t storedEnd = std::min(position + length, size_);
    std::string out;
    if (position < storedEnd) {
        if (file_ == nullptr) {
            out = memory_.substr(static_cast<size_t>(position),
                                 static_cast<size_t>(storedEnd - position));
        } else {
            out.resize(static_cast<size_t>(storedEnd - position));
            // Marked before the seek, so the next Store seeks back to the end even if this read
            // fails.
            atEnd_ = false;
            if (fseeko(file_, position, SEEK_SET) != 0 ||
                std::fread(out.data(), 1, out.size(), file_) != out.size())
                throw EFileError(Format("Unable to read %s", {fileName_}));
        }
    }
    if (position + length > size_) {
        const int64_t from = std::max(position, size_) - size_;
        out.append(page_, static_cast<size_t>(from),
                   static_cast<size_t>(position + length - size_ - from));
    }
    return out;
}

// --- elements ---

void TfrxPDFElement::SaveToStream(std::ostream& stream) {
    Offset = static_cast<int64_t>(stream.tellp());
}

TfrxPDFOutlineNode::~TfrxPDFOutlineNode() {
    // Siblings are freed iteratively so a long list cannot exhaust the stack.
    delete First;
    TfrxPDFOutlineNode* next = Next;
    while (next != nullptr) {
        TfrxPDFOutlineNode* after = next->Next;
        next->Next = nullptr;
        delete next;
        next = after;
    }
}

TfrxPDFPage::TfrxPDFPage(TfrxPDFFile& parent, const IPdfExportPage& page) : parent_(parent) {
    // Size and margins are scaled from the report page's units, e.g. a width of 794 gives 595.5.
    Width = page.Width() * 0.75;
    Height = page.Height() * 0.75;
    MarginLeft = page.LeftMargin() * 0.05;
    MarginTop = page.TopMargin() * 0.05;
}

void TfrxPDFPage::Write(std::string_view text) {
    // Every page writes into the cache's single current buffer, so content always lands in the
    // page added last.
    parent_.Cache().Write(text);
}

void TfrxPDFPage::WriteLine(std::string_view text) {
    std::string& out = parent_.Cache().Page();
    out.append(text);
    out.append("\r\n", 2);
}

std::string& TfrxPDFPage::Out() {
    return parent_.Cache().Page();
}

// Ends the content so far as a part and leaves a pending slot after it; the handle indexes
// reserved_, which holds the slot's place in Parts and a copy of the current graphics state.
size_t TfrxPDFPage::ReservePart() {
    if (Ended)
        throw Exception("PDF export: a part reserved on an ended page");
    Parts.push_back(parent_.Cache().EndPage(parent_.Compressed));
    Parts.push_back(kPendingPart);
    reserved_.push_back({Parts.size() - 1, state_});
    return reserved_.size() - 1;
}

void TfrxPDFPage::FillReservedPart(size_t handle, const TfrxView* view) {
    if (handle >= reserved_.size() || Parts[reserved_[handle].position] != kPendingPart)
        throw Exception("PDF export: no such reserved part");
    // Ends the page being written (the last one), so the reserved content gets a stream of its own
    // and does not join that page's buffer.
    parent_.EndLastPage();
    const GraphicsState kept = state_;
    // The view is drawn under the state at reservation time, wrapped in q/Q, and the page's
    // current state is put back afterwards; filling a handle twice throws, since its slot is no
    // longer pending.
    state_ = reserved_[handle].state;
    WriteLine("q");
    if (view)
        AddObject(*view);
    WriteLine("Q");
    Parts[reserved_[handle].position] = parent_.Cache().EndPage(parent_.Compressed);
    state_ = kept;
}

void TfrxPDFPage::SaveToStream(std::ostream& s) {
    TfrxPDFElement::SaveToStream(s);
}

// --- file ---

TfrxPDFFile::TfrxPDFFile(bool useFileCache, const AnsiString& tempDir, size_t fileAfterPages)
    : cache_(std::make_unique<PdfPageCache>(useFileCache, tempDir, fileAfterPages)) {
    // A new file allows every operation until SetProtectionFlags says otherwise.
    SetProtectionFlags(kAllPdfEncBits);
}

TfrxPDFFile::~TfrxPDFFile() = default;

TfrxPDFPage& TfrxPDFFile::AddPage(const IPdfExportPage& page) {
    // The page is made before the previous one is ended, so a throwing constructor leaves that
    // page open; Index counts from 1.
    auto created = std::make_unique<TfrxPDFPage>(*this, page);
    EndLastPage();
    pages_.push_back(std::move(created));
    pages_.back()->Index = static_cast<int>(pages_.size());
    fontObjectCounter_ = 2;
    return *pages_.back();
}

void TfrxPDFFile::EndLastPage() {
    // A page with no parts gets one even when empty, so every page has a content stream.
    if (!pages_.empty() && !pages_.back()->Ended) {
        // Nothing after a reserved part (a page footer's page count, most
        // often) needs no stream of its own.
        TfrxPDFPage& page = *pages_.back();
        if (page.Parts.empty() || !cache_->Page().empty())
            page.Parts.push_back(cache_->EndPage(Compressed));
        pages_.back()->Ended = true;
    }
}

// Fonts match on name, style and charset; the result is a 0-based index, while the font's Index
// counts from 1 and page resources name it "/F" plus Index - 1.
int TfrxPDFFile::FontIndex(const PdfFontSpec& font) {
    for (size_t i = 0; i < fonts_.size(); ++i) {
        const PdfFontSpec& f = fonts_[i]->Font;
        if (f.Name == font.Name && f.Style == font.Style && f.Charset == font.Charset)
            return static_cast<int>(i);
    }
    fonts_.push_back(std::make_unique<TfrxPDFFont>(*this, font));
    fonts_.back()->Index = static_cast<int>(fonts_.size());
    return static_cast<int>(fonts_.size()) - 1;
}

// PValue is -64 plus 4 for print, 8 for modify, 16 for copy and 32 for annotations: print and copy
// alone give -44, all four give -4.
void TfrxPDFFile::SetProtectionFlags(TfrxPDFEncBits flags) {
    protectionFlags_ = flags;
    PValue = -64 + ((flags & ePrint) ? 4 : 0) + ((flags & eModify) ? 8 : 0) +
             ((flags & eCopy) ? 16 : 0) + ((flags & eAnnot) ? 32 : 0);
}

void TfrxPDFFile::PrepareSecurity() {
    // Each call makes a new FileID, so a document saved again gets new keys; an empty owner
    // password takes the user password, and with both empty, or under PDF/A, nothing is encrypted.
    FileID = MD5String(FixedGuid ? *FixedGuid : NewGuidText());
    // PDF/A files are not encrypted.
    Protection = !PdfA && (!OwnerPassword.empty() || !UserPassword.empty());
    if (!Protection)
        return;
    if (OwnerPassword.empty())
        OwnerPassword = UserPassword;
    std::string id = HexBytes(FileID);
    std::string paddedUser = PadPassword(UserPassword);
    // O value
    std::string key = DigestBytes(MD5Buffer(PadPassword(OwnerPassword)));
    for (int i = 0; i < 50; ++i)
        key = DigestBytes(MD5Buffer(key));
    std::string o = RC4Crypt(key, paddedUser);
    for (int i = 1; i <= 19; ++i)
        o = RC4Crypt(XorKey(key, i), o);
    OValue = o;
    // document key
    std::string p(4, '\0');
    for (int i = 0; i < 4; ++i)
        p[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(PValue) >> (8 * i));
    // Document key: MD5 of the padded user password, O value, permission bytes and identifier
    // bytes, rehashed 50 times; it stays 16 bytes, as /Length 128 in the trailer states.
    std::string docKey = DigestBytes(MD5Buffer(paddedUser + OValue + p + id));
    for (int i = 0; i < 50; ++i)
        docKey = DigestBytes(MD5Buffer(docKey));
    EncKey = docKey;
    // U value
    std::string u =
        DigestBytes(MD5Buffer(std::string(reinterpret_cast<const char*>(kPadding), 32) + id));
    u = RC4Crypt(EncKey, u);
    for (int i = 1; i <= 19; ++i)
        u = RC4Crypt(XorKey(EncKey, i), u);
    UValue = u + std::string(16, '\0');
}

// Per-object key: the document key, the object number's low three bytes low first, and two zero
// bytes for generation 0, hashed with MD5.
std::string TfrxPDFFile::ObjectKey(int objectNumber) const {
    std::string data = EncKey;
    data += static_cast<char>(objectNumber & 0xFF);
    data += static_cast<char>((objectNumber >> 8) & 0xFF);
    data += static_cast<char>((objectNumber >> 16) & 0xFF);
    data += std::string(2, '\0');
    return DigestBytes(MD5Buffer(data));
}

std::string TfrxPDFFile::CryptString(const std::string& bytes, int objectNumber) const {
    return RC4Crypt(ObjectKey(objectNumber), bytes);
}

std::string TfrxPDFFile::PDFTextString(const WideString& text, int objectNumber) {
    if (Protection) {
        // UTF-16BE with its byte order mark, so every letter survives.
        std::string utf16 = "\xFE\xFF";
        for (char16_t c : text) {
            utf16 += static_cast<char>(c >> 8);
            utf16 += static_cast<char>(c & 0xFF);
        }
        return "(" + EscapeLiteral(CryptString(utf16, objectNumber)) + ")";
    }
    // Unencrypted text first goes through the ANSI code page and back, so characters it lacks come
    // back as that conversion leaves them; each code unit then becomes four hex digits after FEFF,
    // e.g. "A" gives "<FEFF0041>".
    WideString round = AnsiToWide(WideToAnsi(text));
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "<FEFF";
    for (char16_t c : round) {
        out += kHex[(c >> 12) & 15];
        out += kHex[(c >> 8) & 15];
        out += kHex[(c >> 4) & 15];
        out += kHex[c & 15];
    }
    return out + ">";
}

void TfrxPDFFile::AddXRefEntry(std::ostream& stream, int objectNumber) {
    // lastObject_ is the number added last, not the highest; SaveToStream reads it after the info,
    // outline and font objects.
    xref_.emplace_back(static_cast<int64_t>(stream.tellp()), objectNumber);
    lastObject_ = objectNumber;
}

void TfrxPDFFile::WriteLine(std::ostream& s, std::string_view text) {
    s.write(text.data(), static_cast<std::streamsize>(text.size()));
    s.write("\r\n", 2);
}

std::string TfrxPDFFile::DateText() const {
    TDateTime now = FixedDate ? *FixedDate : Now();
    // Fourteen digits, year first down to seconds.
    return FormatDateTime("yyyymmddhhnnss", now);
}

// Maps an outline's 0-based page index to that page's place among the exported ones: with range
// "3,5-7", index 4 (page 5) is position 1; -1 for a page not exported or past the written pages.
int TfrxPDFFile::PageObjectForIndex(int pageIndex) const {
    int position = pageIndex;
    if (!PageNumbers.empty()) {
        auto it = std::find(rangePages_.begin(), rangePages_.end(), pageIndex + 1);
        position = it == rangePages_.end() ? -1 : static_cast<int>(it - rangePages_.begin());
    }
    if (position < 0 || position >= static_cast<int>(pages_.size()))
        return -1;
    return position;
}

// Copies the walker's tree depth first, skipping items on pages outside the range along with their
// children; Count counts direct children and CountTree all descendants, from which WriteOutline
// computes object numbers.
void TfrxPDFFile::BuildOutline(TfrxPDFOutlineNode& node) {
    IPdfExportOutline& outline = *PreparedOutline;
    for (int i = 0; i < outline.Count(); ++i) {
        WideString text;
        int page = 0, top = 0;
        outline.GetItem(i, text, page, top);
        bool included = PageNumbers.empty() || std::find(rangePages_.begin(), rangePages_.end(),
                                                         page + 1) != rangePages_.end();
        if (!included)
            continue;
        auto* child = new TfrxPDFOutlineNode;
        child->Title = WideToAnsi(text);
        child->Dest = page;
        child->Top = top;
        child->Parent = &node;
        child->Prev = node.Last;
        if (node.Last != nullptr)
            node.Last->Next = child;
        else
            node.First = child;
        node.Last = child;
        // LevelDown and LevelUp wrap the recursion, so the walker is back at this level for the
        // next item.
        outline.LevelDown(i);
        BuildOutline(*child);
        outline.LevelUp();
        node.Count += 1;
        node.CountTree += child->CountTree + 1;
    }
}

void TfrxPDFFile::WriteOutline(std::ostream& s, TfrxPDFOutlineNode& node) {
    // Nodes are numbered in preorder, so the first child is n + 1, the next sibling n + CountTree
    // + 1 and the last child n + CountTree - Last->CountTree: node 6 with children 7 (child 8) and
    // 9 (child 10) has CountTree 4, Last 9 and Next 11.
    for (TfrxPDFOutlineNode* item = &node; item != nullptr; item = item->Next) {
        int n = item->Number;
        AddXRefEntry(s, n);
        WriteLine(s, std::to_string(n) + " 0 obj");
        WriteLine(s, "<<");
        WriteLine(s, "/Title " + PDFTextString(AnsiToWide(item->Title), n));
        WriteLine(s, "/Parent " + std::to_string(item->Parent->Number) + " 0 R");
        if (item->Prev != nullptr)
            WriteLine(s, "/Prev " + std::to_string(item->Prev->Number) + " 0 R");
        if (item->First != nullptr) {
            WriteLine(s, "/First " + std::to_string(n + 1) + " 0 R");
            WriteLine(s, "/Last " + std::to_string(n + item->CountTree - item->Last->CountTree) +
                             " 0 R");
            WriteLine(s, "/Count " + std::to_string(item->Count));
        }
        if (item->Next != nullptr)
            WriteLine(s, "/Next " + std::to_string(n + item->CountTree + 1) + " 0 R");
        int position = PageObjectForIndex(item->Dest);
        if (position >= 0) {
            const TfrxPDFPage& page = *pages_[static_cast<size_t>(position)];
            // The destination's top is measured up from the page's bottom: Top, scaled by 0.75, is
            // taken from the page height.
            long y = std::lround(page.Height - item->Top * 0.75);
            // Exported page k is object firstPageObject_ + 2k; its first content stream takes the
            // next number.
            WriteLine(s, "/Dest [" + std::to_string(firstPageObject_ + 2 * position) +
                             " 0 R /XYZ 0 " + std::to_string(y) + " 0]");
        }
        WriteLine(s, ">>");
        WriteLine(s, "endobj");
        if (item->First != nullptr)
            WriteOutline(s, *item->First);
    }
}

namespace {
// Preorder numbering from next, which ends one past the last number given.
void Number(TfrxPDFOutlineNode* node, int& next) {
    for (; node != nullptr; node = node->Next) {
        node->Number = next++;
        Number(node->First, next);
    }
}
} // namespace

void TfrxPDFFile::SaveToStream(std::ostream& s) {
    TfrxPDFElement::SaveToStream(s);
    // A document may be saved again (a copy with its own identifier): the
    // cross-reference table starts afresh each time.
    xref_.clear();
    lastObject_ = 0;
    // Page numbers in rangePages_ count from 1; an empty PageNumbers exports every page and
    // ignores the list.
    rangePages_ = ParsePageRange(PageNumbers, TotalPages);
    if (Outline && PreparedOutline == nullptr)
        Outline = false;
    if (Outline)
        PreparedOutline->LevelRoot();
    // With PDF/A the metadata and the colour profile are objects 3 and 4.
    const int firstOutline = PdfA ? 5 : 3;
    WriteLine(s, "%PDF-1.5");
    WriteLine(s, "%\xE2\xE3\xCF\xD3");
    AddXRefEntry(s, 1);
    WriteLine(s, "1 0 obj");
    WriteLine(s, "<<");
    WriteLine(s, "/Type /Catalog");
    if (Outline) {
        outlineRoot_ = std::make_unique<TfrxPDFOutlineNode>();
        outlineRoot_->Number = firstOutline;
        BuildOutline(*outlineRoot_);
        // An outline whose items all lie outside the range is dropped, and the catalog then has
        // none.
        if (outlineRoot_->CountTree == 0) {
            outlineRoot_.reset();
            Outline = false;
        }
    }
    // The page tree follows the outline objects: with PDF/A and three outline items, the outline
    // root is 5, the items 6 to 8 and the page tree 9.
    pagesObject_ = Outline ? firstOutline + 1 + outlineRoot_->CountTree : firstOutline;
    WriteLine(s, "/Pages " + std::to_string(pagesObject_) + " 0 R");
    WriteLine(s, Outline ? "/PageMode /UseOutlines" : "/PageMode /UseNone");
    if (Outline)
        WriteLine(s, "/Outlines " + std::to_string(firstOutline) + " 0 R");
    WriteLine(s, "/ViewerPreferences <<");
    if (!Title.empty())
        WriteLine(s, "/DisplayDocTitle true");
    if (HideToolbar)
        WriteLine(s, "/HideToolbar true");
    if (HideMenubar)
        WriteLine(s, "/HideMenubar true");
    if (HideWindowUI)
        WriteLine(s, "/HideWindowUI true");
    if (FitWindow)
        WriteLine(s, "/FitWindow true");
    if (CenterWindow)
        WriteLine(s, "/CenterWindow true");
    // Printing is unscaled unless PrintScaling is set.
    if (!PrintScaling)
        WriteLine(s, "/PrintScaling /None");
    WriteLine(s, ">>");
    if (PdfA) {
        WriteLine(s, "/Metadata 3 0 R");
        WriteLine(s, "/OutputIntents [<< /Type /OutputIntent /S /GTS_PDFA1 "
                     "/OutputConditionIdentifier (sRGB IEC61966-2.1) /Info (sRGB IEC61966-2.1) "
                     "/DestOutputProfile 4 0 R >>]");
    }
    WriteLine(s, ">>");
    WriteLine(s, "endobj");

    AddXRefEntry(s, 2);
    WriteLine(s, "2 0 obj");
    WriteLine(s, "<<");
    // PDF/A: only the entries that have a value, as the metadata has them.
    auto info = [&](const char* key, const WideString& value) {
        // Each value is written as object 2, so with encryption every field uses that object's
        // key.
        if (!PdfA || !value.empty())
            WriteLine(s, std::string("/") + key + " " + PDFTextString(value, 2));
    };
    info("Title", AnsiToWide(Title));
    info("Author", AnsiToWide(Author));
    info("Subject", AnsiToWide(Subject));
    info("Keywords", Keywords);
    info("Creator", AnsiToWide(Creator));
    info("Producer", Producer);
    std::string date = "D:" + DateText();
    // Both dates carry the same moment.
    if (Protection) {
        std::string encrypted = "(" + EscapeLiteral(CryptString(date, 2)) + ")";
        WriteLine(s, "/CreationDate " + encrypted);
        WriteLine(s, "/ModDate " + encrypted);
    } else {
        WriteLine(s, "/CreationDate (" + date + ")");
        WriteLine(s, "/ModDate (" + date + ")");
    }
    WriteLine(s, ">>");
    WriteLine(s, "endobj");
    if (PdfA)
        WritePdfAObjects(s, date);

    if (Outline) {
        int next = firstOutline + 1;
        Number(outlineRoot_->First, next);
        // Pages are numbered after the fonts, so the outline's destinations
        // need the first page's number before anything of it is written.
        int fontObjects = 0;
        for (auto& font : fonts_) {
            font->Prepare();
            fontObjects += font->ObjectCount();
        }
        firstPageObject_ = pagesObject_ + 1 + fontObjects;
        AddXRefEntry(s, firstOutline);
        WriteLine(s, std::to_string(firstOutline) + " 0 obj");
        WriteLine(s, "<<");
        WriteLine(s, "/Count " + std::to_string(outlineRoot_->Count));
        WriteLine(s, "/First " + std::to_string(firstOutline + 1) + " 0 R");
        WriteLine(s, "/Last " + std::to_string(outlineRoot_->Last->Number) + " 0 R");
        WriteLine(s, ">>");
        WriteLine(s, "endobj");
        WriteOutline(s, *outlineRoot_->First);
    }

    // Fonts take numbers after the last object written so far.
    fontBase_ = lastObject_;
    fontObjectCounter_ = 2;
    for (auto& font : fonts_)
        font->SaveToStream(s);
    // With no outline, PDF/A or fonts, lastObject_ is 2 and the page tree 3, so pages start at 4;
    // max keeps pages after whichever is higher.
    firstPageObject_ = std::max(lastObject_, pagesObject_) + 1;
    // A page's first content stream follows the page; the streams of pages
    // with more than one part are numbered after the resources.
    int nextObject = NumberResources(firstPageObject_ + 2 * static_cast<int>(pages_.size()));
    // The last page is ended first, so its final content is a segment in the cache before segments
    // are read.
    EndLastPage();
    auto writeContent = [&](int number, size_t part) {
        AddXRefEntry(s, number);
        WriteLine(s, std::to_string(number) + " 0 obj");
        s << "<< ";
        // Deflated when the page ended; a page ended under the other
        // setting is converted now. A reserved part never drawn is empty.
        PdfPageCache::Segment stream;
        std::string data;
        if (part != TfrxPDFPage::kPendingPart) {
            stream = cache_->SegmentOf(part);
            data = cache_->Read(stream.Offset, stream.Stored);
        }
        // A segment deflated under one Compressed setting is inflated with its Raw size, or an
        // undeflated one deflated at level 1, so every stream matches the current setting.
        if (stream.Deflated && !Compressed)
            data = Inflate(data, stream.Raw);
        else if (!stream.Deflated && Compressed)
            data = Deflate(data, 1);
        if (Compressed)
            WriteLine(s, "/Filter /FlateDecode /Length " + std::to_string(data.size()) +
                             " /Length1 " + std::to_string(stream.Raw) + " >>");
        else
            WriteLine(s, "/Length " + std::to_string(data.size()) + " >>");
        WriteLine(s, "stream");
        // Encryption comes after compression, with the stream object's own key; RC4 keeps the
        // length, so the /Length written above still holds.
        if (Protection)
            data = CryptString(data, number);
        s.write(data.data(), static_cast<std::streamsize>(data.size()));
        if (Compressed)
            s.write("\r\n", 2);
        WriteLine(s, "endstream");
        WriteLine(s, "endobj");
    };
    for (size_t k = 0; k < pages_.size(); ++k) {
        TfrxPDFPage& page = *pages_[k];
        int number = firstPageObject_ + 2 * static_cast<int>(k);
        page.TfrxPDFElement::SaveToStream(s);
        AddXRefEntry(s, number);
        WriteLine(s, std::to_string(number) + " 0 obj");
        WriteLine(s, "<<");
        WriteLine(s, "/Type /Page");
        WriteLine(s, "/Parent " + std::to_string(pagesObject_) + " 0 R");
        WriteLine(s, "/MediaBox [0 0 " + FormatNumber(page.Width) + " " +
                         FormatNumber(page.Height) + " ]");
        WriteLine(s, "/Resources <<");
        WriteLine(s, "/Font <<");
        // Every page lists every font and image resource of the document, not only those it uses.
        for (auto& font : fonts_)
            WriteLine(s, "/F" + std::to_string(font->Index - 1) + " " +
                             std::to_string(font->FirstObject) + " 0 R");
        WriteFontResources(s);
        WriteLine(s, ">>");
        WriteLine(s, "/XObject <<");
        WriteImageResources(s);
        WriteLine(s, ">>");
        WriteLine(s, "/ProcSet [/PDF /Text /ImageC ]");
        WriteLine(s, ">>");
        std::vector<int> partObjects{number + 1};
        // Parts after the first take numbers from nextObject in page order, after the resources.
        for (size_t part = 1; part < page.Parts.size(); ++part)
            partObjects.push_back(nextObject++);
        if (partObjects.size() == 1) {
            WriteLine(s, "/Contents " + std::to_string(number + 1) + " 0 R");
        } else {
            std::string contents = "/Contents [";
            for (int object : partObjects)
                contents += std::to_string(object) + " 0 R ";
            WriteLine(s, contents + "]");
        }
        WriteAnnotations(s, page);
        WriteLine(s, ">>");
        WriteLine(s, "endobj");
        for (size_t part = 0; part < partObjects.size(); ++part)
            writeContent(partObjects[part],
                         part < page.Parts.size() ? page.Parts[part] : TfrxPDFPage::kPendingPart);
    }

    WriteResourceObjects(s);

    // Written last but numbered early, since every page names it as /Parent.
    AddXRefEntry(s, pagesObject_);
    WriteLine(s, std::to_string(pagesObject_) + " 0 obj");
    WriteLine(s, "<<");
    WriteLine(s, "/Type /Pages");
    std::string kids = "/Kids [";
    for (size_t k = 0; k < pages_.size(); ++k)
        kids += std::to_string(firstPageObject_ + 2 * static_cast<int>(k)) + " 0 R ";
    WriteLine(s, kids + "]");
    WriteLine(s, "/Count " + std::to_string(pages_.size()));
    WriteLine(s, ">>");
    WriteLine(s, "endobj");

    int64_t xrefPosition = static_cast<int64_t>(s.tellp());
    std::vector<std::pair<int, int64_t>> entries;
    for (const auto& [offset, number] : xref_)
        entries.emplace_back(number, offset);
    // The entries, sorted by object number, form one subsection from 0, so object numbers must run
    // from 1 without gaps or repeats for each offset to sit on its own number.
    std::sort(entries.begin(), entries.end());
    WriteLine(s, "xref");
    WriteLine(s, "0 " + std::to_string(entries.size() + 1));
    WriteLine(s, "0000000000 65535 f");
    for (const auto& [number, offset] : entries)
        WriteLine(s, OffsetText(offset) + " 00000 n");
    WriteLine(s, "trailer");
    WriteLine(s, "<<");
    WriteLine(s, "/Size " + std::to_string(entries.size() + 1));
    WriteLine(s, "/Root 1 0 R");
    WriteLine(s, "/Info 2 0 R");
    // The same identifier fills both /ID elements; the keys were derived from it.
    WriteLine(s, "/ID [<" + FileID + "><" + FileID + ">]");
    if (Protection) {
        WriteLine(s, "/Encrypt <<");
        WriteLine(s, "/Filter /Standard");
        WriteLine(s, "/V 2");
        WriteLine(s, "/R 3");
        WriteLine(s, "/Length 128");
        WriteLine(s, "/P " + std::to_string(PValue));
        WriteLine(s, "/O (" + EscapeLiteral(OValue) + ")");
        WriteLine(s, "/U (" + EscapeLiteral(UValue) + ")");
        WriteLine(s, ">>");
    }
    WriteLine(s, ">>");
    WriteLine(s, "startxref");
    WriteLine(s, std::to_string(xrefPosition));
    WriteLine(s, "%%EOF");
    // Stream failures anywhere in the save are checked once, here.
    if (!s)
        throw EFileError("Unable to write the PDF file");
}

} // namespace kanvo
