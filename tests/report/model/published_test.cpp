/*
 * Checks the class tables that describe each component: the list of published properties,
 * inheritance by class or by name, a cast that answers from the tables, and reading and writing
 * properties by name through variants. The tables are built once per class by a builder that names
 * each property with its getter and setter and points at the base class table. Property lists put
 * base properties first and a redeclared property keeps the place of its first declaration. Casts
 * are compared against dynamic_cast for many built-in and test classes.
 */
#include "test_classes.h"

#include "report/model/bands.h"
#include "report/model/pages.h"
#include "report/model/report.h"
#include "report/model/views.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kanvo {
namespace {

using test::TTestMemo;

// Walks the property list of the test memo class and compares the names in order.
TEST(PublishedProperties, ClassOrderBaseFirst) {
    std::vector<AnsiString> names;
    for (const PropInfo* p : TTestMemo::StaticClass().Properties())
        names.push_back(p->Name);
    // The properties of base classes come first, ending with those the memo class adds.
    std::vector<AnsiString> expected = {
        "Name",    "Tag",    "Description", "Left",   "Top",  "Width",      "Height",
        "Visible", "HAlign", "DataSet",     "FlowTo", "Font", "ParentFont", "OnBeforePrint"};
    EXPECT_EQ(names, expected);
    // InheritsFrom accepts either a class table or a class name.
    EXPECT_TRUE(TTestMemo::StaticClass().InheritsFrom(TfrxComponent::StaticClass()));
    EXPECT_TRUE(TTestMemo::StaticClass().InheritsFrom("TfrxReportComponent"));
    // Inheritance runs only from derived to base, never the other way.
    EXPECT_FALSE(TfrxComponent::StaticClass().InheritsFrom("TTestMemo"));
}

// The engine asks the class tables instead of dynamic_cast: every class
// (the test classes of this folder too) must answer as dynamic_cast does.
TEST(PublishedProperties, ObjectCastAnswersAsDynamicCast) {
    // The objects are owned here and not by a report, so they are destroyed at the end of the
    // test.
    std::vector<std::unique_ptr<TfrxComponent>> objects;
    objects.push_back(std::make_unique<TfrxReport>());
    objects.push_back(std::make_unique<TfrxReportPage>());
    objects.push_back(std::make_unique<TfrxMasterData>());
    objects.push_back(std::make_unique<TfrxPageHeader>());
    objects.push_back(std::make_unique<TfrxMemoView>());
    objects.push_back(std::make_unique<TfrxSysMemoView>());
    objects.push_back(std::make_unique<TfrxLineView>());
    objects.push_back(std::make_unique<TfrxPictureView>());
    objects.push_back(std::make_unique<TfrxSubreport>());
    objects.push_back(std::make_unique<TTestMemo>());
    objects.push_back(std::make_unique<test::TTestBand>());
    objects.push_back(std::make_unique<test::TTestPage>());
    // Every target type is checked against every object, so both matches and mismatches are
    // covered.
    for (const auto& owned : objects) {
        TfrxComponent* c = owned.get();
        const AnsiString name = c->ClassName();
        EXPECT_EQ(ObjectCast<TfrxReport>(c), dynamic_cast<TfrxReport*>(c)) << name;
        EXPECT_EQ(ObjectCast<TfrxPage>(c), dynamic_cast<TfrxPage*>(c)) << name;
        EXPECT_EQ(ObjectCast<TfrxBand>(c), dynamic_cast<TfrxBand*>(c)) << name;
        EXPECT_EQ(ObjectCast<TfrxDataBand>(c), dynamic_cast<TfrxDataBand*>(c)) << name;
        EXPECT_EQ(ObjectCast<TfrxReportComponent>(c), dynamic_cast<TfrxReportComponent*>(c))
            << name;
        EXPECT_EQ(ObjectCast<TfrxView>(c), dynamic_cast<TfrxView*>(c)) << name;
        EXPECT_EQ(ObjectCast<TfrxStretcheable>(c), dynamic_cast<TfrxStretcheable*>(c)) << name;
        EXPECT_EQ(ObjectCast<TfrxCustomMemoView>(c), dynamic_cast<TfrxCustomMemoView*>(c)) << name;
        // The cast must also work on const pointers and give a const result.
        EXPECT_EQ(ObjectCast<const TfrxPictureView>(static_cast<const TfrxComponent*>(c)),
                  dynamic_cast<const TfrxPictureView*>(c))
            << name;
    }
    // A null pointer casts to null.
    EXPECT_EQ(ObjectCast<TfrxView>(static_cast<TfrxComponent*>(nullptr)), nullptr);
}

// Derived redeclares A as an integer, so the list keeps three entries with A first and of the new
// kind, B second and C last.
TEST(PublishedProperties, RedeclaredPropertyKeepsItsFirstPlace) {
    struct Base : TPersistent {
        static const ClassInfo& StaticClass() {
            static const ClassInfo info = MakeClassInfo(ClassBuilder<Base>("Base", nullptr)
                                                            .StrField("A", &Base::a)
                                                            .StrField("B", &Base::b));
            return info;
        }
        const ClassInfo& ClassType() const override { return StaticClass(); }
        AnsiString a, b;
    };
    struct Derived : Base {
        static const ClassInfo& StaticClass() {
            // The getter always returns 7 and the setter does nothing, since only the table entry
            // is checked.
            static const ClassInfo info = MakeClassInfo(
                ClassBuilder<Derived>("Derived", &Base::StaticClass())
                    .StrField("C", &Derived::a)
                    .Int(
                        "A", [](const Derived&) { return 7; }, [](Derived&, int64_t) {}));
            return info;
        }
        const ClassInfo& ClassType() const override { return StaticClass(); }
    };
    const auto& props = Derived::StaticClass().Properties();
    // Three entries, not four, show the redeclared A replaced the base one instead of being added.
    ASSERT_EQ(props.size(), 3u);
    EXPECT_EQ(props[0]->Name, "A");
    EXPECT_EQ(props[0]->Kind, PropKind::Integer);
    EXPECT_EQ(props[2]->Name, "C");
}

// Properties are found by name, nested objects by dotted paths, and values converted from
// variants, with wrong names or types raising an exception.
TEST(PublishedProperties, GetAndSetByNameAsVariants) {
    TfrxReport report;
    auto* memo = TfrxComponent::Create<TTestMemo>(&report);
    // The lowercase name finds Left, so the lookup ignores case.
    SetPropValue(*memo, "left", Variant(12.5));
    EXPECT_DOUBLE_EQ(memo->Left(), 12.5);
    // An enumeration accepts its identifier name and stores its ordinal, here 2 for haCenter.
    SetPropValue(*memo, "HAlign", Variant("haCenter"));
    EXPECT_EQ(memo->HAlign, 2);
    EXPECT_EQ(GetPropValue(*memo, "HAlign").ToInt64(), 2);
    // A dotted name reaches into the nested font object.
    SetPropValue(*memo, "Font.Name", Variant("Tahoma"));
    EXPECT_EQ(memo->Font().Name(), "Tahoma");
    EXPECT_EQ(VarToStr(GetPropValue(*memo, "Font.Name")), "Tahoma");
    SetPropValue(report, "EngineOptions.DoublePass", Variant(true));
    EXPECT_TRUE(report.EngineOptions.DoublePass);
    EXPECT_THROW(GetPropValue(*memo, "NoSuch"), Exception);
    // A string with a CRLF is split into one list entry per line.
    SetPropValue(report, "ReportOptions.Description", Variant("a\r\nb"));
    EXPECT_EQ(report.ReportOptions.Description, (std::vector<AnsiString>{"a", "b"}));
    // The memo does not fit the DataSet property's type, so setting it is refused.
    EXPECT_THROW(SetPropValue(*memo, "DataSet", Variant(static_cast<Object*>(memo))), Exception);
    // FlowTo accepts another memo, here the memo itself.
    SetPropValue(*memo, "FlowTo", Variant(static_cast<Object*>(memo)));
    EXPECT_EQ(memo->FlowTo.Get(), memo);
    // An unknown enumeration name is refused rather than kept.
    EXPECT_THROW(SetPropValue(*memo, "HAlign", Variant("haNowhere")), Exception);
    // An object property cannot be set from an integer.
    EXPECT_THROW(SetPropValue(*memo, "Font", Variant(1)), Exception);
}

} // namespace
} // namespace kanvo
