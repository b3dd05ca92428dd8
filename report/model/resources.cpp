/*
 * Turns the built-in XML string table into a lookup of keyed texts held in an 8-bit code page.
 * LoadFromText parses the XML, takes the code page from the root's CodePage attribute and fills
 * texts_ from each StrRes child. Get returns the text for a key, or the key itself when the key is
 * absent. frxResources builds one process-wide table from the built-in text on first use, so every
 * later lookup reads that same instance.
 */
#include "report/model/resources.h"

#include "platform/code_page.h"
#include "report/model/xml.h"

namespace kanvo {

namespace {
// Keys used by the model, the engine, the data sources, the PDF filter and
// the preview window.
constexpr std::string_view kTable = R"xml(<?xml version="1.0" encoding="utf-8"?>
<Resources CodePage="1250">
  <StrRes Name="clErrors" Text="Nastala(y) následující chyba(y):"/>
  <StrRes Name="clNoPages" Text="Sestava neobsahuje žádnou stránku."/>
  <StrRes Name="mbError" Text="Chyba"/>
  <StrRes Name="mbConfirm" Text="Potvrzení"/>
  <StrRes Name="mbInfo" Text="Informace"/>
  <StrRes Name="xrCantFindClass" Text="Nelze najít třídu"/>
  <StrRes Name="prDupl" Text="Duplicitní název"/>
  <StrRes Name="erParentLoop" Text="Nadřazená šablona %s se nenačte: šablony se navzájem dědí v kruhu nebo příliš hluboko"/>
  <StrRes Name="prInvProp" Text="Neplatná hodnota vlastnosti"/>
  <StrRes Name="erTemplateTooBig" Text="Šablona má %s bajtů, víc než povolených %s; nenačte se"/>
  <StrRes Name="erTooManyPages" Text="Sestava by měla víc než %s stránek; příprava sestavy byla ukončena"/>
  <StrRes Name="erMemoTooLong" Text="Text objektu %s má %s znaků, víc než povolených %s; příprava sestavy byla ukončena"/>
  <StrRes Name="prDefault" Text="Výchozí"/>
  <StrRes Name="obReport" Text="Sestava"/>
  <StrRes Name="obText" Text="Textový objekt"/>
  <StrRes Name="obSysText" Text="Systémový text"/>
  <StrRes Name="obLine" Text="Čára"/>
  <StrRes Name="obPicture" Text="Obrázek"/>
  <StrRes Name="obShape" Text="Tvar"/>
  <StrRes Name="obSubRep" Text="Podsestava"/>
  <StrRes Name="obRich" Text="Formátovaný text (RTF)"/>
  <StrRes Name="obBand" Text="Pruh"/>
  <StrRes Name="obDataBand" Text="Datový pruh"/>
  <StrRes Name="obRepPage" Text="Stránka sestavy"/>
  <StrRes Name="obDataPage" Text="Datová stránka"/>
  <StrRes Name="dbNotConn" Text="Komponenta %s není připojena k datům"/>
  <StrRes Name="dbFldNotFound" Text="Pole nenalezeno:"/>
  <StrRes Name="clDSNotExist" Text="Dataset &#34;%s&#34; neexistuje"/>
  <StrRes Name="clScrError" Text="Chyba skriptu v %s: %s"/>
  <StrRes Name="clScrHandlerError" Text="Chyba skriptu v %s.%s (%s): %s"/>
  <StrRes Name="clExprError" Text="Chyba ve výrazu"/>
  <StrRes Name="clUnknownVar" Text="Neznámá proměnná, nebo datové pole:"/>
  <StrRes Name="clDecompressError" Text="Chyba při dekomprimování streamu"/>
  <StrRes Name="prRunningFirst" Text="První průchod: strana %d"/>
  <StrRes Name="prRunning" Text="Příprava stránky %d"/>
  <StrRes Name="prExporting" Text="Export stránky %d"/>
  <StrRes Name="prPrinting" Text="Tisk stránky %d"/>
  <StrRes Name="enUnconnHeader" Text="Nepřipojené záhlaví/zápatí"/>
  <StrRes Name="enUnconnGroup" Text="Žádný pruh pro skupinu"/>
  <StrRes Name="enUnconnGFooter" Text="Žádné skupinové záhlaví"/>
  <StrRes Name="enBandPos" Text="Nesprávná pozice pruhu:"/>
  <StrRes Name="Invalid password" Text="Neplatné heslo"/>
  <StrRes Name="8707" Text="Soubor Adobe PDF (*.pdf)|*.pdf"/>
  <StrRes Name="8708" Text=".pdf"/>
  <StrRes Name="PDFexport" Text="Soubor PDF"/>
  <StrRes Name="pvPrint" Text="Tisk"/>
  <StrRes Name="pvPrintHint" Text="Tisk (Ctrl+P)"/>
  <StrRes Name="pvOpen" Text="Otevřít"/>
  <StrRes Name="pvOpenHint" Text="Otevřít připravenou sestavu (Ctrl+O)"/>
  <StrRes Name="pvSave" Text="Uložit"/>
  <StrRes Name="pvSaveHint" Text="Uložit připravenou sestavu (Ctrl+S)"/>
  <StrRes Name="pvExport" Text="Export"/>
  <StrRes Name="pvExportHint" Text="Export do PDF (Ctrl+E)"/>
  <StrRes Name="pvQuickExport" Text="Rychlý export"/>
  <StrRes Name="pvQuickExportHint" Text="Rychlý export do PDF"/>
  <StrRes Name="pvFind" Text="Hledat"/>
  <StrRes Name="pvFindHint" Text="Hledat text (Ctrl+F)"/>
  <StrRes Name="pvZoomOut" Text="Zmenšit"/>
  <StrRes Name="pvZoomOutHint" Text="Zmenšit (-)"/>
  <StrRes Name="pvZoomIn" Text="Zvětšit"/>
  <StrRes Name="pvZoomInHint" Text="Zvětšit (+)"/>
  <StrRes Name="pvOutline" Text="Osnova"/>
  <StrRes Name="pvOutlineHint" Text="Osnova sestavy"/>
  <StrRes Name="pvThumbnails" Text="Miniatury"/>
  <StrRes Name="pvThumbnailsHint" Text="Miniatury stran"/>
  <StrRes Name="pvPageSetup" Text="Vzhled stránky"/>
  <StrRes Name="pvPageSetupHint" Text="Vzhled stránky: papír, orientace a okraje"/>
  <StrRes Name="pvEdit" Text="Upravit"/>
  <StrRes Name="pvEditHint" Text="Úpravy sestavy: návrhář není součástí programu"/>
  <StrRes Name="pvTools" Text="Nástroje"/>
  <StrRes Name="pvToolsHint" Text="Nástroje"/>
  <StrRes Name="pvFirst" Text="První"/>
  <StrRes Name="pvFirstHint" Text="První strana (Home)"/>
  <StrRes Name="pvPrior" Text="Předchozí"/>
  <StrRes Name="pvPriorHint" Text="Předchozí strana (Page Up)"/>
  <StrRes Name="pvNext" Text="Další"/>
  <StrRes Name="pvNextHint" Text="Další strana (Page Down)"/>
  <StrRes Name="pvLast" Text="Poslední"/>
  <StrRes Name="pvLastHint" Text="Poslední strana (End)"/>
  <StrRes Name="pvClose" Text="Zavřít"/>
  <StrRes Name="pvCloseHint" Text="Zavřít náhled (Esc)"/>
  <StrRes Name="pvTitle" Text="Náhled"/>
  <StrRes Name="pvZoom" Text="Lupa"/>
  <StrRes Name="pvWholePage" Text="Celá strana"/>
  <StrRes Name="pvPageWidth" Text="Šířka strany"/>
  <StrRes Name="pvPageNumber" Text="Číslo strany"/>
  <StrRes Name="pvPageOf" Text="z %d"/>
  <StrRes Name="pvFindLabel" Text="Hledat:"/>
  <StrRes Name="pvFindNext" Text="Najít další (F3)"/>
  <StrRes Name="pvNotFound" Text="Text nenalezen"/>
  <StrRes Name="pvPreparing" Text="Příprava sestavy"/>
  <StrRes Name="pvCancel" Text="_Zrušit"/>
  <StrRes Name="pvCancelBuild" Text="Ukončit přípravu sestavy (Alt+Z)"/>
  <StrRes Name="pvOk" Text="_OK"/>
  <StrRes Name="pvSaveButton" Text="_Uložit"/>
  <StrRes Name="pvOpenButton" Text="_Otevřít"/>
  <StrRes Name="pvSaveTitle" Text="Uložit připravenou sestavu"/>
  <StrRes Name="pvOpenTitle" Text="Otevřít připravenou sestavu"/>
  <StrRes Name="pvPreparedFiles" Text="Připravená sestava (*.fp3)"/>
  <StrRes Name="pvExportTitle" Text="Export do PDF"/>
  <StrRes Name="pvPdfFiles" Text="Soubor PDF (*.pdf)"/>
  <StrRes Name="pvExportOptions" Text="Možnosti exportu PDF"/>
  <StrRes Name="pvCopyPage" Text="Kopírovat stranu jako obrázek"/>
  <StrRes Name="pvProperties" Text="Vlastnosti"/>
  <StrRes Name="pvPageCount" Text="Počet stran: %d"/>
  <StrRes Name="pvPageSize" Text="Velikost strany:"/>
  <StrRes Name="pvPageSetupTitle" Text="Vzhled stránky"/>
  <StrRes Name="pvPaperSize" Text="Formát papíru:"/>
  <StrRes Name="pvPaperOwn" Text="Vlastní"/>
  <StrRes Name="pvPaperWidth" Text="Šířka (mm):"/>
  <StrRes Name="pvPaperHeight" Text="Výška (mm):"/>
  <StrRes Name="pvLandscape" Text="Na šířku"/>
  <StrRes Name="pvMarginLeft" Text="Levý okraj (mm):"/>
  <StrRes Name="pvMarginTop" Text="Horní okraj (mm):"/>
  <StrRes Name="pvMarginRight" Text="Pravý okraj (mm):"/>
  <StrRes Name="pvMarginBottom" Text="Dolní okraj (mm):"/>
  <StrRes Name="pvPdfPages" Text="Stránky (např. 1,3-5; prázdné = všechny):"/>
  <StrRes Name="pvPdfCompressed" Text="Komprimovat"/>
  <StrRes Name="pvPdfEmbedded" Text="Vložit písma"/>
  <StrRes Name="pvPdfOutline" Text="Osnova"/>
  <StrRes Name="pvPdfUserPassword" Text="Heslo pro otevření:"/>
  <StrRes Name="pvPdfOwnerPassword" Text="Heslo vlastníka:"/>
</Resources>
)xml";
} // namespace

// The view refers to a constexpr literal with static storage, so callers may keep it for the life
// of the program and parse or load it themselves.
std::string_view BuiltInResourceText() {
    return kTable;
}

void TfrxResources::LoadFromText(std::string_view xml) {
    // The view is copied into an owned string to build the stream, so the caller's text only has
    // to live for the length of this call.
    TMemoryStream stream{std::string(xml)};
    TfrxXMLDocument doc;
    doc.LoadFromStream(stream);
    TfrxXMLItem& root = doc.Root();
    // 1250 is used whenever the root has no CodePage attribute or the attribute is empty.
    int codePage = 1250;
    if (auto cp = root.Attribute("CodePage"); !cp.empty()) {
        try {
            // std::stoi reads the leading digits and ignores the rest, so "1250x" gives 1250; text
            // with no leading number, or one out of int range, throws and falls back to 1250.
            codePage = std::stoi(cp);
        } catch (...) {
            codePage = 1250;
        }
    }
    // A number the platform does not accept, including the 1250 fallback, is replaced by the
    // process's code page, so the conversions below always receive a page chosen by this check.
    if (!IsSupportedCodePage(codePage))
        codePage = ProcessCodePage();
    codePage_ = codePage;
    for (int i = 0; i < root.Count(); ++i) {
        TfrxXMLItem* item = root.Items(i);
        // Only children named StrRes, matched without regard to case, add entries; any other
        // element is skipped silently.
        if (!AnsiSameText(item->Name, "StrRes"))
            continue;
        // texts_ is not cleared first, so a second load merges into the existing table. A Name
        // that repeats overwrites the earlier entry, so the last one in the text wins. Each Text
        // is converted from UTF-8 into the chosen page once, here, so Get never converts.
        texts_[item->Attribute("Name")] = Utf8ToAnsi(item->Attribute("Text"), codePage);
    }
}

// A missing key yields the key itself, so Get("noSuchKey") returns "noSuchKey" and the caller
// still has something to show. One leading '!' is removed from either result: "!abc" becomes "abc"
// and "!!a" becomes "!a".
AnsiString TfrxResources::Get(std::string_view key) const {
    auto it = texts_.find(key);
    AnsiString text = it == texts_.end() ? AnsiString(key) : it->second;
    if (!text.empty() && text[0] == '!')
        text.erase(0, 1);
    return text;
}

TfrxResources& frxResources() {
    // A function-local static is initialised once, in a thread-safe way under C++11, by the lambda
    // that loads the built-in table. Every caller then gets a reference to that same object,
    // including callers running before any other setup.
    static TfrxResources table = [] {
        TfrxResources t;
        t.LoadFromText(kTable);
        return t;
    }();
    return table;
}

} // namespace kanvo
