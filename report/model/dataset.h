// Report data sources: the report never talks to a query directly; it walks
// rows and reads fields through a TfrxDataSet. TfrxDBDataset binds one to a
// TZQuery of the data-access layer.
//
// Every data source joins one process-wide list while it lives (guarded by a
// lock) so that templates and expressions find it by its UserName.
#pragma once

#include "data/text_table.h"
#include "data/zconnection.h"
#include "report/model/component.h"

#include <functional>
#include <map>
#include <memory>

namespace kanvo {

class TfrxReport;

enum class TfrxRangeBegin { rbFirst, rbCurrent };
enum class TfrxRangeEnd { reLast, reCurrent, reCount };
enum class TfrxFieldType { fftNumeric, fftString, fftBoolean };

class TfrxDataSet : public TfrxDialogComponent {
public:
    TfrxDataSet();
    ~TfrxDataSet() override;
    static const ClassInfo& StaticClass();
    const ClassInfo& ClassType() const override { return StaticClass(); }

    bool Enabled = true;
    TfrxRangeBegin RangeBegin = TfrxRangeBegin::rbFirst;
    TfrxRangeEnd RangeEnd = TfrxRangeEnd::reLast;
    int RangeEndCount = 0;
    const AnsiString& UserName() const { return userName_; }
    // A blank name raises the "prInvProp" text.
    void SetUserName(const AnsiString& name);
    // Renames the component; UserName follows when it was empty or the old name.
    void Rename(const AnsiString& name);
    // Counts every change of any data source's UserName, so a cache of
    // lookups by name can tell it is still right.
    static uint64_t UserNameEpoch();
    AnsiString OnCheckEOF, OnFirst, OnNext, OnPrior;

    // The report whose run uses the data source (set before Initialize).
    TfrxReport* ReportLink = nullptr;
    int RecNo = 0;

    virtual void Initialize() {}
    virtual void Finalize() {}
    virtual void Open() {}
    virtual void Close() {}
    virtual void First();
    virtual void Next();
    virtual void Prior();
    virtual bool Eof();
    virtual int FieldsCount() { return 0; }
    virtual bool IsBlobField(const AnsiString&) { return false; }
    virtual int RecordCount();
    virtual Variant Value(const AnsiString&) { return Variant::Null(); }
    virtual AnsiString DisplayText(const AnsiString&) { return ""; }
    virtual int DisplayWidth(const AnsiString&) { return 10; }
    virtual TfrxFieldType FieldType(const AnsiString&) { return TfrxFieldType::fftNumeric; }
    // The content of a large-object field as bytes (empty when not one).
    virtual std::string CopyBlobTo(const AnsiString&) { return {}; }
    virtual std::vector<AnsiString> GetFieldList() { return {}; }
    bool HasField(const AnsiString& name);

    // Scripts (Report.GetDataset('x')): RecNo, Eof, RecordCount,
    // Value['field'], First, Next, Prior.
    bool GetProperty(std::string_view name, Variant& value) override;
    bool GetIndexed(std::string_view name, const std::vector<Variant>& index,
                    Variant& value) override;
    bool CallMethod(std::string_view name, std::vector<Variant>& args, Variant& result) override;

    // Script hooks for the events (the engine installs them).
    std::function<void(TfrxDataSet&, const AnsiString& event)> FireEvent;
    std::function<void(TfrxDataSet&, bool& end)> CheckEOF;

protected:
    void Fire(const AnsiString& handler) {
        if (FireEvent && !handler.empty())
            FireEvent(*this, handler);
    }
    bool endFlag_ = false;

private:
    AnsiString userName_;
};

class TfrxCustomDBDataSet : public TfrxDataSet {
public:
    static const ClassInfo& StaticClass();
    const ClassInfo& ClassType() const override { return StaticClass(); }

    bool CloseDataSource = false;
    bool OpenDataSource = true;
    // "field=alias" lines; a field part starting with "-" hides the field.
    std::vector<AnsiString> FieldAliases;
    AnsiString OnOpen, OnClose;

    // The field name an alias stands for.
    AnsiString FieldNameOf(const AnsiString& alias) const;
};

class TfrxDBDataset : public TfrxCustomDBDataSet {
public:
    static const ClassInfo& StaticClass();
    const ClassInfo& ClassType() const override { return StaticClass(); }

    TZQuery* DataSet = nullptr;

    void Initialize() override;
    void Finalize() override;
    void Open() override;
    void Close() override;
    void First() override;
    void Next() override;
    void Prior() override;
    bool Eof() override;
    int FieldsCount() override;
    bool IsBlobField(const AnsiString& name) override;
    int RecordCount() override;
    Variant Value(const AnsiString& name) override;
    AnsiString DisplayText(const AnsiString& name) override;
    int DisplayWidth(const AnsiString& name) override;
    TfrxFieldType FieldType(const AnsiString& name) override;
    std::string CopyBlobTo(const AnsiString& name) override;
    std::vector<AnsiString> GetFieldList() override;

    bool Initialized() const { return initialized_; }

private:
    void RebuildFieldList();
    // The query field of a field-list name; nullptr when unknown (and the
    // report's error list gets the "dbFldNotFound" text).
    TField* Lookup(const AnsiString& name, bool report);
    AnsiString NotFoundText(const AnsiString& name) const;
    void EnsureOpen() {
        if (!initialized_)
            Open();
    }

    bool initialized_ = false;
    bool ownEnd_ = false;
    std::optional<TZQuery::Bookmark> bookmark_;
    int afterOpenHook_ = 0, beforeCloseHook_ = 0;
    std::map<AnsiString, TField*> fields_; // upper-case name -> query field
    // Names as the expressions spell them, already found in fields_: every
    // row asks for the same few, so they are matched byte for byte before
    // the case-blind lookup. Emptied with fields_.
    std::vector<std::pair<AnsiString, TField*>> spelled_;
    void ClearFields() {
        fields_.clear();
        spelled_.clear();
    }
};

// A data source whose owner gives the values: its rows end after
// RangeEndCount records when RangeEnd is reCount (the data bands' rows
// without a dataset), and OnGetValue answers the fields.
class TfrxUserDataSet : public TfrxDataSet {
public:
    static const ClassInfo& StaticClass();
    const ClassInfo& ClassType() const override { return StaticClass(); }

    std::vector<AnsiString> Fields;
    std::function<Variant(const AnsiString& field)> OnGetValue;

    int FieldsCount() override { return static_cast<int>(Fields.size()); }
    std::vector<AnsiString> GetFieldList() override { return Fields; }
    Variant Value(const AnsiString& name) override;
    AnsiString DisplayText(const AnsiString& name) override { return VarToStr(Value(name)); }
    // Ends by its count or its script's end test; a source with neither
    // could never end and counts as having no rows.
    bool Eof() override;
};

// A data source over a table read from a text file (text_table.h): rows in
// file order, fields by name with the types inferred when it was read. The
// rows stay in the table's spool; only the current one is decoded.
class TfrxTableDataSet : public TfrxDataSet {
public:
    explicit TfrxTableDataSet(std::shared_ptr<const TTextTable> table);
    static const ClassInfo& StaticClass();
    const ClassInfo& ClassType() const override { return StaticClass(); }

    const TTextTable& Table() const { return *table_; }

    bool Eof() override;
    int RecordCount() override { return static_cast<int>(table_->RowCount()); }
    int FieldsCount() override { return static_cast<int>(table_->FieldNames.size()); }
    std::vector<AnsiString> GetFieldList() override { return table_->FieldNames; }
    Variant Value(const AnsiString& name) override;
    AnsiString DisplayText(const AnsiString& name) override;
    TfrxFieldType FieldType(const AnsiString& name) override;

private:
    // The field's column; -1 (and an error-list entry) for an unknown name.
    int Column(const AnsiString& name);
    std::shared_ptr<const TTextTable> table_;
};

// The first data source whose UserName equals `name` (letter case ignored),
// skipping those of another report when `owner` is given; nullptr for "".
TfrxDataSet* FindDataSetByUserName(std::string_view name, const TfrxReport* owner = nullptr);

} // namespace kanvo
