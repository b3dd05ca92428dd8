// The report's list of data sources: finding one by the name a field
// reference uses, while the list and the names change under it.
#include "report/model/dataset.h"
#include "report/model/report.h"

#include <gtest/gtest.h>

#include <memory>

namespace kanvo {
namespace {

class ReportDataSetsTest : public ::testing::Test {
protected:
    TfrxUserDataSet* Listed(const AnsiString& name) {
        auto data = std::make_unique<TfrxUserDataSet>();
        data->SetUserName(name);
        TfrxDataSetItem& item = report_.DataSets.Add();
        item.DataSet.Set(data.get());
        owned_.push_back(std::move(data));
        return owned_.back().get();
    }
    TfrxReport report_;
    std::vector<std::unique_ptr<TfrxUserDataSet>> owned_;
};

TEST_F(ReportDataSetsTest, FindsByNameWithoutRegardToCase) {
    TfrxUserDataSet* first = Listed("Zakaznik");
    TfrxUserDataSet* second = Listed("Polozky");
    for (int round = 0; round < 3; ++round) { // answers given again must stay right
        EXPECT_EQ(report_.GetDataset("zakaznik"), first);
        EXPECT_EQ(report_.GetDataset("POLOZKY"), second);
        EXPECT_EQ(report_.GetDataset("Faktura"), nullptr);
    }
}

TEST_F(ReportDataSetsTest, ChangesToTheListOrTheNamesAreSeen) {
    TfrxUserDataSet* first = Listed("A");
    TfrxUserDataSet* second = Listed("B");
    ASSERT_EQ(report_.GetDataset("A"), first);
    ASSERT_EQ(report_.GetDataset("B"), second);
    ASSERT_EQ(report_.GetDataset("C"), nullptr);

    second->SetUserName("C"); // renamed
    EXPECT_EQ(report_.GetDataset("B"), nullptr);
    EXPECT_EQ(report_.GetDataset("C"), second);

    first->SetUserName("C"); // the earlier one now answers to the name first
    EXPECT_EQ(report_.GetDataset("C"), first);

    report_.DataSets.Items(0).DataSet.Set(nullptr); // an item that refers to nothing
    EXPECT_EQ(report_.GetDataset("C"), second);

    TfrxUserDataSet* third = Listed("D"); // added
    EXPECT_EQ(report_.GetDataset("D"), third);

    owned_.pop_back(); // destroyed: its item refers to nothing
    EXPECT_EQ(report_.GetDataset("D"), nullptr);

    report_.DataSets.Clear();
    EXPECT_EQ(report_.GetDataset("C"), nullptr);
    TfrxUserDataSet* fourth = Listed("C"); // a new list
    EXPECT_EQ(report_.GetDataset("c"), fourth);
}

} // namespace
} // namespace kanvo
