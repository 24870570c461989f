/*
 * Follows settings between the stored XML trees, the store's table of entries and the property
 * pane's list. An entry is added with a type and a default, LoadFromRegistry then lays stored
 * values over it, FillPropertyList builds items from the entries, and SaveChangedProperty takes an
 * edited item back to its entry and to storage. Values are stored under names made of group and
 * caption, such as Grid-ShowFilter. The entries have to be added before the load, because the load
 * fills existing entries and keeps their types. The trees outlive the settings objects that write
 * to them, so each test starts and ends by resetting them.
 */
#include "ui/settings/setting_property_store.h"

#include <gtest/gtest.h>

#include <cstring>

#include "ui/host_api_table.h"
#include "ui/xml/xml_settings.h"

using namespace VRK::UI;

namespace {

// Put and Has name the same section as a narrow literal, so the two spellings have to be changed
// together.
const std::u16string kSection = u"GlobalProperty";

class SettingStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The trees are bound to the test's thread before anything touches them, then emptied, so
        // no value left by an earlier test can be loaded.
        CVRKPXMLSettings::BindToCurrentThread();
        CVRKPXMLSettings::ResetTrees();
        store.SetBasePath(kSection);
    }
    void TearDown() override { CVRKPXMLSettings::ResetTrees(); }

    // Plants a stored value as an earlier run would have left it. A failed ASSERT leaves only this
    // helper, and the test itself goes on.
    static void Put(const std::string& name, std::int32_t value)
    {
        CVRKPXMLSettings registry(true, false);
        ASSERT_TRUE(registry.CreateKey("GlobalProperty"));
        ASSERT_TRUE(registry.Write(name, value));
    }
    // False covers a missing section as well as a missing value, so value means something only
    // after true.
    static bool Has(const std::string& name, std::int32_t& value)
    {
        CVRKPXMLSettings registry(true, false);
        return registry.Open("GlobalProperty") && registry.Read(name, value);
    }

    CHostApiTable exports;  // nothing bound: the defaults are the first values
    // Built after the table it points to and destroyed before it. The store holds the address, so
    // a function bound later in a test is still seen.
    CSettingPropertyStore store{&exports};
};

TEST_F(SettingStore, ValueNames)
{
    EXPECT_EQ(CSettingPropertyStore::ValueName(u"NetPosition", u"LocalTrade"), u"NetPosition-LocalTrade");
    EXPECT_EQ(CSettingPropertyStore::ValueName(u"", u"LocalTrade"), u"LocalTrade");
    // Without a group the name is the caption alone, and a caption of 80 characters is cut to the
    // field's limit. Long captions that differ only past the limit would thus share one name.
    const std::u16string longCaption(80, u'x');
    EXPECT_EQ(CSettingPropertyStore::ValueName(u"", longCaption).size(), kSettingFieldChars);
}

TEST_F(SettingStore, FlagStoredAsTwoLoadsTrueAndSavesOne)
{
    store.AddBool(kSection, u"Grid", u"ShowFilter", u"", CPropertyValue::Bool(false));
    // Any stored number other than zero loads as true. Saving writes the flag back as 1, so the
    // odd 2 disappears with the first save.
    Put("Grid-ShowFilter", 2);
    store.LoadFromRegistry();
    bool flag = false;
    ASSERT_TRUE(store.GetBool(kSection, u"Grid", u"ShowFilter", flag));
    EXPECT_TRUE(flag);

    CVRKPPropList list;
    store.FillPropertyList(kSection, list);
    CVRKPProp* item = list.FindItemByName(u"ShowFilter");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->GetValue().GetBool());
    std::u16string key, caption;
    CPropertyValue value;
    // The item carries no group text of its own; the key Grid comes from the group it sits under
    // in the list. Key, caption and value are all filled in by the call.
    ASSERT_TRUE(store.SaveChangedProperty(kSection, key, caption, value, item));
    EXPECT_EQ(key, u"Grid");
    EXPECT_EQ(caption, u"ShowFilter");
    std::int32_t stored = 0;
    ASSERT_TRUE(Has("Grid-ShowFilter", stored));
    EXPECT_EQ(stored, 1);
}

TEST_F(SettingStore, CaptionOnlyValueMovesToGroupedName)
{
    store.AddBool(kSection, u"WorkSpace", u"LockWorkSpace", u"", CPropertyValue::Bool(false));
    store.AddInt(kSection, u"WorkSpace", u"LockWorkSpaceMinutes", u"", CPropertyValue::Int(30));
    // Values stored under the caption alone are still picked up: the load takes them over, writes
    // them under the grouped name and removes the old one. The 45 therefore wins over the default
    // of 30 and afterwards exists only as WorkSpace-LockWorkSpaceMinutes.
    Put("LockWorkSpace", 1);
    Put("LockWorkSpaceMinutes", 45);
    store.LoadFromRegistry();
    bool locked = false;
    std::int32_t minutes = 0;
    ASSERT_TRUE(store.GetBool(kSection, u"WorkSpace", u"LockWorkSpace", locked));
    ASSERT_TRUE(store.GetInt(kSection, u"WorkSpace", u"LockWorkSpaceMinutes", minutes));
    EXPECT_TRUE(locked);
    EXPECT_EQ(minutes, 45);
    std::int32_t stored = 0;
    EXPECT_FALSE(Has("LockWorkSpace", stored));
    EXPECT_FALSE(Has("LockWorkSpaceMinutes", stored));
    ASSERT_TRUE(Has("WorkSpace-LockWorkSpace", stored));
    EXPECT_EQ(stored, 1);
    ASSERT_TRUE(Has("WorkSpace-LockWorkSpaceMinutes", stored));
    EXPECT_EQ(stored, 45);
}

TEST_F(SettingStore, StoredValueOfAnotherKindKeepsTheType)
{
    store.AddString(kSection, u"Common", u"Expiry Difference", u"", CPropertyValue::String(u"Exclude"));
    store.AddInt(kSection, u"Grid", u"Column Freeze", u"", CPropertyValue::Int(0));
    {
        CVRKPXMLSettings registry(true, false);
        ASSERT_TRUE(registry.CreateKey("GlobalProperty"));
        // The space in the caption is left out of the stored name: Expiry Difference becomes
        // ExpiryDifference.
        ASSERT_TRUE(registry.Write("Common-ExpiryDifference", std::string("Include")));
        ASSERT_TRUE(registry.Write("Grid-ColumnFreeze", std::string("abc")));
    }
    store.LoadFromRegistry();
    CPropertyValue value;
    ASSERT_TRUE(store.FindValue(kSection, u"Common", u"Expiry Difference", value));
    EXPECT_EQ(value.GetString(), u"Include");
    ASSERT_TRUE(store.FindValue(kSection, u"Grid", u"Column Freeze", value));
    // The entry's type wins over what is stored: the text "abc" under an integer entry leaves an
    // integer of 0 and does not turn the entry into a string.
    EXPECT_EQ(value.GetTag(), kPropInt);
    EXPECT_EQ(value.GetInt(), 0);
}

TEST_F(SettingStore, FontBlockOfWrongSizeIsNotLoaded)
{
    LOGFONTW font;
    font.lfHeight = -15;
    store.AddFont(kSection, u"Font", u"Font", u"Change Font", CPropertyValue::Font(font));
    {
        CVRKPXMLSettings registry(true, false);
        ASSERT_TRUE(registry.CreateKey("GlobalProperty"));
        // Ten bytes are less than a whole font record, so the block is refused outright and the
        // default height of -15 stays, not a half-filled font.
        const std::uint8_t shortBlock[10] = {1, 2, 3};
        ASSERT_TRUE(registry.Write("Font-Font", shortBlock, sizeof shortBlock));
    }
    store.LoadFromRegistry();
    CPropertyValue value;
    ASSERT_TRUE(store.FindValue(kSection, u"Font", u"Font", value));
    EXPECT_EQ(value.GetFont().lfHeight, -15);

    LOGFONTW saved = font;
    saved.lfHeight = -12;
    {
        CVRKPXMLSettings registry(true, false);
        ASSERT_TRUE(registry.CreateKey("GlobalProperty"));
        // A font is stored as the raw bytes of LOGFONTW and accepted by its size, so changing that
        // struct's size would make fonts already stored unreadable.
        ASSERT_TRUE(registry.Write("Font-Font", reinterpret_cast<const std::uint8_t*>(&saved), sizeof saved));
    }
    store.LoadFromRegistry();
    ASSERT_TRUE(store.FindValue(kSection, u"Font", u"Font", value));
    EXPECT_EQ(value.GetFont().lfHeight, -12);
}

TEST_F(SettingStore, DuplicatesFindTheFirstAndListShowsOne)
{
    // Adding the same group and caption twice is not refused. Lookups stop at the first entry, and
    // the pane shows that one alone, so the second has no effect on either.
    store.AddInt(kSection, u"Grid", u"Column Freeze", u"first", CPropertyValue::Int(1));
    store.AddInt(kSection, u"Grid", u"Column Freeze", u"second", CPropertyValue::Int(2));
    std::int32_t value = 0;
    ASSERT_TRUE(store.GetInt(kSection, u"Grid", u"Column Freeze", value));
    EXPECT_EQ(value, 1);
    CVRKPPropList list;
    store.FillPropertyList(kSection, list);
    ASSERT_EQ(list.GetItems().size(), 1u);
    ASSERT_EQ(list.GetItems()[0]->GetSubItems().size(), 1u);
    EXPECT_EQ(list.GetItems()[0]->GetSubItems()[0]->GetDescription(), u"first");
}

TEST_F(SettingStore, SixtyFourBitKeptInMemoryOnly)
{
    // The table makes no 64-bit entry; one is planted in place as the one in-place caller does.
    store.AddInt(kSection, u"Grid", u"Big", u"", CPropertyValue::Int(0));
    // The pointer leads into the store's own table, so the two assignments below change the entry
    // itself. Both values are replaced because an item starts from the default and then shows the
    // current value.
    SettingEntry* entry = store.FindEntry(kSection, u"Grid", u"Big");
    ASSERT_NE(entry, nullptr);
    entry->currentValue = CPropertyValue::Int64(5);
    entry->defaultValue = CPropertyValue::Int64(5);
    CVRKPPropList list;
    store.FillPropertyList(kSection, list);
    CVRKPProp* item = list.FindItemByName(u"Big");
    ASSERT_NE(item, nullptr);
    item->SetValue(CPropertyValue::Int64(9));
    std::u16string key, caption;
    CPropertyValue value;
    // The save reports success and hands back the 9, yet nothing is written: a 64-bit value lasts
    // no longer than the store.
    ASSERT_TRUE(store.SaveChangedProperty(kSection, key, caption, value, item));
    EXPECT_EQ(value.GetInt64(), 9);
    std::int32_t stored = 0;
    EXPECT_FALSE(Has("Grid-Big", stored));
}

TEST_F(SettingStore, ColourEqualToDefaultIsNotUpdated)
{
    store.AddColor(kSection, u"Color", u"Buy Color", u"", CPropertyValue::Color(0xFF0000));
    store.AddColor(kSection, u"Color", u"Sell Color", u"", CPropertyValue::Color(0x0000FF));
    {
        CVRKPXMLSettings registry(true, false);
        ASSERT_TRUE(registry.CreateKey("GlobalProperty"));
        // Buy Color is stored with its default and Sell Color with another colour, so the fill
        // leaves the first item unchanged and marks only the second as changed.
        ASSERT_TRUE(registry.Write("Color-BuyColor", std::uint32_t{0xFF0000}));
        ASSERT_TRUE(registry.Write("Color-SellColor", std::uint32_t{0x00FF00}));
    }
    store.LoadFromRegistry();
    CVRKPPropList list;
    store.FillPropertyList(kSection, list);
    auto* buy = static_cast<CVRKColorProperty*>(list.FindItemByName(u"Buy Color"));
    auto* sell = static_cast<CVRKColorProperty*>(list.FindItemByName(u"Sell Color"));
    ASSERT_NE(buy, nullptr);
    ASSERT_NE(sell, nullptr);
    EXPECT_EQ(buy->GetColor(), 0xFF0000u);
    EXPECT_FALSE(buy->IsValueChanged());
    // The start colour is the default and not the stored one; that difference is what marks the
    // item as changed.
    EXPECT_EQ(sell->GetInitialColor(), 0x0000FFu);
    EXPECT_EQ(sell->GetColor(), 0x00FF00u);
    EXPECT_TRUE(sell->IsValueChanged());
}

// One counter numbers groups and items alike in the order they are first met: Grid 0, Whole Row
// Select 1, Loose 2, Column Freeze 3, Common 4, Interest Rate 5. Column Freeze joins the Grid
// group that already exists, and Loose, having no group, stands at the top level, which makes
// three top-level items.
TEST_F(SettingStore, FillNumbersGroupsAndItemsInOrder)
{
    store.AddBool(kSection, u"Grid", u"Whole Row Select", u"", CPropertyValue::Bool(true));
    store.AddBool(kSection, u"", u"Loose", u"", CPropertyValue::Bool(false));
    store.AddInt(kSection, u"Grid", u"Column Freeze", u"", CPropertyValue::Int(0));
    store.AddDouble(kSection, u"Common", u"Interest Rate", u"", CPropertyValue::Double(10.0));
    CVRKPPropList list;
    store.FillPropertyList(kSection, list);
    ASSERT_EQ(list.GetItems().size(), 3u);
    EXPECT_EQ(list.GetItems()[0]->GetName(), u"Grid");
    EXPECT_EQ(list.GetItems()[0]->GetData(), 0u);
    EXPECT_EQ(list.FindItemByName(u"Whole Row Select")->GetData(), 1u);
    EXPECT_EQ(list.FindItemByName(u"Loose")->GetData(), 2u);
    EXPECT_EQ(list.FindItemByName(u"Column Freeze")->GetData(), 3u);
    EXPECT_EQ(list.GetItems()[2]->GetData(), 4u);
    EXPECT_EQ(list.FindItemByName(u"Interest Rate")->GetData(), 5u);
    EXPECT_TRUE(list.IsContextMenuEnabled());
}

TEST_F(SettingStore, UnknownSectionOrEntry)
{
    store.AddInt(kSection, u"Grid", u"Column Freeze", u"", CPropertyValue::Int(0));
    CPropertyValue value;
    EXPECT_FALSE(store.FindValue(u"Other", u"Grid", u"Column Freeze", value));
    // Captions are compared with regard to case, so the lower-case spelling finds nothing.
    EXPECT_FALSE(store.FindValue(kSection, u"Grid", u"column freeze", value));
    // The caption matches an entry, but the item sits under no group, so it does not lead to the
    // one under Grid and the save is refused.
    CVRKPProp loose(u"Column Freeze", 0, CPropertyValue::Int(3), u"");
    std::u16string key, caption;
    EXPECT_FALSE(store.SaveChangedProperty(kSection, key, caption, value, &loose));
    EXPECT_FALSE(store.SaveChangedProperty(u"Other", key, caption, value, &loose));
}

// Ignores its arguments and gives a number no default here uses, so a 77 can only have come from
// this function.
int BoundInt(const char16_t*, std::int32_t) { return 77; }

TEST_F(SettingStore, BoundExportGivesFirstValue)
{
    // Bound when the store already exists but before the entry is added. The exported 77 becomes
    // the entry's first current value, while the 0 passed to AddInt remains its default.
    exports.GetDefualtPropertyInt = &BoundInt;
    store.AddInt(kSection, u"Grid", u"Column Freeze", u"", CPropertyValue::Int(0));
    std::int32_t value = 0;
    ASSERT_TRUE(store.GetInt(kSection, u"Grid", u"Column Freeze", value));
    EXPECT_EQ(value, 77);
    // The item starts from the default and shows the current value as changed.
    CVRKPPropList list;
    store.FillPropertyList(kSection, list);
    CVRKPProp* item = list.FindItemByName(u"Column Freeze");
    EXPECT_EQ(item->GetOriginalValue().GetInt(), 0);
    EXPECT_EQ(item->GetValue().GetInt(), 77);
    EXPECT_TRUE(item->IsValueChanged());
}

}  // namespace
