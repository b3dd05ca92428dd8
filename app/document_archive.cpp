#include "app/document_archive.h"

#include "platform/exception.h"
#include "platform/files.h"
#include "platform/variant.h"

namespace kanvo {
namespace {

// A statement larger than the server's max_allowed_packet is refused by
// dropping the connection ("Server has gone away"), which tells the user
// nothing. The limit is asked once, and a document that cannot fit is named
// as such before anything is sent.
void CheckServerTakesUpdate(TZConnection& connection, TZQuery& archive, TField& document) {
    const size_t statement = archive.UpdatePacketSize() + 1; // with its command byte
    TZQuery limit(connection);
    limit.SQL = {"select @@max_allowed_packet as m"};
    limit.Open();
    const int64_t allowed = limit.FieldNamed("m").Value().ToInt64();
    limit.Close();
    if (allowed > 0 && statement > static_cast<uint64_t>(allowed)) {
        const size_t bytes = document.Raw() ? document.Raw()->size() : 0;
        // "SQL Error: dokument (%d B) je větší, než server přijme ..." in Windows-1250.
        throw Exception(Format("SQL Error: dokument (%d B) je v\xECt\x9A\xED, ne\x9E server "
                               "p\xF8ijme (max_allowed_packet %d B)",
                               {bytes, allowed}));
    }
}

} // namespace

void ArchiveDocument(TZConnection& connection, const AnsiString& orderKey,
                     const AnsiString& pdfPath) {
    // The order key is escaped by the client library inside the quoted
    // literal: a key such as 1" or "1"="1 selects nothing and changes nothing.
    const AnsiString key = connection.EscapeString(orderKey);
    const AnsiString find = "select * from doklady where typ = 81 and objedavka = \"" + key + "\"";
    // "potvrzení objednávky kanvo" in Windows-1250.
    const AnsiString create = "insert into doklady set typ = 81, popis = \"potvrzen\xED "
                              "objedn\xE1vky kanvo\", cislodokladu = \"" +
                              key + "\", objedavka = \"" + key + "\"";

    TZQuery archive(connection);
    archive.SQL = {find};
    archive.Open();
    if (archive.HasNoRows()) {
        archive.Close();
        archive.SQL = {create};
        archive.Execute();
        archive.Close();
        archive.SQL = {find};
        archive.Open();
    }
    archive.BeginEdit();
    TBlobField& document = AsBlobField(archive.FieldNamed("obsah"));
    document.LoadFromFile(pdfPath);
    CheckServerTakesUpdate(connection, archive, document);
    archive.SaveRow();
    DeleteFile(pdfPath);
    archive.Close();
}

} // namespace kanvo
