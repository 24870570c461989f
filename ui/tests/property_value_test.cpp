/*
 * Checks the typed value, the items that hold one, and the list that accepts edits to them. A
 * value takes its tag from the first setter called on it when empty, and from then on setters of
 * other types leave it alone and getters of other types give zero. The items build on this with
 * their own display, read-only and changed rules. The list tests then take an edit through
 * CommitEdit, where an item's options decide whether it lands and whether the change handler is
 * called.
 */
#include "ui/settings/property_value.h"

#include <gtest/gtest.h>

#include "ui/settings/prop_list.h"

using namespace VRK::UI;

namespace {

TEST(PropertyValue, CopyOfStringIsDeep)
{
    CPropertyValue source = CPropertyValue::String(u"LTP");
    CPropertyValue copy(source);
    // Assigning an empty value clears the tag as well, so the SetString that follows starts
    // afresh; neither step may reach the source's text.
    copy = CPropertyValue();
    copy.SetString(u"BID/ASK");
    EXPECT_EQ(source.GetString(), u"LTP");
    CPropertyValue assigned;
    assigned.Assign(source);
    assigned.SetString(u"X");
    EXPECT_EQ(source.GetString(), u"LTP");
    EXPECT_EQ(assigned.GetString(), u"X");
}

// Each setter on an empty value takes its tag; every other setter afterwards is ignored.
TEST(PropertyValue, SettersNeverChangeATag)
{
    // The lambdas capture nothing, which is what lets them convert to the plain function pointer
    // in this struct.
    struct Case {
        const char* name;
        void (*set)(CPropertyValue&);
        std::uint32_t tag;
    };
    const Case cases[] = {
        {"flag", [](CPropertyValue& v) { v.SetBool(true); }, kPropBool},
        {"short", [](CPropertyValue& v) { v.SetShort(7); }, kPropShort},
        {"int", [](CPropertyValue& v) { v.SetInt(7); }, kPropInt},
        {"int64", [](CPropertyValue& v) { v.SetInt64(7); }, kPropInt64},
        {"colour", [](CPropertyValue& v) { v.SetColor(7); }, kPropColor},
        {"font",
         [](CPropertyValue& v) {
             LOGFONTW f;
             f.lfHeight = 7;
             v.SetFont(&f);
         },
         kPropFont},
        {"string", [](CPropertyValue& v) { v.SetString(u"7"); }, kPropString},
        {"double",
         [](CPropertyValue& v) {
             double d = 7;
             v.SetDouble(&d);
         },
         kPropDouble},
    };
    // Eight setters against eight give 64 ordered pairs. For example, a flag followed by a short
    // must stay a flag with its value true.
    for (const Case& first : cases) {
        for (const Case& second : cases) {
            CPropertyValue value;
            first.set(value);
            const CPropertyValue before = value;
            second.set(value);
            EXPECT_EQ(value.GetTag(), first.tag) << first.name << " then " << second.name;
            // A setter of the same type may overwrite, so only pairs of different types have to
            // leave the value as it was.
            if (first.tag != second.tag) {
                EXPECT_TRUE(value == before) << first.name << " then " << second.name;
            }
        }
    }
}

TEST(PropertyValue, DoubleThenFlagKeepsDouble)
{
    CPropertyValue value;
    double number = 2.5;
    value.SetDouble(&number);
    value.SetBool(true);
    EXPECT_EQ(value.GetTag(), kPropDouble);
    EXPECT_DOUBLE_EQ(value.GetDouble(), 2.5);
    // The flag reads as false although 2.5 is not zero: a getter checks the tag and does not
    // convert.
    EXPECT_FALSE(value.GetBool());
}

// Even types that are both whole numbers stay apart: a colour of 0xFF reads as the integer 0, not
// 255. Callers can therefore read without checking the tag first, but cannot tell a zero from a
// wrong type.
TEST(PropertyValue, ReadsOfAnotherTypeGiveZero)
{
    const CPropertyValue colour = CPropertyValue::Color(0xFF);
    EXPECT_EQ(colour.GetString(), u"");
    EXPECT_EQ(colour.GetInt(), 0);
    EXPECT_EQ(colour.GetDouble(), 0.0);
    EXPECT_EQ(colour.GetFont(), LOGFONTW{});
    EXPECT_EQ(colour.GetColor(), 0xFFu);
}

// The space counts like any other character, so "p@ss word" gives nine stars, and an empty
// password shows nothing at all.
TEST(PropertyPassword, OneStarPerCharacter)
{
    const struct {
        std::u16string value;
        std::u16string shown;
    } cases[] = {{u"abc", u"***"}, {u"", u""}, {u"p@ss word", u"*********"}};
    for (const auto& c : cases) {
        CVRKPPropPassword item(u"Password", 1, c.value, u"");
        EXPECT_EQ(item.FormatProperty(), c.shown);
    }
}

TEST(PropertyPassword, ReadOnlyUnlessEnabledAndEditable)
{
    CVRKPPropPassword item(u"Password", 1, u"abc", u"");
    EXPECT_FALSE(item.IsEditorReadOnly());
    item.Enable(false);
    EXPECT_TRUE(item.IsEditorReadOnly());
    EXPECT_EQ(item.FormatProperty(), u"***");
    // Enabled again before editing is switched off, so that each of the two flags is shown to make
    // the editor read-only by itself.
    item.Enable(true);
    item.AllowEdit(false);
    EXPECT_TRUE(item.IsEditorReadOnly());
}

// The automatic colour is resolved before the comparison with the start. With start 0x123456 and
// automatic 0x000000, choosing automatic means 0x000000 and counts as changed, while setting
// 0x123456 outright does not.
TEST(ColorProperty, AutomaticColourRule)
{
    const struct {
        std::uint32_t initial;
        std::uint32_t automatic;
        std::uint32_t current;
        bool changed;
    } cases[] = {
        {0x123456, 0x123456, kAutomaticColor, false},  // automatic equal to the start: unchanged
        {0x123456, 0x123456, 0x654321, true},
        {0x123456, 0x000000, kAutomaticColor, true},  // automatic differs from the start
        {0x123456, 0x000000, 0x123456, false},
    };
    for (const auto& c : cases) {
        CVRKColorProperty item(u"Buy Color", c.initial, u"");
        item.EnableAutomaticButton(c.automatic);
        item.SetColor(c.current);
        EXPECT_EQ(item.IsValueChanged(), c.changed) << std::hex << c.initial << " " << c.current;
    }
}

TEST(PropList, OptionsAreUniqueAndOptionsOnlyRefusesFreeText)
{
    CVRKPPropList list;
    // The item is still used after AddProperty, so the list has to keep this very object and not a
    // copy of it.
    auto* item = new CVRKPProp(u"M2M Calculation", 4, CPropertyValue::String(u"LTP"), u"");
    EXPECT_TRUE(item->AddOption(u"LTP"));
    EXPECT_TRUE(item->AddOption(u"BID/ASK"));
    EXPECT_FALSE(item->AddOption(u"LTP"));
    item->AllowEdit(false);
    list.AddProperty(item);
    int changes = 0;
    list.OnPropertyChanged = [&](CVRKPProp*) { ++changes; };
    // A refused edit is silent: the value stays LTP and the handler is not called, so a handler
    // may take each call as a real change.
    list.CommitEdit(item, CPropertyValue::String(u"Typed"));
    EXPECT_EQ(item->GetValue().GetString(), u"LTP");
    EXPECT_EQ(changes, 0);
    list.CommitEdit(item, CPropertyValue::String(u"BID/ASK"));
    EXPECT_EQ(item->GetValue().GetString(), u"BID/ASK");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(item->IsValueChanged());
}

// The search covers groups as well as the items below them, so a group's number must not repeat
// that of an item that is to be found by id. An unknown id gives null.
TEST(PropList, FindItemByIdReachesSubItems)
{
    CVRKPPropList list;
    auto* group = new CVRKPProp(u"Grid", 0);
    group->AddSubItem(new CVRKPProp(u"Column Freeze", 1, CPropertyValue::Int(0), u""));
    list.AddProperty(group);
    ASSERT_NE(list.FindItemByID(1), nullptr);
    EXPECT_EQ(list.FindItemByID(1)->GetParent(), group);
    EXPECT_EQ(list.FindItemByID(0), group);
    EXPECT_EQ(list.FindItemByID(9), nullptr);
    EXPECT_TRUE(list.UpdateProperty(1, CPropertyValue::Int(3)));
    EXPECT_EQ(list.FindItemByID(1)->GetValue().GetInt(), 3);
    EXPECT_FALSE(list.UpdateColorProperty(1, 5));  // not a colour item
}

}  // namespace
