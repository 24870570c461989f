// A plug-in's page built in the pane's own list through the header's calls: groups and
// typed items, values set by id (the item of id 0 beside the groups), choices without
// typing, and a changed property read back.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/settings/plugin_property_calls.h"
#include "ui/settings/prop_list.h"

namespace VRK::UI {
namespace {

// The address of a value that lives to the end of the call's expression.
template <typename T>
const T* ptr(const T& value)
{
    // The pointer is good only until the full expression ends, so use it straight inside a call;
    // kept in a variable, it would dangle when the argument is a temporary.
    return &value;
}

KorvuPropertyValue Value(std::int32_t kind, std::int32_t number = 0, const char16_t* text = u"")
{
    // The empty braces zero the whole struct. The copy below leaves out the terminator, so those
    // zeros are what end the text, and a caller's text must be shorter than the array.
    KorvuPropertyValue value{};
    value.kind = kind;
    value.number = number;
    std::copy_n(text, std::char_traits<char16_t>::length(text), value.text);
    return value;
}

KorvuPropertyItem Item(std::uint32_t id, const char16_t* caption, KorvuPropertyValue start,
                       const char16_t* options = nullptr, std::int32_t automatic = -1)
{
    // The fields are filled by position, and the automatic colour comes second here although it is
    // the last parameter. A field added to the struct has to be matched in this line.
    return KorvuPropertyItem{id, automatic, caption, u"about it", options, start};
}

// Ids belong to the items alone: groups get none from the caller, so an item may use 0. An item
// goes into the group added last, which makes the order of the Add calls part of the page's
// layout.
TEST(PluginPropertyCalls, BuildAPageSetValuesByIdAndReadAChange)
{
    CVRKPPropList list;
    // Only the fact that a layout happened is checked further down, not how many, so the calls are
    // free to lay out more or less often.
    int layouts = 0;
    list.OnLayoutChanged = [&layouts] { ++layouts; };
    ASSERT_EQ(PluginPropertyClear(&list), 1);
    EXPECT_TRUE(list.IsContextMenuEnabled());

    KorvuPropertyValue font = Value(KORVU_PROPERTY_FONT);
    font.font.lfHeight = -15;
    ASSERT_EQ(PluginPropertyAddGroup(&list, u"Font"), 1);
    ASSERT_EQ(PluginPropertyAddItem(&list, ptr(Item(0, u"Font", font))), 1);
    ASSERT_EQ(PluginPropertyAddGroup(&list, u" Global"), 1);
    ASSERT_EQ(PluginPropertyAddItem(&list, ptr(Item(1, u"Buy Color", Value(KORVU_PROPERTY_COLOR, 0xFF0000), nullptr,
                                                     0xFF0000))),
              1);
    ASSERT_EQ(PluginPropertyAddItem(&list, ptr(Item(2, u"Spread", Value(KORVU_PROPERTY_BOOL, 0)))), 1);
    ASSERT_EQ(PluginPropertyAddItem(&list, ptr(Item(3, u"Frozen", Value(KORVU_PROPERTY_INT, 0)))), 1);
    // The options are one block of texts, each closed by a zero, with an empty text as the end.
    // The literal's own terminator supplies that last zero, so the block reads as Before, After,
    // end.
    ASSERT_EQ(PluginPropertyAddItem(&list, ptr(Item(4, u"Script Insert",
                                                     Value(KORVU_PROPERTY_FIXED_CHOICE, 0, u"Before"),
                                                     u"Before\0After\0"))),
              1);
    EXPECT_EQ(PluginPropertyAddItem(&list, ptr(Item(5, u"Odd", Value(99)))), 0) << "an unknown kind";
    EXPECT_GT(layouts, 0);

    // Two groups stand at the top level. The second holds items 1 to 4; the refused item 5 left
    // nothing behind.
    ASSERT_EQ(list.GetItems().size(), 2u);
    EXPECT_TRUE(list.GetItems()[0]->IsGroup());
    EXPECT_EQ(list.GetItems()[1]->GetSubItems().size(), 4u);
    const CVRKPProp* buy = list.FindItemByName(u"Buy Color");
    ASSERT_NE(buy, nullptr);
    EXPECT_EQ(buy->GetKind(), PropKind::Color);
    // The cast relies on a colour item being built as a CVRKColorProperty, which the kind checked
    // above indicates.
    EXPECT_EQ(static_cast<const CVRKColorProperty*>(buy)->GetAutomaticColor(), 0xFF0000u);
    EXPECT_EQ(buy->GetDescription(), u"about it");
    CVRKPProp* insert = list.FindItemByName(u"Script Insert");
    ASSERT_NE(insert, nullptr);
    EXPECT_FALSE(insert->IsAllowEdit());
    EXPECT_EQ(insert->GetOptions(), (std::vector<std::u16string>{u"Before", u"After"}));

    // Id 0 is the font, not the group before it.
    KorvuPropertyValue courier = Value(KORVU_PROPERTY_FONT);
    courier.font.lfHeight = -12;
    EXPECT_EQ(PluginPropertySetValue(&list, 0, &courier), 1);
    EXPECT_EQ(list.FindItemByName(u"Font")->GetValue().GetFont().lfHeight, -12);
    EXPECT_EQ(PluginPropertySetValue(&list, 1, ptr(Value(KORVU_PROPERTY_COLOR, 0x123456))), 1);
    EXPECT_EQ(PluginPropertySetValue(&list, 2, ptr(Value(KORVU_PROPERTY_BOOL, 1))), 1);
    // A value has to carry the kind its item was made with: a flag of 1 is refused by the integer
    // item and not converted to the number 1.
    EXPECT_EQ(PluginPropertySetValue(&list, 3, ptr(Value(KORVU_PROPERTY_BOOL, 1))), 0) << "another kind";
    EXPECT_EQ(PluginPropertySetValue(&list, 9, ptr(Value(KORVU_PROPERTY_INT, 1))), 0) << "no such id";
    EXPECT_EQ(PluginPropertySetValue(&list, kPluginGroupId, ptr(Value(KORVU_PROPERTY_INT, 1))), 0);

    // An edit in the pane: a choice outside the options never lands; one inside is read back.
    list.CommitEdit(insert, CPropertyValue::String(u"Middle"));
    // Had the refused text landed, this commit would still replace it; what the read below proves
    // is that an allowed choice gets through.
    list.CommitEdit(insert, CPropertyValue::String(u"After"));
    std::uint32_t id = 0;
    KorvuPropertyValue read{};
    ASSERT_EQ(PluginPropertyRead(insert, &id, &read), 1);
    EXPECT_EQ(id, 4u);
    EXPECT_EQ(read.kind, KORVU_PROPERTY_FIXED_CHOICE);
    EXPECT_EQ(std::u16string(read.text), u"After");
    // The item started at 0xFF0000, so 0x123456 shows that the read gives the value set by id and
    // not the one it was built with.
    ASSERT_EQ(PluginPropertyRead(buy, &id, &read), 1);
    EXPECT_EQ(read.kind, KORVU_PROPERTY_COLOR);
    EXPECT_EQ(read.number, 0x123456);
    ASSERT_EQ(PluginPropertyRead(list.FindItemByName(u"Spread"), &id, &read), 1);
    EXPECT_EQ(read.kind, KORVU_PROPERTY_BOOL);
    EXPECT_EQ(read.number, 1);
    EXPECT_EQ(PluginPropertyRead(list.GetItems()[0].get(), &id, &read), 0) << "a group";
    EXPECT_EQ(PluginPropertyRead(nullptr, &id, &read), 0);
    EXPECT_EQ(PluginPropertyAddGroup(nullptr, u"x"), 0);
}

}  // namespace
}  // namespace VRK::UI
