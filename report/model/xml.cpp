/*
 * Keeps a small XML element tree whose attribute text is stored raw, reads it from streams and
 * writes it back, and can park marked subtrees in a temporary stream. TfrxXMLReader turns stream
 * bytes into tags and builds TfrxXMLItem nodes. On a deferred load, an element whose text ends
 * with the unload marker drops its children and keeps only its stream offset. TfrxXMLWriter walks
 * the tree and reads such elements back from the temporary stream while it writes them.
 * TfrxXMLDocument owns the root and that temporary stream, which is either a swap file it created
 * or the source stream of a deferred load; SwapOut, SwapIn and DropUnchanged move single items
 * between memory and that stream.
 */
#include "report/model/xml.h"

#include "platform/code_page.h"
#include "platform/date_time.h"
#include "platform/files.h"
#include "platform/format_settings.h"

#include <algorithm>
#include <cstring>

namespace kanvo {

namespace {
// Size of the reader's read buffer, and the buffer length past which the writer flushes to its
// stream.
constexpr size_t kBufferSize = 4096;
// Attribute text that flags an element as unloadable; the writer appends it and TakeUnloadMarker
// strips it again when reading.
constexpr std::string_view kUnloadMarker = "ld=\"0\"";

// The bytes AppendEscapedText replaces with numeric references: line feed, carriage return, double
// quote, ampersand and both angle brackets.
bool IsMarkup(unsigned char c) {
    return c == 10 || c == 13 || c == '"' || c == '&' || c == '<' || c == '>';
}
} // namespace

void AppendEscapedText(AnsiString& out, std::string_view text) {
    size_t copied = 0; // bytes before this are in out
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!IsMarkup(c))
            continue;
        // Unescaped runs between markup bytes are appended as whole slices rather than byte by
        // byte.
        out.append(text.substr(copied, i - copied));
        // An already escaped quote keeps its meaning: "&quot;" becomes "&#34;" and its five
        // letters are skipped, instead of the ampersand turning into "&#38;" and the entity into
        // literal text.
        if (c == '&' && text.substr(i + 1, 5) == "quot;") {
            out += "&#34;";
            i += 5;
        } else {
            // Any other markup byte becomes its decimal value, so "a<b" gives "a&#60;b".
            out += "&#";
            out += std::to_string(c);
            out += ';';
        }
        copied = i + 1;
    }
    // The tail after the last markup byte; for text without markup this is the whole input.
    out.append(text.substr(copied));
}

AnsiString EscapeText(std::string_view text) {
    AnsiString out;
    out.reserve(text.size() + 16);
    AppendEscapedText(out, text);
    return out;
}

AnsiString UnescapeText(std::string_view text) {
    // Text without an ampersand has no references and is returned unchanged.
    if (text.find('&') == std::string_view::npos)
        return AnsiString(text);
    AnsiString out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '&') {
            out += c;
            ++i;
            continue;
        }
        // A numeric reference needs at least "#", one digit and ";" after the ampersand; the
        // search for ";" starts past the first digit.
        if (i + 1 < text.size() && text[i + 1] == '#' && text.size() - i - 1 >= 3) {
            size_t semi = text.find(';', i + 3);
            if (semi != std::string_view::npos) {
                std::string_view digits = text.substr(i + 2, semi - i - 2);
                // At most nine digits keep stoul in range; the value is then cut to its low byte,
                // so "&#60;" gives '<' and "&#300;" gives byte 44.
                bool numeric = !digits.empty() && digits.size() <= 9 &&
                               std::all_of(digits.begin(), digits.end(),
                                           [](char d) { return d >= '0' && d <= '9'; });
                if (numeric) {
                    out += static_cast<char>(std::stoul(std::string(digits)) & 0xFF);
                    i = semi + 1;
                    continue;
                }
            }
            // A reference without its ";" or with other text is kept as written.
            out += c;
            ++i;
            continue;
        }
        // "&quot;" is the only named entity decoded; six bytes, ampersand included, are consumed.
        if (text.substr(i + 1, 5) == "quot;") {
            out += '"';
            i += 6;
            continue;
        }
        // Any other ampersand, such as the one in "&amp;", stays in the output as written.
        out += c;
        ++i;
    }
    return out;
}

AnsiString ValueToAttributeText(const Variant& value) {
    // Only strings pass through EscapeText; numbers, dates and booleans are formatted directly,
    // and any other variant type yields an empty value.
    switch (value.Type()) {
    case VarType::Integer:
    case VarType::Int64:
        return std::to_string(value.ToInt64());
    case VarType::Double:
    case VarType::Currency:
        return FloatToStr(value.ToDouble());
    case VarType::Date:
        return DateTimeToStr(value.ToDate());
    case VarType::String:
    case VarType::UString:
        return EscapeText(VarToStr(value));
    case VarType::Boolean:
        return value.ToBool() ? "1" : "0";
    default:
        return "";
    }
}

// ---------------------------------------------------------------- items

TfrxXMLItem::~TfrxXMLItem() {
    // The children are removed first, so each is deleted with its parent link already cut; then
    // this item removes itself from its own parent's list.
    Clear();
    Detach();
}

void TfrxXMLItem::Detach() {
    // A root or already detached item has nothing to unlink.
    if (!parent_)
        return;
    auto& list = parent_->items_;
    auto it = std::find(list.begin(), list.end(), this);
    if (it != list.end())
        list.erase(it);
    parent_ = nullptr;
}

TfrxXMLItem* TfrxXMLItem::Add() {
    // The new child is owned by this item and freed by Clear or the destructor.
    auto* item = new TfrxXMLItem;
    item->parent_ = this;
    items_.push_back(item);
    return item;
}

void TfrxXMLItem::AppendItem(TfrxXMLItem* item) {
    // Detaching first removes the item from any former parent, this one included, so it is never
    // listed twice.
    item->Detach();
    item->parent_ = this;
    items_.push_back(item);
}

void TfrxXMLItem::InsertItemAt(int index, TfrxXMLItem* item) {
    // AppendItem handles detaching and ownership; the pointer is then moved from the end to the
    // requested index.
    AppendItem(item);
    items_.pop_back();
    // Negative indexes become 0 and indexes past the end append: with three children, -2 inserts
    // first and 7 inserts last.
    size_t at = std::clamp<size_t>(static_cast<size_t>(std::max(index, 0)), 0, items_.size());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(at), item);
}

int TfrxXMLItem::IndexOf(const TfrxXMLItem* item) const {
    auto it = std::find(items_.begin(), items_.end(), item);
    // Matches by pointer identity, not by name; -1 for an item that is not a direct child.
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

int TfrxXMLItem::FindIndex(std::string_view name) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (AnsiSameText(items_[i]->Name, name))
            return static_cast<int>(i);
    return -1;
}

TfrxXMLItem* TfrxXMLItem::FindOrAdd(std::string_view name) {
    // Reuses the first child with that name regardless of letter case; otherwise adds one spelled
    // as the caller gave it.
    int i = FindIndex(name);
    if (i >= 0)
        return items_[static_cast<size_t>(i)];
    TfrxXMLItem* item = Add();
    item->Name = AnsiString(name);
    return item;
}

void TfrxXMLItem::Clear() {
    // The children are moved out before deletion and each parent link is cleared, so a child's
    // destructor does not search the list being walked.
    std::vector<TfrxXMLItem*> items;
    items.swap(items_);
    for (TfrxXMLItem* item : items) {
        item->parent_ = nullptr;
        delete item;
    }
    // Once the children of an unloadable item are dropped, its content exists only in the stored
    // copy.
    if (MayUnload)
        InMemory = false;
}

namespace {
// Position of the first letter of the attribute name in text, or npos.
size_t FindAttribute(const AnsiString& text, std::string_view name) {
    // Both strings get a leading blank, so a name matches only at the start or after a blank: "ID"
    // is not found inside " PID=". Case is ignored.
    AnsiString haystack(1, ' ');
    haystack += AnsiUpperCase(text);
    AnsiString needle(1, ' ');
    needle += AnsiUpperCase(name);
    needle += "=\"";
    // The match lands on the added blank in haystack, whose index equals that of the name's first
    // letter in text.
    size_t at = haystack.find(needle);
    return at == AnsiString::npos ? at : at; // haystack has one more byte in front
}
} // namespace

AnsiString TfrxXMLItem::Attribute(std::string_view name) const {
    size_t at = FindAttribute(Text, name);
    if (at == AnsiString::npos)
        return "";
    size_t valueStart = at + name.size() + 2; // after name, "=" and the quote
    // A value ends at the next double quote because stored values have their quotes escaped; an
    // unterminated value runs to the end of the text.
    size_t end = Text.find('"', valueStart);
    if (end == AnsiString::npos)
        end = Text.size();
    return UnescapeText(std::string_view(Text).substr(valueStart, end - valueStart));
}

void TfrxXMLItem::SetAttribute(std::string_view name, std::string_view value) {
    size_t at = FindAttribute(Text, name);
    // An existing pair is erased from its name through its closing quote, and the new pair is
    // inserted at the same place, keeping attribute order.
    if (at != AnsiString::npos) {
        size_t valueStart = at + name.size() + 2;
        size_t end = Text.find('"', valueStart);
        end = end == AnsiString::npos ? Text.size() : end + 1;
        Text.erase(at, end - at);
    } else {
        at = Text.size();
    }
    AnsiString attribute;
    // A blank is added only when the pair would touch preceding text: in a="1" b="2", setting a to
    // 3 inserts a="3" at 0 with no blank, while setting c appends a blank and c="x".
    if (at > 0 && Text[at - 1] != ' ')
        attribute += ' ';
    attribute += name;
    attribute += "=\"";
    attribute += EscapeText(value);
    attribute += '"';
    Text.insert(at, attribute);
}

// ---------------------------------------------------------------- reader

TfrxXMLReader::TfrxXMLReader(TStream& stream)
    : stream_(stream), buffer_(kBufferSize), size_(stream.Size()), position_(stream.Position()) {}

// Seeks to the count of bytes handed out rather than to the end of the buffered read-ahead, so the
// next user of the stream continues after the last consumed byte. Seek errors are swallowed
// because a destructor must not throw.
TfrxXMLReader::~TfrxXMLReader() {
    try {
        stream_.Seek(position_);
    } catch (...) {
    }
}

// The buffer is discarded so the next read starts at offset; position_ always tracks the stream
// offset of the next unconsumed byte.
void TfrxXMLReader::SeekTo(uint64_t offset) {
    stream_.Seek(offset);
    position_ = offset;
    fill_ = index_ = 0;
}

int TfrxXMLReader::ReadByte() {
    // An exhausted buffer is refilled with up to kBufferSize bytes; a read of zero bytes means the
    // end.
    if (index_ == fill_) {
        fill_ = stream_.Read(buffer_.data(), buffer_.size());
        index_ = 0;
        if (fill_ == 0)
            return -1;
    }
    ++position_;
    return static_cast<unsigned char>(buffer_[index_++]);
}

bool TfrxXMLReader::Refill() {
    // Bytes still in the buffer count as available without touching the stream.
    if (index_ < fill_)
        return true;
    fill_ = stream_.Read(buffer_.data(), buffer_.size());
    index_ = 0;
    return fill_ > 0;
}

// Reads the next tag, skipping text before it and whole comments, and splits its contents at the
// first blank into name and raw attribute text.
void TfrxXMLReader::ReadTag(AnsiString& name, AnsiString& text) {
    name.clear();
    text.clear();
    for (;;) {
        // Skip to the next '<'.
        for (;;) {
            if (!Refill())
                return; // the end of the stream outside a tag
            const char* from = buffer_.data() + index_;
            // memchr scans the rest of the buffer for '<'; bytes up to and including it are
            // consumed, or the whole buffer when there is none.
            const auto* lt = static_cast<const char*>(std::memchr(from, '<', fill_ - index_));
            const size_t taken = lt ? static_cast<size_t>(lt - from) + 1 : fill_ - index_;
            index_ += taken;
            position_ += taken;
            if (lt)
                break;
        }
        AnsiString& tag = tag_;
        tag.clear();
        bool comment = false;
        // The first three bytes one by one: "<!--" opens a comment, whose
        // text may hold '<' and '>'.
        while (tag.size() < 3) {
            const int c = ReadByte();
            // A tag cut off by the end of the stream or by another '<' is malformed.
            if (c < 0 || c == '<')
                throw TfrxInvalidXMLException();
            // A short tag such as "<a>" ends here with fewer than three bytes.
            if (c == '>')
                break;
            tag += static_cast<char>(c);
            if (tag.size() == 3 && tag == "!--")
                comment = true;
        }
        if (comment) {
            // Counts consecutive dashes; a '>' right after two dashes closes the comment, and the
            // outer loop then looks for the next tag.
            int dashes = 0;
            for (;;) {
                const int c = ReadByte();
                if (c < 0)
                    return; // an unclosed comment runs to the end of the stream
                if (dashes == 2) {
                    if (c == '>')
                        break;
                    dashes = 0;
                } else if (c == '-') {
                    ++dashes;
                } else {
                    dashes = 0;
                }
            }
            continue;
        }
        // Only a tag that reached three bytes without a '>' has more to read.
        if (tag.size() == 3) {
            // The rest of the tag in runs up to its '>'.
            for (;;) {
                if (!Refill())
                    throw TfrxInvalidXMLException();
                const char* from = buffer_.data() + index_;
                const size_t available = fill_ - index_;
                size_t n = 0;
                // Scans the buffered run up to a '>' or '<' and appends it in one step.
                while (n < available && from[n] != '>' && from[n] != '<')
                    ++n;
                tag.append(from, n);
                index_ += n;
                position_ += n;
                // When the scan stopped on a delimiter, that delimiter is consumed; a '<' inside a
                // tag is an error.
                if (n < available) {
                    ++index_;
                    ++position_;
                    if (from[n] == '<')
                        throw TfrxInvalidXMLException();
                    break;
                }
            }
        }
        size_t size = tag.size();
        // One trailing blank, as in "<a >", is dropped before splitting.
        if (size > 0 && tag[size - 1] == ' ')
            --size;
        // A tag p x="1" gives name p and text x="1"; the slash of a self-closing tag stays at the
        // end of whichever part comes last.
        const size_t blank = std::string_view(tag.data(), size).find(' ');
        if (blank == std::string_view::npos) {
            name.assign(tag, 0, size);
        } else {
            name.assign(tag, 0, blank);
            text.assign(tag, blank + 1, size - blank - 1);
        }
        return;
    }
}

void TfrxXMLReader::ReadDeclaration() {
    AnsiString name, text;
    ReadTag(name, text);
    // The first tag must be the declaration; its attributes are not checked.
    if (name.compare(0, 4, "?xml") != 0)
        throw TfrxInvalidXMLException();
}

namespace {
// The unload marker stands at the end of the text, right after a closing
// quote, a blank, or alone.
bool TakeUnloadMarker(AnsiString& text) {
    // The marker must close the text, so a="1"ld="0" and a lone ld="0" both qualify, while old="0"
    // does not; the writer appends the marker right after a closing quote.
    if (text.size() < kUnloadMarker.size() ||
        text.compare(text.size() - kUnloadMarker.size(), kUnloadMarker.size(), kUnloadMarker) != 0)
        return false;
    size_t at = text.size() - kUnloadMarker.size();
    if (at > 0 && text[at - 1] != '"' && text[at - 1] != ' ')
        return false;
    text.erase(at);
    return true;
}
} // namespace

bool TfrxXMLReader::ReadElement(TfrxXMLItem& item, bool withChildren) {
    // Offset before this element's tag, kept so a deferred element can later be read again after
    // seeking here.
    uint64_t start = position_;
    ReadTag(item.Name, item.Text);
    // Kept in a member so the parent, after its child loop, sees the end tag that stopped it.
    lastName_ = item.Name;
    // An end tag, or the end of the stream, is reported as no element.
    if (item.Name.empty() || item.Name[0] == '/')
        return false;
    // A self-closing tag carries its slash in the name when it has no attributes and at the end of
    // the text when it does; either way it has no children.
    if (item.Name.back() == '/') {
        item.Name.pop_back();
        return true;
    }
    if (!item.Text.empty() && item.Text.back() == '/') {
        item.Text.pop_back();
        return true;
    }
    // The depth limit bounds the recursion on deeply nested input; Leave restores depth_ even when
    // a child throws.
    if (depth_ >= kMaxElementDepth)
        throw TfrxInvalidXMLException();
    ++depth_;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{depth_};
    for (;;) {
        TfrxXMLItem* child =
            item.Add(); // kept when an error comes, so the tree shows what was read
        // Children are read until a call reports no element, meaning an end tag or the end of the
        // stream; the empty child added for that call is deleted.
        if (!ReadElement(*child, withChildren)) {
            delete child;
            break;
        }
    }
    // The tag that ended the children must be this element's end tag, letter case ignored. When
    // the stream ran out, lastName_ is empty and the element is kept as read.
    if (!lastName_.empty() && !(lastName_.size() == item.Name.size() + 1 && lastName_[0] == '/' &&
                                AnsiSameText(std::string_view(lastName_).substr(1), item.Name)))
        throw TfrxInvalidXMLException();
    // On a deferred load a marked element drops its children and keeps only its offset; with
    // withChildren the marker is still stripped but everything stays in memory.
    if (TakeUnloadMarker(item.Text) && !withChildren) {
        item.MayUnload = true;
        item.Clear();
        item.SetStoredOffset(start);
        item.InMemory = false;
    }
    return true;
}

// ---------------------------------------------------------------- writer

TfrxXMLWriter::TfrxXMLWriter(TStream& stream, bool indented, TStream* tempStream)
    : stream_(stream), indented_(indented), temp_(tempStream) {}

// Write errors here are swallowed because a destructor must not throw; WriteElementTree flushes
// explicitly, so errors there still reach the caller.
TfrxXMLWriter::~TfrxXMLWriter() {
    try {
        Flush();
    } catch (...) {
    }
}

void TfrxXMLWriter::Flush() {
    if (!buffer_.empty()) {
        stream_.Write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
}

// Indented output ends each line with CR LF, and unindented output has no line breaks. The buffer
// goes to the stream once it passes kBufferSize.
void TfrxXMLWriter::WriteLine(const AnsiString& line) {
    buffer_ += line;
    if (indented_)
        buffer_ += "\r\n";
    if (buffer_.size() > kBufferSize)
        Flush();
}

void TfrxXMLWriter::WriteDeclaration() {
    WriteLine("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
}

void TfrxXMLWriter::WriteElementTree(TfrxXMLItem& item) {
    WriteItem(item, 0);
    Flush();
}

void TfrxXMLWriter::WriteItem(TfrxXMLItem& item, int level) {
    // An element left in the temporary stream is read back with its children for as long as it is
    // being written, then cleared again.
    bool readBack = temp_ && item.MayUnload && !item.InMemory;
    if (readBack) {
        TfrxXMLReader reader(*temp_);
        reader.SeekTo(item.StoredOffset());
        reader.ReadElement(item, true);
    }
    // Appended straight to the buffer: the same bytes WriteLine would get.
    const size_t indent = indented_ ? static_cast<size_t>(level) : 0;
    buffer_.append(indent, ' ');
    buffer_ += '<';
    buffer_ += item.Name;
    // An unloadable item always gets the marker, even with no attributes, so reading the output
    // marks it again.
    if (!item.Text.empty() || item.MayUnload) {
        if (item.Text.empty() || item.Text[0] != ' ')
            buffer_ += ' ';
        buffer_ += item.Text;
        if (item.MayUnload)
            buffer_ += kUnloadMarker;
    }
    // Elements without children are written self-closing.
    buffer_ += item.Count() > 0 ? ">" : "/>";
    // An empty line adds the line end and may flush.
    WriteLine({});
    for (int i = 0; i < item.Count(); ++i)
        WriteItem(*item.Items(i), indented_ ? level + 2 : 0);
    if (item.Count() > 0) {
        buffer_.append(indent, ' ');
        buffer_ += "</";
        buffer_ += item.Name;
        buffer_ += '>';
        WriteLine({});
    }
    // Clear on an unloadable item sets InMemory back to false, leaving the item as it was before
    // the read.
    if (readBack)
        item.Clear();
}

// ---------------------------------------------------------------- document

TfrxXMLDocument::TfrxXMLDocument() = default;

TfrxXMLDocument::~TfrxXMLDocument() {
    try {
        // Deletes a swap file the document created; errors are ignored because this runs in the
        // destructor.
        CloseSwapFile();
    } catch (...) {
    }
}

void TfrxXMLDocument::Clear() {
    root_.Clear();
    CloseSwapFile();
}

void TfrxXMLDocument::Load(TStream& stream, bool deferMarked) {
    // The root is reset fully, its stored offset included, before the new tree is read into it.
    root_.Clear();
    root_.Name.clear();
    root_.Text.clear();
    root_.SetStoredOffset(0);
    TfrxXMLReader reader(stream);
    reader.ReadDeclaration();
    // With deferMarked, withChildren is false and marked elements stay in the stream.
    reader.ReadElement(root_, !deferMarked);
}

void TfrxXMLDocument::LoadFromStream(TStream& stream) {
    // The previous temporary stream, and any swap file, are released before loading.
    CloseSwapFile();
    Load(stream, false);
}

void TfrxXMLDocument::LoadFromStream(std::unique_ptr<TStream> stream, bool deferMarked) {
    CloseSwapFile();
    // Without deferring, the stream is read fully and freed when this function returns.
    if (!deferMarked) {
        Load(*stream, false);
        return;
    }
    // The source stream becomes the temporary stream so deferred elements can be read from their
    // offsets; tempCreated_ stays false, so no file is deleted for it later.
    temp_ = std::move(stream);
    Load(*temp_, true);
}

void TfrxXMLDocument::SaveToStream(TStream& stream) {
    // The temporary stream lets the writer read deferred elements back while saving.
    TfrxXMLWriter writer(stream, Indented, temp_.get());
    writer.WriteDeclaration();
    writer.WriteElementTree(root_);
}

void TfrxXMLDocument::LoadFromFile(const AnsiString& path) {
    TFileStream stream(path, TFileStream::Mode::Read);
    LoadFromStream(stream);
}

void TfrxXMLDocument::SaveToFile(const AnsiString& path) {
    // The whole text is built in memory and handed to WriteFileAtomically in a single call.
    TMemoryStream stream;
    SaveToStream(stream);
    WriteFileAtomically(path, stream.Bytes());
}

void TfrxXMLDocument::OpenSwapFile() {
    // An existing temporary stream is reused, including the source stream of a deferred load, so
    // swapped-out items are appended to it.
    if (temp_)
        return;
    auto file = CreateTempFileStream(SwapFolder, "fr");
    tempName_ = file->Path();
    tempCreated_ = true;
    temp_ = std::move(file);
}

void TfrxXMLDocument::CloseSwapFile() {
    // The stream is closed before its file is deleted; a stream the document did not create is
    // only released.
    if (tempCreated_) {
        temp_.reset();
        DeleteFile(tempName_);
        tempCreated_ = false;
        tempName_.clear();
    }
    temp_.reset();
}

void TfrxXMLDocument::SwapOut(TfrxXMLItem& item) {
    // Only items that are loaded and marked unloadable are written out.
    if (!item.InMemory || !item.MayUnload)
        return;
    OpenSwapFile();
    // Written to memory first: writing may read unloaded children back from
    // the same temporary stream.
    TMemoryStream copy;
    {
        TfrxXMLWriter writer(copy, false, temp_.get());
        writer.WriteElementTree(item);
    }
    // Each swap-out appends a fresh copy at the end; earlier copies stay in the stream, and the
    // item's offset now points at the new one.
    uint64_t end = temp_->Size();
    temp_->Seek(end);
    temp_->Write(copy.Bytes().data(), copy.Bytes().size());
    item.SetStoredOffset(end);
    // Clearing drops the children and, since the item is unloadable, sets InMemory to false.
    item.Clear();
}

void TfrxXMLDocument::SwapIn(TfrxXMLItem& item) {
    // Nothing is read without a temporary stream, or for an item that is already in memory.
    if (!temp_ || !item.MayUnload || item.InMemory)
        return;
    TfrxXMLReader reader(*temp_);
    reader.SeekTo(item.StoredOffset());
    // ReadElement overwrites Name and Text from the stored copy; the in-memory text is restored so
    // attribute changes made while unloaded are kept.
    AnsiString text = item.Text;
    reader.ReadElement(item, true);
    item.Text = std::move(text);
    // ReadElement leaves InMemory untouched, so it is set here.
    item.InMemory = true;
}

void TfrxXMLDocument::DropUnchanged(TfrxXMLItem& item) {
    // Only a loaded, unloadable item backed by a temporary stream is dropped; its offset still
    // points at the stored copy.
    if (!temp_ || !item.MayUnload || !item.InMemory)
        return;
    item.Clear();
}

} // namespace kanvo
