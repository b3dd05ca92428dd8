/*
 * Tests the report XML model. The escaping helpers turn text into character references and back.
 * TfrxXMLItem holds a name, raw attribute text and child items, and TfrxXMLDocument reads and
 * writes such a tree through streams. The Save and Load helpers send every document through a
 * TMemoryStream, so a byte-exact comparison checks the writer and the reader together. Later tests
 * cover moving MayUnload subtrees out to a temporary file and back, deferred loading, and the
 * exception raised for malformed input.
 */
#include "report/model/xml.h"

#include "platform/files.h"
#include "platform/format_settings.h"

#include <gtest/gtest.h>

namespace kanvo {
namespace {

// Writes the whole document into a fresh memory stream and returns its bytes, so the result
// includes the declaration and, when Indented is set, the line breaks and indentation.
std::string Save(TfrxXMLDocument& doc) {
    TMemoryStream out;
    doc.SaveToStream(out);
    return out.Bytes();
}

// Replaces the document's content with the parse of bytes; malformed input leaves as
// TfrxInvalidXMLException.
void Load(TfrxXMLDocument& doc, const std::string& bytes) {
    TMemoryStream in{bytes};
    doc.LoadFromStream(in);
}

TEST(EscapeText, MarkupBytesBecomeReferencesAndReadBack) {
    // The value holds each markup byte the escaper rewrites, plus CR LF; every one becomes a
    // decimal reference and the round trip restores the input exactly.
    const std::string value = "a\"b<c>d&e\r\nf";
    EXPECT_EQ(EscapeText(value), "a&#34;b&#60;c&#62;d&#38;e&#13;&#10;f");
    EXPECT_EQ(UnescapeText(EscapeText(value)), value);
    // An "&quot;" already in the input is taken as a quote and written as "&#34;", so reading it
    // back gives a bare quote rather than the six original characters.
    EXPECT_EQ(EscapeText("x&quot;y"), "x&#34;y");
    EXPECT_EQ(UnescapeText(EscapeText("x&quot;y")), "x\"y");
    // Among named entities only "&quot;" is decoded; the other four stay literal.
    EXPECT_EQ(UnescapeText("&amp;&lt;&gt;&apos;"), "&amp;&lt;&gt;&apos;");
    EXPECT_EQ(UnescapeText("&quot;"), "\"");
    // A reference without its ";" is kept and nothing runs past the end.
    EXPECT_EQ(UnescapeText("a&#65"), "a&#65");
    EXPECT_EQ(UnescapeText("&#"), "&#");
    // A code above 255 keeps only its low byte: 321 & 0xFF is 65, so the result is the single byte
    // 65.
    EXPECT_EQ(UnescapeText("&#321;"), std::string(1, static_cast<char>(321 & 0xFF)));
    // 8-bit bytes pass unchanged.
    EXPECT_EQ(EscapeText("\xe8\x9a"), "\xe8\x9a");
}

TEST(ValueToAttributeText, ByType) {
    // Under this locale the decimal separator is a comma, which shows that float values follow the
    // format settings in force.
    ScopedFormatSettings comma(FormatSettings::ForLocale("cs_CZ"));
    EXPECT_EQ(ValueToAttributeText(Variant(12)), "12");
    EXPECT_EQ(ValueToAttributeText(Variant(2.5)), "2,5");
    // Booleans are written as digits, string values are escaped, and a null variant gives empty
    // text.
    EXPECT_EQ(ValueToAttributeText(Variant(true)), "1");
    EXPECT_EQ(ValueToAttributeText(Variant(false)), "0");
    EXPECT_EQ(ValueToAttributeText(Variant("a<b")), "a&#60;b");
    EXPECT_EQ(ValueToAttributeText(Variant::Null()), "");
}

TEST(XmlItem, AttributeReadAndWrite) {
    TfrxXMLItem item;
    // Text holds the attributes in their raw source form, and both lookup and update work on that
    // text directly.
    item.Text = "DataSetName=\"x\" Name=\"Memo1\"";
    EXPECT_EQ(item.Attribute("Name"), "Memo1");
    // Names match regardless of letter case, but only as whole names: "Set" is not found inside
    // "DataSetName".
    EXPECT_EQ(item.Attribute("name"), "Memo1");
    EXPECT_EQ(item.Attribute("Set"), "");
    // SetAttribute escapes the value and rewrites an existing attribute where it stands. A new
    // attribute is appended after one space, and empty text gets no leading space.
    item.SetAttribute("Name", "M<2");
    EXPECT_EQ(item.Text, "DataSetName=\"x\" Name=\"M&#60;2\"");
    item.SetAttribute("Left", "1");
    EXPECT_EQ(item.Text, "DataSetName=\"x\" Name=\"M&#60;2\" Left=\"1\"");
    // Changing DataSetName leaves Name alone even though "Name" ends its text, so a match starts
    // only at an attribute boundary.
    item.SetAttribute("DataSetName", "y");
    EXPECT_EQ(item.Text, "DataSetName=\"y\" Name=\"M&#60;2\" Left=\"1\"");
    TfrxXMLItem empty;
    empty.SetAttribute("A", "1");
    EXPECT_EQ(empty.Text, "A=\"1\"");
}

TEST(XmlItem, TreeOperations) {
    TfrxXMLItem root;
    // Add appends an empty child. FindOrAdd looks up a case-insensitive name and creates a child
    // only when none matches, so the later call with "BETA" returns b.
    TfrxXMLItem* a = root.Add();
    a->Name = "Alpha";
    TfrxXMLItem* b = root.FindOrAdd("beta");
    EXPECT_EQ(root.Count(), 2);
    EXPECT_EQ(root.FindIndex("ALPHA"), 0);
    EXPECT_EQ(root.FindOrAdd("BETA"), b);
    TfrxXMLItem other;
    // AppendItem moves the child: it is detached from root first, so root's count drops and Parent
    // points to the new owner. InsertItemAt moves it back the same way.
    other.AppendItem(a);
    EXPECT_EQ(root.Count(), 1);
    EXPECT_EQ(a->Parent(), &other);
    root.InsertItemAt(0, a);
    EXPECT_EQ(root.IndexOf(a), 0);
    EXPECT_EQ(other.Count(), 0);
    // Deleting a child unlinks it from its parent, so root keeps no entry for it.
    delete b;
    EXPECT_EQ(root.Count(), 1);
}

// The reference layout: CRLF after each line, two spaces per level, and a self-closing tag for
// each element without children.
const char* const kIndented = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                              "<TfrxReport Version=\"4.5\">\r\n"
                              "  <TfrxReportPage Name=\"Page1\">\r\n"
                              "    <TfrxMemoView Name=\"Memo1\" Text=\"a&#13;&#10;b\"/>\r\n"
                              "    <TfrxLineView/>\r\n"
                              "  </TfrxReportPage>\r\n"
                              "</TfrxReport>\r\n";

TEST(XmlDocument, RoundTripIsByteForByte) {
    // Each pass loads and then saves; the flat pass first strips every CRLF together with the
    // indentation that follows it.
    for (bool indented : {true, false}) {
        std::string source = kIndented;
        if (!indented) {
            std::string flat;
            for (size_t i = 0; i < source.size(); ++i) {
                // At a CRLF, i moves onto the LF and then onto the last following space; the
                // loop's ++i then lands on the first byte of the next line, so neither the break
                // nor the indentation is copied.
                if (source.compare(i, 2, "\r\n") == 0) {
                    i += 1;
                    while (i + 1 < source.size() && source[i + 1] == ' ')
                        ++i;
                    continue;
                }
                flat += source[i];
            }
            source = flat;
        }
        TfrxXMLDocument doc;
        Load(doc, source);
        // Indented is set after loading, so the layout of the output comes from this flag, not
        // from the source.
        doc.Indented = indented;
        EXPECT_EQ(Save(doc), source) << indented;
        EXPECT_EQ(doc.Root().Name, "TfrxReport");
        ASSERT_EQ(doc.Root().Count(), 1);
        // The reference pair in the memo's Text attribute reads back as CR LF.
        EXPECT_EQ(doc.Root().Items(0)->Items(0)->Attribute("Text"), "a\r\nb");
    }
}

TEST(XmlDocument, AcceptsLfMissingFinalBreakAndBom) {
    // Unlike kIndented, this input has a BOM, a standalone attribute, LF breaks and no final
    // break. All of these are normalised, so the indented save equals kIndented exactly.
    std::string lf =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n"
        "<TfrxReport Version=\"4.5\">\n  <TfrxReportPage Name=\"Page1\">\n"
        "    <TfrxMemoView Name=\"Memo1\" Text=\"a&#13;&#10;b\"/>\n    <TfrxLineView/>\n"
        "  </TfrxReportPage>\n</TfrxReport>";
    TfrxXMLDocument doc;
    Load(doc, lf);
    doc.Indented = true;
    EXPECT_EQ(Save(doc), kIndented);
}

TEST(XmlDocument, EmptyElementForms) {
    TfrxXMLDocument doc;
    // All four ways of writing a childless element parse alike, and the attribute text keeps
    // neither a trailing " /" nor the end tag.
    Load(doc, "<?xml version=\"1.0\"?><r><a/><b x=\"1\"/><c x=\"1\"></c><d x=\"1\" /></r>");
    TfrxXMLItem& r = doc.Root();
    ASSERT_EQ(r.Count(), 4);
    EXPECT_EQ(r.Items(0)->Name, "a");
    EXPECT_EQ(r.Items(1)->Text, "x=\"1\"");
    EXPECT_EQ(r.Items(2)->Text, "x=\"1\"");
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(r.Items(i)->Count(), 0);
}

TEST(XmlDocument, CommentsAreSkipped) {
    TfrxXMLDocument doc;
    // Comments are dropped wherever they stand, including one before the root, one holding '<' and
    // an empty one.
    Load(doc, "<?xml version=\"1.0\"?><!-- head --><r><!-- a < b --><a/><!----><b/></r>");
    ASSERT_EQ(doc.Root().Count(), 2);
    EXPECT_EQ(doc.Root().Items(1)->Name, "b");
    // Three dashes before ">" do not close the comment: it runs to the next
    // "-->" whose dashes follow another character.
    Load(doc, "<?xml version=\"1.0\"?><r><!-- x ---><a/><!-- y --><b/></r>");
    // Everything from "<!-- x" to the "-->" after " y" is one comment, so the first "<a/>" is
    // swallowed and only b remains.
    ASSERT_EQ(doc.Root().Count(), 1);
    EXPECT_EQ(doc.Root().Items(0)->Name, "b");
}

TEST(XmlDocument, NameFollowedByLineFeed) {
    TfrxXMLDocument doc;
    // A line feed does not end an element name: the name takes in the attribute and Text stays
    // empty.
    Load(doc, "<?xml version=\"1.0\"?><r><a\nx=\"1\"/></r>");
    ASSERT_EQ(doc.Root().Count(), 1);
    EXPECT_EQ(doc.Root().Items(0)->Name, "a\nx=\"1\"");
    EXPECT_EQ(doc.Root().Items(0)->Text, "");
}

TEST(XmlDocument, StreamEndingInsideElementClosesOpenElements) {
    TfrxXMLDocument doc;
    // At the end of the stream the reader closes p and r instead of failing, and a stays under p.
    Load(doc, "<?xml version=\"1.0\"?><r><p><a/>");
    ASSERT_EQ(doc.Root().Count(), 1);
    EXPECT_EQ(doc.Root().Items(0)->Count(), 1);
}

TEST(XmlDocument, InvalidFileFormat) {
    // Each case must fail with the same message. They are: no declaration, a bare root, '<' inside
    // an attribute value, input ending inside a tag, a mismatched end tag, and a cut-off
    // declaration.
    const char* cases[] = {
        "not xml at all",
        "<r/>",
        "<?xml version=\"1.0\"?><r><a x=\"<\"/></r>",
        "<?xml version=\"1.0\"?><r><a x=\"1\"",
        "<?xml version=\"1.0\"?><r><a></b></r>",
        "<?xml",
    };
    for (const char* text : cases) {
        TfrxXMLDocument doc;
        try {
            Load(doc, text);
            // Reaching this line means no exception was thrown for this text.
            ADD_FAILURE() << text;
        } catch (const TfrxInvalidXMLException& e) {
            EXPECT_EQ(e.Message(), "Invalid file format") << text;
        }
    }
    // Letter case of an end tag does not matter.
    TfrxXMLDocument doc;
    Load(doc, "<?xml version=\"1.0\"?><Root><a></A></ROOT>");
    EXPECT_EQ(doc.Root().Count(), 1);
}

TEST(XmlDocument, UnloadableItemsAreWrittenWithMarker) {
    TfrxXMLDocument doc;
    TfrxXMLItem& r = doc.Root();
    r.Name = "r";
    TfrxXMLItem* a = r.Add();
    a->Name = "a";
    a->MayUnload = true;
    TfrxXMLItem* b = r.Add();
    b->Name = "b";
    b->Text = "x=\"1\"";
    b->MayUnload = true;
    // Items marked MayUnload get ld="0" appended to their attribute text; for b it follows the
    // existing attribute with no space between.
    EXPECT_EQ(Save(doc),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?><r><a ld=\"0\"/><b x=\"1\"ld=\"0\"/></r>");
}

TEST(XmlDocument, SwapOutAndInThroughTheTemporaryFile) {
    TfrxXMLDocument doc;
    doc.Indented = true;
    TfrxXMLItem& r = doc.Root();
    r.Name = "prepared";
    std::vector<TfrxXMLItem*> pages;
    // Three pages with 50 children each, all marked MayUnload so they can be moved out to the
    // temporary file.
    for (int p = 0; p < 3; ++p) {
        TfrxXMLItem* page = r.Add();
        page->Name = "page";
        page->Text = "n=\"" + std::to_string(p) + "\"";
        page->MayUnload = true;
        for (int i = 0; i < 50; ++i) {
            TfrxXMLItem* o = page->Add();
            o->Name = "obj";
            o->SetAttribute("v", "p" + std::to_string(p) + "o" + std::to_string(i));
        }
        pages.push_back(page);
    }
    // The reference output, taken with every page in memory.
    std::string before = Save(doc);
    // SwapOut writes the page's subtree to the temporary file and empties the page in memory; the
    // file exists from the first swap-out on.
    doc.SwapOut(*pages[0]);
    doc.SwapOut(*pages[2]);
    EXPECT_FALSE(pages[0]->InMemory);
    EXPECT_EQ(pages[0]->Count(), 0);
    AnsiString swapName = doc.SwapFileName();
    EXPECT_TRUE(FileExists(swapName));
    // Writing brings unloaded pages back for the write only.
    EXPECT_EQ(Save(doc), before);
    // Saving read page 2 back only for the write, so it is still empty afterwards.
    EXPECT_EQ(pages[2]->Count(), 0);
    // SwapIn restores both the children and the page's own attribute text from the file.
    doc.SwapIn(*pages[2]);
    EXPECT_TRUE(pages[2]->InMemory);
    ASSERT_EQ(pages[2]->Count(), 50);
    EXPECT_EQ(pages[2]->Items(49)->Attribute("v"), "p2o49");
    EXPECT_EQ(pages[2]->Text, "n=\"2\"");
    // A page swapped out twice is found at its newest copy.
    pages[2]->Items(0)->SetAttribute("v", "changed");
    doc.SwapOut(*pages[2]);
    doc.SwapIn(*pages[2]);
    EXPECT_EQ(pages[2]->Items(0)->Attribute("v"), "changed");
    // A page only read is dropped without a new copy: the newest one stands.
    const uint64_t swapSize = doc.TempStream()->Size();
    doc.DropUnchanged(*pages[2]);
    EXPECT_FALSE(pages[2]->InMemory);
    EXPECT_EQ(doc.TempStream()->Size(), swapSize);
    doc.SwapIn(*pages[2]);
    ASSERT_EQ(pages[2]->Count(), 50);
    EXPECT_EQ(pages[2]->Items(0)->Attribute("v"), "changed");
    EXPECT_EQ(pages[2]->Items(49)->Attribute("v"), "p2o49");
    // Clear removes the temporary file as well as the tree.
    doc.Clear();
    EXPECT_FALSE(FileExists(swapName));
}

TEST(XmlDocument, DeferMarkedLoadsLeaveMarkedSubtreesInTheSource) {
    TfrxXMLDocument source;
    TfrxXMLItem& r = source.Root();
    r.Name = "r";
    // Each page is marked MayUnload, so the saved bytes carry the ld markers that the deferred
    // load relies on.
    for (int p = 0; p < 2; ++p) {
        TfrxXMLItem* page = r.Add();
        page->Name = "page";
        page->MayUnload = true;
        page->Add()->Name = "obj" + std::to_string(p);
    }
    std::string bytes = Save(source);

    TfrxXMLDocument doc;
    // The loader takes ownership of the stream, and true makes it leave marked subtrees unread in
    // the source; such a page stays empty with InMemory false until SwapIn reads it from there.
    doc.LoadFromStream(std::make_unique<TMemoryStream>(bytes), true);
    ASSERT_EQ(doc.Root().Count(), 2);
    TfrxXMLItem* second = doc.Root().Items(1);
    EXPECT_FALSE(second->InMemory);
    EXPECT_TRUE(second->MayUnload);
    EXPECT_EQ(second->Text, "");
    EXPECT_EQ(second->Count(), 0);
    doc.SwapIn(*second);
    ASSERT_EQ(second->Count(), 1);
    EXPECT_EQ(second->Items(0)->Name, "obj1");
    // After the swap-in, saving reproduces the original bytes, markers included.
    EXPECT_EQ(Save(doc), bytes);
}

TEST(XmlItem, StoredOffsetKeepsFortyBits) {
    TfrxXMLItem item;
    // The offset is kept in 40 bits: both the largest 40-bit value and a value with bits above bit
    // 32 set survive unchanged.
    item.SetStoredOffset((uint64_t{1} << 40) - 1);
    EXPECT_EQ(item.StoredOffset(), (uint64_t{1} << 40) - 1);
    item.SetStoredOffset(uint64_t{5} << 32 | 7);
    EXPECT_EQ(item.StoredOffset(), uint64_t{5} << 32 | 7);
}

TEST(XmlReader, LongTagsAndPositions) {
    // A 150000-byte attribute value checks that reading a tag is not bound to a fixed buffer.
    std::string hex(150000, 'A');
    std::string text = "<?xml version=\"1.0\"?><r PropData=\"" + hex + "\"/>tail";
    TMemoryStream in{text};
    {
        // The block ends the reader before the position is checked. The position is four bytes
        // short of the end, because "tail" is left unread just past "/>".
        TfrxXMLReader reader(in);
        reader.ReadDeclaration();
        TfrxXMLItem item;
        ASSERT_TRUE(reader.ReadElement(item));
        EXPECT_EQ(item.Attribute("PropData").size(), hex.size());
    }
    // The reader puts the stream back right after the consumed text.
    EXPECT_EQ(in.Position(), text.size() - 4);
}

} // namespace
} // namespace kanvo
