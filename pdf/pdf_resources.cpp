// The document's shared resources beyond the code-page fonts: composite
// fonts and images.
#include "pdf/pdf_file.h"
#include "pdf/pdf_unicode_font.h"
#include "platform/code_page.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/font_service.h"

#include <functional>

namespace kanvo {
namespace {

// Components of a baseline or progressive JPEG file (0 when unreadable).
int JpegComponents(std::string_view jpeg) {
    // Scanning starts after the two-byte start-of-image marker, which is checked first.
    size_t p = 2;
    if (jpeg.size() < 4 || static_cast<uint8_t>(jpeg[0]) != 0xFF ||
        static_cast<uint8_t>(jpeg[1]) != 0xD8)
        return 0;
    while (p + 4 <= jpeg.size()) {
        if (static_cast<uint8_t>(jpeg[p]) != 0xFF)
            return 0;
        const uint8_t marker = static_cast<uint8_t>(jpeg[p + 1]);
        // Fill bytes of 0xFF between markers are skipped one at a time.
        if (marker == 0xFF) {
            ++p;
            continue;
        }
        // The big-endian segment length counts its own two bytes, so the next marker lies at p + 2
        // + length.
        const size_t length =
            static_cast<uint8_t>(jpeg[p + 2]) << 8 | static_cast<uint8_t>(jpeg[p + 3]);
        // The frame headers are C0 … CF, leaving out C4, C8 and CC.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame)
            return p + 9 < jpeg.size() ? static_cast<uint8_t>(jpeg[p + 9]) : 0;
        // Reaching the start of scan before any frame header, or finding a length below 2, counts
        // as unreadable.
        if (marker == 0xDA || length < 2)
            return 0;
        p += 2 + length;
    }
    return 0;
}

} // namespace

// This is a one-entry cache keyed on the address of the requested face. A different FontFace
// object with equal contents misses here and goes on to UnicodeFontOf.
PdfUnicodeFont& TfrxPDFFile::UnicodeFont(const FontFace& requested) {
    // Text asks for the same face character after character.
    if (&requested == lastUnicodeRequest_)
        return *lastUnicodeFont_;
    lastUnicodeRequest_ = &requested;
    lastUnicodeFont_ = &UnicodeFontOf(requested);
    return *lastUnicodeFont_;
}

PdfUnicodeFont& TfrxPDFFile::UnicodeFontOf(const FontFace& requested) {
    // Only TrueType outlines can be embedded in a composite font of this
    // kind; a face with other outlines gives way to Arial's.
    auto& service = FontService::Instance();
    const FontFace& face =
        service.HasTrueTypeOutlines(requested) ? requested : service.Resolve("Arial", 0);
    // Existing fonts are matched by the address of their face, so a face resolved twice to the
    // same object shares one composite font.
    for (auto& font : unicodeFonts_)
        if (&font->Face() == &face)
            return *font;
    // Each new font's index is the count before the push: 0, 1, 2 and so on.
    unicodeFonts_.push_back(
        std::make_unique<PdfUnicodeFont>(face, static_cast<int>(unicodeFonts_.size())));
    return *unicodeFonts_.back();
}

// Known uses the same five-field match as AddImage. BitmapImage uses it to skip compressing data
// that AddImage would throw away.
bool TfrxPDFFile::Known(const PdfImageObject& image) const {
    for (const auto& other : images_)
        if (other->key == image.key && other->jpeg == image.jpeg && other->width == image.width &&
            other->height == image.height && other->smooth == image.smooth)
            return true;
    return false;
}

// A match returns the earlier image's name and drops the new object. Otherwise the image is
// appended, and its name is its position, as in "/Im" followed by the index, which
// WriteImageResources repeats.
std::string TfrxPDFFile::AddImage(std::unique_ptr<PdfImageObject> image) {
    for (size_t i = 0; i < images_.size(); ++i) {
        const PdfImageObject& other = *images_[i];
        if (other.key == image->key && other.jpeg == image->jpeg && other.width == image->width &&
            other.height == image->height && other.smooth == image->smooth)
            return "/Im" + std::to_string(i);
    }
    images_.push_back(std::move(image));
    return "/Im" + std::to_string(images_.size() - 1);
}

std::string TfrxPDFFile::BitmapImage(const Bitmap& bitmap, bool smooth) {
    auto image = std::make_unique<PdfImageObject>();
    const std::vector<uint8_t> rgb = bitmap.ToRgb();
    const std::string samples(rgb.begin(), rgb.end());
    const std::vector<uint8_t>& alpha = bitmap.Alpha();
    // The alpha plane is used only when it holds exactly one byte per pixel. Otherwise the image
    // is written without a soft mask.
    const bool transparent =
        alpha.size() == static_cast<size_t>(bitmap.Width()) * static_cast<size_t>(bitmap.Height());
    const std::string coverage = transparent ? std::string(alpha.begin(), alpha.end()) : "";
    // The key mixes the hashes of the colour samples and the coverage, so the same colours with
    // different transparency are kept apart.
    image->key = std::hash<std::string>{}(samples) ^ (std::hash<std::string>{}(coverage) << 1);
    image->width = bitmap.Width();
    image->height = bitmap.Height();
    image->smooth = smooth;
    if (!Known(*image)) {
        // Both planes are deflated at level 6 only for images not already stored.
        image->data = Deflate(samples, 6);
        if (transparent)
            image->mask = Deflate(coverage, 6);
    }
    return AddImage(std::move(image));
}

std::string TfrxPDFFile::JpegImage(const Bitmap& bitmap, std::string_view jpeg, bool smooth) {
    const int components = JpegComponents(jpeg);
    // Only 1- or 3-component JPEGs are passed through as DCT data. Anything else, including
    // unreadable files, is written from the decoded bitmap as deflated RGB.
    if (components != 1 && components != 3)
        return BitmapImage(bitmap, smooth);
    auto image = std::make_unique<PdfImageObject>();
    image->data.assign(jpeg);
    // The key here is the hash of the file bytes. The jpeg flag is part of the match, so this
    // image never merges with a bitmap image that has the same key value.
    image->key = std::hash<std::string>{}(image->data);
    image->jpeg = true;
    image->components = components;
    image->width = bitmap.Width();
    image->height = bitmap.Height();
    image->smooth = smooth;
    return AddImage(std::move(image));
}

// Hands out object numbers in a row: PdfUnicodeFont::kObjectCount for each composite font, one for
// each image plus one for its mask, and one for each link. It returns the next free number. For
// example, first = 20 with no fonts and two images, the second masked, gives 20, 21, mask 22, and
// links from 23. This must run before the writers below print these numbers.
int TfrxPDFFile::NumberResources(int first) {
    for (auto& font : unicodeFonts_) {
        font->FirstObject = first;
        first += PdfUnicodeFont::kObjectCount;
    }
    for (auto& image : images_) {
        image->object = first++;
        if (!image->mask.empty())
            image->maskObject = first++;
    }
    for (auto& page : pages_)
        for (auto& link : page->Links)
            link.object = first++;
    return first;
}

// Lists the page's link annotations by the object numbers that NumberResources gave them.
void TfrxPDFFile::WriteAnnotations(std::ostream& s, const TfrxPDFPage& page) {
    if (page.Links.empty())
        return;
    s << "/Annots [";
    for (const auto& link : page.Links)
        s << link.object << " 0 R ";
    s << "]\r\n";
}

void TfrxPDFFile::WriteFontResources(std::ostream& s) {
    for (auto& font : unicodeFonts_)
        s << font->ResourceName() << " " << font->FirstObject << " 0 R\r\n";
}

void TfrxPDFFile::WriteImageResources(std::ostream& s) {
    for (size_t i = 0; i < images_.size(); ++i)
        s << "/Im" << i << " " << images_[i]->object << " 0 R\r\n";
}

// Writes the objects in the order fonts, images with their masks, then links. Each is registered
// with AddXRefEntry before its header is written.
void TfrxPDFFile::WriteResourceObjects(std::ostream& s) {
    for (auto& font : unicodeFonts_)
        font->SaveToStream(s, *this, font->FirstObject);
    for (auto& image : images_) {
        const int n = image->object;
        std::string data = image->data;
        // Under protection, each stream is encrypted with its own object number, and /Length gives
        // the encrypted size.
        if (Protection)
            data = CryptString(data, n);
        AddXRefEntry(s, n);
        s << n << " 0 obj\r\n<< /Type /XObject /Subtype /Image /Width " << image->width
          << " /Height " << image->height << " /ColorSpace "
          << (image->components == 1 ? "/DeviceGray" : "/DeviceRGB")
          << " /BitsPerComponent 8 /Filter " << (image->jpeg ? "/DCTDecode" : "/FlateDecode")
          << (image->smooth && !PdfA ? " /Interpolate true" : "");
        if (image->maskObject != 0)
            s << " /SMask " << image->maskObject << " 0 R";
        s << " /Length " << data.size() << " >>\r\nstream\r\n";
        s.write(data.data(), static_cast<std::streamsize>(data.size()));
        s << "\r\nendstream\r\nendobj\r\n";
        if (image->maskObject == 0)
            continue;
        // The colours were put on white: /Matte says so, and readers take
        // the white back out.
        std::string mask = image->mask;
        if (Protection)
            mask = CryptString(mask, image->maskObject);
        AddXRefEntry(s, image->maskObject);
        s << image->maskObject << " 0 obj\r\n<< /Type /XObject /Subtype /Image /Width "
          << image->width << " /Height " << image->height
          << " /ColorSpace /DeviceGray /BitsPerComponent 8 /Matte [1 1 1] /Filter /FlateDecode"
          << (image->smooth && !PdfA ? " /Interpolate true" : "") << " /Length " << mask.size()
          << " >>\r\nstream\r\n";
        s.write(mask.data(), static_cast<std::streamsize>(mask.size()));
        s << "\r\nendstream\r\nendobj\r\n";
    }
    for (auto& page : pages_)
        for (const auto& link : page->Links) {
            const int n = link.object;
            std::string action;
            // A URL starting with "#" names an anchor. AnchorPage maps it to a page index, and
            // page objects lie two numbers apart from firstPageObject_: for example, 5 and page 3
            // give object 11. An unknown anchor, or no AnchorPage, writes the link with no action.
            if (!link.url.empty() && link.url[0] == '#') {
                const int target =
                    AnchorPage ? PageObjectForIndex(AnchorPage(link.url.substr(1))) : -1;
                action = target < 0 ? std::string()
                                    : "/Dest [" + std::to_string(firstPageObject_ + 2 * target) +
                                          " 0 R /XYZ null null null]";
            } else {
                // The external address is encrypted with the link's object number before being
                // escaped as a literal string.
                const std::string uri = Protection ? CryptString(link.url, n) : link.url;
                action = "/A << /S /URI /URI (" + EscapeLiteral(uri) + ") >>";
            }
            AddXRefEntry(s, n);
            s << n << " 0 obj\r\n<< /Type /Annot /Subtype /Link /Rect [" << FormatNumber(link.left)
              << " " << FormatNumber(link.bottom) << " " << FormatNumber(link.right) << " "
              << FormatNumber(link.top) << "] /F 4 /Border [0 0 0] " << action
              << " >>\r\nendobj\r\n";
        }
}

namespace {

// Escapes only &, < and >, which is enough for element text but not for attribute values. Working
// byte by byte is sound for UTF-8 because these bytes never occur inside a multi-byte sequence.
std::string XmlText(const std::string& utf8) {
    std::string out;
    for (char c : utf8) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

// The sRGB profile of the colour management data files.
std::string SrgbProfile() {
    // Uses the first of the two paths that exists, and throws when neither does.
    for (const char* path :
         {"/usr/share/color/icc/colord/sRGB.icc", "/usr/share/color/icc/sRGB.icc"})
        if (FileExists(path))
            return ReadFileBytes(path);
    throw EFileError("PDF/A needs the sRGB colour profile (/usr/share/color/icc/colord/sRGB.icc).");
}

} // namespace

void TfrxPDFFile::WritePdfAObjects(std::ostream& s, const std::string& date) {
    // "D:yyyymmddhhnnss" as "yyyy-mm-ddThh:nn:ss".
    const std::string d = date.substr(2);
    // The date must hold at least the 14 digits after "D:"; a shorter string makes substr throw or
    // cut fields short.
    const std::string when = d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + "T" +
                             d.substr(8, 2) + ":" + d.substr(10, 2) + ":" + d.substr(12, 2);
    // AnsiString fields are converted with AnsiToUtf8, while the wide Keywords and Producer go
    // through WideToUtf8 directly.
    auto text = [](const AnsiString& value) { return XmlText(AnsiToUtf8(value)); };
    // The packet declares PDF/A-2B, that is part 2 with conformance B.
    std::string xmp = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                      "<rdf:Description rdf:about=\"\" "
                      "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
                      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
                      "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n"
                      "<pdfaid:part>2</pdfaid:part>\n<pdfaid:conformance>B</pdfaid:conformance>\n";
    if (!Title.empty())
        xmp += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + text(Title) +
               "</rdf:li></rdf:Alt></dc:title>\n";
    if (!Author.empty())
        xmp +=
            "<dc:creator><rdf:Seq><rdf:li>" + text(Author) + "</rdf:li></rdf:Seq></dc:creator>\n";
    if (!Subject.empty())
        xmp += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + text(Subject) +
               "</rdf:li></rdf:Alt></dc:description>\n";
    if (!Keywords.empty())
        xmp += "<pdf:Keywords>" + XmlText(WideToUtf8(Keywords)) + "</pdf:Keywords>\n";
    if (!Producer.empty())
        xmp += "<pdf:Producer>" + XmlText(WideToUtf8(Producer)) + "</pdf:Producer>\n";
    if (!Creator.empty())
        xmp += "<xmp:CreatorTool>" + text(Creator) + "</xmp:CreatorTool>\n";
    xmp += "<xmp:CreateDate>" + when + "</xmp:CreateDate>\n<xmp:ModifyDate>" + when +
           "</xmp:ModifyDate>\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
    // The metadata and the colour profile are written under the fixed object numbers 3 and 4, and
    // the metadata stream is neither compressed nor encrypted.
    AddXRefEntry(s, 3);
    s << "3 0 obj\r\n<< /Type /Metadata /Subtype /XML /Length " << xmp.size() << " >>\r\nstream\r\n"
      << xmp << "\r\nendstream\r\nendobj\r\n";
    const std::string profile = Deflate(SrgbProfile(), 9);
    AddXRefEntry(s, 4);
    // /N 3 states that the profile describes three colour components.
    s << "4 0 obj\r\n<< /N 3 /Filter /FlateDecode /Length " << profile.size()
      << " >>\r\nstream\r\n";
    s.write(profile.data(), static_cast<std::streamsize>(profile.size()));
    s << "\r\nendstream\r\nendobj\r\n";
}

} // namespace kanvo
