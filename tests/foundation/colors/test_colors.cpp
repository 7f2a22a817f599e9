/*
 * Checks converting colour values to and from text and to and from Qt colours. Names are written
 * where one exists, and otherwise "$" with eight hex digits. Each round-trip case must write its
 * exact text and read it back to the same value.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>

#include "foundation/Colors.h"

TEST(Colors, TextRoundTripsBothWays)
{
    struct Case {
        TColor value;
        const char *text;
    };
    const Case cases[] = {
        {clBlack, "clBlack"},         {clRed, "clRed"},          {0xF0CAA6u, "clSkyBlue"},
        {clWindow, "clWindow"},       {clBtnFace, "clBtnFace"},  {clNone, "clNone"},
        {0x00804020u, "$00804020"},   {0x00ABCDEFu, "$00ABCDEF"}, {0x02000001u, "$02000001"},
        {0xFF00001Fu, "$FF00001F"},   // a system index without a name
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ColorToString(c.value), QString::fromLatin1(c.text)) << c.text;
        // back is seeded with a value no case uses, so a read that left it untouched fails the
        // equality.
        TColor back = 0x12345678u;
        ASSERT_TRUE(StringToColor(QString::fromLatin1(c.text), back)) << c.text;
        EXPECT_EQ(back, c.value) << c.text;
    }
}

TEST(Colors, ReadsOtherNotations)
{
    struct Case {
        const char *text;
        TColor value;
    };
    // Reading ignores case and surrounding spaces, and takes "$" and "0x" hex as well as signed
    // decimal. "255" giving clRed shows that red sits in the low byte.
    const Case cases[] = {
        {"clwindow", clWindow}, {" CLRED ", clRed}, {"$ff", 0xFFu}, {"0x00FF00", clLime},
        {"255", clRed},         {"-16777211", clWindow},
    };
    for (const auto &c : cases) {
        TColor v = 0;
        ASSERT_TRUE(StringToColor(QString::fromLatin1(c.text), v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    // Each rejected text must leave v at 7. "$1FFFFFFFF" has nine digits, which is more than 32
    // bits.
    for (const char *bad : {"", "$", "clNoSuchColour", "$1FFFFFFFF", "12x", "-99999999999"}) {
        TColor v = 7;
        EXPECT_FALSE(StringToColor(QString::fromLatin1(bad), v)) << bad;
        EXPECT_EQ(v, 7u) << bad;
    }
}

TEST(Colors, ConvertsToQtColours)
{
    // The low byte is red, the next green, then blue: 0x00804020 gives red 0x20, green 0x40 and
    // blue 0x80.
    EXPECT_EQ(ToQColor(0x00804020u), QColor(0x20, 0x40, 0x80));
    EXPECT_EQ(FromQColor(QColor(0x20, 0x40, 0x80)), 0x00804020u);
    // System colours resolve through the active group of the application palette.
    EXPECT_EQ(ToQColor(clWindow), QApplication::palette().color(QPalette::Active, QPalette::Base));
    EXPECT_EQ(ToQColor(clBtnFace), QApplication::palette().color(QPalette::Active, QPalette::Button));
    // The top byte of a plain colour carries no colour.
    EXPECT_EQ(ColorToRGB(0x02FFFFFFu), clWhite);
}
